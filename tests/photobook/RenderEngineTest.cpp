// The render engine on offscreen images: drawing order, fills, placeholders,
// plain and turned pictures, text, the caching mode, pictures that come later,
// the rotation kernel, corners and the masked copy.
#include "photobook/ProductDef.h"
#include "photobook/render/RenderEngine.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QWidget>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Tests put their own TestSource in place with SetPictureSource and do not take it out again. The
// registered reset does that, so a counting or withholding source does not serve a later test. The
// constant exists so that the registration runs during static initialisation.
const bool resetSource = testsupport::AddStateReset([] { SetPictureSource(nullptr); });

// TColor keeps red in the lowest byte and blue in the third, the reverse of QRgb. The constants
// therefore cannot be compared with a pixel directly and go through Rgb first.
constexpr TColor kRed = 0x0000FF;
constexpr TColor kGreen = 0x00FF00;
constexpr TColor kBlue = 0xFF0000;
constexpr TColor kWhite = 0xFFFFFF;

// Takes the bytes from the low end upwards: kBlue, 0xFF0000, gives red 0, green 0 and blue 0xFF.
// qRgb adds full alpha, which is also what pixel() reports for an RGB888 image, so the two compare
// equal.
QRgb Rgb(TColor c) { return qRgb(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

// The default fill is a near black that no colour drawn by these tests equals. A pixel that still
// reads 1, 2, 3 was therefore not painted.
QImage Canvas(int w, int h, QRgb fill = qRgb(1, 2, 3)) {
    QImage image(w, h, QImage::Format_RGB888);
    image.fill(fill);
    return image;
}

// The painter lives only inside this function. It has ended when the caller reads pixels or
// assigns a new canvas, and a QImage must not be replaced while a painter is active on it.
void Render(TRenderEngine& engine, QImage& canvas, TSizeDef* def, double scale, const TRenderInfo& info) {
    QPainter p(&canvas);
    engine.RenderDef(p, def, scale, info);
}

// The format follows from the suffix of the name. The callers pass .png, which is lossless, so
// exact pixel values can be expected after loading. A failed save is reported with EXPECT, because
// ASSERT cannot be used in a function that returns a value.
std::string SavePicture(const QImage& image, const std::string& name) {
    fs::path file = testsupport::TempFolder() / name;
    EXPECT_TRUE(image.save(QString::fromStdString(file.string())));
    return file.string();
}

// A page 100 x 100 mm with one print over it.
struct PageFixture {
    // SetRect takes the centre and then the size, so 50, 50, 100, 100 covers 0 to 100 both ways.
    // The raw pointer is taken before the move; from then on the page owns the print.
    PageFixture() {
        SetRect(page, 50, 50, 100, 100);
        auto p = std::make_unique<TPrintDef>(&page);
        SetRect(*p, 50, 50, 100, 100);
        print = p.get();
        page.AddPrint(std::move(p), -1);
    }
    // The returned pointer is borrowed: the print owns the picture, so it is valid as long as the
    // fixture lives. The position counts from the print's top-left corner, which is 0, 0 here and
    // thus equals the page position.
    TPictureDef* AddPicture(double cx, double cy, double w, double h) {
        auto pic = std::make_unique<TPictureDef>(print);
        SetRect(*pic, cx, cy, w, h);
        TPictureDef* result = pic.get();
        print->AddPicture(std::move(pic), -1);
        return result;
    }
    TLabelDef* AddLabel(double cx, double cy, double w, double h) {
        auto label = std::make_unique<TLabelDef>(print);
        SetRect(*label, cx, cy, w, h);
        TLabelDef* result = label.get();
        print->AddLabel(std::move(label), -1);
        return result;
    }
    // Declared by value, so the page and everything added to it go with the fixture. The pointer
    // below refers into it and must not be deleted.
    TPageDef page{nullptr};
    TPrintDef* print = nullptr;
};

// Counts requests and can hold pictures back until told.
class TestSource : public TPictureSource {
public:
    // Delivers whatever Available says; that flag holds back the asynchronous way alone. The
    // requested size is kept so that a test can compare it with the bitmap the engine made.
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override {
        ++SyncCalls;
        LastSize = size;
        return inner.GetBitmapSync(fileName, size);
    }
    // The request is recorded before Available is looked at, so a refused request can still be
    // answered later with Tell or Ask. A null image stands for a picture that is not there yet.
    // Delivery goes straight to the inner source and does not count as a synchronous call.
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool force,
                             const TPictureRequest& request) override {
        ++AsyncCalls;
        LastForce = force;
        LastRequest = request;
        if (!Available) return {};
        return inner.GetBitmapSync(fileName, size);
    }
    // Plays the late answer of a loader. The tag comes from the test and not from the recorded
    // request, so an outdated answer can be sent as well as a current one. If the requester is
    // gone, the weak pointer does not lock and nothing happens.
    void Tell(int32_t tag) {
        if (auto r = LastRequest.Requester.lock()) r->ImagePainted(LastRequest.ItemId, tag);
    }
    // False has two causes: the requester no longer exists, or it does not need the picture under
    // this tag.
    bool Ask(int32_t tag) {
        auto r = LastRequest.Requester.lock();
        return r && r->QueryImageNeed(LastRequest.ItemId, tag, true);
    }
    // LastSize is written by the synchronous call alone, LastForce and LastRequest by the
    // asynchronous one alone. Available starts false, so a test that wants pictures from the
    // asynchronous way has to switch it on.
    int SyncCalls = 0, AsyncCalls = 0, LastSize = 0;
    bool LastForce = false, Available = false;
    TPictureRequest LastRequest;

private:
    // Both ways decode real files through this source, so the tests see true pixels and not
    // made-up ones.
    TDecodingPictureSource inner;
};

TEST(RenderEngine, PrintsInListOrderAndLabelsOverPictures) {
    TPageDef page(nullptr);
    SetRect(page, 50, 25, 100, 50);
    // With centre and width the prints cover x 10 to 50 and 40 to 80. Index -1 appends, so the one
    // at 30 becomes Prints[0] and is drawn first.
    for (double cx : {30.0, 60.0}) {
        auto p = std::make_unique<TPrintDef>(&page);
        SetRect(*p, cx, 25, 40, 50);  // overlapping from 40 to 50
        page.AddPrint(std::move(p), -1);
    }
    TPrintDef* first = page.Prints[0];
    // The label comes first in the print's elements; the picture still lies under it.
    auto label = std::make_unique<TLabelDef>(first);
    // Positions of elements count from their print's corner, here x = 10. The label covers x 20 to
    // 40 on the page and the picture below, 30 wide, covers 15 to 45. That is why the pixel at 17
    // must show the picture and the one at 25 the label.
    SetRect(*label, 20, 25, 20, 10);
    first->AddLabel(std::move(label), -1);
    auto picture = std::make_unique<TPictureDef>(first);
    SetRect(*picture, 20, 25, 30, 30);
    first->AddPicture(std::move(picture), -1);

    TRenderInfo info;
    info.PageColor = kWhite;
    info.PrintColor = kGreen;
    info.PictureColor = kBlue;
    // This colour fills the label's box. The label has no text at all, and yet its pixel at 25, 25
    // has to turn red.
    info.TextColor = kRed;
    QImage canvas = Canvas(100, 50);
    TRenderEngine engine;
    Render(engine, canvas, &page, 1, info);
    EXPECT_EQ(canvas.pixel(5, 25), Rgb(kWhite));   // page only
    EXPECT_EQ(canvas.pixel(12, 5), Rgb(kGreen));   // print
    EXPECT_EQ(canvas.pixel(17, 25), Rgb(kBlue));   // picture
    EXPECT_EQ(canvas.pixel(25, 25), Rgb(kRed));    // label over the picture
    EXPECT_EQ(canvas.pixel(95, 25), Rgb(kWhite));  // right of the second print
    // Where the prints overlap the second one is drawn over the first's picture area.
    first->Pictures[0]->ClientHSize = 60;  // reaches to x = 50 now
    canvas = Canvas(100, 50);
    Render(engine, canvas, &page, 1, info);
    // x = 45 lies in the overlap from 40 to 50, where the second print's green must hide the
    // widened picture. x = 38 lies left of the overlap, and y = 12 is above the label, which
    // starts at 20, so the picture shows there.
    EXPECT_EQ(canvas.pixel(45, 25), Rgb(kGreen));
    EXPECT_EQ(canvas.pixel(38, 12), Rgb(kBlue));
}

// An area without a photo and without a placeholder is painted in PictureColor, or not at all if
// that is none. At scale 1 the area covers 30 to 70 with the end excluded: pixels 30 and 69 belong
// to it, 29 and 70 do not.
TEST(RenderEngine, EmptyPictureAreaFillsOrDrawsNothing) {
    PageFixture f;
    TPictureDef* picture = f.AddPicture(50, 50, 40, 40);
    TRenderEngine engine;
    TRenderInfo info;  // every colour none
    QImage canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    for (int y = 0; y < 100; y += 7)
        for (int x = 0; x < 100; x += 7) ASSERT_EQ(canvas.pixel(x, y), qRgb(1, 2, 3));

    info.PictureColor = kBlue;
    canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    EXPECT_EQ(canvas.pixel(30, 30), Rgb(kBlue));
    EXPECT_EQ(canvas.pixel(69, 69), Rgb(kBlue));
    EXPECT_EQ(canvas.pixel(29, 50), qRgb(1, 2, 3));
    EXPECT_EQ(canvas.pixel(70, 50), qRgb(1, 2, 3));

    // Turned by 45 degrees: a diamond inside the bounding box.
    picture->SetAngle(M_PI / 4);
    canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    // Half the diagonal of the 40 mm square is 28.3, so the diamond's top lies near y = 21.7 and
    // 50, 25 is inside. A point is inside while its distances from the centre in x and y add up to
    // less than 28.3. At 33, 33 they add up to 34, so that pixel stays as it was.
    EXPECT_EQ(canvas.pixel(50, 50), Rgb(kBlue));
    EXPECT_EQ(canvas.pixel(50, 25), Rgb(kBlue));  // top corner of the diamond
    EXPECT_EQ(canvas.pixel(33, 33), qRgb(1, 2, 3));  // corner of the bounding box
    EXPECT_EQ(canvas.pixel(66, 66), qRgb(1, 2, 3));
}

TEST(RenderEngine, PlaceholderStretchesSmallOnesAndCutsLargeOnes) {
    QImage small(10, 10, QImage::Format_RGB888);
    small.fill(Qt::red);
    // Red tells left from right and green tells top from bottom, with blue constant. A single
    // pixel thus shows which quarter of the picture it came from.
    QImage large(400, 400, QImage::Format_RGB888);
    for (int y = 0; y < 400; ++y)
        for (int x = 0; x < 400; ++x) large.setPixel(x, y, qRgb(x < 200 ? 0 : 255, y < 200 ? 0 : 255, 128));
    const std::string smallFile = SavePicture(small, "small.png");
    const std::string largeFile = SavePicture(large, "large.png");

    PageFixture f;
    f.AddPicture(50, 50, 100, 100);  // 200 pixels wide at scale 2
    TRenderEngine engine;
    TRenderInfo info;
    // The area has no photo of its own, so the engine uses this file as the placeholder.
    info.PictureFN = smallFile;
    QImage canvas = Canvas(200, 200);
    Render(engine, canvas, &f.page, 2, info);
    EXPECT_EQ(canvas.pixel(0, 0), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(199, 199), qRgb(255, 0, 0));
    EXPECT_EQ(canvas.pixel(100, 100), qRgb(255, 0, 0));

    // 400 pixels in a 200 pixel area: one picture pixel per device pixel, centred.
    info.PictureFN = largeFile;
    canvas = Canvas(200, 200);
    Render(engine, canvas, &f.page, 2, info);
    EXPECT_EQ(canvas.pixel(10, 10), qRgb(0, 0, 128));
    EXPECT_EQ(canvas.pixel(190, 10), qRgb(255, 0, 128));
    EXPECT_EQ(canvas.pixel(10, 190), qRgb(0, 255, 128));
    // The 400 pixel picture loses 100 pixels on each side, so canvas pixel x shows picture pixel x
    // + 100. The quarters meet at picture pixel 200, that is canvas pixel 100. The pair 99 and 100
    // therefore fixes the centring to the exact pixel.
    EXPECT_EQ(canvas.pixel(99, 99), qRgb(0, 0, 128));
    EXPECT_EQ(canvas.pixel(100, 100), qRgb(255, 255, 128));

    // Stretched exactly: the whole picture in the area.
    info.PictureStretch = true;
    canvas = Canvas(200, 200);
    Render(engine, canvas, &f.page, 2, info);
    EXPECT_EQ(canvas.pixel(20, 20), qRgb(0, 0, 128));
    EXPECT_EQ(canvas.pixel(180, 180), qRgb(255, 255, 128));
}

TEST(RenderEngine, TurnedPicturesCoverOrLeaveTheBackground) {
    QImage picture(200, 100, QImage::Format_RGB888);
    picture.fill(qRgb(200, 30, 30));
    const std::string file = SavePicture(picture, "wide.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 60, 60);
    // A 2 to 1 picture in a square area: to cover 60 x 60 it becomes 120 x 60, and the overhang is
    // cut. With the outside alignment no background may show within the area, whatever the angle.
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paOutsideDefault});
    ASSERT_TRUE(area->Photo->HasPicture());
    TRenderInfo info;
    info.PrintColor = kWhite;

    // A square turned by a quarter covers the same square again, so the plain borders 20 and 80
    // can be used to check the turned drawing.
    area->SetAngle(M_PI / 2);
    TRenderEngine engine;
    QImage canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    // The area 20..80 is covered exactly.
    for (int y = 20; y < 80; y += 3)
        for (int x = 20; x < 80; x += 3) ASSERT_EQ(canvas.pixel(x, y), qRgb(200, 30, 30)) << x << "," << y;
    EXPECT_EQ(canvas.pixel(18, 50), Rgb(kWhite));
    EXPECT_EQ(canvas.pixel(82, 50), Rgb(kWhite));

    area->SetAngle(M_PI / 4);
    canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    EXPECT_EQ(canvas.pixel(50, 50), qRgb(200, 30, 30));
    // The bounding box's corners lie outside the turned area.
    EXPECT_EQ(canvas.pixel(10, 10), Rgb(kWhite));
    EXPECT_EQ(canvas.pixel(90, 90), Rgb(kWhite));
    // Half the diagonal of the 60 mm square is 42.4, so the upper corner reaches to about y = 7.6
    // and y = 12 is still covered. At 10, 10 the distances from the centre add up to 80, far
    // outside.
    EXPECT_EQ(canvas.pixel(50, 12), qRgb(200, 30, 30));
}

TEST(RenderEngine, PlainPictureAndFrameRoundTheVisiblePart) {
    QImage picture(400, 300, QImage::Format_RGB888);
    picture.fill(qRgb(10, 200, 10));
    const std::string file = SavePicture(picture, "pic.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 40, 40);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paInsideDefault});
    TRenderInfo info;
    info.PrintColor = kWhite;
    info.PictureFrameColor = kBlue;
    TRenderEngine engine;
    QImage canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    // Inside: 40 x 30 mm centred, from y 35 to 65; the frame on its outer pixels.
    EXPECT_EQ(canvas.pixel(50, 50), qRgb(10, 200, 10));
    EXPECT_EQ(canvas.pixel(50, 33), Rgb(kWhite));
    EXPECT_EQ(canvas.pixel(50, 35), qRgb(10, 200, 10));
    EXPECT_EQ(canvas.pixel(50, 36), Rgb(kBlue));  // corners half a pixel in, rounded: 5.5 -> 6
    // The same rounding on the left side: half a pixel in is 0.5, a tie that goes to the even 0.
    // The frame therefore lies on column 30 itself, and column 31 already shows the picture.
    EXPECT_EQ(canvas.pixel(30, 50), Rgb(kBlue));
    EXPECT_EQ(canvas.pixel(31, 50), qRgb(10, 200, 10));
    // A non-caching engine keeps nothing after the element.
    EXPECT_EQ(engine.WorkBitmap().width(), 0);
}

// An engine that scales its pictures on several threads draws the same page.
TEST(RenderEngine, ScalingOnSeveralThreadsDrawsTheSamePage) {
    // The pattern changes from pixel to pixel and from row to row. A band that is shifted, missing
    // or computed with other neighbours would show in the comparison, which a plain colour would
    // hide.
    QImage picture(400, 300, QImage::Format_RGB888);
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x)
            picture.setPixel(x, y, qRgb((x * 7 + y) & 0xFF, (x ^ y) & 0xFF, (x * y) & 0xFF));
    const std::string file = SavePicture(picture, "noise.png");
    PageFixture f;
    // At scale 8 the area is 640 x 560 pixels. Covering it enlarges the 400 x 300 picture by about
    // 1.87, so there is real scaling to share among the threads.
    TPictureDef* area = f.AddPicture(45, 55, 80, 70);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paOutsideDefault});
    TRenderInfo info;
    info.PrintColor = kWhite;
    QImage alone = Canvas(800, 800);
    TRenderEngine one;
    Render(one, alone, &f.page, 8, info);
    QImage banded = Canvas(800, 800);
    TRenderEngine several;
    several.ScaleThreads = 4;
    Render(several, banded, &f.page, 8, info);
    EXPECT_EQ(banded, alone);
    // Two pages without any picture would be equal too. The pixel 360, 440 is the area's centre,
    // 45 and 55 mm times 8.
    EXPECT_NE(alone.pixel(360, 440), Rgb(kWhite));  // the picture was drawn
}

TEST(RenderEngine, MissingPictureDrawsTheAreaEmptyAndRecordsIt) {
    QImage picture(40, 40, QImage::Format_RGB888);
    picture.fill(Qt::green);
    const std::string file = SavePicture(picture, "gone.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 40, 40);
    // The file still exists when the photo is set and is removed before rendering, so it is the
    // loading during the drawing that fails.
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}});
    fs::remove(file);
    TRenderInfo info;
    info.PictureColor = kBlue;
    TRenderEngine engine;
    QImage canvas = Canvas(100, 100);
    // The failure must not leave the engine, because one unreadable picture would then stop the
    // whole page. The area gets its fill colour, and the error with its location is left in
    // LastError for the caller.
    EXPECT_NO_THROW(Render(engine, canvas, &f.page, 1, info));
    EXPECT_EQ(canvas.pixel(50, 50), Rgb(kBlue));
    EXPECT_NE(engine.LastError().Code, 0);
    EXPECT_EQ(engine.LastError().Location, "RenderEngine.TRenderEngine.DrawDef");
}

// Black pixels' bounding box.
QRect DarkBox(const QImage& image) {
    // A null rectangle united with another gives the other, so no special case is needed for the
    // first pixel. Without any dark pixel the box stays empty. The canvas's default fill counts as
    // dark too, so the callers let a white print cover the whole canvas.
    QRect box;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 100) box = box.united(QRect(x, y, 1, 1));
    return box;
}

TEST(RenderEngine, TextTurnsAgainstTheAngleAndSkipsNoColour) {
    PageFixture f;
    TLabelDef* label = f.AddLabel(50, 50, 80, 20);
    label->Font.SetSize(28);  // about 10 mm em
    label->Paragraphs.Add("WWWWWW");
    // Later checks rely on a single line that is much wider than high. If the text wrapped, the
    // width and height comparisons would mean nothing, so the test stops here.
    ASSERT_EQ(label->Lines.size(), 1u);
    TRenderInfo info;
    info.PrintColor = kWhite;
    TRenderEngine engine;
    QImage canvas = Canvas(100, 100);
    // The text is drawn in the label font's own colour; the render info sets no TextColor. The
    // label covers x 10 to 90 and y 40 to 60, from which the limits below follow, with one pixel
    // of tolerance on the left.
    Render(engine, canvas, &f.page, 1, info);
    QRect box = DarkBox(canvas);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.width(), 2 * box.height());
    EXPECT_GE(box.left(), 9);  // the line starts at the label's left edge
    EXPECT_LT(box.left(), 16);
    EXPECT_GE(box.top(), 40);

    // A quarter turn counter-clockwise: the line runs upwards.
    label->SetAngle(M_PI / 2);
    canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    box = DarkBox(canvas);
    ASSERT_FALSE(box.isEmpty());
    EXPECT_GT(box.height(), 2 * box.width());

    // No colour in the font means that the text is left out, not that it is drawn in black.
    label->Font.SetColor(kRenderNoColor);
    canvas = Canvas(100, 100);
    Render(engine, canvas, &f.page, 1, info);
    EXPECT_TRUE(DarkBox(canvas).isEmpty());
}

TEST(RenderEngine, CachingEngineRebuildsOnlyForANewSize) {
    // The test keeps its own shared pointer so that it can read and reset the counters while the
    // engine uses the same source.
    auto source = std::make_shared<TestSource>();
    SetPictureSource(source);
    QImage picture(300, 300, QImage::Format_RGB888);
    picture.fill(Qt::yellow);
    const std::string file = SavePicture(picture, "cache.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 50, 50);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paExact});
    TRenderEngine engine;
    engine.KeepCache = true;
    // The angle 0 takes the plain drawing and 0.3 the turned one; the caching has to follow the
    // same rules in both.
    for (double angle : {0.0, 0.3}) {
        area->SetAngle(angle);
        // The engine is shared by both rounds. Without this the bitmap from the first angle would
        // still be marked valid, and the count of the first paint would depend on it.
        engine.SetCacheValid(false);
        source->SyncCalls = 0;
        QImage canvas = Canvas(200, 200);
        QPainter p(&canvas);
        engine.DrawDef(p, area, 1, kRenderNoColor, "", false, kRenderNoColor);
        engine.DrawDef(p, area, 1, kRenderNoColor, "", false, kRenderNoColor);
        EXPECT_EQ(source->SyncCalls, 1) << angle;  // the second paint copied
        EXPECT_TRUE(engine.CacheValid());
        // The engine asks for a picture as large as the longer side of its work bitmap, not for
        // the full file.
        EXPECT_EQ(source->LastSize, std::max(engine.WorkBitmap().width(), engine.WorkBitmap().height()));
        engine.DrawDef(p, area, 2, kRenderNoColor, "", false, kRenderNoColor);
        EXPECT_EQ(source->SyncCalls, 2) << angle;  // a new scale rebuilt it
        engine.SetCacheValid(false);
        engine.DrawDef(p, area, 2, kRenderNoColor, "", false, kRenderNoColor);
        EXPECT_EQ(source->SyncCalls, 3) << angle;
    }
}

TEST(RenderEngine, DraftsAreQuickAndNeverKept) {
    auto source = std::make_shared<TestSource>();
    SetPictureSource(source);
    // Vertical stripes: the quick stretch and the full one differ in their values.
    QImage picture(301, 300, QImage::Format_RGB888);
    // The picture holds nothing but greys, where red, green and blue are equal. No blend of them
    // can give the background 1, 2, 3, so the comparison of the covered pixels below cannot
    // mistake a picture pixel for a bare one.
    for (int x = 0; x < picture.width(); ++x)
        for (int y = 0; y < picture.height(); ++y) picture.setPixelColor(x, y, x % 3 ? Qt::white : Qt::black);
    const std::string file = SavePicture(picture, "draft.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 50, 50);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = "", .PosAlign = paExact});
    auto draw = [&](TRenderEngine& engine, double scale, QRect clip = {}) {
        QImage canvas = Canvas(200, 200);
        QPainter p(&canvas);
        // A default QRect is null and means no clip here. The clip has to be set on the painter
        // before DrawDef, since the engine takes from it which part of a draft to make.
        if (!clip.isNull()) p.setClipRect(clip);
        engine.DrawDef(p, area, scale, kRenderNoColor, "", false, kRenderNoColor);
        return canvas;
    };
    TRenderEngine full;
    full.KeepCache = true;
    const QImage expected = draw(full, 1.3);
    TRenderEngine engine;
    engine.KeepCache = true;
    engine.SetDraft(true);
    const QImage draft = draw(engine, 1.3);
    // KeepCache is on, but a draft must not count as a valid cache. Otherwise the rough picture
    // would be copied in later paints instead of being replaced by the full one.
    EXPECT_FALSE(engine.CacheValid());
    EXPECT_NE(draft, expected);
    // The draft covers the same pixels as the picture (the same box, no gaps).
    const QRgb background = qRgb(1, 2, 3);
    // Counts the pixels that are background in exactly one of the two images. The colours may
    // differ, the covered shape may not, or the picture would jump when the full one replaces the
    // draft.
    int differentCover = 0;
    for (int y = 0; y < 200; ++y)
        for (int x = 0; x < 200; ++x)
            differentCover += (draft.pixel(x, y) == background) != (expected.pixel(x, y) == background);
    EXPECT_EQ(differentCover, 0);
    // Only the clipped part is made; it matches the same part of the whole draft.
    const QRect clip(40, 40, 30, 20);
    const QImage part = draw(engine, 1.3, clip);
    EXPECT_EQ(part.copy(clip), draft.copy(clip));
    // A picture in the cache at its size is copied, draft or not.
    draw(full, 1.3);
    // Switching to draft leaves a valid cache alone. Copying it is both quicker and better than a
    // draft, so the result must equal the full picture.
    full.SetDraft(true);
    EXPECT_EQ(draw(full, 1.3), expected);
    EXPECT_TRUE(full.CacheValid());
    // The draft over: the full picture.
    engine.SetDraft(false);
    EXPECT_EQ(draw(engine, 1.3), expected);
    EXPECT_TRUE(engine.CacheValid());
}

TEST(RenderEngine, PicturesThatComeLaterRepaintTheControlOfTheirGeneration) {
    auto source = std::make_shared<TestSource>();
    SetPictureSource(source);
    QImage picture(100, 100, QImage::Format_RGB888);
    picture.fill(Qt::magenta);
    const std::string file = SavePicture(picture, "later.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 50, 50);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = {}, .PosAlign = paExact});
    QWidget control, other;
    TRenderEngine engine;
    engine.KeepCache = true;
    // With a control to repaint, the engine asks the source asynchronously and does not wait.
    // Without one, as in the caching test, it asks synchronously.
    engine.SetRepaintControl(&control);
    TRenderInfo info;
    info.PictureColor = kGreen;

    QImage canvas = Canvas(100, 100);
    Render(engine, canvas, area, 1, info);
    EXPECT_EQ(source->AsyncCalls, 1);
    EXPECT_TRUE(source->LastForce);
    EXPECT_EQ(source->SyncCalls, 0);
    EXPECT_EQ(canvas.pixel(25, 25), Rgb(kGreen));  // freshly sized, filled
    EXPECT_NE(engine.NotifyWindow(), 0u);
    // The tag travels with the request and is later compared with the engine's current generation.
    const int32_t firstTag = source->LastRequest.Tag;
    EXPECT_TRUE(source->Ask(firstTag));

    // The control changes: answers for the first one are dropped untouched.
    engine.SetRepaintControl(&other);
    // Marked valid by hand, so that the two answers can be told apart: the outdated one must leave
    // the flag, the current one must clear it.
    engine.SetCacheValid(true);
    EXPECT_FALSE(source->Ask(firstTag));
    source->Tell(firstTag);
    EXPECT_TRUE(engine.CacheValid());
    // An answer with the current generation clears the cache, so the next paint asks the source
    // again and gets the picture that has arrived.
    source->Tell(engine.Generation());
    EXPECT_FALSE(engine.CacheValid());

    source->Available = true;
    canvas = Canvas(100, 100);
    Render(engine, canvas, area, 1, info);
    EXPECT_EQ(canvas.pixel(25, 25), qRgb(255, 0, 255));

    // Without a repaint control the notify window answers 0.
    engine.SetRepaintControl(nullptr);
    EXPECT_EQ(platform::messages::SendMessage(engine.NotifyWindow(), 9260, 0, 0), 0);
    engine.SetRepaintControl(&control);
    EXPECT_EQ(platform::messages::SendMessage(engine.NotifyWindow(), 9260, 0, 0), 1);
}

// Even a question with the engine's current generation is answered with false, because there is no
// control that could show the picture.
TEST(RenderEngine, EngineWithoutRepaintControlAnswersZero) {
    TRenderEngine engine;
    EXPECT_FALSE(engine.QueryImageNeed(engine.Generation()));
}

// Every weight of the kernel by hand: a 4 x 4 checkerboard of 0 and 255 turned by
// 0 at factor 1 with a half-pixel shift of the destination centre.
TEST(RotateBitmap, BilinearKernelOnACheckerboard) {
    // Black where x + y is even, white elsewhere. Neighbours differ by the full 255, so a wrong
    // weight or a shifted column shows at once in the value.
    QImage board(4, 4, QImage::Format_RGB888);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) board.setPixel(x, y, (x + y) % 2 ? qRgb(255, 255, 255) : qRgb(0, 0, 0));
    QImage dest(4, 4, QImage::Format_RGB888);
    dest.fill(qRgb(7, 7, 7));
    // A new mask has its bits at 1. The kernel clears the bit of each destination pixel it writes,
    // so 0 means covered.
    QImage mask = MakeMaskBitmap(4, 4);
    RotateBitmapBilinear(dest, &mask, board, 0, 1);
    // Destination centre 1.5, source centre 2: u = x + 0.5, A = Round(u) (ties to
    // even), wb = Round((u - A + 0.5) * 256).
    // x=0: u=0.5, A=0 -> only column 0 (256).  x=1: u=1.5, A=2, wb=0 -> column 1 only.
    // x=2: u=2.5, A=2, wb=256 -> column 2 only. x=3: u=3.5, A=4 >= 4 -> column 3 only.
    // So every pixel takes exactly its own source pixel.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(dest.pixel(x, y), board.pixel(x, y)) << x << "," << y;
    // The outer columns have a neighbour outside the source, yet they are taken at full weight and
    // count as covered. The mask is therefore 0 up to the edge.
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) EXPECT_EQ(mask.pixelIndex(x, y), 0);

    // Factor 2 into 8 x 8: u = (x - 3.5) / 2 + 2 = x / 2 + 0.25.
    // x=1: u=0.75, A=1, wb=Round(0.25*256)=64 -> 192 * col0 + 64 * col1.
    // x=2: u=1.25, A=1, wb=Round(0.75*256)=192 -> 64 * col0 + 192 * col1.
    QImage big(8, 8, QImage::Format_RGB888);
    big.fill(qRgb(7, 7, 7));
    RotateBitmapBilinear(big, nullptr, board, 0, 2);
    auto expect = [&](int x, int y, int value) { EXPECT_EQ(qRed(big.pixel(x, y)), value) << x << "," << y; };
    // Row y=0: v=0.25, B=0 -> row 0 only. Row 0 of the board is 0,255,0,255.
    expect(0, 0, 0);                          // u=0.25, A=0 -> column 0
    // The weights of each axis add up to 256, so those of both together add up to 65536, and the
    // shift by 16 divides by that. It cuts off instead of rounding: 64 * 256 * 255 / 65536 is
    // 63.75 and gives 63.
    expect(1, 0, (64 * 256 * 255) >> 16);     // 63
    expect(2, 0, (192 * 256 * 255) >> 16);    // 191
    expect(3, 0, (192 * 256 * 255) >> 16);    // u=1.75, A=2, wb=64: 192 * col1 + 64 * col2
    // Row y=1: v=0.75, B=1, hb=64: rows 0 (192) and 1 (64); at x=1 columns 0 (192), 1 (64):
    // 0*192*192 + 255*64*192 + 255*192*64 + 0*64*64 = 255*24576 -> >>16 = 95.
    expect(1, 1, (255 * 24576) >> 16);
    // A source of another format gives the same result.
    QImage bigArgb(8, 8, QImage::Format_RGB888);
    bigArgb.fill(qRgb(7, 7, 7));
    RotateBitmapBilinear(bigArgb, nullptr, board.convertToFormat(QImage::Format_ARGB32), 0, 2);
    EXPECT_EQ(bigArgb, big);
    // A destination of another format is left alone.
    QImage other(4, 4, QImage::Format_ARGB32);
    other.fill(Qt::blue);
    RotateBitmapBilinear(other, nullptr, board, 0, 1);
    EXPECT_EQ(other.pixel(0, 0), qRgb(0, 0, 255));
}

TEST(RotateBitmap, UncoveredPixelsKeepTheirValueAndMaskBit) {
    QImage source(4, 4, QImage::Format_RGB888);
    source.fill(Qt::white);
    QImage dest(8, 8, QImage::Format_RGB888);
    dest.fill(qRgb(9, 9, 9));
    QImage mask = MakeMaskBitmap(8, 8);
    RotateBitmapBilinear(dest, &mask, source, M_PI / 4, 1);
    EXPECT_EQ(dest.pixel(0, 0), qRgb(9, 9, 9));
    EXPECT_EQ(mask.pixelIndex(0, 0), 1);
    EXPECT_EQ(dest.pixel(4, 4), qRgb(255, 255, 255));
    EXPECT_EQ(mask.pixelIndex(4, 4), 0);
}

TEST(RotateBitmap, ARegionGetsTheSamePixelsAndNothingElse) {
    QImage source(40, 30, QImage::Format_RGB888);
    // Colours that vary in both directions, with factors that stay below 256 (39 * 6 = 234, 29 * 8
    // = 232), so that a shifted region would give other values.
    for (int y = 0; y < 30; ++y)
        for (int x = 0; x < 40; ++x) source.setPixel(x, y, qRgb(x * 6, y * 8, (x * y) & 0xFF));
    QImage whole(50, 50, QImage::Format_RGB888), part(50, 50, QImage::Format_RGB888);
    whole.fill(qRgb(9, 9, 9));
    part.fill(qRgb(9, 9, 9));
    QImage wholeMask = MakeMaskBitmap(50, 50), partMask = MakeMaskBitmap(50, 50);
    RotateBitmapBilinear(whole, &wholeMask, source, 0.4, 1.1);
    const QRect region(10, 5, 20, 30);
    // The region limits which pixels are written and nothing more. The turn still runs about the
    // centre of the whole destination; if it were taken from the region, the pixels inside would
    // not match those of the full run.
    RotateBitmapBilinear(part, &partMask, source, 0.4, 1.1, region);
    for (int y = 0; y < 50; ++y)
        for (int x = 0; x < 50; ++x) {
            SCOPED_TRACE(testing::Message() << x << ", " << y);
            if (region.contains(x, y)) {
                EXPECT_EQ(part.pixel(x, y), whole.pixel(x, y));
                EXPECT_EQ(partMask.pixelIndex(x, y), wholeMask.pixelIndex(x, y));
            } else {
                EXPECT_EQ(part.pixel(x, y), qRgb(9, 9, 9));
                EXPECT_EQ(partMask.pixelIndex(x, y), 1);
            }
        }
}

TEST(RenderEngine, ATurnedDraftLooksTheSameAndIsNotKept) {
    auto source = std::make_shared<TestSource>();
    SetPictureSource(source);
    QImage picture(120, 80, QImage::Format_RGB888);
    for (int y = 0; y < 80; ++y)
        for (int x = 0; x < 120; ++x) picture.setPixel(x, y, qRgb(x * 2, y * 3, 90));
    const std::string file = SavePicture(picture, "turned-draft.png");
    PageFixture f;
    TPictureDef* area = f.AddPicture(50, 50, 40, 30);
    area->SetAngle(0.5);
    area->Photo->SetPhoto({.FileName = file, .OriginalFileName = file, .UneditedFileName = "", .PosAlign = paOutsideDefault});
    // The same clip applies to both engines, so the images can be compared whole: outside the clip
    // both keep the canvas fill.
    auto draw = [&](TRenderEngine& engine) {
        QImage canvas = Canvas(200, 200);
        QPainter p(&canvas);
        p.setClipRect(QRect(20, 10, 50, 40));
        engine.DrawDef(p, area, 2, kRenderNoColor, "", false, kRenderNoColor);
        return canvas;
    };
    TRenderEngine full;
    full.KeepCache = true;
    const QImage expected = draw(full);
    TRenderEngine engine;
    engine.KeepCache = true;
    engine.SetDraft(true);
    EXPECT_EQ(draw(engine), expected);  // the turn is bilinear anyway: only less of it is made
    // The draft made just the clipped part. Marked as valid, its bitmap would leave gaps in a
    // later paint with a larger clip.
    EXPECT_FALSE(engine.CacheValid());
    engine.SetDraft(false);
    EXPECT_EQ(draw(engine), expected);
    EXPECT_TRUE(engine.CacheValid());
}

TEST(RenderEngine, CornersRoundTiesToEvenAndRefuseFewPoints) {
    struct Case {
        double w, h, scale, angle;
        std::array<QPoint, 4> expected;
    };
    // The points run from the element's own top-left corner to top-right, bottom-right and
    // bottom-left. Size times scale gives the pixels, so 50 x 25 at scale 2 has the same corners
    // as 100 x 50 at scale 1.
    const Case cases[] = {
        // Half a pixel in: 0.5 -> 0, 99.5 -> 100 (even), 100.5 -> 100.
        {100, 50, 1, 0, {QPoint(0, 0), QPoint(100, 0), QPoint(100, 50), QPoint(0, 50)}},
        {101, 51, 1, 0, {QPoint(0, 0), QPoint(100, 0), QPoint(100, 50), QPoint(0, 50)}},
        {50, 25, 2, 0, {QPoint(0, 0), QPoint(100, 0), QPoint(100, 50), QPoint(0, 50)}},
        // A quarter turn: the own top-left lands at the client frame's bottom-left
        // (the sine's last bits do not tip the half-pixel ties).
        {100, 50, 1, M_PI / 2, {QPoint(0, 100), QPoint(0, 0), QPoint(50, 0), QPoint(50, 100)}},
    };
    for (const Case& c : cases) {
        TPictureDef def(nullptr);
        SetRect(def, c.w / 2, c.h / 2, c.w, c.h);
        def.SetAngle(c.angle);
        std::array<QPoint, 4> points;
        ASSERT_TRUE(TRenderEngine::GetCorners(3, c.scale, def, points));
        EXPECT_EQ(points, c.expected) << c.w << " " << c.angle;
    }
    TPictureDef def(nullptr);
    SetRect(def, 5, 5, 10, 10);
    std::array<QPoint, 4> points{};
    // 3, the last index of the four points, is accepted and 2 is refused. The caller has to look
    // at the return value before using the points.
    EXPECT_FALSE(TRenderEngine::GetCorners(2, 1, def, points));
    // The rectangle is given within the element and also moves in by half a pixel: 2.5 goes to the
    // even 2 and 7.5 to the even 8.
    EXPECT_TRUE(TRenderEngine::GetRectCorners(3, 1, def, TDoubleRect{2, 2, 8, 8}, points));
    EXPECT_EQ(points[0], QPoint(2, 2));
    EXPECT_EQ(points[2], QPoint(8, 8));  // 7.5 -> 8
}

TEST(RenderEngine, MaskedBlitShowsTheSourceWhereTheMaskIsBlack) {
    QImage dest(4, 1, QImage::Format_RGB888);
    dest.fill(Qt::white);
    QImage source(4, 1, QImage::Format_RGB888);
    source.fill(Qt::red);
    QImage mask = MakeMaskBitmap(4, 1);
    // For a mask bitmap setPixel takes the index of the colour, not a colour. 0 lets the source
    // through and 1 keeps the destination, the same meaning the rotation kernel gives its mask, so
    // that one can be passed on as it is.
    mask.setPixel(1, 0, 0);
    mask.setPixel(3, 0, 0);
    TRenderEngine::MaskedBlit(dest, 4, 1, mask, source);
    EXPECT_EQ(dest.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_EQ(dest.pixel(1, 0), qRgb(255, 0, 0));
    EXPECT_EQ(dest.pixel(2, 0), qRgb(255, 255, 255));
    EXPECT_EQ(dest.pixel(3, 0), qRgb(255, 0, 0));
}

TEST(RenderEngine, PresetsAndScanlineTable) {
    EXPECT_EQ(RenderInfoPhotoBookPreview.PictureFrameColor, 0xC0C0C0);
    EXPECT_EQ(RenderInfoPhotoBookPreview.PrintColor, 0xFFFFFF);
    EXPECT_EQ(RenderInfoPhotoBookPreview.PageColor, 0xFFFFFF);
    // Areas without a picture stay unpainted in this preset; the white of the print shows through
    // them.
    EXPECT_EQ(RenderInfoPhotoBookPreview.PictureColor, kRenderNoColor);
    EXPECT_EQ(RenderInfoPhotoBookPreview.TextColor, kRenderNoColor);
    EXPECT_TRUE(RenderInfoPhotoBookPreview.PictureFN.empty());
    EXPECT_EQ(RenderInfoCartPreview.PageColor, 0xFFFFFF);
    EXPECT_EQ(RenderInfoCartPreview.PrintColor, kRenderNoColor);
    EXPECT_EQ(RenderInfoCartPreview.PictureFrameColor, kRenderNoColor);

    QImage image(5, 3, QImage::Format_RGB888);
    TFastBmpAccess access(image);
    EXPECT_EQ(access.Width, 5);
    EXPECT_EQ(access.Height, 3);
    EXPECT_EQ(access.BytesPerLine, 16);  // 15 bytes rounded up to 32 bits
    // The addresses are compared, not the contents: the table has to point into the image's own
    // buffer, so that writing through it changes the image.
    EXPECT_EQ(access.Row(2), image.scanLine(2));
    EXPECT_EQ(access.LastLine, image.scanLine(2));
}

TEST(PhotoDefBitmaps, ReducedToCoverTheLongerSideAndAskedByKind) {
    QImage picture(400, 300, QImage::Format_RGB888);
    picture.fill(Qt::cyan);
    fs::path file = testsupport::TempFolder() / "p.jpg";
    ASSERT_TRUE(picture.save(QString::fromStdString(file.string()), "JPG", 90));
    TPictureDef area(nullptr);
    SetRect(area, 50, 50, 100, 100);
    area.Photo->SetPhoto({.FileName = file.string(), .OriginalFileName = file.string(), .UneditedFileName = {}});
    QImage bitmap = area.Photo->GetBitmap(100);
    EXPECT_EQ(bitmap.width(), 100);  // a quarter in the decoder
    EXPECT_EQ(bitmap.height(), 75);
    EXPECT_EQ(bitmap.format(), QImage::Format_RGB888);
    // The size is an upper wish. A picture smaller than that comes in its own size, so a caller
    // must read the width of the result and not assume the one it asked for.
    EXPECT_EQ(area.Photo->GetBitmap(1000).width(), 400);  // never enlarged

    auto source = std::make_shared<TestSource>();
    // Put in place after the GetBitmap checks, so that the counts below start at zero with the
    // GetAreaBitmap calls.
    SetPictureSource(source);
    // Otherwise the asynchronous way would return a null image and the first check below would
    // fail.
    source->Available = true;
    EXPECT_FALSE(area.Photo->GetAreaBitmap(120, {}).isNull());
    EXPECT_EQ(source->AsyncCalls, 1);
    EXPECT_TRUE(source->LastForce);
    TPrintDef print(nullptr);
    SetRect(print, 50, 50, 100, 100);
    print.Photo->SetPhoto({.FileName = file.string(), .OriginalFileName = file.string(), .UneditedFileName = {}});
    EXPECT_FALSE(print.Photo->GetAreaBitmap(120, {}).isNull());
    // The print's photo went the synchronous way: the asynchronous count stays at the picture
    // area's one call and the synchronous count goes from 0 to 1.
    EXPECT_EQ(source->AsyncCalls, 1);
    EXPECT_EQ(source->SyncCalls, 1);
}

}  // namespace
