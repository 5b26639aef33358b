// The small wizard's "Erstellen": three folders of camera-size JPEGs (12 MP)
// with EXIF dates built into a book of four pictures a page, timed as one
// build; the picture decodes the build itself asks for are counted. Then the
// date reading alone (the imaging layer's picture date of every file) beside
// the exiv2 tool printing the dates taken of the same files in the same run;
// both must give the same dates.
//
//   bench_WizardBuild [per folder=200] [folder=$TMPDIR/albaro-bench-wizard]
//
// Goals: the build within 3 s without decoding a picture; the date reading
// within 1.5x of exiv2.
#include "bench/BenchSize.h"
#include "photobook/PhotoBookData.h"
#include "photobook/PictureSource.h"
#include "photobook/ProductArticle.h"
#include "photobook/ProductItem.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/wizard/WizardBuilder.h"
#include "pictures/ImageUtils.h"
#include "platform/process/Process.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QDateTime>
#include <QGuiApplication>
#include <QImage>
#include <QProcess>
#include <QStandardPaths>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Either pair of arguments gives a 4:3 picture: 4000 x 3000 is the 12 MP camera size, 800 x 600
// the small one. The fields PreparePictures fills and the size printed by main both follow from
// these two.
const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);

// Low byte first, as the "II" byte order in ExifSegment demands: 0x9003 is stored as 03 90. It
// overwrites bytes in place and never grows the string, so at + 1 must already lie inside it.
void Put16(std::string& s, size_t at, uint16_t v) {
    s[at] = static_cast<char>(v & 0xFF);
    s[at + 1] = static_cast<char>(v >> 8);
}
void Put32(std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + static_cast<size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
}
// One 12-byte directory entry: tag, type, count, then four bytes that hold the value itself or,
// when the data is longer than four bytes, its offset from the start of the TIFF block. A 20-byte
// date therefore stores an offset such as 56.
void Entry(std::string& s, size_t at, uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    Put16(s, at, tag);
    Put16(s, at + 2, type);
    Put32(s, at + 4, count);
    Put32(s, at + 8, value);
}

// An APP1 segment with IFD0 (DateTime, the Exif pointer) and the Exif IFD
// (DateTimeOriginal), little-endian.
std::string ExifSegment(const std::string& date) {
    // Every offset below is fixed by this layout of 96 bytes: header 0-7, IFD0 8-37, Exif IFD
    // 38-55, the two dates at 56-75 and 76-95. Adding an entry moves all that follows it by 12
    // bytes, and the offsets given to Entry must move too.
    std::string tiff(96, '\0');
    // The explicit length keeps the NUL that ends the TIFF signature; without it only three
    // characters would replace four and every later offset would be off by one.
    tiff.replace(0, 4, "II*\0", 4);
    Put32(tiff, 4, 8);
    Put16(tiff, 8, 2);
    Entry(tiff, 10, 0x0132, 2, 20, 56);
    Entry(tiff, 22, 0x8769, 4, 1, 38);
    Put32(tiff, 34, 0);
    Put16(tiff, 38, 1);
    Entry(tiff, 40, 0x9003, 2, 20, 76);
    Put32(tiff, 52, 0);
    // The date must be exactly 19 characters, or the replacement would shift the bytes behind it.
    // The 20th byte of each field stays NUL and is the terminator counted in the entry's 20.
    tiff.replace(56, 19, date);
    tiff.replace(76, 19, date);
    std::string body = std::string("Exif\0\0", 6) + tiff;
    // A JPEG segment length counts its own two bytes but not the marker: 6 + 96 + 2 = 104. Unlike
    // the TIFF data inside, it is written high byte first.
    const size_t length = body.size() + 2;
    std::string segment = "\xFF\xE1";
    segment += static_cast<char>(length >> 8);
    segment += static_cast<char>(length & 0xFF);
    return segment + body;
}

// Index 100 lies 3700 seconds after the start and gives "2025:06:01 09:01:40". The result is
// always 19 characters, which ExifSegment relies on.
std::string DateText(int index) {
    // A shot every 37 seconds from 1 June 2025, 08:00.
    const QDateTime when = QDateTime(QDate(2025, 6, 1), QTime(8, 0)).addSecs(37LL * index);
    return when.toString("yyyy:MM:dd HH:mm:ss").toStdString();
}

// Encodes one gradient picture and reuses its bytes for every file, so that only the inserted EXIF
// segment differs. Returns one list of paths per folder, in file name order.
std::vector<std::vector<std::string>> PreparePictures(const fs::path& folder, int perFolder) {
    QImage image(kWidth, kHeight, QImage::Format_RGB888);
    for (int y = 0; y < kHeight; ++y) {
        // Rows are addressed through scanLine because QImage may pad each one to a multiple of
        // four bytes.
        uchar* line = image.scanLine(y);
        for (int x = 0; x < kWidth; ++x) {
            line[3 * x] = static_cast<uchar>(x * 255 / kWidth);
            line[3 * x + 1] = static_cast<uchar>(y * 255 / kHeight);
            line[3 * x + 2] = 120;
        }
    }
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPG", 85);
    const std::string plain(jpeg.constData(), static_cast<size_t>(jpeg.size()));
    // After the JFIF segment when there is one.
    size_t insertAt = 2;
    if (plain.size() > 6 && static_cast<uchar>(plain[2]) == 0xFF && static_cast<uchar>(plain[3]) == 0xE0)
        insertAt = 4 + ((static_cast<uchar>(plain[4]) << 8) | static_cast<uchar>(plain[5]));
    std::vector<std::vector<std::string>> folders;
    int index = 0;
    for (int f = 0; f < 3; ++f) {
        const fs::path sub = folder / ("folder" + std::to_string(f));
        fs::create_directories(sub);
        std::vector<std::string> files;
        for (int i = 0; i < perFolder; ++i, ++index) {
            const fs::path file = sub / ("IMG_" + std::to_string(1000 + i) + ".jpg");
            // The folders' shots run backwards, so the build must sort them.
            const std::string date = DateText(f * perFolder + (perFolder - 1 - i));
            const std::string bytes = plain.substr(0, insertAt) + ExifSegment(date) + plain.substr(insertAt);
            // The date has a fixed width, so every file has the same size: the plain JPEG plus 106
            // bytes. A file already there with that size is kept, which spares a repeated run the
            // writing.
            if (!fs::exists(file) || fs::file_size(file) != bytes.size()) {
                std::ofstream out(file, std::ios::binary);
                out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
            }
            files.push_back(file.string());
        }
        folders.push_back(files);
    }
    return folders;
}

// Answers the editor without any user: a message is printed and confirmed at once, so a build that
// refuses shows its reason in the output instead of waiting for a click.
class TBenchHost : public TPhotoBookHost {
public:
    std::string GetSetting(const std::string&) override { return {}; }
    TProductItemList* Catalogue() override { return nullptr; }
    TBookAnswer ShowMessage(const std::string&, const std::string& text, TBookButtons, TBookHeader) override {
        std::printf("message: %s\n", text.c_str());
        return TBookAnswer::Ok;
    }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void Notify(uint8_t, const std::string&) override {}
    void PostToScreen(unsigned, intptr_t) override {}
    void Navigate(int) override {}
    void SaveCartSilently() override {}
    std::string AutoSaveFolder() override { return "/tmp/"; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }
};

// Counts every picture the model asks for; decodes nothing.
class TCountingSource : public TPictureSource {
public:
    QImage GetBitmapSync(const std::string&, int32_t) override {
        ++Requests;
        return {};
    }
    QImage GetBitmapOrNotify(const std::string&, int32_t, bool, const TPictureRequest&) override {
        ++Requests;
        return {};
    }
    // Atomic, so that requests from other threads would be counted as well; main reads it after
    // the build.
    std::atomic<int> Requests{0};
};

// The centre and the width place the print on a spread 600 wide: centre 150 covers 0 to 300,
// centre 450 covers 300 to 600, and a double page at centre 300 covers it all.
std::unique_ptr<TPrintDef> MakePrint(TPageDef* page, double centre, int32_t tag, int fields) {
    auto print = std::make_unique<TPrintDef>(page);
    print->ClientHCenter = centre;
    print->ClientVCenter = 150;
    print->ClientHSize = tag == tagDoublePage ? 600 : 300;
    print->ClientVSize = 300;
    print->Tag = tag;
    for (int k = 0; k < fields; ++k) print->AddPicture(nullptr, -1);
    return print;
}

std::unique_ptr<TPhotoBookDef> MakeBook() {
    auto book = std::make_unique<TPhotoBookDef>();
    book->MinPageCount = 24;
    book->MaxPageCount = 160;
    const int defs = TPhotoBookDef::PageDefsForPages(24);
    for (int i = 0; i < defs; ++i) {
        auto page = std::make_unique<TPageDef>(book.get());
        page->ClientHCenter = 300;
        page->ClientVCenter = 150;
        page->ClientHSize = 600;
        page->ClientVSize = 300;
        // Ownership moves to the book in the next line, so the bare pointer is kept to add the
        // prints afterwards.
        TPageDef* p = page.get();
        book->AddPage(std::move(page), -1);
        // The first definition carries one print across both sides, the second only a right one,
        // the last only a left one; each one between has a left and a right print.
        if (i == 0) {
            p->Tag = tagDoublePage;
            p->AddPrint(MakePrint(p, 300, tagDoublePage, 1), -1);
        } else if (i == 1) {
            p->Tag = tagRightSide;
            p->AddPrint(MakePrint(p, 450, tagRightSide, 1), -1);
        } else if (i == defs - 1) {
            p->Tag = tagLeftSide;
            p->AddPrint(MakePrint(p, 150, tagLeftSide, 1), -1);
        } else {
            p->Tag = tagLeftSide | tagRightSide | tagDoublePage;
            p->AddPrint(MakePrint(p, 150, tagLeftSide, 1), -1);
            p->AddPrint(MakePrint(p, 450, tagRightSide, 1), -1);
        }
    }
    return book;
}

std::string FormatDate(TDateTime value) {
    // Days since 30 December 1899, as the picture shows it (no time zone).
    const QDateTime base(QDate(1899, 12, 30), QTime(0, 0), Qt::UTC);
    // Rounding to whole seconds matters: a day fraction held in a double can fall just short of a
    // second, and cutting it off would make the date differ from exiv2's. A value of 1.5 gives
    // "1899:12:31 12:00:00".
    return base.addSecs(std::llround(value * 86400.0)).toString("yyyy:MM:dd HH:mm:ss").toStdString();
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    // Must be set before the application object is built, since Qt picks its platform plugin
    // there; offscreen lets the run do without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    const int perFolder = argc > 1 ? std::max(1, std::atoi(argv[1])) : 200;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder = argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-wizard";
    std::printf("preparing 3 folders of %d pictures of %d x %d in %s\n", perFolder, kWidth, kHeight,
                folder.string().c_str());
    // Also creates the folder that the product file below is written to, so it has to come first.
    const std::vector<std::vector<std::string>> folders = PreparePictures(folder / "pictures", perFolder);

    // A book family of three steps up to 160 pages.
    const fs::path products = folder / "Products.dat";
    {
        std::ofstream out(products);
        out << "<productsdef version=\"1.0\"><group id=\"books\"><subgroup name=\"Format\" defchild=\"a4\"/>"
               "<product id=\"a4\"><subgroup name=\"Umfang\" defchild=\"s\"/><item id=\"s\"/><item id=\"m\"/>"
               "<item id=\"l\"/></product></group></productsdef>";
    }
    std::unique_ptr<TProductItemList> catalogue = ReadProductsXML(products.string());
    TProductArticle small, medium, large;
    // The ids must match the XML above. The ranges join without a gap for even page counts and end
    // at the book's maximum of 160; 600 pictures at four a page fill 150 pages, which falls into
    // the large step.
    struct {
        const char* id;
        TProductArticle* article;
        int minPages, maxPages;
    } steps[] = {{"books.a4.s", &small, 24, 48}, {"books.a4.m", &medium, 50, 100}, {"books.a4.l", &large, 102, 160}};
    for (auto& step : steps) {
        TProductItem* item = nullptr;
        catalogue->FindById(step.id, item);
        step.article->MinPageCount = step.minPages;
        step.article->MaxPageCount = step.maxPages;
        item->Article = step.article;
    }
    TProductItem* product = nullptr;
    catalogue->FindById("books.a4", product);
    PhotoBookData().Product = product;

    auto source = std::make_shared<TCountingSource>();
    // Installed before the editor exists, and kept in a local pointer as well so that the count
    // can be read after the build.
    SetPictureSource(source);
    TBenchHost host;
    TPhotoBookBase editor(host);
    editor.PriceModel = 1;
    editor.PriceListFunction = [](const TProductItem*, std::vector<float>& list) { list[0] = 29.95f; };
    editor.Book = MakeBook();

    auto layout = std::make_unique<TPrintDef>(nullptr);
    layout->ClientHSize = layout->ClientVSize = 300;
    layout->Tag = tagLeftSide | tagRightSide;
    for (int k = 0; k < 4; ++k) {
        auto picture = std::make_unique<TPictureDef>(layout.get());
        // Fields 0 to 3 run left to right, then down: (80, 80), (220, 80), (80, 220), (220, 220).
        // At 130 x 100 they leave a gap of 10 across and 40 down.
        picture->ClientHCenter = k % 2 ? 220 : 80;
        picture->ClientVCenter = k / 2 ? 220 : 80;
        picture->ClientHSize = 130;
        picture->ClientVSize = 100;
        layout->AddPicture(std::move(picture), -1);
    }
    // The input receives bare pointers to these directories and to the layout, so both are
    // declared before it and outlive it.
    std::vector<std::unique_ptr<TImageDirectory>> directories;
    TUserInput input;
    input.SetLayout(layout.get());
    for (const auto& files : folders) {
        directories.push_back(std::make_unique<TImageDirectory>(files, TImageDirectory::smByDate));
        input.ImageDirectories.push_back(directories.back().get());
    }

    // Warm the file cache as a user's second look at the folders would.
    for (const auto& files : folders)
        for (const auto& file : files) (void)fs::file_size(file);

    auto start = Clock::now();
    const bool built = input.BuildBook(editor);
    const double build = std::chrono::duration<double>(Clock::now() - start).count();
    // Counted after the clock has stopped, over all prints of the finished book; fields left empty
    // do not count.
    int placed = 0;
    for (const auto& page : editor.Book->Pages)
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures) placed += picture->Photo->HasPicture() ? 1 : 0;
    std::printf("\nbuild: %s, %d pages, %d of %d pictures placed, %.3f s (goal: at most 3 s)\n",
                built ? "done" : "REFUSED", editor.Book->GetPageCount(), placed, 3 * perFolder, build);
    std::printf("pictures decoded by the build: %d (goal: 0)\n", source->Requests.load());

    // The date reading alone, beside exiv2 on the same files.
    std::vector<std::string> all;
    for (const auto& files : folders) all.insert(all.end(), files.begin(), files.end());
    TImageUtils* utils = GetImageUtils();
    std::map<std::string, std::string> ours;
    start = Clock::now();
    // The conversion to text is part of the measured time, as exiv2's printing is of its own.
    // Keyed by path for the comparison below.
    for (const std::string& file : all) ours[file] = FormatDate(utils->GetPictureDate(file));
    const double reading = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("\n%-22s %10s\n", "", "s for all");
    std::printf("%-22s %10.3f\n", "albaro picture dates", reading);

    const QString exiv2 = QStandardPaths::findExecutable("exiv2");
    if (exiv2.isEmpty()) {
        std::printf("exiv2 not installed (Debian: exiv2)\n");
        return 0;
    }
    // Quiet, this one key only, and the bare value without tag names or types.
    QStringList arguments{"-q", "-K", "Exif.Photo.DateTimeOriginal", "-Pv"};
    for (const std::string& file : all) arguments << QString::fromStdString(file);
    QProcess process;
    start = Clock::now();
    process.start(exiv2, arguments);
    // -1 waits without limit; the default would give up after 30 seconds and cut the measurement
    // short.
    process.waitForFinished(-1);
    const double theirs = std::chrono::duration<double>(Clock::now() - start).count();
    std::printf("%-22s %10.3f\n", "exiv2", theirs);
    // One line a file, in the order given; with several files exiv2 puts the name first.
    const QStringList lines = QString::fromUtf8(process.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    int same = 0;
    for (int i = 0; i < lines.size() && i < static_cast<int>(all.size()); ++i) {
        // The date is the last 19 characters, so this drops the file name before it.
        const std::string value = lines[i].trimmed().right(19).toStdString();
        if (ours[all[static_cast<size_t>(i)]] == value) ++same;
    }
    std::printf("same dates: %d of %zu\n", same, all.size());
    std::printf("\nalbaro / exiv2: %.2fx (goal: at most 1.50x)\n", reading / theirs);
    return 0;
}
