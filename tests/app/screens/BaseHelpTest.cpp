/*
 * Exercises the help from its index text up to the frame on screen. An index line carries a
 * context number, a page name and a title; contexts lead to pages, and pages to rows of the topic
 * list. The frame tests write their pages first and then build a frame, whose list and browser
 * follow the calls made on the shared GetBaseHelp() object. Links meant for the desktop end in a
 * recording opener instead of starting a program.
 */
#include "app/screens/BaseHelp.h"

#include "app/AppUtils.h"
#include "app/screens/HelpFrame.h"
#include "core/AppInfo.h"
#include "tests/common/TestSupport.h"
#include "tests/ui/UiWidgetSupport.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "ui/XVTable.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPrinter>

#include <string>
#include <vector>

namespace {

// Help pages under the test program's resource folder.
struct HelpTest : SkinnedWidgetTest {
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        // The opener captures this fixture, so TearDown has to replace it before the fixture is
        // destroyed. Returning true reports the address as opened.
        SetDesktopOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        SetDesktopOpener({});
        SkinnedWidgetTest::TearDown();
    }
    void Help(const std::string& name, const std::string& content) {
        testsupport::WriteFile(program / "Resources" / "Help" / name, content);
    }
    // Gives four rows from five entries: Willkommen 0, Fragen 1, Über 2, Bestellen 3. Contexts 0
    // and 1 share the start page, the numbers are out of order, and page names come with and
    // without an extension, so row and context can't be confused. It has to run before the frame
    // is made, because a new frame already shows the page of context 0.
    void StandardHelp() {
        Help("index.txt",
             " 0 start Willkommen\r\n"
             " 1 start Zweiter Name der Startseite\r\n"
             "\r\n"
             "12 faq.html Fragen\r\n"
             " 7 about Über\r\n"
             "3 order Bestellen\r\n");
        Help("start.htm", "<p>Startseite</p><a href=\"order.htm#pay\">weiter</a>");
        Help("faq.html", "<p>Fragen und Antworten</p>");
        Help("about.htm", "<p>Version $VERSION und $VERSION</p>");
        Help("order.htm", "<p>Bestellen</p><p><a name=\"pay\">Bezahlen</a></p>");
        ResourceManager().UpdateFolders();
    }
    std::string Shown() const { return frame->Browser->toPlainText().toStdString(); }
    std::unique_ptr<THelpFrame> frame;
    std::vector<std::string> opened;
};

}  // namespace

TEST(HelpIndex, LinesRowsAndPageFiles) {
    TBaseHelp help;
    help.ReadIndex(" 0 start Willkommen\n 1 start Noch einmal\n\n12 faq.html Fragen\n 5 x.htm.bak Alt\n 9 Nur Titel\n");
    // The fields are page file, context and row. The blank line leaves a default entry but uses up
    // no row, so faq.html gets row 1. A name without a dot gains ".htm", while "x.htm.bak" stays
    // as it is. In " 9 Nur Titel" the first word is taken as the page name, which leaves "Titel"
    // as the title.
    const std::vector<THelpLink> expected = {
        {"Help/start.htm", 0, 0}, {"Help/start.htm", 1, 0}, {"", 0, 0}, {"Help/faq.html", 12, 1},
        {"Help/x.htm.bak", 5, 2}, {"Help/Nur.htm", 9, 3},
    };
    EXPECT_EQ(help.Links(), expected) << "one entry a line; a shared page gives one row";
    EXPECT_EQ(help.Topics(), (std::vector<std::string>{"Willkommen", "Fragen", "Alt", "Titel"}));
    // Reading again replaces the former index: two links remain, not eight, and one topic.
    help.ReadIndex(" 4 Titelzeile\nxx bad Zeile\n");
    ASSERT_EQ(help.Links().size(), 2u);
    EXPECT_EQ(help.Links()[0], (THelpLink{"Help/.htm", 4, 0})) << "a rest without a blank is all title";
    EXPECT_EQ(help.Links()[1], THelpLink{}) << "a line without a context number is left empty";
    EXPECT_EQ(help.Topics(), (std::vector<std::string>{"Titelzeile"}));
}

TEST(HelpIndex, VersionText) {
    struct TCase {
        const char* file;
        const char* expected;
    } cases[] = {
        {"5.1.23.0", "5.01.0023"},
        {"3.0.7.12", "3.00.0007"},
        {"1.0.0", "Produkt 1.0"},        // three parts only
        {"1.x.0.3", "Produkt 1.0"},      // a part that is no number
        {"1.2.3.4.5", "Produkt 1.0"},    // the first part takes "1.2"
        {"", "Produkt 1.0"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(TBaseHelp::VersionText(c.file, "Produkt 1.0"), c.expected) << c.file;
}

TEST_F(HelpTest, ContextsPagesAndTheirRows) {
    StandardHelp();
    frame = std::make_unique<THelpFrame>();
    TXVListBox* list = frame->TopicListBox;
    ASSERT_EQ(list->count(), 4);
    EXPECT_EQ(list->item(0)->text(), "Willkommen");
    EXPECT_EQ(Shown().rfind("Startseite", 0), 0u) << "the page of context 0 first";
    EXPECT_EQ(list->currentRow(), 0);

    struct TCase {
        int32_t context;
        int row;
        const char* page;
    } cases[] = {{12, 1, "Fragen und Antworten"}, {1, 0, "Startseite"}, {3, 3, "Bestellen"}, {99, 0, "Startseite"}};
    // The cases run on one frame, so each starts from the row the last one left. Context 99
    // follows row 3, which shows that an unknown context really moves back to the first page.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.context);
        GetBaseHelp().SetContext(c.context);
        EXPECT_EQ(GetBaseHelp().Context(), c.context);
        EXPECT_EQ(list->currentRow(), c.row);
        EXPECT_EQ(Shown().rfind(c.page, 0), 0u) << Shown();
    }
    // Row 1 is selected first because row 0 could also be the fallback for an unknown context. The
    // -1 is still stored as the context.
    GetBaseHelp().SetContext(12);
    GetBaseHelp().SetContext(-1);
    EXPECT_EQ(list->currentRow(), 1) << "-1 changes nothing on screen";
    EXPECT_EQ(Shown().rfind("Fragen", 0), 0u);
    EXPECT_EQ(GetBaseHelp().Context(), -1);

    // A row the user picks loads its page.
    list->setCurrentRow(2);
    // The expected text is built from the program's own version data, so it holds for whatever
    // version the test program carries. The page names $VERSION twice to show that both places are
    // filled.
    const std::string version = TBaseHelp::VersionText(GetAppInfo().FileVersion, GetAppInfo().ProductVersion);
    EXPECT_EQ(Shown(), "Version " + version + " und " + version) << "every page shown names the version";
    GetBaseHelp().ShowContext(7);
    EXPECT_EQ(Shown(), "Version " + version + " und " + version);
    GetBaseHelp().ShowPage("faq");
    EXPECT_EQ(list->currentRow(), 1) << "a page named without its extension";
    GetBaseHelp().ShowPage("none");
    EXPECT_EQ(list->currentRow(), 0) << "an unknown page shows the first";
}

TEST_F(HelpTest, LinksGoToTheDesktopOrToTheirPage) {
    StandardHelp();
    frame = std::make_unique<THelpFrame>();
    struct TCase {
        const char* link;
        bool opened;
        int row;
    } cases[] = {
        {"https://example.com/help", true, -1},
        {"HTTP://example.com/", true, -1},
        {"mailto:service@example.com", true, -1},
        {"file:///etc/passwd", false, 0},  // no address of the desktop: shown as a page, the first
        {"sub/about.htm", false, 2},
        {"order.htm#pay", false, 3},
    };
    // Context 12 puts the list on row 1 before each link. No page link in the table leads there,
    // so a row of 1 afterwards means that the link left the page alone. A row of -1 in the table
    // marks such a link.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        opened.clear();
        GetBaseHelp().SetContext(12);
        GetBaseHelp().LinkClick(c.link);
        EXPECT_EQ(!opened.empty(), c.opened);
        if (c.row >= 0)
            EXPECT_EQ(frame->TopicListBox->currentRow(), c.row);
        else
            EXPECT_EQ(frame->TopicListBox->currentRow(), 1) << "an address leaves the page";
    }
}

TEST_F(HelpTest, RowsArePaintedInTheirColours) {
    StandardHelp();
    frame = std::make_unique<THelpFrame>();
    frame->resize(760, 560);
    frame->show();
    GetBaseHelp().SetContext(12);
    // The frame has to be shown and its pending events handled before the grab, so that the list
    // is laid out and the selection painted.
    QApplication::processEvents();
    const QImage shot = frame->TopicListBox->viewport()->grab().toImage();
    auto colorOfRow = [&](int row) {
        const QRect r = frame->TopicListBox->visualItemRect(frame->TopicListBox->item(row));
        EXPECT_EQ(r.height(), 18);
        // Reads a point three pixels inside the right edge at half height, to meet the row's fill
        // and not its title.
        return shot.pixelColor(r.right() - 3, r.center().y());
    };
    EXPECT_EQ(colorOfRow(0), QColor(0xE5, 0xE5, 0xE5)) << "even rows grey";
    // The message writes the colour with blue first: $7E6F5B is red 5B, green 6F, blue 7E. Row 1
    // is odd and would be white without the selection.
    EXPECT_EQ(colorOfRow(1), QColor(0x5B, 0x6F, 0x7E)) << "the selected row $7E6F5B";
    EXPECT_EQ(colorOfRow(2), QColor(0xE5, 0xE5, 0xE5));
    EXPECT_EQ(colorOfRow(3), QColor(Qt::white)) << "odd rows white";
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
        frame->grab().save(QString::fromUtf8(folder) + "/help-frame.png");
}

TEST_F(HelpTest, PrintsThePageToPdfAndCloseHides) {
    StandardHelp();
    frame = std::make_unique<THelpFrame>();
    frame->show();
    const auto pdf = testsupport::TempFolder() / "help.pdf";
    int asked = 0;
    // Stands in for the print dialog. Both calls direct the printer to the same PDF, so the file's
    // absence after the first click comes from the returned false alone.
    frame->RunPrintDialog = [&](QPrinter& printer) {
        ++asked;
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(QString::fromStdString(pdf.string()));
        return asked == 2;  // the first time the user cancels
    };
    frame->PrintButton->Click();
    EXPECT_FALSE(std::filesystem::exists(pdf));
    frame->PrintButton->Click();
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_EQ(testsupport::ReadFile(pdf).substr(0, 5), "%PDF-");
    frame->CloseButton->Click();
    EXPECT_TRUE(frame->isHidden());
}

TEST_F(HelpTest, EnteringTakesTheCurrentScreensContextAndAnArgumentWins) {
    StandardHelp();
    TFrame screen;
    screen.HelpContext = 3;
    frame = std::make_unique<THelpFrame>();
    frame->CurrentScreen = [&] { return &screen; };
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate);
    EXPECT_EQ(frame->TopicListBox->currentRow(), 3);
    // The screen's context is still 3 here, so row 1 can only come from the argument 12. The next
    // call keeps row 1 too, so an argument that is no number doesn't fall back to the screen's
    // context.
    frame->Open(9, {"12"});
    EXPECT_EQ(frame->TopicListBox->currentRow(), 1);
    frame->Open(9, {"abc"});
    EXPECT_EQ(frame->TopicListBox->currentRow(), 1) << "no number: no change";
    screen.HelpContext = 0;
    // Gaining the focus reads the screen's context anew, just as the activation message above
    // does.
    QFocusEvent enter(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(frame.get(), &enter);
    EXPECT_EQ(frame->TopicListBox->currentRow(), 0);
}

TEST_F(HelpTest, WithoutAnIndexTheHelpStillOpens) {
    // No index is written here, so the list stays empty, and neither a context nor a link brings
    // up a page.
    frame = std::make_unique<THelpFrame>();
    EXPECT_EQ(frame->TopicListBox->count(), 0);
    EXPECT_TRUE(Shown().empty());
    GetBaseHelp().SetContext(4);
    GetBaseHelp().LinkClick("x.htm");
    EXPECT_TRUE(Shown().empty());
}
