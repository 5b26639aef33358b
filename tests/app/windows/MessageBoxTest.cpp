/*
 * Checks the info box from its lookup tables up to a skinned window on screen. The pure functions
 * for button data, header, placement and escaping are tested without a window. The other tests
 * build a box, then either call Fill and inspect its widgets, or call ShowBox, which blocks until
 * the box is answered or closed. Whatever must happen during such a blocking call is therefore
 * queued on a timer beforehand. Settings, form configuration and design are put in place before
 * the box is constructed.
 */
#include "app/windows/MessageBox.h"
#include "core/AppSettings.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVResource.h"

#include "tests/common/Waits.h"
#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QGuiApplication>
#include <QScreen>

#include <QApplication>
#include <algorithm>
#include <cstdlib>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

using B = TAppMsgDlgBtn;

TEST(InfoBoxTables, ButtonsMapToCaptionPictureAndResult) {
    struct TCase {
        B value;
        const char* caption;
        const char* picture;
        int result;
    };
    // Results do not identify a button: bYes and bUpdate both give 6, bNo and bSkip 7, bOK and
    // bClose 1. Captions do not either, since bCancel and bAbort share "Abbrechen" but give 2 and
    // 3. The spaces in " Wiederholen " belong to the caption, and lookups by caption must include
    // them.
    const TCase cases[] = {
        {B::bYes, "Ja", "OKF", 6},           {B::bNo, "Nein", "Cancel", 7},
        {B::bOK, "OK", "OKF", 1},            {B::bCancel, "Abbrechen", "Cancel", 2},
        {B::bAbort, "Abbrechen", "Cancel", 3}, {B::bRetry, " Wiederholen ", "OKF", 4},
        {B::bIgnore, "Ignorieren", "Cancel", 5}, {B::bSave, "Speichern", "OKF", 100},
        {B::bNotSave, "Nicht speichern", "Cancel", 101}, {B::bClose, "Schließen", "OKF", 1},
        {B::bNext, "Weiter", "OKF", 102},    {B::bUpdate, "Aktualisieren", "Update", 6},
        {B::bSkip, "Überspringen", "Cancel", 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.caption);
        const auto spec = InfoBoxButtonSpec(c.value);
        // ASSERT rather than EXPECT, because the lines below dereference the result and a missing
        // entry has to end the test first.
        ASSERT_TRUE(spec);
        EXPECT_EQ(spec->Caption, c.caption);
        EXPECT_EQ(spec->PictureId, c.picture);
        EXPECT_EQ(spec->ModalResult, c.result);
    }
    // These values have no table entry, so a caller must expect an empty result.
    for (B none : {B::bAll, B::bNoToAll, B::bYesToAll, B::bHelp})
        EXPECT_FALSE(InfoBoxButtonSpec(none));
    // The number is the kind passed as the third argument of Fill and ShowBox. Kinds may share a
    // picture: 7 has its own text but uses the MsgDlgWarning picture.
    EXPECT_EQ(InfoBoxHeader(3).Text, "Bestätigung");
    EXPECT_EQ(InfoBoxHeader(1).PictureId, "MsgDlgError");
    EXPECT_EQ(InfoBoxHeader(7).Text, "Tipp");
    EXPECT_EQ(InfoBoxHeader(7).PictureId, "MsgDlgWarning");
}

// An empty or unknown position aligns the row to the right: 80 + 10 + 60 = 150 pixels end at 400 -
// 10 = 390, so the lefts are 240 and 330. Centred, the same row starts at (400 - 150) / 2 = 125.
// The position is compared without regard to case, and no widths give no lefts.
TEST(InfoBoxTables, PlacementArithmetic) {
    struct TCase {
        const char* position;
        std::vector<int> widths;
        std::vector<int> lefts;
    };
    // Client width 400, offset 10, space 10.
    const TCase cases[] = {
        {"", {80, 60}, {240, 330}},
        {"whatever", {80}, {310}},
        {"left", {80, 60}, {10, 100}},
        {"LEFT", {80, 60}, {10, 100}},
        {"center", {80, 60}, {125, 215}},
        {"CENTER", {81, 60}, {124, 215}},     // 124.5 goes to the even neighbour
        {"center", {81, 62}, {124, 215}},     // 123.5 likewise
        {"rightmiddle", {80, 61}, {340, 360}},  // 81/2=40.5->40, 61/2=30.5->30
        {"center", {}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(ArrangeInfoBoxButtons(c.position, 400, 10, 10, c.widths), c.lefts);
    }
}

TEST(InfoBoxTables, OutsideTextIsEscaped) {
    // The ampersand of an entity made from a bracket must not be escaped a second time, and a line
    // feed has to become a tag because HTML would show it as a space.
    EXPECT_EQ(HtmlEscapeText("<b>a & b</b>\nnext"), "&lt;b&gt;a &amp; b&lt;/b&gt;<br>next");
}

namespace {
struct TBoxFixture : ::testing::Test {
    // googletest builds a new fixture for each test, so settings start afresh. As a member it also
    // outlives the boxes in the test bodies, which are given its address.
    TAppSettings settings;
    std::vector<std::string> Captions(const TFormInfoBox& box) {
        std::vector<std::string> out;
        // Sorts a copy by x, so the result is the order on screen from left to right and the box
        // keeps its own order.
        auto buttons = box.Buttons;
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : buttons)
            out.push_back(b->Caption());
        return out;
    }
    // Clicks the button with the caption once the modal loop runs.
    void ClickLater(TFormInfoBox& box, const std::string& caption) {
        // Must be called before ShowBox, which does not return until the box is done. The caption
        // is captured by value because this function has returned by the time the timer fires, and
        // with the box as context the call is dropped if the box goes first. A caption that
        // matches no button leaves the modal loop running.
        QTimer::singleShot(0, &box, [&box, caption] {
            for (auto* b : box.Buttons)
                if (b->Caption() == caption)
                    b->Click();
        });
    }
};
}  // namespace

TEST_F(TBoxFixture, ReversedOrderStillAnswersYesWithSix) {
    settings.SetValue("reverse_dialog_button_order", "true");
    TFormInfoBox box(nullptr, &settings);
    ClickLater(box, "Ja");
    // Reversal moves the buttons but not their results: "Ja" is first in the list, stands on the
    // right, and still answers 6.
    EXPECT_EQ(box.ShowBox("Frage?", 0, 3, {B::bYes, B::bNo}, 0, 0, false), 6);
    EXPECT_EQ(Captions(box), (std::vector<std::string>{"Nein", "Ja"}));
    EXPECT_EQ(box.HeaderButton->Caption(), "Bestätigung");
}

TEST_F(TBoxFixture, HelpMakesNoButtonAndTheRowIsArrangedWithoutPaint) {
    settings.SetValue("info_box_buttons_position", "left");
    settings.SetValue("info_box_buttons_top", "7");
    TFormInfoBox box(nullptr, &settings);
    // The box is never shown here, so the position checked below has to be set by Fill itself.
    // Left is the offset 10, top comes from the setting.
    box.Fill("x", 0, 2, {B::bHelp, B::bOK}, 0, 0, false);
    ASSERT_EQ(box.Buttons.size(), 1u);
    EXPECT_EQ(box.Buttons[0]->Caption(), "OK");
    EXPECT_EQ(box.Buttons[0]->pos(), QPoint(10, 7));
}

TEST_F(TBoxFixture, SizesAboveHundredOnlyAndCloseBoxGivesTwo) {
    TFormInfoBox box(nullptr, &settings);
    // With an empty button list there is nothing to click, so this close is what ends ShowBox. It
    // gives 2, the same answer as "Abbrechen".
    QTimer::singleShot(0, &box, [&box] { box.close(); });
    // A size counts from 101 upwards: the width 100 is ignored and the box keeps 396, while the
    // height 101 is taken.
    EXPECT_EQ(box.ShowBox("x", 0, 0, {}, 100, 101, false), 2);
    EXPECT_EQ(box.width(), 396);
    EXPECT_EQ(box.height(), 101);
    EXPECT_TRUE(box.Buttons.empty());
}

TEST_F(TBoxFixture, TheBoxStandsInTheMiddleOfTheScreen) {
    QWidget window;  // the box does not follow its window
    // The window sits in the screen's corner with its middle near (150, 100), so a box centred on
    // its parent would fail the check below.
    window.setGeometry(0, 0, 300, 200);
    window.show();
    QApplication::processEvents();
    TFormInfoBox box(&window, &settings);
    QPoint center;
    QTimer::singleShot(0, &box, [&] {
        // Read while the box is up, before closing it. Capturing by reference works because
        // ShowBox keeps this scope alive until the timer has run.
        center = box.geometry().center();
        box.close();
    });
    box.ShowBox("Keine Filiale", 0, 2, {B::bOK}, 340, 260, false);
    const QPoint screen = QGuiApplication::primaryScreen()->geometry().center();
    // Halving odd sizes can shift each axis by a pixel, hence the tolerance of 2 over both axes
    // together.
    EXPECT_LE((center - screen).manhattanLength(), 2);
}

TEST_F(TBoxFixture, TextModes) {
    TFormInfoBox box(nullptr, &settings);
    // Fill takes its text as HTML, so the tags become formatting and vanish from the plain text.
    // Text from elsewhere has to go through HtmlEscapeText first.
    box.Fill("<i>kursiv</i>", 0, 1, {B::bOK}, 0, 0, false);
    EXPECT_EQ(box.Browser->toPlainText().toStdString(), "kursiv");
    EXPECT_TRUE(box.Browser->toHtml().contains("italic"));
    TFormInfoBox bold(nullptr, &settings);
    // The second argument set to 1 makes the text bold.
    bold.Fill("fett", 1, 1, {}, 0, 0, false);
    EXPECT_TRUE(bold.Browser->toHtml().contains("font-weight"));
}

TEST(InfoBoxError, ErrorTextIsShownAsText) {
    TErrorMsgParams params{{B::bRetry, B::bCancel}, "Server: <script>x</script>"};
    int result = 0;
    // The box is created inside ShowErrorMessageBox, so the timer has no box to use as context and
    // looks for it among the top-level widgets.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* box = dynamic_cast<TFormInfoBox*>(w)) {
                // The tags appear literally, which shows that the text was escaped on its way to
                // the browser.
                EXPECT_EQ(box->Browser->toPlainText().toStdString(), "Server: <script>x</script>");
                EXPECT_EQ(box->HeaderButton->Caption(), "Fehler");
                EXPECT_EQ(box->width(), 360);
                for (auto* b : box->Buttons)
                    if (b->Caption() == " Wiederholen ")
                        b->Click();
            }
    });
    result = ShowErrorMessageBox(nullptr, "Titel", params);
    EXPECT_EQ(result, 4);
}

namespace {
struct TBoxResourceTest : SkinnedWidgetTest {
    static std::vector<std::string> Captions(const TFormInfoBox& box) {
        std::vector<std::string> out;
        auto buttons = box.Buttons;
        std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
        for (auto* b : buttons)
            out.push_back(b->Caption());
        return out;
    }
    void TearDown() override {
        // The configuration is held outside any box and applies to forms built later, so it would
        // carry over into the next test.
        ClearFormConfigs();
        SkinnedWidgetTest::TearDown();
    }
    // The program's own design, from the bundled data.
    void UseSampleDesign() {
        const auto data = testsupport::SourceFolder() / "data";
        UseProgramFolder(data, data);
        // The program folder has to be set first, since the design is loaded from it, and boxes
        // must be built after this call.
        ResourceManager().LoadDesign();
    }
};
}  // namespace

TEST_F(TBoxResourceTest, FormConfigurationAppliesAtCreation) {
    ReadFormsConfigText(R"(<FormConfig><form name="TFormInfoBox" width="420" height="300">
                             <control name="HeaderButton" left="30" IndivImageID="Other"/></form></FormConfig>)");
    TAppSettings settings;
    TFormInfoBox box(nullptr, &settings);
    // The configured size holds right after construction, before Fill or show.
    EXPECT_EQ(box.size(), QSize(420, 300));
    EXPECT_EQ(box.HeaderButton->x(), 30);
    box.show();
    QApplication::processEvents();
    // In a box of 420 by 300 the panel leaves one pixel free at each side and below: 1 + 418 = 419
    // and 259 + 40 = 299.
    EXPECT_EQ(box.BottomPanel->geometry(), QRect(1, 259, 418, 40));  // anchored to the bottom
    box.Fill("x", 0, 3, {B::bOK}, 0, 0, false);
    EXPECT_EQ(box.HeaderButton->IndivImageID(), "MsgDlgConfirm");  // the kind wins over the design
}

TEST_F(TBoxResourceTest, ABoxGrowsToHoldItsRowOfButtons) {
    UseSampleDesign();
    TAppSettings settings;
    // The cart's question on leaving: three buttons in a box given 360 pixels.
    TFormInfoBox box(nullptr, &settings);
    // The width of 360 is a minimum here. A right-aligned row of, say, 380 pixels would start at
    // 360 - 10 - 380 = -30, so the box has to widen.
    box.Fill("Änderungen am Warenkorb wurden noch nicht gespeichert.", 0, 3, {B::bSave, B::bNotSave, B::bCancel}, 360,
             266, false);
    box.show();
    QApplication::processEvents();
    // Setting the variable saves a picture for viewing; the checks do not depend on it.
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        box.grab().save(QString::fromUtf8(folder) + "/cart-question-box.png");
    ASSERT_EQ(Captions(box), (std::vector<std::string>{"Speichern", "Nicht speichern", "Abbrechen"}));
    EXPECT_GE(box.width(), 360);
    auto buttons = box.Buttons;
    std::sort(buttons.begin(), buttons.end(), [](auto* a, auto* b) { return a->x() < b->x(); });
    EXPECT_GE(buttons.front()->x(), 10) << "the first button stands inside the box";
    // QRect::right() is the last pixel inside the rectangle, hence the extra 1: in a box 400 wide
    // the button ends at 389, leaving 10 pixels free.
    EXPECT_EQ(buttons.back()->geometry().right(), box.width() - 10 - 1);
    for (size_t i = 1; i < buttons.size(); ++i)
        EXPECT_GT(buttons[i]->x(), buttons[i - 1]->geometry().right()) << buttons[i]->Caption();
}

TEST_F(TBoxResourceTest, StreamRequestsComeFromTheHelpFolder) {
    testsupport::WriteFile(program / "Resources" / "Help" / "Logo.png", "png bytes");
    testsupport::WriteFile(program / "Resources" / "Secret.txt", "not for pages");
    ResourceManager().UpdateFolders();
    TFormInfoBox box;
    EXPECT_EQ(box.BrowserStreamRequest("Logo.png"), "png bytes");
    // A missing file gives no value, which differs from an existing file with empty content.
    EXPECT_EQ(box.BrowserStreamRequest("Missing.png"), std::nullopt);
    // Names leading out of the help folder, with either separator or as an absolute path, and the
    // empty name give no value. "../Secret.txt" names a file that was written above, so its
    // refusal is not due to a missing file.
    for (const char* outside : {"../Secret.txt", "..\\Secret.txt", "/etc/passwd", ""})
        EXPECT_EQ(box.BrowserStreamRequest(outside), std::nullopt) << outside;
}

TEST_F(TBoxResourceTest, QuestionBoxInTheSampleDesign) {
    UseSampleDesign();
    TAppSettings settings;
    TFormInfoBox box(nullptr, &settings);
    box.Fill("Möchten Sie die Änderungen an Ihrem Fotobuch speichern, bevor Sie das Programm beenden?", 0, 3,
             {B::bYes, B::bNo, B::bCancel}, 0, 0, false);
    box.show();
    QApplication::processEvents();
    const QImage shot = box.grab().toImage();
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        shot.save(QString::fromUtf8(folder) + "/question-box.png");
    ASSERT_EQ(Captions(box), (std::vector<std::string>{"Ja", "Nein", "Abbrechen"}));
    EXPECT_EQ(box.Buttons.back()->geometry().right(), box.width() - 10 - 1);  // offset 10 from the edge
    EXPECT_EQ(shot.pixelColor(200, 120), QColor(Qt::white));
    // The button's own coordinates are mapped to the box, because the picture was taken of the
    // whole box.
    const QColor face = shot.pixelColor(box.Buttons[0]->mapTo(&box, QPoint(20, 20)));
    EXPECT_GT(face.blue(), face.red());  // the skinned button face
}

TEST_F(TBoxResourceTest, EveryPointOfACaptionAndOfTheFaceAroundItHitsTheButton) {
    UseSampleDesign();
    TAppSettings settings;
    TFormInfoBox box(nullptr, &settings);
    box.Fill("Sollen Ihre Änderungen am Fotobuch gespeichert werden?", 0, 3, {B::bYes, B::bNo, B::bCancel}, 0, 0,
             false);
    box.show();
    QApplication::processEvents();
    for (TXVButton* button : box.Buttons) {
        const QRect caption = button->Layout().CaptionRect;
        // An empty rectangle would make the loops below run zero times and pass without testing a
        // point.
        ASSERT_FALSE(caption.isEmpty()) << button->Caption();
        int missed = 0;
        // Both bounds are inclusive, as bottom() and right() name the last row and column. Misses
        // are counted so that a bad caption gives one message instead of one for each pixel.
        for (int y = caption.top(); y <= caption.bottom(); ++y)
            for (int x = caption.left(); x <= caption.right(); ++x)
                if (button->HitTest(x, y) <= 200) ++missed;
        EXPECT_EQ(missed, 0) << button->Caption() << " " << caption.x() << "," << caption.y() << " "
                             << caption.width() << "x" << caption.height();
        // Between the icon and the caption, and beside the caption on the face.
        const int middle = button->height() / 2;
        for (int x : {button->Layout().IconRect.right() + 2, caption.left() - 1, caption.right() + 2})
            EXPECT_GT(button->HitTest(x, middle), 200) << button->Caption() << " at " << x;
    }
}

TEST_F(TBoxResourceTest, APressOnTheFirstLineOfNeinAnswersNo) {
    UseSampleDesign();
    TAppSettings settings;
    TFormInfoBox box(nullptr, &settings);
    QTimer::singleShot(0, &box, [&box] {
        for (TXVButton* button : box.Buttons)
            if (button->Caption() == "Nein") {
                // The caption's top left corner is the outermost point of its text area, in the
                // button's own coordinates as the mouse calls expect.
                const QPoint at = button->Layout().CaptionRect.topLeft();
                QTest::mouseMove(button, at);
                QTest::mouseClick(button, Qt::LeftButton, Qt::NoModifier, at);
            }
    });
    // A missed press: the box closes with 2.
    QTimer::singleShot(int(testsupport::WaitBound().count()), &box, [&box] { box.close(); });
    // The press has to arrive through real mouse events. "Nein" gives 7, whereas the fallback
    // timer closes the box with 2, so a missed press fails the test instead of hanging it.
    EXPECT_EQ(box.ShowBox("Sollen Ihre Änderungen am Fotobuch gespeichert werden?", 0, 3,
                          {B::bYes, B::bNo, B::bCancel}, 0, 0, false),
              7);
}
