// The pictures of an order rendered into its order folder, as the order
// declaration does it: seconds per picture for camera-size JPEGs (12 MP) made into
// print files, beside vipsthumbnail making the same pixel size from the same
// files in the same run, with the peak memory of each side; and the first pass
// (which only totals the work) in milliseconds per picture.
//
//   bench_OrderPictures [count=100] [folder=$TMPDIR/albaro-bench-orderpictures]
//
// Goals: within 2x of vipsthumbnail; the first pass under 1 ms per picture.
// Both sides run on one thread and write JPEG quality 90.
#include "bench/BenchSize.h"
#include "bench/NoisePicture.h"
#include "ordering/OrderRecords.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/xtci/XTCIArticle.h"
#include "ordering/xtci/XTCIRequest.h"
#include "photobook/ProductItem.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/process/Process.h"

#include <QImage>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

const int kWidth = bench::SmokeSize(4000, 800), kHeight = bench::SmokeSize(3000, 600);
constexpr float kFormatW = 102, kFormatH = 152, kDotsPerMM = 12;  // a 10x15 print of the sample price data

QImage MakePicture(unsigned seed) { return bench::NoisePicture(kWidth, kHeight, seed); }

// Made in a child process, so that the making counts in neither side's memory.
std::vector<std::string> PreparePictures(const fs::path& folder, int count) {
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "photo%03d.jpg", i);
        files.push_back((folder / name).string());
    }
    const pid_t child = fork();
    if (child == 0) {
        for (int i = 0; i < count; ++i)
            if (!fs::exists(files[i]))
                platform::graphics::SaveJpeg(MakePicture(static_cast<unsigned>(i)), files[i], 90);
        _exit(0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    for (const auto& f : files) {  // into the page cache for both sides
        std::FILE* in = std::fopen(f.c_str(), "rb");
        char buf[1 << 16];
        while (in && std::fread(buf, 1, sizeof buf, in) > 0) {
        }
        if (in)
            std::fclose(in);
    }
    return files;
}

struct TVipsRun {
    double Seconds = 0;
    long PeakKiB = 0;
    bool Ok = false;
};

TVipsRun RunVips(const std::vector<std::string>& files, const fs::path& out, int width, int height) {
    fs::create_directories(out);
    std::vector<std::string> args = {"/usr/bin/vipsthumbnail", "--size",
                                     std::to_string(width) + "x" + std::to_string(height), "-o",
                                     (out / "%s.jpg[Q=90]").string()};
    args.insert(args.end(), files.begin(), files.end());
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);
    TVipsRun run;
    const auto start = Clock::now();
    const pid_t child = fork();
    if (child == 0) {
        setenv("VIPS_CONCURRENCY", "1", 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(child, &status, 0, &usage);
    run.Seconds = std::chrono::duration<double>(Clock::now() - start).count();
    run.PeakKiB = usage.ru_maxrss;
    run.Ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    platform::process::SetCommandLine(argc, argv);
    const int count = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const char* tmp = std::getenv("TMPDIR");
    const fs::path folder =
        argc > 2 ? fs::path(argv[2]) : fs::path(tmp ? tmp : "/tmp") / "albaro-bench-orderpictures";
    std::printf("preparing %d pictures of %d x %d in %s\n", count, kWidth, kHeight, folder.string().c_str());
    const std::vector<std::string> files = PreparePictures(folder / "pictures", count);

    // A cart of one 10x15 print per picture.
    TXTCIArticle article;
    article.Width = kFormatW;
    article.Height = kFormatH;
    article.DotsPerMM = kDotsPerMM;
    article.AddPriceInfo({0, 1, 0, 10101, 0.19f, 101, 0});
    article.CurrentPriceInfo = article.PriceInfos[0];
    TXTCIArticle shipping;
    shipping.AddPriceInfo({0, 1, 0, 20001, 4.95f, 0, 0});
    shipping.CurrentPriceInfo = shipping.PriceInfos[0];
    auto doc = XMLDocument::Parse("<product id=\"10x15\" dispname=\"10x15\"/>");
    TProductItem product(nullptr, 0, doc.DocumentElement());
    product.Article = &article;
    TCart cart([] { return nullptr; }, 1);
    for (const auto& file : files) {
        auto item = std::make_unique<TPrintCartItemData>();
        item->Lines[0] = {1, 0, &product, {}};
        item->GetPictureDef()->ClientHSize = 100;
        item->GetPictureDef()->ClientVSize = 100;
        item->GetPictureDef()->Photo->SetPhoto({file, file, false, "", paInsideDefault});
        cart.AddItem(std::move(item));
    }
    const fs::path orderFolder = folder / "order";
    fs::remove_all(orderFolder);
    fs::create_directories(orderFolder);
    TUVOOrder order;
    order.OnlineOrder = true;
    order.DeliveryType = TDeliveryType::dtPostalDelivery;
    order.ShippingCharges.ShippingArticle = &shipping;
    order.Payment.PaymentType = 2;
    order.Cart = &cart;
    order.OrderFolder = orderFolder.string() + "/";

    // The first pass: positions and work only, into a scratch document.
    TXTCIOrderdeclarationRequest scratchRequest("http://127.0.0.1/dtd/");
    TXMLDoc scratch;
    scratch.Doc.CreateDocumentElement("test");
    double work = 0.001;
    auto start = Clock::now();
    scratchRequest.CreateCartOrder(scratch.Doc.DocumentElement(), order, false, work);
    const double firstPass = std::chrono::duration<double>(Clock::now() - start).count();

    // The rendering pass.
    TXTCIOrderdeclarationRequest request("http://127.0.0.1/dtd/");
    request.TotalWork = static_cast<float>(work);
    TXMLDoc target;
    target.Doc.CreateDocumentElement("orderdeclaration_request");
    double done = 0.001;
    start = Clock::now();
    request.CreateCartOrder(target.Doc.DocumentElement(), order, true, done);
    const double rendering = std::chrono::duration<double>(Clock::now() - start).count();
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);

    const QImage sample(QString::fromStdString((orderFolder / "File_1.jpg").string()));
    std::printf("print files of %d x %d pixels\n\n", sample.width(), sample.height());
    std::printf("%-16s %16s %14s\n", "", "s per picture", "peak MiB");
    std::printf("%-16s %16.3f %14.1f\n", "albaro", rendering / count, usage.ru_maxrss / 1024.0);
    if (fs::exists("/usr/bin/vipsthumbnail")) {
        const TVipsRun vips = RunVips(files, folder / "vips", sample.width(), sample.height());
        if (!vips.Ok)
            std::fprintf(stderr, "vipsthumbnail reported a failure\n");
        std::printf("%-16s %16.3f %14.1f\n", "vipsthumbnail", vips.Seconds / count, vips.PeakKiB / 1024.0);
        const QImage theirs(QString::fromStdString((folder / "vips" / "photo000.jpg").string()));
        std::printf("(vipsthumbnail made %d x %d)\n", theirs.width(), theirs.height());
        std::printf("\nalbaro / vipsthumbnail: %.2fx (goal: at most 2.00x)\n", rendering / vips.Seconds);
    } else {
        std::printf("vipsthumbnail not installed (Debian: libvips-tools)\n");
    }
    std::printf("first pass: %.4f ms per picture (goal: under 1 ms)\n", firstPass * 1000 / count);
    return 0;
}
