/*
 * Writes small XNF and HTML pages into the test's data folder, loads them into a viewer and checks
 * the controls, places, scroll bars and commands that result. The fixture records clicks and
 * opened addresses instead of acting on them, so a test can tell a command from a web link and
 * from a refused one. Controls are looked up by type among the page's direct children, which also
 * shows how they are nested. Several tests follow the life of the controls, because a page can be
 * replaced from within a click on one of its own controls.
 */
#include "app/screens/XNFView.h"

#include "app/AppUtils.h"
#include "app/screens/ImportXNFFileFrame.h"
#include "app/MainWindow.h"
#include "app/screens/XNFHTMLViewer.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVUtils.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QStyle>
#include <QTextDocument>
#include <QUrl>

#include <string>
#include <vector>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A viewer on pages written into the test's data folder.
struct XNFViewTest : SkinnedWidgetTest {
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        // The size of 40 by 30 matters: an image without width and height must take it over, and
        // one with its own size must not.
        QImage red(40, 30, QImage::Format_RGB888);
        red.fill(Qt::red);
        PutPicture("Pics/Red.png", red);
        Design(R"~(<panel style="box2" color="$00FFFFFF" back_painting="fillcolor"/>
                  <label style="lab" transparent="true"/><button style="btn"/>)~");
        viewer = std::make_unique<TXNFViewer>();
        viewer->resize(600, 400);
        // Records the sender and its hint, since the hint is where a control carries its command.
        viewer->OnNavigateClick = [this](QWidget* sender) {
            senders.push_back(sender);
            commands.push_back(ControlHint(sender));
        };
        viewer->OnReplaceFields = [](const std::string& text) {
            std::string out = text;
            // Stands in for the real field replacement. The search starts from the beginning each
            // time, and it ends because the inserted F cannot form a new {f}.
            for (size_t at = out.find("{f}"); at != std::string::npos; at = out.find("{f}"))
                out.replace(at, 3, "F");
            return out;
        };
        // Addresses are collected instead of reaching the desktop. The opener is registered
        // outside the fixture and captures it, so TearDown has to remove it.
        SetDesktopOpener([this](const std::string& url) {
            opened.push_back(url);
            return true;
        });
    }
    void TearDown() override {
        SetDesktopOpener({});
        viewer.reset();
        SkinnedWidgetTest::TearDown();
    }
    // Returns the full path, which is the form SetXNFFile and the error texts work with.
    std::string Page(const std::string& name, const std::string& xml) {
        const auto file = testsupport::DataFolder() / name;
        testsupport::WriteFile(file, xml);
        return file.string();
    }
    // Without a parent it looks at the controls of the page itself, otherwise at the direct
    // children of the given one. The match is a dynamic_cast, so classes derived from T count as
    // well.
    template <class T>
    std::vector<T*> Controls(QWidget* parent = nullptr) {
        std::vector<T*> found;
        const QList<QWidget*> list = parent ? parent->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)
                                            : viewer->PageControls();
        for (QWidget* w : list)
            if (auto* t = dynamic_cast<T*>(w))
                found.push_back(t);
        return found;
    }
    // Sends a real press and release at point (2,2), so the control must be larger than that.
    static void Click(QWidget* w) {
        Press(w, QPoint(2, 2));
        Release(w, QPoint(2, 2));
    }

    std::unique_ptr<TXNFViewer> viewer;
    std::vector<QWidget*> senders;
    std::vector<std::string> commands;
    std::vector<std::string> opened;
};

// One page with each kind of element, plus the odd cases: an upper-case PANEL, an unknown element
// with a panel inside, both spellings of the line break and a field to replace. The leftmost
// element starts at 5 and the topmost ones at 20, and the expected places are worked out from
// these.
const char* const kTreePage = R"~(<?xml version="1.0" encoding="UTF-8"?>
<page bg_style="box2" vcenter="false" hcenter="0" leftspace="5" topspace="6">
  <contentbox left="10" top="20" width="200" height="100" style="box2">
    <image left="4" top="5" name="Pics/Red.png" onclick="Help(2)"/>
    <text left="4" top="50" width="150" height="30" style="lab" onclick="Settings">eins\nzwei\Ndrei {f}</text>
    <button left="100" top="5" text="Los {f}" style="btn" onclick="https://example.com/a">
      <image left="1" top="1" name="Pics/Red.png"/>
    </button>
  </contentbox>
  <scrollbox left="220" top="20" width="100" height="80" color="255" vertical="0">
    <text left="0" top="0" width="90" height="200">lang</text>
  </scrollbox>
  <image left="5" top="150" width="20" height="10" name="Pics/Red.png"/>
  <Unknown><panel left="0" top="0" width="1" height="1"/></Unknown>
  <PANEL left="400" top="20" width="50" height="60"/>
</page>)~";

}  // namespace

TEST_F(XNFViewTest, BuildsTheTreeOfEveryKindWithPlacesStylesHintsAndCursors) {
    viewer->SetXNFFile(Page("tree.xnf", kTreePage));
    const auto panels = Controls<TXVPanel>();
    ASSERT_EQ(panels.size(), 2u) << "contentbox and PANEL; the unknown element's panel is skipped";
    EXPECT_EQ(viewer->PagePanel()->StyleName(), "box2");
    EXPECT_TRUE(viewer->PagePanel()->FillCenter());
    // The page says false for one axis and 0 for the other, so both spellings must switch centring
    // off.
    EXPECT_FALSE(viewer->VCenter());
    EXPECT_FALSE(viewer->HCenter());
    // Not centred: the contents' top left (5,20 less the spaces 5 and 6) goes to the corner.
    TXVPanel* box = panels[0];
    // The contents start at (5,20) and have to start at (5,6), so everything moves up by 14 and
    // not sideways. The box goes from (10,20) to (10,6).
    EXPECT_EQ(box->geometry(), QRect(10, 6, 200, 100));
    EXPECT_EQ(GetConstraints(box).MinWidth, 200);
    EXPECT_EQ(box->StyleName(), "box2");
    EXPECT_TRUE(box->FillCenter());
    EXPECT_FALSE(box->AvailableInDesignMode);
    EXPECT_EQ(panels[1]->geometry(), QRect(400, 6, 50, 60));
    EXPECT_EQ(panels[1]->StyleName(), "") << "no style: the empty name";

    const auto images = Controls<TXVImage>(box);
    ASSERT_EQ(images.size(), 1u);
    // Children are placed relative to their box, so the shift of the page does not touch them.
    EXPECT_EQ(images[0]->geometry(), QRect(4, 5, 40, 30)) << "sized by its picture";
    EXPECT_EQ(ControlHint(images[0]), "Help(2)");
    EXPECT_TRUE(images[0]->toolTip().isEmpty()) << "the command is no tooltip";
    EXPECT_EQ(images[0]->cursor().shape(), Qt::PointingHandCursor);
    EXPECT_FALSE(images[0]->AvailableInDesignMode);

    const auto labels = Controls<TXVLabel>(box);
    ASSERT_EQ(labels.size(), 1u);
    // The page holds a backslash followed by n or N, not real line breaks. Both become a line
    // break, and the field is replaced as well.
    EXPECT_EQ(labels[0]->Caption(), "eins\nzwei\ndrei F");
    EXPECT_TRUE(labels[0]->WordWrap());
    EXPECT_FALSE(labels[0]->AutoSize()) << "a width ends the auto-size";
    EXPECT_EQ(labels[0]->geometry(), QRect(4, 50, 150, 30));
    EXPECT_EQ(labels[0]->Style(), "lab");
    EXPECT_EQ(labels[0]->cursor().shape(), Qt::PointingHandCursor);

    const auto buttons = Controls<TXVButton>(box);
    ASSERT_EQ(buttons.size(), 1u);
    EXPECT_EQ(buttons[0]->Caption(), "Los F");
    EXPECT_EQ(buttons[0]->StyleName(), "btn");
    EXPECT_NE(buttons[0]->cursor().shape(), Qt::PointingHandCursor) << "buttons keep their cursor";
    EXPECT_EQ(Controls<TXVImage>(buttons[0]).size(), 1u) << "a button holds its children";

    const auto boxes = Controls<QScrollArea>();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0]->geometry(), QRect(220, 6, 100, 80));
    EXPECT_EQ(boxes[0]->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    // The page sets just vertical to 0. The direction it does not mention keeps its bar as needed.
    EXPECT_EQ(boxes[0]->horizontalScrollBarPolicy(), Qt::ScrollBarAsNeeded);
    // The number has its red part in the lowest byte, so 255 is pure red and not blue.
    EXPECT_EQ(boxes[0]->viewport()->palette().color(QPalette::Window), QColor(255, 0, 0)) << "colour 255 is red";
    EXPECT_EQ(Controls<TXVLabel>(boxes[0]->widget()).size(), 1u);
    // The box is 80 high and its text 200, so the inner widget has to grow for the text to be
    // reachable by scrolling.
    EXPECT_GE(boxes[0]->widget()->height(), 200) << "the box's range holds its children";

    const auto loose = Controls<TXVImage>();
    ASSERT_EQ(loose.size(), 1u);
    EXPECT_FALSE(loose[0]->AutoSize());
    // Its own size of 20 by 10 wins over the picture's 40 by 30, and 150 less the shift of 14
    // gives 136.
    EXPECT_EQ(loose[0]->geometry(), QRect(5, 136, 20, 10));
}

TEST_F(XNFViewTest, ClicksRunCommandsWithTheControlOrOpenAllowedAddresses) {
    viewer->SetXNFFile(Page("click.xnf", R"~(<page>
        <image left="0" top="0" name="Pics/Red.png" onclick="Help(2)"/>
        <button left="50" top="0" text="Web" onclick="https://example.com/a"/>
        <text left="0" top="40" width="100" height="20" onclick="file:///etc/passwd">Datei</text>
        <text left="0" top="70" width="100" height="20" onclick="mailto:service@example.com">Post</text>
        <text left="0" top="100" width="100" height="20">ohne</text>
    </page>)~"));
    const auto images = Controls<TXVImage>();
    const auto buttons = Controls<TXVButton>();
    const auto labels = Controls<TXVLabel>();
    ASSERT_EQ(images.size(), 1u);
    ASSERT_EQ(buttons.size(), 1u);
    ASSERT_EQ(labels.size(), 3u);
    Click(images[0]);
    ASSERT_EQ(senders.size(), 1u);
    EXPECT_EQ(senders[0], images[0]) << "the clicked control is the sender";
    EXPECT_EQ(commands[0], "Help(2)");
    // The button is triggered through its own Click, the images and labels through mouse events.
    // Both ways must end in the same handling.
    buttons[0]->Click();
    Click(labels[0]);
    Click(labels[1]);
    Click(labels[2]);
    // Three labels are clicked and one address is added: file: is refused, mailto: is opened, and
    // the label without a command does nothing.
    EXPECT_EQ(opened, (std::vector<std::string>{"https://example.com/a", "mailto:service@example.com"}))
        << "file: is refused";
    EXPECT_EQ(commands, (std::vector<std::string>{"Help(2)"})) << "addresses and controls without a command run nothing";
}

TEST_F(XNFViewTest, LinksRouteByWhereTheSchemeEnds) {
    // The position is counted from 1. In https it is 6, so the link is an address, and then just
    // http, https and mailto are opened while file and ftp are dropped. In myprog it is 7, so the
    // whole text is run as a command.
    struct TCase {
        const char* link;
        bool command;
        bool opened;
    } cases[] = {
        {"Help(3)", true, false},
        {"https://example.com/teaser", false, true},
        {"HTTP://example.com/", false, true},
        {"file:///etc/passwd", false, false},
        {"ftp://example.com/x", false, false},
        {"myprog://run", true, false},  // "://" at position 7
        {"Browse(|http://example.com|)", true, false},  // "://" only after position 6
        {"mailto:service@example.com", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.link);
        senders.clear();
        commands.clear();
        opened.clear();
        // Called directly, as no control was clicked here. The viewer therefore has to carry the
        // command as its own hint.
        viewer->LinkClick(c.link);
        EXPECT_EQ(!senders.empty(), c.command);
        if (c.command) {
            EXPECT_EQ(senders[0], viewer.get()) << "the viewer is the sender";
            EXPECT_EQ(commands[0], c.link);
        }
        EXPECT_EQ(!opened.empty(), c.opened);
    }
}

// The panel lacks its top, so neither it nor its inner text nor the text after it may appear. The
// first text was built before the error and stays.
TEST_F(XNFViewTest, APanelWithoutTopStopsTheBuildAndKeepsWhatCameBefore) {
    const std::string file = Page("broken.xnf", R"~(<page>
        <text left="300" top="300" width="50" height="20">eins</text>
        <panel left="1" width="5" height="5"><text left="0" top="0" width="5" height="5">zwei</text></panel>
        <text left="0" top="0" width="50" height="20">drei</text>
    </page>)~");
    viewer->SetXNFFile(file);
    const auto labels = Controls<TXVLabel>();
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0]->Caption(), "eins");
    EXPECT_TRUE(Controls<TXVPanel>().empty());
    EXPECT_EQ(labels[0]->pos(), QPoint(300, 300)) << "no centring layout for a broken page";
    // A resize normally lays the page out again. For a broken page it must not, or the remaining
    // text would leave its place at (300,300).
    viewer->resize(500, 300);
    EXPECT_EQ(labels[0]->pos(), QPoint(300, 300));
    const TUVOError error = GetLastErrorRecord();
    EXPECT_NE(error.Detail.find(file), std::string::npos) << error.Detail;
    // The number counts all siblings from 1: the text is the first and the panel the second,
    // although it is the first panel.
    EXPECT_NE(error.Detail.find("panel[2]"), std::string::npos) << error.Detail;
    EXPECT_EQ(error.Extra, "EConvertError");
}

TEST_F(XNFViewTest, HugeSpacingsPlacesAndSizesAreKeptWithinTheLayoutBoundsAndPaintInScreenSizedBuffers) {
    // A few bytes of a page must not ask for gigabytes: every layout number keeps within the
    // bounds of the design and form files, and no control buffers more than the screens show.
    viewer->SetXNFFile(Page("huge.xnf", R"~(<page bg_style="box2" topspace="1000000000" leftspace="-2000000000"
                                                bottomspace="1500000000" space="2000000000">
        <panel left="-1900000000" top="1900000000" width="2000000000" height="1999999999" style="box2">
          <text left="5" top="5" width="2000000000" height="20">eins</text>
          <html left="0" top="0" width="2000000000" height="2000000000"/>
        </panel>
        <image left="10" top="10" width="2147483647" height="5" name="Pics/Red.png"/>
    </page>)~"));
    // Each spacing is cut to the nearest bound with its sign kept, so -2000000000 ends at
    // -MaxDesignNumber and not at zero or at the upper bound.
    EXPECT_EQ(viewer->TopSpace(), MaxDesignNumber);
    EXPECT_EQ(viewer->LeftSpace(), -MaxDesignNumber);
    EXPECT_EQ(viewer->BottomSpace(), MaxDesignNumber);
    EXPECT_EQ(viewer->Space(), MaxDesignNumber);
    const auto panels = Controls<TXVPanel>();
    ASSERT_EQ(panels.size(), 1u);
    EXPECT_EQ(panels[0]->width(), MaxDesignNumber);
    EXPECT_EQ(panels[0]->height(), MaxDesignNumber);
    // The inner text and HTML area asked for the same huge sizes, so the bound has to hold for
    // nested elements too.
    for (QWidget* child : panels[0]->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        EXPECT_LE(child->width(), MaxDesignNumber);
    viewer->show();
    QImage shown(600, 400, QImage::Format_ARGB32_Premultiplied);
    // Painting is what makes the controls create their buffers, so the check below would have
    // nothing to measure without it.
    viewer->render(&shown);
    const int64_t most = TXVControl::MaxBufferPixels(viewer.get());
    for (QWidget* widget : viewer->findChildren<QWidget*>()) {
        auto* control = dynamic_cast<TXVControl*>(widget);
        // Plain Qt widgets and controls without a buffer are passed over.
        if (control && control->Buffer()) {
            // The product is taken in 64 bits, since width times height could overflow 32 bits for
            // exactly the sizes this test is about.
            EXPECT_LE(int64_t(control->Buffer()->Width()) * control->Buffer()->Height(), most);
        }
    }
}

TEST_F(XNFViewTest, ScrollbarsAnyCaseAndABadValue) {
    struct TCase {
        const char* value;
        Qt::ScrollBarPolicy horizontal, vertical;
    } cases[] = {{"both", Qt::ScrollBarAsNeeded, Qt::ScrollBarAsNeeded},
                 {"VERTICAL", Qt::ScrollBarAlwaysOff, Qt::ScrollBarAsNeeded},
                 {"Horizontal", Qt::ScrollBarAsNeeded, Qt::ScrollBarAlwaysOff},
                 {"none", Qt::ScrollBarAlwaysOff, Qt::ScrollBarAlwaysOff}};
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        // The counter gives each case its own file name. With one shared name the viewer would
        // keep the first page and its bars.
        viewer->SetXNFFile(Page("bars" + std::to_string(++n) + ".xnf",
                                std::string(R"~(<page><html left="0" top="0" width="80" height="50" scrollbars=")~") +
                                    c.value + R"~("/></page>)~"));
        const auto html = Controls<TXNFHTMLViewer>();
        ASSERT_EQ(html.size(), 1u);
        EXPECT_EQ(html[0]->horizontalScrollBarPolicy(), c.horizontal);
        EXPECT_EQ(html[0]->verticalScrollBarPolicy(), c.vertical);
        // The page is centred, so the position depends on the viewer. Shifting the expected
        // rectangle to the actual place leaves just the size to compare.
        EXPECT_EQ(html[0]->geometry(), QRect(0, 0, 80, 50).translated(html[0]->pos()));
        EXPECT_TRUE(html[0]->isHidden()) << "no main document";
    }
    // A word outside the known ones is an error, not a default: the HTML area is missing and the
    // word itself appears in the error text.
    viewer->SetXNFFile(Page("badbars.xnf", R"~(<page><text left="0" top="0" width="5" height="5">a</text>
        <html left="0" top="0" width="80" height="50" scrollbars="sideways"/></page>)~"));
    EXPECT_TRUE(Controls<TXNFHTMLViewer>().empty());
    EXPECT_NE(GetLastErrorRecord().Detail.find("invalid scrollbar param: sideways"), std::string::npos)
        << GetLastErrorRecord().Detail;
}

TEST_F(XNFViewTest, LayoutSizesThePanelAndTheBars) {
    // The thickness of a bar depends on the style, so it is measured here and the expected sizes
    // are worked out from it.
    const int sv = viewer->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, viewer->verticalScrollBar());
    const int sh = viewer->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, viewer->horizontalScrollBar());
    struct TCase {
        int w, h, space;
        QSize panel;
        bool horizontal, vertical;
    };
    const int W = 300, H = 200;
    // Contents that fit make the panel as large as the viewer. At 400 by 100 the width overflows,
    // so a horizontal bar appears and the panel's height drops to 200 less that bar. At 295 by 205
    // the height overflows first, and the vertical bar then takes more than the 5 pixels left
    // over, so both bars are needed. With a space of 10 the panel is 210 high and keeps its full
    // width of 300.
    const TCase cases[] = {
        {100, 100, 0, {W, H}, false, false},
        {400, 100, 0, {400, H - sh}, true, false},
        {100, 300, 0, {W - sv, 300}, false, true},
        {W - 5, H - 5, 0, {W, H}, false, false},  // fits: no bar takes the room of the other
        {W - 5, H + 5, 0, {W - 5, H + 5}, true, true},  // the vertical bar leaves too little width
        {400, 300, 0, {400, 300}, true, true},
        // The extra height is no part of the contents: the panel outgrows the viewer and takes both bars.
        {100, 100, 10, {W, H + 10}, true, true},
    };
    // The viewer's size has to be settled before a page is loaded, because the expected panel
    // sizes are derived from it.
    viewer->resize(W, H);
    viewer->show();
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " space " << c.space);
        viewer->SetXNFFile(Page("size" + std::to_string(++n) + ".xnf",
                                "<page space=\"" + std::to_string(c.space) + "\"><panel left=\"0\" top=\"0\" width=\"" +
                                    std::to_string(c.w) + "\" height=\"" + std::to_string(c.h) + "\"/></page>"));
        QApplication::processEvents();
        EXPECT_EQ(viewer->PagePanel()->size(), c.panel);
        // A bar counts as present when there is something to scroll, which is read from its range
        // and not from its visibility.
        EXPECT_EQ(viewer->horizontalScrollBar()->maximum() > 0, c.horizontal);
        EXPECT_EQ(viewer->verticalScrollBar()->maximum() > 0, c.vertical);
        // Centred on both axes within the panel.
        const auto panels = Controls<TXVPanel>();
        ASSERT_EQ(panels.size(), 1u);
        // For contents 100 wide in a panel of 300 this gives 100, the same margin left and right.
        EXPECT_EQ(panels[0]->x(), (viewer->PagePanel()->width() - c.w) / 2);
    }
}

TEST_F(XNFViewTest, SameNameDoesNothingReloadRebuildsClearResets) {
    const std::string file = Page("same.xnf", R"~(<page vcenter="false" space="7"><text left="0" top="0" width="50" height="20">alt</text></page>)~");
    viewer->SetXNFFile(file);
    ASSERT_EQ(Controls<TXVLabel>().size(), 1u);
    testsupport::WriteFile(file, R"~(<page><text left="0" top="0" width="50" height="20">neu</text></page>)~");
    // The file has changed on disk but its name has not, so the old text must stay until Reload is
    // called.
    viewer->SetXNFFile(file);
    EXPECT_EQ(Controls<TXVLabel>()[0]->Caption(), "alt");
    // An empty name is ignored and does not clear the page. Clear exists for that.
    viewer->SetXNFFile("");
    EXPECT_EQ(viewer->XNFFile(), file);
    viewer->Reload();
    ASSERT_EQ(Controls<TXVLabel>().size(), 1u);
    EXPECT_EQ(Controls<TXVLabel>()[0]->Caption(), "neu");
    // The new page no longer mentions vcenter and space, so both must return to their defaults of
    // true and 0 instead of keeping the old page's values.
    EXPECT_TRUE(viewer->VCenter());
    EXPECT_EQ(viewer->Space(), 0);
    viewer->Clear();
    EXPECT_TRUE(viewer->PageControls().isEmpty());
    // Objects marked with deleteLater go when their delete event is delivered. The test runs no
    // event loop of its own, so it delivers these events by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(viewer->PagePanel()->findChildren<QWidget*>().isEmpty()) << "cleared controls are freed";
}

TEST_F(XNFViewTest, AControlThatChangesThePageIsNotFreedInItsOwnClick) {
    const std::string next = Page("next.xnf", R"~(<page><text left="0" top="0" width="50" height="20">zwei</text></page>)~");
    viewer->SetXNFFile(Page("first.xnf", R"~(<page><button left="0" top="0" text="Weiter" onclick="Browse(next.xnf)"/></page>)~"));
    // The QPointer turns null when the button is freed, which lets the test ask whether it still
    // exists without touching freed memory.
    QPointer<TXVButton> button = Controls<TXVButton>()[0];
    viewer->OnNavigateClick = [&](QWidget* sender) {
        viewer->SetXNFFile(next);
        // Inside its own click the old button is hidden but still valid. Freeing it here would
        // destroy the object whose method is still running.
        EXPECT_TRUE(sender->isHidden());
    };
    button->Click();
    ASSERT_TRUE(button) << "still there when its click returns";
    EXPECT_TRUE(button->isHidden());
    EXPECT_EQ(Controls<TXVLabel>().size(), 1u);
    // After the click nothing needs the button any more, so the pending delete event may now free
    // it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(button);
}

TEST_F(XNFViewTest, PagesShownInARowAreFreedWithoutWaitingForTheEventLoop) {
    const std::string first = Page("a.xnf", R"~(<page><text left="0" top="0" width="50" height="20">eins</text></page>)~");
    const std::string second = Page("b.xnf", R"~(<page><button left="0" top="0" text="Weiter" onclick="Next"/></page>)~");
    const std::string third = Page("c.xnf", R"~(<page><text left="0" top="0" width="50" height="20">drei</text></page>)~");
    viewer->SetXNFFile(first);
    QPointer<TXVLabel> label = Controls<TXVLabel>()[0];
    viewer->SetXNFFile(second);
    // No events were processed between the two pages, so the label cannot have gone through a
    // deferred delete.
    EXPECT_FALSE(label) << "no click of the page runs: it goes at once";
    // A click that leads through two pages keeps its own page until it returns; the next page shown frees it.
    QPointer<TXVButton> button = Controls<TXVButton>()[0];
    // The first page shown in the click puts the button's page aside, and the second replaces a
    // page that is itself not being clicked. The button has to survive both.
    viewer->OnNavigateClick = [&](QWidget*) {
        viewer->SetXNFFile(third);
        viewer->SetXNFFile(first);
    };
    button->Click();
    ASSERT_TRUE(button) << "still there when its click returns";
    // The handler refers to a situation that is over, and it is removed before the last page is
    // loaded.
    viewer->OnNavigateClick = nullptr;
    // The viewer shows the first page after the click, so the third is a new name and is really
    // loaded.
    viewer->SetXNFFile(third);
    EXPECT_FALSE(button);
    // Looks at the panel's actual children and not at the viewer's list, so a page that was
    // dropped from the list but not freed would be noticed.
    EXPECT_EQ(viewer->PagePanel()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 1)
        << "only the page in view";
}

TEST_F(XNFViewTest, VerticalScrollingStepsAndFocus) {
    viewer->resize(300, 200);
    viewer->show();
    viewer->SetXNFFile(Page("tall.xnf", R"~(<page><panel left="0" top="0" width="100" height="1000"/></page>)~"));
    QApplication::processEvents();
    QScrollBar* bar = viewer->verticalScrollBar();
    // Guards the numbers below: 70 and the viewer's height of 200 must lie within the range, or
    // the bar itself would cut them.
    ASSERT_GT(bar->maximum(), 300);
    bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
    EXPECT_EQ(bar->value(), 20);
    // A page step is 50 and a single step 20, so the value runs 20, 70 and back to 50.
    bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
    EXPECT_EQ(bar->value(), 70);
    bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
    EXPECT_EQ(bar->value(), 50);
    // The range goes well beyond 300, yet jumping to the bottom stops at 200, the height of the
    // viewer and not the end of the range.
    bar->triggerAction(QAbstractSlider::SliderToMaximum);
    EXPECT_EQ(bar->value(), viewer->height()) << "the bottom is the viewer's height";
    bar->triggerAction(QAbstractSlider::SliderToMinimum);
    EXPECT_EQ(bar->value(), 0);
}

TEST_F(XNFViewTest, AnHtmlFileIsShownAsAPage) {
    // The picture lies beside the page and is named without a folder, so it can be found only
    // relative to the page.
    testsupport::WriteFile(testsupport::DataFolder() / "Pic.png", EncodeImage([] {
                               QImage i(8, 8, QImage::Format_RGB888);
                               i.fill(Qt::blue);
                               return i;
                           }(), "PNG"));
    // The extension is in upper case, so this also checks that the file kind is recognised
    // regardless of case.
    const std::string file =
        Page("Info.HTML", "<html><body><p>Hallo Welt</p><img src=\"Pic.png\"><a href=\"Help(4)\">x</a></body></html>");
    viewer->SetXNFFile(file);
    EXPECT_TRUE(viewer->IsHtmlPage());
    const auto html = Controls<TXNFHTMLViewer>();
    ASSERT_EQ(html.size(), 1u);
    EXPECT_FALSE(html[0]->isHidden());
    EXPECT_NE(html[0]->toPlainText().toStdString().find("Hallo Welt"), std::string::npos);
    EXPECT_TRUE(html[0]->document()->resource(QTextDocument::ImageResource, QUrl("Pic.png")).isValid())
        << "pictures come from the page's folder";
    // The link handler is called directly, with the text a click on the link would pass on. It
    // must take the same way as a command from an XNF page.
    html[0]->OnLinkClicked("Help(4)");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_EQ(commands[0], "Help(4)");
    // Going back to an XNF page has to drop both the HTML area and the mark that an HTML file is
    // shown.
    viewer->SetXNFFile(Page("after.xnf", "<page/>"));
    EXPECT_FALSE(viewer->IsHtmlPage());
    EXPECT_TRUE(viewer->PageControls().isEmpty());
}

TEST_F(XNFViewTest, TheScreenLoadsTheCurrentPageAndRunsCommands) {
    // The page file and the navigation callback live outside the fixture, so both are saved here
    // and restored at the end.
    const std::string saved = CurrentXNFPageFile();
    CurrentXNFPageFile() = Page("screen.xnf", R"~(<page><text left="0" top="0" width="80" height="20" onclick="Help(5)">Start</text></page>)~");
    TAppNavigation& nav = AppNavigation();
    const auto savedCallback = nav.NavigateCallback;
    std::vector<std::pair<int32_t, std::vector<std::string>>> navigated;
    nav.NavigateCallback = [&](int32_t page, const std::vector<std::string>& arguments) {
        navigated.emplace_back(page, arguments);
    };
    {
        // The frame lives in its own block and is gone before the callback and the page name are
        // restored.
        TImportXNFFileFrame frame;
        frame.resize(400, 300);
        // The screen loads its page when it is activated and not when it is built, so the message
        // is sent by hand.
        platform::messages::SendMessage(frame.Handle(), WM_FrameActivate);
        const auto labels = frame.XNFViewer->PageControls();
        ASSERT_EQ(labels.size(), 1);
        Click(labels[0]);
        ASSERT_EQ(navigated.size(), 1u);
        // The command text is taken apart: Help leads to page 9, and the 5 in brackets arrives as
        // its one argument.
        EXPECT_EQ(navigated[0].first, 9);
        EXPECT_EQ(navigated[0].second, (std::vector<std::string>{"5"}));
        // The file keeps its name, so the refresh has to force a rebuild. Setting the same name
        // again would leave the old label in place.
        testsupport::WriteFile(CurrentXNFPageFile(), "<page/>");
        frame.RefreshPage();
        EXPECT_TRUE(frame.XNFViewer->PageControls().isEmpty()) << "0x498 rebuilds the page";
    }
    nav.NavigateCallback = savedCallback;
    CurrentXNFPageFile() = saved;
}

TEST_F(XNFViewTest, TheSampleStartPageBuildsWhole) {
    const auto data = testsupport::SourceFolder() / "data";
    UseProgramFolder(data, data);
    ResourceManager().UpdateFolders();
    // The page's teaser names the demo lab server; its download goes to a port where nothing listens.
    const int closedPort = [] {
        // With port 0 the system picks a free port on bind. It is read back and the socket closed
        // without ever listening, so a connection to that port is refused at once.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
        ::close(fd);
        return int(ntohs(address.sin_port));
    }();
    // With this proxy set, the teaser's download ends at the closed port, so the result does not
    // depend on a running server.
    GetINA().SetProxy("127.0.0.1", closedPort, "", "");
    // An earlier step may have left an error record, so the test compares before and after instead
    // of expecting an empty one.
    const TUVOError before = GetLastErrorRecord();
    viewer->SetXNFFile((data / "Overview.xnf").string());
    EXPECT_EQ(GetLastErrorRecord(), before) << GetLastErrorRecord().Detail;
    EXPECT_EQ(Controls<TXVPanel>().size(), 4u);
    EXPECT_EQ(Controls<QScrollArea>().size(), 1u);
    for (TXVPanel* panel : Controls<TXVPanel>())
        for (TXVImage* image : Controls<TXVImage>(panel))
            EXPECT_NE(image->Picture(), nullptr) << image->ResourceID();
    // The viewer goes before the proxy is cleared, so a download that is still running cannot
    // continue without it. TearDown's own reset then has nothing left to do.
    viewer.reset();
    GetINA().ClearProxy();
}
