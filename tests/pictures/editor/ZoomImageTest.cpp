// The editor's canvas on real picture files: layout and zoom, the screen cache,
// the steps with undo and cancel, placed and burnt-in text, loading and saving.
#include "pictures/editor/ZoomImage.h"

#include "core/UVOErrors.h"
#include "pictures/ImageUtilsImpl.h"
#include "platform/exif/Exif.h"
#include "platform/graphics/PictureFile.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"
#include "tests/pictures/editor/EditorTestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QScrollBar>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;
namespace gfx = platform::graphics;
using editortest::SamplePhoto;
using editortest::WaitIdle;

namespace {

// Each test writes its picture into the sandbox folder, loads it into a canvas and waits for every
// step it starts before looking at the result.
class ZoomImageTest : public ::testing::Test {
protected:
    // The memory source is static and shared by all canvases, so it is reset before and after each
    // test; otherwise a small figure reported by one test would limit the next.
    void SetUp() override { TZoomImage::SetMemoryInfoSource({}); }
    void TearDown() override { TZoomImage::SetMemoryInfoSource({}); }

    std::string Photo(const std::string& name, int w, int h) {
        const std::string file = (testsupport::SandboxFolder() / name).string();
        // JPEG loses detail, so tests compare against the canvas's picture as loaded, not against
        // SamplePhoto.
        fixtures::WriteJpeg(file, SamplePhoto(w, h), 92);
        return file;
    }
    // A canvas on the screen (offscreen) of the given size with the picture loaded.
    std::unique_ptr<TZoomImage> Canvas(const std::string& file, QSize size = QSize(300, 300)) {
        auto canvas = std::make_unique<TZoomImage>();
        canvas->resize(size);
        canvas->show();
        // Events run once after showing, so that the control has its final size when the picture
        // is laid out, and once more after loading, so that the layout is settled before a test
        // reads it.
        QApplication::processEvents();
        // EXPECT rather than ASSERT, because a fatal assertion can stand only in a function that
        // returns void.
        EXPECT_TRUE(canvas->LoadFromFile(file));
        QApplication::processEvents();
        return canvas;
    }
    // A "meminfo" file that reports the given memory as still available.
    void ReportAvailable(uint64_t bytes) {
        const fs::path file = testsupport::SandboxFolder() / "meminfo";
        // The figures are whole kilobytes, so the division rounds down: 600000 bytes are reported
        // as 585 kB.
        std::ofstream(file) << "MemTotal: 16000000 kB\nMemFree: " << bytes / 1024 << " kB\nMemAvailable: "
                            << bytes / 1024 << " kB\nSwapFree: 0 kB\n";
        TZoomImage::SetMemoryInfoSource(file.string());
    }
};

TEST_F(ZoomImageTest, LevelZeroFitsThePictureAndEachLevelEnlargesIt) {
    auto canvas = Canvas(Photo("a.jpg", 600, 400));
    TImageLayer* layer = canvas->GetLayer();
    // Wider than the control: the width fills it, the layer is centred.
    EXPECT_EQ(layer->size(), QSize(300, 200));
    // The layer is 200 high in a control of 300, which leaves (300 - 200) / 2 = 50 pixels above
    // it.
    EXPECT_EQ(layer->pos(), QPoint(0, 50));
    canvas->SetZoom(1);  // factor 2
    EXPECT_EQ(layer->size(), QSize(600, 400));
    // The factor is the level plus one: level 2 makes the fitted 300 x 200 three times as large.
    canvas->ZoomIn();
    EXPECT_EQ(canvas->GetZoomLevel(), 2);
    EXPECT_EQ(layer->size(), QSize(900, 600));
    // Scrolled away from zero first, so that the zeros expected below prove a reset.
    canvas->horizontalScrollBar()->setValue(200);
    canvas->verticalScrollBar()->setValue(100);
    // A level below zero is raised to 0, the fitted view.
    canvas->SetZoom(-3);
    EXPECT_EQ(canvas->GetZoomLevel(), 0);
    EXPECT_EQ(canvas->horizontalScrollBar()->value(), 0);
    EXPECT_EQ(canvas->verticalScrollBar()->value(), 0);
    EXPECT_EQ(layer->size(), QSize(300, 200));

    // A small picture is enlarged to fill the control too.
    auto small = Canvas(Photo("small.jpg", 40, 80));
    // The smaller of 300 / 40 = 7.5 and 300 / 80 = 3.75 decides, so the height fills the control
    // and the width becomes 150.
    EXPECT_EQ(small->GetLayer()->size(), QSize(150, 300));
}

TEST_F(ZoomImageTest, TheScreenCopyHoldsOnlyTheVisiblePartAndGoesWhenTheViewScrolls) {
    auto canvas = Canvas(Photo("a.jpg", 1200, 800));
    // Level 3 is factor 4: the fitted 300 x 200 becomes 1200 x 800, the picture's own size.
    canvas->SetZoom(3);  // layer 1200 x 800 in a viewport of about 300 x 300
    canvas->GetLayer()->repaint();
    TImageLayer* layer = canvas->GetLayer();
    ASSERT_TRUE(layer->CacheValid);
    const QSize view = canvas->viewport()->size();
    // The copy has the size of the viewport, not that of the whole layer, so its memory does not
    // grow with the zoom.
    EXPECT_EQ(layer->Cache.size(), view);
    EXPECT_EQ(layer->Cache.format(), QImage::Format_ARGB32_Premultiplied);
    // Scrolling just marks the copy as stale; the next paint builds it again at the new position.
    canvas->horizontalScrollBar()->setValue(canvas->horizontalScrollBar()->value() + 37);
    EXPECT_FALSE(layer->CacheValid);
    layer->repaint();
    EXPECT_TRUE(layer->CacheValid);
    EXPECT_DOUBLE_EQ(layer->CacheLeft, canvas->horizontalScrollBar()->value());
    // At this zoom one picture pixel is one screen pixel: the copy is exact, unsmoothed.
    const QImage& picture = canvas->Picture();
    // Pixel (10, 20) of the copy lies at CacheLeft + 10, CacheTop + 20 in the layer, and at this
    // scale at the same place in the picture.
    const int x = int(layer->CacheLeft) + 10, y = int(layer->CacheTop) + 20;
    EXPECT_EQ(QColor(layer->Cache.pixel(10, 20)), picture.pixelColor(x, y));
}

TEST_F(ZoomImageTest, SixStepsAtCapacityFiveKeepFiveStatesAndUndoRestoresExactPixels) {
    auto canvas = Canvas(Photo("a.jpg", 240, 160));
    // Each step stores the state before it. Six steps make six states, so with room for five the
    // oldest one, the original, is dropped.
    canvas->SetUndoLevels(5);
    const QImage original = canvas->Picture();
    EXPECT_FALSE(canvas->IsModified());
    ASSERT_TRUE(canvas->Grayscale());
    ASSERT_TRUE(WaitIdle(*canvas));
    const QImage gray = canvas->Picture();
    EXPECT_NE(gray, original);
    // An odd number of negatives leaves the picture inverted, so it takes the undo steps to get
    // the gray one back.
    for (int i = 0; i < 5; ++i) {
        ASSERT_TRUE(canvas->Negative());
        ASSERT_TRUE(WaitIdle(*canvas));
    }
    EXPECT_EQ(canvas->UndoCount(), 5);
    for (int i = 0; i < 5; ++i)
        canvas->Undo();
    EXPECT_EQ(canvas->Picture(), gray);  // exactly the pixels after the first step
    EXPECT_EQ(canvas->UndoCount(), 0);
    // The first state was dropped: the picture is still not the original.
    EXPECT_TRUE(canvas->IsModified());
    EXPECT_NE(canvas->Picture(), original);
    canvas->Undo();  // nothing left
    EXPECT_EQ(canvas->UndoCount(), 0);
}

TEST_F(ZoomImageTest, UndoLevelsStayBetweenOneAndTwenty) {
    TZoomImage canvas;
    // Values below 1 become 1 and values above 20 become 20; those between are kept, both ends
    // included.
    const std::pair<int, int> cases[] = {{0, 1}, {-4, 1}, {1, 1}, {5, 5}, {20, 20}, {21, 20}, {500, 20}};
    for (auto [given, kept] : cases) {
        canvas.SetUndoLevels(given);
        EXPECT_EQ(canvas.UndoLevels(), kept) << given;
    }
}

TEST_F(ZoomImageTest, StatesGoWhileTheyTakeMoreThanAQuarterOfTheMemoryLeft) {
    auto canvas = Canvas(Photo("a.jpg", 200, 100));
    // Three bytes per pixel: 60000 bytes for one state. Ten times that is 600000, and a quarter of
    // it 150000, so two states (120000) fit and a third (180000) does not.
    const uint64_t state = 200 * 100 * 3;
    // A quarter of the memory left holds two states and a half.
    ReportAvailable(state * 10);
    // The highest count allowed, so that the memory and not the number of levels sets the limit
    // here.
    canvas->SetUndoLevels(20);
    for (int i = 0; i < 4; ++i) {
        ASSERT_TRUE(canvas->Negative());
        ASSERT_TRUE(WaitIdle(*canvas));
    }
    EXPECT_EQ(canvas->UndoCount(), 2);
    canvas->Undo();
    canvas->Undo();
    // Two of the four steps are undone; the states for the other two are gone, so the canvas
    // cannot get back to the loaded picture.
    EXPECT_TRUE(canvas->IsModified());
}

TEST_F(ZoomImageTest, APictureTooLargeForTheMemoryLeftGivesError212) {
    const std::string file = Photo("big.jpg", 400, 300);
    // The picture alone needs 400 * 300 * 3 = 360000 bytes, and 204800 are reported.
    ReportAvailable(200 * 1024);  // less than the picture and its working copy
    TZoomImage canvas;
    EXPECT_FALSE(canvas.LoadFromFile(file));
    EXPECT_FALSE(canvas.HasPicture());
    const TUVOError error = GetLastErrorRecord();
    EXPECT_EQ(error.Code, 212);
    EXPECT_EQ(error.Location, "Base_ImageEdit");
}

TEST_F(ZoomImageTest, APictureThatCannotBeReadGivesError400AndStepsDoNothing) {
    const fs::path broken = testsupport::SandboxFolder() / "broken.jpg";
    // JPEG's opening marker followed by plain text: the first bytes look like a picture, but no
    // image data comes after them. The space also ends the escape \xD8, which would swallow a hex
    // digit standing right behind it.
    testsupport::WriteFile(broken, "\xFF\xD8 not a picture");
    TZoomImage canvas;
    EXPECT_FALSE(canvas.LoadFromFile(broken.string()));
    const TUVOError error = GetLastErrorRecord();
    EXPECT_EQ(error.Code, 400);
    EXPECT_EQ(error.Location, "Base_ImageEdit");
    EXPECT_EQ(ErrorCodeToText(400), "Das Bild konnte nicht geöffnet werden.");
    // Without a picture a step returns false at once and leaves the canvas neither busy nor
    // modified. Saving fails as well, even with overwriting allowed.
    EXPECT_FALSE(canvas.Negative());
    EXPECT_FALSE(canvas.Rotate(0));
    EXPECT_FALSE(canvas.Busy());
    EXPECT_FALSE(canvas.IsModified());
    EXPECT_FALSE(canvas.SaveToFile((testsupport::SandboxFolder() / "out.jpg").string(), true));
}

TEST_F(ZoomImageTest, ACancelInTheColourRunRestoresThatStepOnly) {
    auto canvas = Canvas(Photo("a.jpg", 1600, 1200));
    const QImage original = canvas->Picture();
    ASSERT_TRUE(canvas->Negative());
    ASSERT_TRUE(WaitIdle(*canvas));
    const QImage negative = canvas->Picture();

    std::vector<int> progress;
    int starts = 0, ends = 0;
    // A call with null announces the start of the run, the later ones carry the percentage. The
    // cancel is asked for from inside such a call, while the effect is still working.
    canvas->OnProgress = [&](const TEffectProgress* info) {
        if (!info) {
            ++starts;
            return;
        }
        progress.push_back(info->Percent);
        canvas->RequestCancel();  // the user presses Cancel while it runs
    };
    canvas->OnEffectDone = [&] { ++ends; };
    // True means that the run was started, not that it has finished; the canvas stays busy until
    // WaitIdle has let it end.
    ASSERT_TRUE(canvas->ColorRun(7));
    EXPECT_TRUE(canvas->Busy());
    EXPECT_FALSE(canvas->Negative());  // nothing else runs meanwhile
    EXPECT_FALSE(canvas->Rotate(0));
    // Ignored while busy. If it took effect, the picture would go back to the original and the
    // undo count to 0, and the checks below would fail.
    canvas->Undo();
    ASSERT_TRUE(WaitIdle(*canvas));
    EXPECT_EQ(starts, 1);
    // The end is reported for a cancelled run too, so whoever waits for it is not left hanging.
    EXPECT_EQ(ends, 1);
    EXPECT_FALSE(progress.empty());
    EXPECT_EQ(canvas->Picture(), negative);
    // The cancelled run leaves no state behind; the one that remains belongs to the negative, and
    // undoing it brings back the original.
    EXPECT_EQ(canvas->UndoCount(), 1);
    canvas->Undo();
    EXPECT_EQ(canvas->Picture(), original);
}

TEST_F(ZoomImageTest, EveryStepChangesThePictureAndCountsOneState) {
    auto canvas = Canvas(Photo("a.jpg", 300, 200));
    // Eleven steps follow and each must add one state, so the limit has to be at least 11 or the
    // count would stop growing.
    canvas->SetUndoLevels(20);
    canvas->SetSelectionKind(2);
    // A red-eye region drawn over the picture.
    canvas->GetSelection()->Calc().SetFromTwoPoints({QPoint(20, 20), QPoint(120, 80)});
    canvas->GetSelection()->SetHasSelection(true);
    struct Step {
        const char* name;
        std::function<bool(TZoomImage&)> run;
    };
    // The order matters, since each step must change what the one before it left. Grayscale, for
    // example, needs colour to remove, which colorize has just put in. The rotation comes last and
    // turns 300 x 200 into 200 x 300.
    const Step steps[] = {
        {"brightness", [](TZoomImage& z) { return z.AdjustBrightnessContrast(0.1, 0); }},
        {"contrast", [](TZoomImage& z) { return z.AdjustBrightnessContrast(0, -0.1); }},
        {"blur", [](TZoomImage& z) { return z.Blur(5.0); }},
        {"sharpen", [](TZoomImage& z) { return z.Sharpen(50); }},
        {"colorize", [](TZoomImage& z) { return z.Colorize(40, 200); }},
        {"grayscale", [](TZoomImage& z) { return z.Grayscale(); }},
        {"mosaic", [](TZoomImage& z) { return z.Mosaic(3); }},
        {"negative", [](TZoomImage& z) { return z.Negative(); }},
        {"auto contrast", [](TZoomImage& z) { return z.AutoContrast(); }},
        {"colour run", [](TZoomImage& z) { return z.ColorRun(3); }},
        {"rotate", [](TZoomImage& z) { return z.Rotate(1); }},
    };
    int count = 0;
    for (const Step& step : steps) {
        const QImage before = canvas->Picture();
        ASSERT_TRUE(step.run(*canvas)) << step.name;
        // The next step would be refused while this one still runs.
        ASSERT_TRUE(WaitIdle(*canvas)) << step.name;
        EXPECT_EQ(canvas->UndoCount(), ++count) << step.name;
        EXPECT_NE(canvas->Picture(), before) << step.name;
        // Whatever an effect works in, the canvas keeps three bytes per pixel, the figure the
        // memory test above counts with.
        EXPECT_EQ(canvas->Picture().format(), QImage::Format_RGB888) << step.name;
    }
    // The drawn region goes after a step.
    EXPECT_FALSE(canvas->GetSelection()->GetHasSelection());
}

TEST_F(ZoomImageTest, QuarterTurnsSwapTheSidesAndResetTheCropFrame) {
    auto canvas = Canvas(Photo("a.jpg", 600, 400), QSize(400, 400));
    canvas->SetSelectionKind(0);
    TAreaSelect* selection = canvas->GetSelection();
    EXPECT_TRUE(selection->GetHasSelection());
    EXPECT_TRUE(selection->Calc().KeepRatio);
    // Shrinks and shifts the frame away from its reset position; otherwise the comparison after
    // the turn would also pass if no reset had happened.
    selection->Grow(-40);
    selection->MoveBy(1, 10);
    const QImage before = canvas->Picture();
    ASSERT_TRUE(canvas->Rotate(0));
    ASSERT_TRUE(WaitIdle(*canvas));
    const QImage& turned = canvas->Picture();
    ASSERT_EQ(turned.size(), QSize(400, 600));
    // Clockwise: the old top-left pixel is now at the top right, exactly.
    EXPECT_EQ(turned.pixelColor(399, 0), before.pixelColor(0, 0));
    EXPECT_EQ(turned.pixelColor(0, 599), before.pixelColor(599, 399));
    // The layer is now portrait and the frame the reset frame of its new shape.
    const QSize layer = canvas->GetLayer()->size();
    // 400 / 600 of the width 400 is 266.7, rounded to 267.
    EXPECT_EQ(layer, QSize(267, 400));
    // The expected corners come from a second calculator given the same bounds and reset, so the
    // test holds no corner positions of its own.
    TCalcRect fresh;
    fresh.SetBounds(QPoint(0, 0), QPoint(layer.width(), layer.height()));
    fresh.Reset();
    EXPECT_EQ(selection->Calc().Corners, fresh.Corners);
    EXPECT_TRUE(selection->GetHasSelection());

    // Turn 2 is the reverse of turn 0. Quarter turns move whole pixels without mixing them, so the
    // result can be compared for exact equality.
    ASSERT_TRUE(canvas->Rotate(2));  // and back
    ASSERT_TRUE(WaitIdle(*canvas));
    EXPECT_EQ(canvas->Picture(), before);
}

TEST_F(ZoomImageTest, CropToSelectionCutsTheFrameOutOfThePicture) {
    auto canvas = Canvas(Photo("a.jpg", 600, 400));
    canvas->SetSelectionKind(0);
    canvas->GetSelection()->Grow(-60);
    // Read before the crop, because afterwards both the picture and the frame on it are different.
    const QRect inPicture = canvas->SelectionRectInPicture();
    ASSERT_TRUE(canvas->CropToSelection());
    ASSERT_TRUE(WaitIdle(*canvas));
    const QSize cut = canvas->Picture().size();
    // The layer shows the picture at half size, so one screen pixel stands for two picture pixels;
    // rounding a frame edge can shift the cut by that much.
    EXPECT_NEAR(cut.width(), inPicture.width(), 2);
    EXPECT_NEAR(cut.height(), inPicture.height(), 2);
    // The frame keeps the picture's ratio of 600 / 400 = 1.5 while it shrinks; the tolerance
    // covers rounding to whole pixels.
    EXPECT_NEAR(double(cut.width()) / cut.height(), 1.5, 0.03);
    EXPECT_EQ(canvas->UndoCount(), 1);
}

TEST_F(ZoomImageTest, SelectionRectInPictureDividesByTheDisplayScale) {
    auto canvas = Canvas(Photo("a.jpg", 600, 400));  // layer 300 x 200: scale 0.5
    canvas->SetSelectionKind(3);
    bool told = false;
    canvas->OnSelectionChanged = [&](bool has) { told = has; };
    canvas->GetSelection()->Calc().SetFromTwoPoints({QPoint(10, 11), QPoint(61, 40)});
    canvas->GetSelection()->SetHasSelection(true);
    // Setting the selection from code reaches the callback as well, not just drawing it with the
    // mouse.
    EXPECT_TRUE(told);
    EXPECT_TRUE(canvas->GetLayer()->ShowText);
    // 10 / 0.5, 11 / 0.5; right 61 / 0.5 = 122, bottom 80.
    EXPECT_EQ(canvas->SelectionRectInPicture(), QRect(20, 22, 102, 58));
}

TEST_F(ZoomImageTest, TextShowsAtTheZoomAndIsBurntInAtPictureScale) {
    auto canvas = Canvas(Photo("a.jpg", 1200, 800));  // layer 300 x 200 at level 0
    canvas->SetZoom(1);                                 // factor 2: layer 600 x 400
    canvas->SetSelectionKind(3);
    canvas->GetSelection()->Calc().SetFromTwoPoints({QPoint(40, 40), QPoint(400, 200)});
    canvas->GetSelection()->SetHasSelection(true);
    QFont font("Liberation Sans");
    // The size is given for level 0. At factor 2 the 12 are shown as 24, while the size in the
    // picture follows from the layer's height: 24 * 800 / 400 = 48.
    canvas->SetText("Ferien", font, gfx::MakeColor(255, 255, 0), 12);
    EXPECT_TRUE(canvas->HasText());
    EXPECT_FLOAT_EQ(canvas->DisplayTextSize(), 24);
    EXPECT_FLOAT_EQ(canvas->GetLayer()->TextSize, 24);
    const float layerHeight = float(canvas->GetLayer()->height());
    EXPECT_FLOAT_EQ(canvas->PictureTextSize(), 24 * 800 / layerHeight);  // 48 pixels in the picture

    const QImage before = canvas->Picture();
    // Taken before the burn, together with a copy of the picture, as both are needed to tell
    // afterwards where pixels changed. The scale is 600 / 1200 = 0.5, so the frame from (40, 40)
    // to (400, 200) covers (80, 80) to (800, 400) in the picture.
    const QRect rect = canvas->SelectionRectInPicture();
    ASSERT_TRUE(canvas->BurnText());
    // The placed text is gone as soon as the step has started, before it has ended, so a second
    // call could not burn it in twice.
    EXPECT_FALSE(canvas->HasText());  // placed once, burnt in
    ASSERT_TRUE(WaitIdle(*canvas));
    const QImage& after = canvas->Picture();
    // The start values are crossed over: if no pixel changes, bottom - top is negative and the
    // height check fails.
    int changedInside = 0, changedOutside = 0, top = after.height(), bottom = -1;
    for (int y = 0; y < after.height(); ++y)
        for (int x = 0; x < after.width(); ++x)
            if (after.pixelColor(x, y) != before.pixelColor(x, y)) {
                (rect.contains(x, y) ? changedInside : changedOutside)++;
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
    EXPECT_GT(changedInside, 500);
    EXPECT_EQ(changedOutside, 0);
    // Glyphs of a 48-pixel face: capitals well over 24 pixels high.
    EXPECT_GT(bottom - top, 28);
    EXPECT_EQ(canvas->UndoCount(), 1);
}

TEST_F(ZoomImageTest, SavingLeavesAFileAloneWithoutOverwriteAndKeepsTheOldOneOnFailure) {
    const std::string file = Photo("a.jpg", 120, 80);
    auto canvas = Canvas(file);
    ASSERT_TRUE(canvas->Negative());
    ASSERT_TRUE(WaitIdle(*canvas));
    const std::string target = (testsupport::SandboxFolder() / "target.jpg").string();
    testsupport::WriteFile(target, "keep me");
    std::string reason;
    // The target exists and overwriting is not allowed, so the save must refuse, give a reason and
    // leave the content alone.
    EXPECT_FALSE(canvas->SaveToFile(target, false, &reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_EQ(testsupport::ReadFile(target), "keep me");
    // A folder that is a file: nothing can be written, the file stays whole.
    EXPECT_FALSE(canvas->SaveToFile(target + "/inside.jpg", true, &reason));
    EXPECT_EQ(testsupport::ReadFile(target), "keep me");
    // An extension the editor does not write.
    EXPECT_FALSE(canvas->SaveToFile((testsupport::SandboxFolder() / "a.gif").string(), true, &reason));
    EXPECT_TRUE(canvas->SaveToFile(target, true, &reason)) << reason;
    const QImage saved = gfx::DecodePicture(target);
    EXPECT_EQ(saved.size(), QSize(120, 80));
    // JPEG changes pixels slightly, so the average error is limited here; BMP stores them exactly
    // and is compared for equality below.
    EXPECT_LT(fixtures::MeanChannelError(saved, canvas->Picture()), 3.0);
    const std::string bmp = (testsupport::SandboxFolder() / "a.bmp").string();
    // Works with overwriting off because no file of that name exists yet.
    EXPECT_TRUE(canvas->SaveToFile(bmp, false, &reason)) << reason;
    EXPECT_EQ(gfx::DecodePicture(bmp), canvas->Picture());
}

TEST_F(ZoomImageTest, TheSavedPictureIsUprightAndKeepsTheOriginalsMetadata) {
    // A camera picture stored turned (orientation 6), with EXIF and keywords.
    const std::string file = (testsupport::SandboxFolder() / "cam.jpg").string();
    fixtures::WriteJpeg(file, SamplePhoto(300, 200), 92);
    platform::exif::ExifFields fields;
    fields.Make = "Albaro Optics";
    fields.Model = "Test Camera 1";
    fields.DateTimeOriginal = "2006:07:15 13:05:09";
    // Orientation 6 means that the stored pixels need a quarter turn clockwise to stand upright,
    // so the 300 x 200 file must load as 200 x 300.
    fields.Orientation = 6;
    // The metadata is added to the finished JPEG, so the picture has to be written first.
    platform::exif::WriteExifFields(file, fields);
    platform::exif::WriteIptcKeywords(file, {"Urlaub", "See"});

    auto canvas = Canvas(file);
    EXPECT_EQ(canvas->Picture().size(), QSize(200, 300));  // upright
    ASSERT_TRUE(canvas->AdjustBrightnessContrast(0.1, 0));
    ASSERT_TRUE(WaitIdle(*canvas));
    const std::string copy = (testsupport::SandboxFolder() / "copy.jpg").string();
    bool saved = false;
    // The callback writes to a local variable, so the test must not go on before the save has
    // ended. Busy covers a running save too, so the same wait serves here.
    ASSERT_TRUE(canvas->SaveToFileAsync(copy, false, [&](bool ok, const std::string&) { saved = ok; }));
    ASSERT_TRUE(WaitIdle(*canvas));
    ASSERT_TRUE(saved);
    EXPECT_EQ(canvas->UndoCount(), 1);  // saving is no step
    platform::exif::PictureMetadata meta;
    ASSERT_TRUE(platform::exif::ReadMetadata(copy, meta));
    EXPECT_EQ(meta.Make, "Albaro Optics");
    EXPECT_EQ(meta.DateTimeOriginal.value_or(""), "2006:07:15 13:05:09");
    // The pixels are saved already turned, so the orientation has to become 1. With the old 6
    // kept, a viewer would turn the picture a second time.
    EXPECT_EQ(meta.Orientation, 1);
    EXPECT_EQ(meta.Keywords, (std::vector<std::string>{"Urlaub", "See"}));
    // Decoding the copy gives the upright size again, which confirms that pixels and orientation
    // fit together.
    EXPECT_EQ(gfx::DecodePicture(copy).size(), QSize(200, 300));
}

}  // namespace
