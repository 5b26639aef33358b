// How the organising screen, its rename dialog and the slide
// show look with the sample design, on a folder of pictures with keywords. With
// ALBARO_SCREENSHOT set to a folder, every picture is saved there.
#include "tests/common/EventWaits.h"
#include "tests/disc/FakeBurner.h"
#include "tests/pictures_screens/OrganizingSupport.h"

#include "ordering/disc/DiscRecorder.h"
#include "pictures/screens/FrameCDBackup.h"
#include "pictures/screens/RenameKeywordDialog.h"
#include "pictures/slideshow/SlideShow.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QListWidget>

#include <cstdlib>
#include <set>

namespace organizing_test {
namespace {

// Gives the tests a folder of six real pictures, two copies of three samples, and a frame that
// OpenScreen builds on it. The copies carry the keywords Urlaub and Meer, so the filter and the
// keyword rows have something to show.
class OrganizingScreenshots : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        const fs::path data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        ResourceManager().LoadDesign();
        // Drops a controller left from before, so that the hooks set in OpenScreen go to one made
        // for this test.
        FreeCtxOrganizing();
        folder = testsupport::SandboxFolder() / "Bilder";
        fs::create_directories(folder);
        const fs::path samples = data / "Images" / "Samples";
        const Lines names = {"Abendrot.jpg", "Hochformat.jpg", "See.jpg"};
        const std::vector<Lines> keywords = {{"Urlaub"}, {"Urlaub", "Meer"}, {}};
        for (int copy = 0; copy < 2; ++copy)
            for (size_t i = 0; i < names.size(); ++i) {
                // The copy number goes in front of the name, giving 0_See.jpg and 1_See.jpg.
                // Without it the second round would meet existing targets, and copy_file throws on
                // those.
                const fs::path target = folder / (std::to_string(copy) + "_" + names[i]);
                fs::copy_file(samples / names[i], target);
                TStringList list;
                for (const std::string& k : keywords[i])
                    list.Add(k);
                // Index 2 is See.jpg, which has no keywords. Its first copy gets an empty list
                // written, its second stays as it was copied, so the folder holds both kinds of
                // untagged picture.
                if (copy == 0 || i != 2)
                    TImageUtils::WriteKeywords(target.string(), list);
            }
    }
    void TearDown() override {
        // The frame goes first, while the controller and the image server it works with still
        // exist.
        frame.reset();
        FreeCtxOrganizing();
        FreeImageServer();
        SkinnedWidgetTest::TearDown();
    }
    void OpenScreen() {
        frame = std::make_unique<TFrameOrganizing>();
        frame->resize(1100, 680);
        frame->show();
        // Answers 1 to message boxes at once. A real modal box would wait for a person and hold up
        // the test.
        GetCtxOrganizing()->Hooks.MessageBox = [](const std::string&, const std::string&, uint8_t,
                                                  const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t) { return 1; };
        frame->Open(48, {});
        frame->ShowFolder(folder.string());
        // Two copies of three names make six items. The selection below goes by index, so it has
        // to wait until they are in the view.
        ASSERT_TRUE(PumpUntil([&] { return frame->ImageViewer->Count() == 6; }));
        // Index 1 is selected alone, then index 2 is added to it by the true argument. The two
        // selected pictures are what the first test relies on when it expects the edit button to
        // be off.
        frame->ImageViewer->SelectItemAt(frame->ImageViewer->CellOfIndex(1), false);
        frame->ImageViewer->SelectItemAt(frame->ImageViewer->CellOfIndex(2), true);
        GetCtxOrganizing()->UpdateKeywordActions();
        // Thumbnails arrive from the preload workers.
        testsupport::RunEventsFor(std::chrono::milliseconds(1500));
    }
    static QImage Shot(QWidget& window, const char* name) {
        // Handling one event can post further layout and paint events, so several rounds run
        // before the picture is taken.
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        const QImage image = window.grab().toImage();
        // Without the variable nothing is written, and the caller just gets the image to check.
        if (const char* out = std::getenv("ALBARO_SCREENSHOT")) {
            fs::create_directories(out);
            image.save(QString::fromStdString((fs::path(out) / name).string()));
        }
        return image;
    }
    // Counts the different colours on a grid of every third pixel, as a rough sign that something
    // was really painted: a flat area gives 1. An area of 30 x 30 has 10 x 10 sample points, so
    // its count can't go above 100; keep thresholds below what the area can yield. The area must
    // lie inside the image.
    static size_t Colours(const QImage& image, const QRect& area) {
        std::set<QRgb> colours;
        // bottom() and right() of a QRect are the last pixels inside it, hence <= in both loops.
        for (int y = area.top(); y <= area.bottom(); y += 3)
            for (int x = area.left(); x <= area.right(); x += 3)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }
    // The widget's rectangle in the window's coordinates, which are those of the image Shot takes
    // of that window.
    static QRect In(QWidget* widget, QWidget* window) { return QRect(widget->mapTo(window, QPoint(0, 0)), widget->size()); }

    fs::path folder;
    std::unique_ptr<TFrameOrganizing> frame;
};

TEST_F(OrganizingScreenshots, TheScreenOnAFolderWithKeywords) {
    OpenScreen();
    const QImage shot = Shot(*frame, "organizing.png");
    EXPECT_GT(Colours(shot, In(frame->ImageViewer, frame.get())), 100u);  // photos, not an empty grid
    EXPECT_EQ(frame->KeywordFilterBox->count(), 3);
    EXPECT_TRUE(frame->SlideshowButton->isEnabled());
    EXPECT_TRUE(frame->RecorderButton->isEnabled());
    EXPECT_FALSE(frame->EditButton->isEnabled());  // two pictures selected
}

// "Neu", "Alles auswählen" and "Auswahl löschen" as wide as the design makes them, whole
// inside their panels and clear of each other, at the screen's size and at a larger one.
TEST_F(OrganizingScreenshots, TheKeywordButtonsStayWholeInsideTheirPanels) {
    OpenScreen();
    for (const QSize size : {QSize(1000, 640), QSize(1280, 900)}) {
        SCOPED_TRACE(size.width());
        frame->resize(size);
        for (int i = 0; i < 5; ++i)
            QApplication::processEvents();
        // geometry() counts from the parent's corner, so overlap is compared within a group and
        // not between the two groups.
        const std::vector<QWidget*> right = {frame->NewKeywordEdit, frame->NewKeywordButton};
        const std::vector<QWidget*> left = {frame->KeywordFilterBox, frame->SelAllButton, frame->SelNoneButton};
        for (const auto& group : {left, right})
            for (QWidget* control : group) {
                SCOPED_TRACE(control->objectName().toStdString());
                // Both rectangles are in the parent's coordinates. In a parent 100 wide, a control
                // at x 90 with width 20 ends at pixel 109, beyond the last pixel 99, and fails.
                EXPECT_TRUE(control->parentWidget()->rect().contains(control->geometry()))
                    << control->geometry().x() << "+" << control->width() << " in "
                    << control->parentWidget()->width();
                for (QWidget* other : group)
                    if (other != control) {
                        EXPECT_FALSE(control->geometry().intersects(other->geometry()))
                            << other->objectName().toStdString();
                    }
            }
        // The style's width for the captions, not one squeezed below it.
        for (TXVButton* button : {frame->NewKeywordButton, frame->SelAllButton, frame->SelNoneButton})
            EXPECT_GE(button->width(), GetConstraints(button).MinWidth) << button->objectName().toStdString();
    }
    Shot(*frame, "organizing-keyword-buttons.png");
}

// The slide show's strip shows its label whole: as wide as the caption is in the design's
// font, with the value and the buttons after it.
TEST_F(OrganizingScreenshots, TheSlideShowStripShowsItsIntervalLabelWhole) {
    TSlideShowForm show;
    show.SetControlFrame();
    TSlideControlFrame& strip = *show.ControlFrame();
    strip.resize(1024, strip.height());
    // A free label with the strip's style and caption, sized by its own text and not by a layout.
    // Its width is the least the strip's label needs to show the caption whole.
    TXVLabel measure;
    measure.SetStyle("SlideshowText");
    measure.SetCaption(strip.AutoPlayLabel->Caption());
    measure.SetAutoSize(true);
    EXPECT_EQ(strip.AutoPlayLabel->Caption(), "Sekunden je Bild:");
    // Listed from left to right as they stand on the strip; the check below compares neighbours in
    // this order.
    const std::vector<QWidget*> row = {strip.AutoPlayLabel, strip.AutoPlayTime, strip.MinusButton, strip.PlusButton,
                                       strip.CloseButton};
    // As made, and as shown: the show lays the strip out at its own width.
    const auto check = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_GE(strip.AutoPlayLabel->width(), measure.width());
        // right() is x plus width minus 1: a label at x 10 with width 100 has right() 109, so the
        // next control has to start at 109 or further right.
        for (size_t i = 1; i < row.size(); ++i)
            EXPECT_LE(row[i - 1]->geometry().right(), row[i]->x()) << row[i]->objectName().toStdString();
    };
    check("made");
    show.resize(1024, 576);
    show.show();
    for (int i = 0; i < 5; ++i)
        QApplication::processEvents();
    check("shown");
    Shot(strip, "slideshow-strip.png");
}

TEST_F(OrganizingScreenshots, TheRenameDialog) {
    OpenScreen();
    TRenameKeywordDialog dialog;
    dialog.SetKeyword("Urlaub");
    dialog.show();
    const QImage shot = Shot(dialog, "rename-keyword.png");
    EXPECT_EQ(dialog.windowTitle().toStdString(), "Keyword umbenennen");
    EXPECT_TRUE(dialog.OKButton->isEnabled());
    // A window painted in one flat colour would count 1; frame, buttons and text have to bring it
    // above 8.
    EXPECT_GT(Colours(shot, shot.rect()), 8u);
}

TEST_F(OrganizingScreenshots, ASlideMidFadeWithTheStripAndTheErrorSlide) {
    const fs::path samples = testsupport::SourceFolder() / "data" / "Images" / "Samples";
    const fs::path broken = folder / "kaputt.jpg";
    // Plain text under a picture's name can't be decoded, so the third slide becomes the error
    // slide.
    testsupport::WriteFile(broken, "no picture at all");
    TSlideShowForm show;
    // The show reads its time from this variable. The fade moves on when the test advances it and
    // calls FadeStep, whatever the speed of the machine.
    int64_t now = 0;
    show.Clock = [&] { return now; };
    show.RenderPriorityDrop = 0;  // real pictures on a busy test machine
    show.resize(1024, 640);
    show.SetRenderSize(QSize(1024, 576));
    show.SetControlFrame();
    show.SetSlides({(samples / "See.jpg").string(), (samples / "Abendrot.jpg").string(), broken.string()});
    show.show();
    // The slides are rendered in the background. Waiting until three are done, none is pending and
    // no fade runs makes the Next below start its fade from a settled state.
    ASSERT_TRUE(PumpUntil([&] { return show.RenderedCount() == 3 && show.Pending() == -1 && !show.Fading(); }))
        << show.RenderedCount() << " " << show.Pending() << " " << show.Fading();
    show.Next();
    // With 600 added to the clock since Next, the fade stands at opacity 40, which is checked
    // after the picture is taken. Shot runs the event loop, but the clock stands still, so that
    // value holds.
    now += 600;
    show.FadeStep();
    ASSERT_TRUE(show.Fading());
    const QImage fade = Shot(show, "slideshow-fade.png");
    EXPECT_EQ(show.LastOpacity(), 40);
    EXPECT_TRUE(show.ControlFrame()->isVisible());
    // Takes the clock to 2600 and gives the running fade its step there. Fading is then switched
    // off, so the next change shows the third slide without a transition.
    now += 2000;
    show.FadeStep();
    show.FadeEnabled = false;
    show.Next();
    ASSERT_EQ(show.Current(), 2);
    const QImage error = Shot(show, "slideshow-error.png");
    // The size is the render size set above, not the window's 1024 x 640; the images must match in
    // size as well as in content.
    EXPECT_EQ(show.Shown(), ErrorSlide(QSize(1024, 576)));
    EXPECT_GT(Colours(fade, In(show.ImageArea(), &show)), 100u);
    show.reject();
}

TEST_F(OrganizingScreenshots, TheBackupPageAfterAWrite) {
    // Looks at the fake without owning it: null until the factory has run, and not to be used once
    // the recorder is freed.
    disctest::FakeBurner* burner = nullptr;
    SetDiscBurnerFactory([&burner] {
        auto made = std::make_unique<disctest::FakeBurner>();
        made->Drives = {{"Brenner 1", platform::disc::CapWriteCDRW}};
        made->MediumNow.Status = 0;
        made->MediumNow.Erasable = true;
        // 358400 blocks, which is 700 MiB at the 2048 bytes of a CD data block.
        made->MediumNow.FreeBlocks = 700 * 512;
        burner = made.get();
        return std::unique_ptr<platform::disc::TBurner>(std::move(made));
    });
    // The factory is in place before the old recorder goes, so the next one gets the fake burner.
    FreeDiscRecorder();
    OpenScreen();
    GetCtxOrganizing()->Hooks.CheckDiscRecorder = [](bool) { return true; };
    {
        // The page lives in its own block so that it is gone before the recorder is freed below.
        TFrameCDBackup backup;
        backup.show();
        ASSERT_NE(burner, nullptr);
        backup.CDBurnButton->Click();
        ASSERT_EQ(burner->Started, 1);
        // The fake finishes when told to, so the progress and the closing message can be checked
        // without waiting for a write.
        burner->FinishWrite("");
        const QImage shot = Shot(backup, "backup.png");
        EXPECT_GT(Colours(shot, In(backup.CloseButton, &backup)), 2u);  // a skinned button, not a flat box
        EXPECT_EQ(backup.CDProgressBar->Progress(), 100);
        EXPECT_EQ(backup.BurnStatusLabel->Caption(), "Der Schreibvorgang wurde erfolgreich abgeschlossen.");
    }
    FreeDiscRecorder();
    // The factory refers to the local variable burner, so it must be taken out before this test
    // returns.
    SetDiscBurnerFactory({});
}

}  // namespace
}  // namespace organizing_test
