// The lab's print file of a picture as a 10 x 15 print (152 x 101.3 mm at 18 pixels a
// millimetre: 2736 x 1824), made as the order makes it (TAreaDef::ExtractPictureTo),
// beside vipsthumbnail making the same size from the same file in sRGB (the Adobe RGB
// photo turned into it through its profile, colorimetric), each side a
// whole process of its own, in turn, the order swapped every round:
//
//  - a camera's Adobe RGB JPEG of 24 megapixels (6000 x 4000, its profile embedded);
//  - JPEG 2000 photos of 36 and 61 megapixels (7360 x 4912, 9504 x 6336) as the
//    reference encoder writes them (one tile, 10:1).
//
// Printed: processor and wall time of both (minimum and median), their ratios, the
// peaks of resident memory, the PSNR of our file against the peer's, and how far the
// colours of the two lie apart (the largest difference of a channel between the means
// of 32 x 32 blocks). Goals: processor time at most the peer's, memory at most 1.5x,
// colours within 3 units.
//
//   taskset -c 2,3 build/bench/bench_PrintFile [rounds=5] [small] [folder=$TMPDIR/albaro-bench-printfile]
//
// "small" makes every picture a quarter of its sides and the print as well (a smoke run's size).
#include "bench/BenchSize.h"
#include "bench/PeerCompare.h"
#include "photobook/ProductDef.h"
#include "pictures/ImageUtils.h"
#include "pictures/Jpeg2000.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/graphics/JpegWriter.h"
#include "platform/graphics/Resample.h"

#include <QImage>

#include <lcms2.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr double kPrintW = 152, kPrintH = 152 * 2.0 / 3, kDotsPerMM = 18;

// Adobe RGB (1998) from its published numbers, as a camera embeds it.
std::string WideRgbProfile() {
    const cmsCIExyY white = {0.3127, 0.3290, 1.0};
    const cmsCIExyYTRIPLE primaries = {{0.64, 0.33, 1.0}, {0.21, 0.71, 1.0}, {0.15, 0.06, 1.0}};
    cmsToneCurve* gamma = cmsBuildGamma(nullptr, 563.0 / 256.0);
    cmsToneCurve* curves[3] = {gamma, gamma, gamma};
    cmsHPROFILE profile = cmsCreateRGBProfile(&white, &primaries, curves);
    cmsFreeToneCurve(gamma);
    cmsUInt32Number size = 0;
    cmsSaveProfileToMem(profile, nullptr, &size);
    std::string bytes(size, '\0');
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A photo's stand-in: smooth colour gradients under seeded noise (real work for the coders),
// without edges and away from the darkest values (where a filter's smoothing of the noise moves
// the mean of the converted colours), so that two scalings' colours can be told from their filters.
QImage Photo(int width, int height, unsigned seed) {
    QImage image(width, height, QImage::Format_RGB888);
    std::minstd_rand noise(seed);
    for (int y = 0; y < height; ++y) {
        uchar* row = image.scanLine(y);
        for (int x = 0; x < width; ++x) {
            const int n = static_cast<int>(noise() % 13) - 6;
            row[3 * x] = static_cast<uchar>(60 + 160 * x / width + n);
            row[3 * x + 1] = static_cast<uchar>(50 + 160 * y / height + n);
            row[3 * x + 2] = static_cast<uchar>(210 - 140 * (x + y) / (width + height) + n);
        }
    }
    return image;
}

// The sRGB colours in the numbers of the profile, as a camera set to Adobe RGB stores a scene.
void InWideRgb(QImage& picture, const std::string& profile) {
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE wide = cmsOpenProfileFromMem(profile.data(), cmsUInt32Number(profile.size()));
    cmsHTRANSFORM toWide = cmsCreateTransform(srgb, TYPE_RGB_8, wide, TYPE_RGB_8, INTENT_RELATIVE_COLORIMETRIC, 0);
    for (int y = 0; y < picture.height(); ++y)
        cmsDoTransform(toWide, picture.constScanLine(y), picture.scanLine(y), cmsUInt32Number(picture.width()));
    cmsDeleteTransform(toWide);
    cmsCloseProfile(wide);
    cmsCloseProfile(srgb);
}

// Our side, in a process of its own: "--run in out resolution": the picture filling a
// print field, extracted as the order does it.
int RunOurs(int argc, char** argv) {
    if (argc != 5)
        return 2;
    SetJP2ConverterFolder(fs::path(bench::OwnProgram()).parent_path().parent_path() / "bin");
    TPictureDef field(nullptr);
    field.ClientHCenter = kPrintW / 2;
    field.ClientVCenter = kPrintH / 2;
    field.ClientHSize = kPrintW;
    field.ClientVSize = kPrintH;
    field.Photo->SetPhoto({argv[2], argv[2], false, "", paExact});
    double cx = 0, cy = 0, width = 0, estimate = 0;
    float fraction = 0;
    try {
        return field.ExtractPictureTo(argv[3], false, std::atof(argv[4]), cx, cy, width, estimate, fraction, true, -2)
                   ? 0
                   : 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
}

// Made in a child process, so that the making counts in neither side's memory.
bool Made(const std::function<bool()>& make) {
    const pid_t child = fork();
    if (child == 0)
        _exit(make() ? 0 : 1);
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool WriteJpeg(const QImage& picture, const std::string& file, const std::string& profile) {
    platform::graphics::TJpegFileWriter writer;
    if (!writer.Start(file, picture.width(), picture.height(), 92, profile))
        return false;
    for (int y = 0; y < picture.height(); ++y)
        if (!writer.WriteRow(picture.constScanLine(y)))
            return false;
    return writer.Finish();
}

bool WriteJp2(const QImage& picture, const std::string& file) {
    const std::string ppm = file + ".ppm";
    if (!picture.save(QString::fromStdString(ppm), "PPM"))
        return false;
    const std::string command = "opj_compress -i '" + ppm + "' -o '" + file + "' -r 10 > /dev/null 2>&1";
    const bool ok = std::system(command.c_str()) == 0;
    fs::remove(ppm);
    return ok;
}

// The largest difference of a channel between the means of 32 x 32 blocks of the two
// pictures: how far their colours lie apart, whatever their filters do to single pixels.
int ColourDistance(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull() || a.size() != b.size())
        return 255;
    const QImage x = a.convertToFormat(QImage::Format_RGB888), y = b.convertToFormat(QImage::Format_RGB888);
    constexpr int kBlock = 32;
    int most = 0;
    for (int by = 0; by + kBlock <= x.height(); by += kBlock)
        for (int bx = 0; bx + kBlock <= x.width(); bx += kBlock) {
            long sum[2][3] = {};
            for (int r = by; r < by + kBlock; ++r) {
                const uchar* p = x.constScanLine(r) + 3 * bx;
                const uchar* q = y.constScanLine(r) + 3 * bx;
                for (int i = 0; i < 3 * kBlock; ++i) {
                    sum[0][i % 3] += p[i];
                    sum[1][i % 3] += q[i];
                }
            }
            for (int c = 0; c < 3; ++c)
                most = std::max(most, int(std::lround(std::abs(double(sum[0][c] - sum[1][c])) / (kBlock * kBlock))));
        }
    return most;
}

struct TPicture {
    const char* Name;
    std::string File;
    int Width, Height;
    bool Profiled;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "--run")
        return RunOurs(argc, argv);
    int rounds = 5;
    bool small = bench::SmokeRun();
    std::string folderArg;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "small" || a == "--small")
            small = true;
        else if (!a.empty() && std::isdigit(static_cast<unsigned char>(a[0])))
            rounds = std::max(1, std::atoi(a.c_str()));
        else
            folderArg = a;
    }
    const int scale = small ? 4 : 1;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = !folderArg.empty() ? fs::path(folderArg)
                                               : fs::path(tmp ? tmp : "/tmp") /
                                                     (small ? "albaro-bench-printfile-small" : "albaro-bench-printfile");
    fs::create_directories(folder);
    if (!fs::exists("/usr/bin/vipsthumbnail") || !fs::exists("/usr/bin/opj_compress")) {
        std::printf("vipsthumbnail or opj_compress not installed (Debian: libvips-tools, libopenjp2-tools)\n");
        return 0;
    }
    const double resolution = kDotsPerMM / scale;
    const int printW = int(std::lround(kPrintW * resolution)), printH = int(std::lround(kPrintH * resolution));
    std::vector<TPicture> pictures = {
        {"Adobe RGB JPEG 24 MP", (folder / "adobe.jpg").string(), 6000 / scale, 4000 / scale, true},
        {"JPEG 2000 36 MP", (folder / "photo36.jp2").string(), 7360 / scale, 4912 / scale, false},
        {"JPEG 2000 61 MP", (folder / "photo61.jp2").string(), 9504 / scale, 6336 / scale, false},
    };
    const std::string profile = WideRgbProfile();
    for (size_t i = 0; i < pictures.size(); ++i) {
        const TPicture& p = pictures[i];
        if (fs::exists(p.File))
            continue;
        const bool jp2 = p.File.size() > 4 && p.File.compare(p.File.size() - 4, 4, ".jp2") == 0;
        if (!Made([&] {
                QImage picture = Photo(p.Width, p.Height, unsigned(7 + i));
                if (p.Profiled)
                    InWideRgb(picture, profile);
                return jp2 ? WriteJp2(picture, p.File) : WriteJpeg(picture, p.File, profile);
            })) {
            std::printf("could not make %s\n", p.File.c_str());
            return 1;
        }
    }
    const std::string self = bench::OwnProgram();
    std::printf("the lab's print file of a 10 x 15 print (%d x %d), whole processes, cores %s, %d rounds, load %s\n\n",
                printW, printH, bench::CoreList(bench::AllowedCores()).c_str(), rounds, bench::LoadAverage().c_str());
    bench::PrintComparisonHeader("vipsthumb");
    bool met = true;
    const std::string ours = (folder / "ours.jpg").string(), theirs = (folder / "peer.jpg").string();
    const std::string size = std::to_string(printW) + "x" + std::to_string(printH);
    char resolutionText[32];
    std::snprintf(resolutionText, sizeof resolutionText, "%.4f", resolution);
    for (const TPicture& p : pictures) {
        fs::remove(ours);
        fs::remove(theirs);
        // A picture with a profile is turned into sRGB by the peer as well (colorimetric: vips' own sRGB
        // profile bends the colours in its perceptual tables); one without is sRGB already.
        std::vector<std::string> peer = {"vipsthumbnail", p.File, "--size", size};
        if (p.Profiled)
            peer.insert(peer.end(), {"--export-profile", "srgb", "--intent", "relative"});
        peer.insert(peer.end(), {"-o", bench::VipsJpeg(theirs, 90)});
        bench::TComparison c =
            bench::CompareProcesses({self, "--run", p.File, ours, resolutionText}, peer, ours, theirs, rounds);
        const QImage a = platform::graphics::DecodeJpeg(ours), b = platform::graphics::DecodeJpeg(theirs);
        // The print fills the field, the peer keeps the picture's side ratio inside the box: for a
        // picture not quite 3 : 2 the sides differ by a few pixels, and ours is compared at the peer's.
        const QImage compared = a.isNull() || b.isNull() || a.size() == b.size()
                                    ? a
                                    : platform::graphics::ResampleRGB(a, b.width(), b.height());
        if (a.size() != b.size())
            c.PsnrDb = bench::Psnr(compared, b);
        const int distance = ColourDistance(compared, b);
        met = bench::PrintComparison(p.Name, c, 1.0, 1.5) && met;
        std::printf("%-22s sizes %d x %d and %d x %d, colours %d units apart: %s (<= 3)\n", "", a.width(), a.height(),
                    b.width(), b.height(), distance, distance <= 3 ? "met" : "MISSED");
        met = met && distance <= 3;
    }
    std::printf("\n(cpu: user and system time of the whole process and what it starts; peak: the largest resident set; "
                "PSNR: our file against the peer's; load after: %s)\n",
                bench::LoadAverage().c_str());
    return bench::GoalsExitCode(met);
}
