// The image server as the picture source of the definition model and the render
// engine: which requests its caches answer and which are decoded from the file,
// the bridged requesters, the placeholder, and a server that is gone.
#include "app/screens/ImageServerPictureSource.h"
#include "tests/common/Waits.h"
#include "photobook/ProductDef.h"
#include "photobook/render/RenderEngine.h"
#include "platform/graphics/JpegCodec.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QPainter>
#include <QWidget>

#include <chrono>
#include <functional>
#include <tuple>
#include <vector>

namespace {

namespace fs = std::filesystem;
namespace msg = platform::messages;

// Runs the calls posted to this thread while waiting for decodes made elsewhere. The condition is
// tested again after waits of at most about 2 ms, and the deadline is looked at only while it is
// still false. False means the time ran out, so callers wrap it in ASSERT_TRUE. The last round
// after success runs calls that were posted in the meantime.
bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(60)) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        msg::ProcessPendingCalls();
        msg::WaitServingCalls(done, std::chrono::milliseconds(2));
    }
    msg::ProcessPendingCalls();
    return true;
}

// A camera-sized JPEG: the left half red, the right half blue.
std::string CameraPicture(const std::string& name, int width = 1600, int height = 1200) {
    QImage image(width, height, QImage::Format_RGB888);
    image.fill(Qt::red);
    // The painter is a temporary that ends with this statement, so the drawing is finished before
    // the picture is saved. Taking width - width / 2 fills the right half to the edge for odd
    // widths too.
    QPainter(&image).fillRect(width / 2, 0, width - width / 2, height, Qt::blue);
    const std::string file = (testsupport::TempFolder() / name).string();
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file, 90));
    return file;
}

// Its longer side of 64 matches none of the sizes expected below, and grey is neither red nor
// blue, so a placeholder handed out as a picture would be noticed.
std::string Placeholder() {
    QImage image(64, 48, QImage::Format_RGB888);
    image.fill(Qt::gray);
    const std::string file = (testsupport::TempFolder() / "EmptyPhoto.jpg").string();
    EXPECT_TRUE(platform::graphics::SaveJpeg(image, file, 90));
    return file;
}

// Red or blue as a JPEG gives them back.
bool Near(QRgb pixel, QColor colour) {
    // JPEG is lossy, so each channel may be off by up to 23: a red of 232 still passes for 255,
    // 231 does not.
    return std::abs(qRed(pixel) - colour.red()) < 24 && std::abs(qGreen(pixel) - colour.green()) < 24 &&
           std::abs(qBlue(pixel) - colour.blue()) < 24;
}

int LongerSide(const QImage& image) { return std::max(image.width(), image.height()); }

// Notes each question and each notice in order. Setting wanted to false makes it decline the
// picture when asked.
class TRecordingRequester : public IPictureRequester {
public:
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) override {
        queries.emplace_back(itemId, tag, urgent);
        return wanted;
    }
    void ImagePainted(uintptr_t itemId, int32_t tag) override { painted.emplace_back(itemId, tag); }
    bool wanted = true;
    std::vector<std::tuple<uintptr_t, int32_t, bool>> queries;
    std::vector<std::pair<uintptr_t, int32_t>> painted;
};

class ImageServerPictureSourceTest : public ::testing::Test {
protected:
    void SetUp() override {
        TImageServerOptions options;
        options.WatchFolders = false;
        options.PreloadWorkers = 2;
        options.PlaceholderFile = Placeholder();
        server_ = TImageServer::Create(options);
        source_ = std::make_shared<TImageServerPictureSource>(server_);
    }
    // Takes the source away from the render engine first, then lets go of the source, and of the
    // server last.
    void TearDown() override {
        SetPictureSource(nullptr);
        source_.reset();
        server_.reset();
    }
    TPictureRequest RequestOf(const std::shared_ptr<IPictureRequester>& requester, uintptr_t item, int32_t tag) {
        return TPictureRequest{requester, item, tag};
    }
    std::shared_ptr<TImageServer> server_;
    std::shared_ptr<TImageServerPictureSource> source_;
};

}  // namespace

TEST_F(ImageServerPictureSourceTest, CachedSizesComeFromTheServerPrintSizesFromTheFile) {
    struct Case {
        int32_t size;
        int longerSide;  // of the answer
        bool small, large;  // cached afterwards
    };
    // Requests up to 96 are answered from the small cache and those up to 384 from the large one.
    // Above that the decoder reduces the 1600 pixels in eighths to the smallest size that still
    // covers the request: for 385 two eighths give 400, as one gives just 200; for 1100 six give
    // 1200, as five give 1000.
    const std::vector<Case> cases = {
        {40, 96, true, false},    // the small cache's box
        {96, 96, true, false},
        {97, 384, false, true},   // the large cache's box
        {384, 384, false, true},
        {385, 400, false, false},  // reduced in the decoder (in eighths), still covering the request
        {1100, 1200, false, false},
        {0, 1600, false, false},  // the whole picture
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        // Each size gets a file of its own, so no case finds a picture that an earlier one put
        // into a cache.
        const std::string file = CameraPicture("p" + std::to_string(c.size) + ".jpg");
        const QImage image = source_->GetBitmapSync(file, c.size);
        EXPECT_EQ(LongerSide(image), c.longerSide);
        EXPECT_EQ(image.format(), QImage::Format_RGB888);
        EXPECT_EQ(server_->SmallCache().Contains(file), c.small);
        EXPECT_EQ(server_->LargeCache().Contains(file), c.large);
        // Without waiting the same answer: at hand now, or decoded from the file.
        auto requester = std::make_shared<TRecordingRequester>();
        // The longer side equals the one above, and no question reaches the requester, because the
        // picture is returned by the call itself.
        const QImage again = source_->GetBitmapOrNotify(file, c.size, false, RequestOf(requester, 1, 1));
        EXPECT_EQ(LongerSide(again), c.longerSide);
        EXPECT_TRUE(requester->queries.empty());
    }
    EXPECT_TRUE(source_->GetBitmapSync("", 96).isNull());
    EXPECT_TRUE(source_->GetBitmapSync((testsupport::TempFolder() / "missing.jpg").string(), 96).isNull());
    EXPECT_TRUE(source_->GetBitmapSync((testsupport::TempFolder() / "missing.jpg").string(), 800).isNull());
}

TEST_F(ImageServerPictureSourceTest, APictureThatIsNotCachedIsToldToItsRequesterLater) {
    const std::string file = CameraPicture("later.jpg");
    auto requester = std::make_shared<TRecordingRequester>();
    // Not at hand: no picture (the server's placeholder is none), a decode is queued.
    EXPECT_TRUE(source_->GetBitmapOrNotify(file, 300, false, RequestOf(requester, 7, 3)).isNull());
    // The requester hears of the picture through calls on this thread, so the test has to pump and
    // can't simply sleep. It is asked once whether it still wants the picture and is then told,
    // both with the item and tag of the request.
    ASSERT_TRUE(PumpUntil([&] { return !requester->painted.empty(); }));
    ASSERT_EQ(requester->queries.size(), 1u);
    EXPECT_EQ(requester->queries[0], std::make_tuple(uintptr_t{7}, int32_t{3}, true));  // urgent
    EXPECT_EQ(requester->painted, (std::vector<std::pair<uintptr_t, int32_t>>{{7, 3}}));
    // Now it is at hand, and nobody is asked again.
    EXPECT_EQ(LongerSide(source_->GetBitmapOrNotify(file, 300, false, RequestOf(requester, 7, 4))), 384);
    EXPECT_EQ(requester->queries.size(), 1u);
    EXPECT_EQ(source_->BridgeCount(), 1u);

    // With force the other cache's picture comes at once, the fitting one later.
    const std::string forced = CameraPicture("forced.jpg");
    // A size of 300 belongs to the large cache, whose picture has a side of 384. With force the 96
    // of the small cache is returned meanwhile, and the requester is told when the larger one is
    // there.
    EXPECT_EQ(LongerSide(source_->GetBitmapOrNotify(forced, 300, true, RequestOf(requester, 8, 1))), 96);
    // The requester is the one from the first half, so the notice for the first file is already
    // counted.
    ASSERT_TRUE(PumpUntil([&] { return requester->painted.size() == 2; }));
    EXPECT_EQ(requester->painted.back(), std::make_pair(uintptr_t{8}, int32_t{1}));
    EXPECT_EQ(LongerSide(source_->GetBitmapOrNotify(forced, 300, true, RequestOf(requester, 8, 1))), 384);
    EXPECT_EQ(source_->BridgeCount(), 1u);  // one bridge per requester
}

TEST_F(ImageServerPictureSourceTest, RequestersThatDoNotWantOrAreGoneGetNothing) {
    const std::string unwanted = CameraPicture("unwanted.jpg");
    const std::string orphan = CameraPicture("orphan.jpg");
    auto scrolledAway = std::make_shared<TRecordingRequester>();
    scrolledAway->wanted = false;
    auto gone = std::make_shared<TRecordingRequester>();
    EXPECT_TRUE(source_->GetBitmapOrNotify(unwanted, 200, false, RequestOf(scrolledAway, 1, 1)).isNull());
    EXPECT_TRUE(source_->GetBitmapOrNotify(orphan, 200, false, RequestOf(gone, 2, 1)).isNull());
    EXPECT_EQ(source_->BridgeCount(), 2u);
    // The weak pointer shows whether the source or its bridge keeps the requester alive; after
    // reset() no owner may be left.
    std::weak_ptr<TRecordingRequester> watch = gone;
    gone.reset();
    ASSERT_TRUE(PumpUntil([&] { return !scrolledAway->queries.empty(); }));
    // That something does not happen can't be waited for, so a further 100 ms give a stray decode
    // or notice the time to show up.
    msg::WaitProcessingEvents(std::chrono::milliseconds(100));
    msg::ProcessPendingCalls();
    // Dropped undecoded, nobody told.
    EXPECT_TRUE(scrolledAway->painted.empty());
    EXPECT_FALSE(server_->LargeCache().Contains(unwanted));
    EXPECT_FALSE(server_->LargeCache().Contains(orphan));
    EXPECT_TRUE(watch.expired());
    // The bridge of the requester that is gone has been dropped; the one that declined still
    // exists and keeps its own.
    EXPECT_EQ(source_->BridgeCount(), 1u);
    // A request without a requester decodes quietly.
    EXPECT_TRUE(source_->GetBitmapOrNotify(orphan, 200, false, TPictureRequest{}).isNull());
    // The same file now reaches the cache, which shows that it was readable and that the missing
    // requester was the reason it was dropped before.
    ASSERT_TRUE(PumpUntil([&] { return server_->LargeCache().Contains(orphan); }));
}

TEST_F(ImageServerPictureSourceTest, OnceTheServerIsGonePicturesAreDecodedFromTheirFiles) {
    const std::string file = CameraPicture("after.jpg");
    // The source lives on without the server. From here it has to give the same pixels as a plain
    // decoding source, for a small cache size (50) and a large one (300).
    server_.reset();
    auto requester = std::make_shared<TRecordingRequester>();
    TDecodingPictureSource decoding;
    for (int32_t size : {50, 300}) {
        SCOPED_TRACE(size);
        const QImage expected = decoding.GetBitmapSync(file, size);
        EXPECT_EQ(source_->GetBitmapSync(file, size), expected);
        // The picture comes back from the call itself, so the requester is never asked.
        EXPECT_EQ(source_->GetBitmapOrNotify(file, size, false, RequestOf(requester, 1, 1)), expected);
    }
    EXPECT_TRUE(requester->queries.empty());
}

TEST_F(ImageServerPictureSourceTest, AnEngineThatRepaintsAControlDrawsThePictureWhenItHasCome) {
    // Sets the source for the whole program, which is why TearDown clears it.
    SetPictureSource(source_);
    const std::string file = CameraPicture("page.jpg");
    TPageDef page(nullptr);
    // Page, print and picture share the centre 150, 112.5 and the size 300 x 225. At scale 1 the
    // picture therefore fills the canvas exactly, and its 4:3 shape matches the photo's 1600 x
    // 1200.
    page.ClientHCenter = 150;
    page.ClientVCenter = 112.5;
    page.ClientHSize = 300;
    page.ClientVSize = 225;
    auto print = std::make_unique<TPrintDef>(&page);
    print->ClientHCenter = 150;
    print->ClientVCenter = 112.5;
    print->ClientHSize = 300;
    print->ClientVSize = 225;
    // The plain pointer is taken before the move; the object stays alive in the page that takes it
    // over.
    TPrintDef* printDef = print.get();
    page.AddPrint(std::move(print), -1);
    auto area = std::make_unique<TPictureDef>(printDef);
    area->ClientHCenter = 150;
    area->ClientVCenter = 112.5;
    area->ClientHSize = 300;
    area->ClientVSize = 225;
    TPictureDef* picture = area.get();
    printDef->AddPicture(std::move(area), -1);
    picture->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paExact});

    QWidget control;
    TRenderEngine engine;
    engine.KeepCache = true;
    engine.SetRepaintControl(&control);
    QImage canvas(300, 225, QImage::Format_RGB888);
    auto draw = [&] {
        // Starting from white means a picture that isn't drawn fails the colour checks and can't
        // pass on the pixels of the last drawing.
        canvas.fill(Qt::white);
        QPainter painter(&canvas);
        engine.DrawDef(painter, picture, 1, kRenderNoColor, "", false, kRenderNoColor);
    };
    draw();
    // The small cache's picture stands in at once; the fitting one is on its way.
    EXPECT_TRUE(engine.CacheValid());
    // The halves meet at x = 150, so 40 lies well inside the red one and 260 inside the blue one,
    // away from the blurred edge of the scaled-up small picture.
    EXPECT_TRUE(Near(canvas.pixel(40, 100), Qt::red));
    EXPECT_TRUE(Near(canvas.pixel(260, 100), Qt::blue));
    // The arrival of the fitting picture makes the engine's cache invalid, and the next draw()
    // fills it again. Without that, KeepCache would leave the small picture standing.
    ASSERT_TRUE(PumpUntil([&] { return !engine.CacheValid(); }));  // told, the control repaints
    EXPECT_TRUE(server_->LargeCache().Contains(file));
    draw();
    EXPECT_TRUE(engine.CacheValid());
    EXPECT_TRUE(Near(canvas.pixel(40, 100), Qt::red));
    EXPECT_TRUE(Near(canvas.pixel(260, 100), Qt::blue));
}
