/*
 * Exercises the application's helpers on real widgets, real loopback sockets and a real picture
 * grid. TTestApp supplies the settings and the answers to message boxes and records the boxes
 * shown, so a test without one sees the helpers' built-in defaults. There is no fixture here: a
 * test that changes the default locale, the price info text or the URL opener puts it back itself
 * at its end. Picture scanning and loading finish later, so those tests pump events until a
 * condition holds.
 */
#include "core/UVOErrors.h"
#include "app/AppUtils.h"
#include "app/Navigation.h"
#include "tests/app/TestApp.h"
#include "tests/common/EventWaits.h"
#include "tests/common/TestSupport.h"
#include "ui/ControlListView.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QTest>
#include <QDate>
#include <QDialog>
#include <QLabel>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include <set>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace fs = std::filesystem;

// A filter refuses a key by setting it to 0 and lets it through by leaving it alone. The codes 8
// and 22 pass the digit filter although they are no digits.
TEST(AppUtils, KeyFilters) {
    struct TCase {
        char16_t key;
        bool kept;
    };
    for (TCase c : {TCase{u'a', false}, TCase{u'-', false}, TCase{u'7', true}, TCase{8, true},
                    TCase{22, true}, TCase{u'0', true}, TCase{u' ', false}}) {
        char16_t key = c.key;
        FilterDigitKey(key);
        EXPECT_EQ(key, c.kept ? c.key : 0) << int(c.key);
    }
    char16_t key = u'x';
    // The limit comes first, then the present length: 5 of 5 refuses a character, 4 of 5 takes it.
    // Key 8 passes even at length 9, beyond the limit.
    LimitKeyToLength(key, 5, 5);
    EXPECT_EQ(key, 0);
    key = 8;
    LimitKeyToLength(key, 5, 9);
    EXPECT_EQ(key, 8);
    key = u'x';
    LimitKeyToLength(key, 5, 4);
    EXPECT_EQ(key, u'x');
}

TEST(AppUtils, InfoWindowSize) {
    struct TCase {
        std::string text;
        int width, height;
    };
    // Width and height are read independently, falling back to 500 and 440. A number counts only
    // if a blank follows it, so the last row takes 310 for the height but misses the 700 at the
    // end of the text.
    const TCase cases[] = {
        {"InfoWndWidth=620 InfoWndHeight=300 rest", 620, 300},
        {"", 500, 440},
        {"x InfoWndWidth=abc InfoWndHeight=310 ", 500, 310},
        {"InfoWndHeight=310 InfoWndWidth=700", 500, 310},  // no blank after the width
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        ParseInfoWindowSize(c.text, w, h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

TEST(AppUtils, TitleBecomesOneSafeFileNamePart) {
    struct TCase {
        std::string title, part;
    };
    // Slashes, backslashes and the zero character become underscores, and dots and blanks at the
    // end are dropped. Nothing is left of ".." after that, so it becomes "_" like the empty title,
    // while the dot inside "2.0" stays. The title with the zero character needs its length given,
    // because a plain literal would end there.
    const TCase cases[] = {
        {"Vantogo", "Vantogo"},      {"../../etc", ".._.._etc"}, {"..", "_"},
        {"", "_"},                   {"a/b\\c", "a_b_c"},        {"Foto Welt 2.0", "Foto Welt 2.0"},
        {std::string("x\0y", 3), "x_y"}, {"name. ", "name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNamePart(c.title), c.part) << c.title;
}

TEST(AppUtils, AutoSaveFolderStaysBelowTheUsersDataFolder) {
    // The call also creates the folder; fs::canonical below would throw if it did not exist.
    const fs::path folder = GetAutoSaveFolderFor("../../outside");
    EXPECT_TRUE(fs::is_directory(folder));
    // Both paths are made canonical before they are compared, so a link in the home path or a
    // remaining ".." step cannot distort the prefix test.
    const fs::path base = fs::canonical(testsupport::HomeFolder());
    const std::string canonical = fs::canonical(folder).string();
    // rfind with position 0 looks for the base at the very start only, which makes it a prefix
    // test.
    EXPECT_EQ(canonical.rfind(base.string(), 0), 0u) << canonical;
    EXPECT_EQ(folder.string().back(), '/');
    // The name is taken from the canonical form because the returned path ends in a slash, for
    // which filename() is empty.
    EXPECT_EQ(fs::path(canonical).filename(), "AutoSave");
}

TEST(ModalForms, StackKnowsTheTopmostWindowAndForgetsFreedOnes) {
    EXPECT_EQ(TopModalForm(), nullptr);
    EXPECT_TRUE(NoModalFormUp(true));
    QWidget first;
    // On the heap because it is deleted further down while it is still on the stack of windows.
    auto* second = new QWidget;
    PushModalForm(&first);
    PushModalForm(second);
    EXPECT_EQ(TopModalForm(), second);
    // With true, asking whether no window is up has a side effect: the topmost window is enabled
    // again if something had disabled it.
    second->setEnabled(false);
    EXPECT_FALSE(NoModalFormUp(true));
    EXPECT_TRUE(second->isEnabled());
    delete second;  // freed while up: the next one is the top
    EXPECT_EQ(TopModalForm(), &first);
    EXPECT_TRUE(ModalFormUp());
    // One pop empties the stack although two windows were pushed, since the deleted one left no
    // entry behind.
    PopModalForm();
    EXPECT_FALSE(ModalFormUp());
}

TEST(ModalForms, ShowModalFormKeepsTheWindowOnTheStackWhileItRuns) {
    QDialog dialog;
    QWidget* topWhileShown = nullptr;
    // The timer has to be set before the dialog is shown: ShowModalForm does not return until
    // done() is called, and the callback runs inside that wait. The code given to done() is what
    // ShowModalForm returns.
    QTimer::singleShot(0, &dialog, [&] {
        topWhileShown = TopModalForm();
        dialog.done(5);
    });
    EXPECT_EQ(ShowModalForm(&dialog), 5);
    EXPECT_EQ(topWhileShown, &dialog);
    EXPECT_EQ(TopModalForm(), nullptr);
}

// The flags after the parent are the new state, whether the parent itself is included, and whether
// to go deeper than its children.
TEST(AppUtils, EnableChildControlsReachesGrandchildrenOnlyWhenRecursive) {
    QWidget parent;
    auto* child = new QWidget(&parent);
    auto* grandchild = new QWidget(child);
    // Disabled explicitly, so it stays disabled when its parents are enabled; Qt hands a parent's
    // state down but does not lift a child's own setting.
    grandchild->setEnabled(false);
    parent.setEnabled(true);
    EnableChildControls(&parent, false, false, false);
    EXPECT_TRUE(parent.isEnabled());
    EXPECT_FALSE(child->isEnabled());
    EnableChildControls(&parent, true, false, false);
    EXPECT_TRUE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled()) << "not recursive: the grandchild keeps its own state";
    child->setEnabled(false);
    EnableChildControls(&parent, true, false, true);
    EXPECT_FALSE(child->isEnabled()) << "a container is passed through, itself only with includeSelf";
    // A widget counts as enabled only if its parents are too, so the child must be enabled before
    // the grandchild's own state can be seen.
    child->setEnabled(true);
    EXPECT_TRUE(grandchild->isEnabled());
    EnableChildControls(&parent, false, true, true);
    EXPECT_FALSE(parent.isEnabled());
    EXPECT_FALSE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled());
    EXPECT_FALSE(OpenURL(""));
}

TEST(AppUtils, FormatPriceUsesTheLocalesSeparatorAndThePriceInfoText) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::string text;
    // The first flag adds the currency, the second writes blank and euro sign as HTML entities.
    // The price info text follows the currency in that form.
    FormatPrice(true, false, text, 12.5f);
    EXPECT_EQ(text, "12,50 €");
    FormatPrice(false, false, text, 3.0f);
    EXPECT_EQ(text, "3,00");
    SetPriceInfoText("*");
    FormatPrice(true, true, text, 1.0f);
    EXPECT_EQ(text, "1,00&nbsp;&euro;*");
    SetPriceInfoText("");
    QLocale::setDefault(QLocale::c());
    FormatPrice(false, false, text, 2.25f);
    EXPECT_EQ(text, "2.25");
}

TEST(AppUtils, FreeChildControlsKeepsTaggedControls) {
    QWidget parent;
    // A QPointer turns null when its widget is destroyed, so the checks can tell freed children
    // from kept ones without touching freed memory.
    std::vector<QPointer<QWidget>> children;
    for (int i = 0; i < 5; ++i)
        children.emplace_back(new QWidget(&parent));
    SetControlTag(children[3], KeepTag);
    SetControlTag(children[1], 7);
    // The number is how many children are kept from the front: 0 and 1 stay by position, 3 by its
    // tag, 2 and 4 go.
    FreeChildControls(&parent, 2);
    EXPECT_TRUE(children[0] && children[1] && children[3]);
    EXPECT_FALSE(children[2] || children[4]);
    // Now nothing is kept by position. Child 1 goes in spite of its tag 7, since KeepTag is the
    // one that protects.
    FreeChildControls(&parent, 0);
    EXPECT_FALSE(children[0] || children[1]);
    EXPECT_TRUE(children[3]) << "tagged to stay";
}

TEST(AppUtils, AppendToScrollBoxPlacesRowsBelowTheLowestOrTheLastRow) {
    QWidget box;
    box.resize(200, 300);
    // Rows are made without a parent; appending gives them one, and with it an owner.
    auto row = [] {
        auto* r = new QWidget;
        r->resize(200, 20);
        return r;
    };
    QWidget* first = row();
    AppendToScrollBox(&box, first, true);
    EXPECT_EQ(first->parentWidget(), &box);
    EXPECT_EQ(first->y(), 0) << "an empty box starts at 1 + -1";
    // The box itself was not shown, so isVisible() would be false here; isHidden() tells whether
    // the row itself was shown.
    EXPECT_FALSE(first->isHidden());
    auto* fixed = new QLabel(&box);
    // This label was not appended, yet it counts as the lowest control. The next row goes to 1 +
    // 50 = 51, so it is the label's top that counts and not its bottom edge.
    fixed->move(0, 50);
    QWidget* second = row();
    AppendToScrollBox(&box, second, true);
    EXPECT_EQ(second->y(), 51);
    QWidget* third = row();
    // With false the row goes one below the top of the row appended last, 51 + 1 = 52, instead of
    // searching for the lowest control.
    AppendToScrollBox(&box, third, false);
    EXPECT_EQ(third->y(), 52) << "right after the row appended last";
    EXPECT_EQ(LastAppendedRow(), third);
    // The remembered last row must not dangle after this. The next append falls back to the lowest
    // control, the second row at 51, and lands at 52 again.
    delete third;
    QWidget* fourth = row();
    AppendToScrollBox(&box, fourth, false);
    EXPECT_EQ(fourth->y(), 52) << "the last row is gone: below the lowest";

    // Row screens dock at the top in the order of their places.
    QScrollArea area;
    // Deliberately too low: six rows of 30 need 180, so the content has to outgrow the area's 100.
    area.resize(220, 100);
    std::vector<TFrame*> frames;
    for (int i = 0; i < 6; ++i) {
        // Created as a child of the area itself; appending moves it into the area's content
        // widget, as the loop below checks.
        auto* frame = new TFrame(&area);
        frame->resize(200, 30);
        InitRowFrame(frame);
        AppendToScrollBox(&area, frame, true);
        frames.push_back(frame);
    }
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(frames[size_t(i)]->parentWidget(), area.widget());
        EXPECT_EQ(frames[size_t(i)]->y(), 30 * i) << i;
    }
    EXPECT_GE(area.widget()->height(), 180) << "the content grows so that every row can be scrolled to";
    EXPECT_EQ(frames[0]->objectName().toStdString(), "Frame" + std::to_string(frames[0]->Handle()));
    EXPECT_EQ(GetAlign(frames[0]), TAlign::alTop);
    // For a scroll area it is the rows inside the content widget that are freed; the content
    // widget itself stays, as the next line still uses it.
    FreeChildControls(&area, 0);
    EXPECT_TRUE(area.widget()->findChildren<TFrame*>().isEmpty());
}

TEST(AppUtils, FreeChildControlsEmptiesAControlList) {
    TControlListView list;
    list.resize(200, 100);
    list.show();
    for (int i = 0; i < 3; ++i) {
        auto* row = new QLabel("row");
        row->resize(100, 40);
        list.AddControl(row);
    }
    // The number to keep works for the list's rows as it does for plain children: one of three is
    // left, then none.
    FreeChildControls(&list, 1);
    EXPECT_EQ(list.ControlCount(), 1);
    FreeChildControls(&list, 0);
    EXPECT_EQ(list.ControlCount(), 0);
    EXPECT_NE(list.viewport(), nullptr);
}

TEST(AppUtils, CloneControlAtPlacesCopiesByIndex) {
    QWidget parent;
    TXVLabel templ(&parent);
    templ.setObjectName("PriceLabel");
    templ.SetCaption("1,00 €");
    templ.move(5, 10);
    QWidget target;
    struct TCase {
        int index, step, top;
    };
    // The top is the template's top plus index times step: 10 + 2 * 30 = 70, and 10 + 3 * -5 = -5,
    // so a negative step may lead above the target's edge. The left side and the size are the
    // template's own.
    for (TCase c : {TCase{0, 30, 10}, TCase{2, 30, 70}, TCase{3, -5, -5}}) {
        QWidget* copy = CloneControlAt(&templ, &target, c.index, c.step);
        ASSERT_NE(dynamic_cast<TXVLabel*>(copy), nullptr);
        EXPECT_EQ(copy->parentWidget(), &target);
        EXPECT_EQ(copy->geometry(), QRect(QPoint(5, c.top), templ.size())) << c.index;
        // The index is kept as the copy's tag, which tells the copies apart, as they share the
        // template's name.
        EXPECT_EQ(GetControlTag(copy), c.index);
        EXPECT_EQ(copy->objectName(), "PriceLabel");
    }
    QWidget plain(&parent);
    // A bare QWidget cannot be cloned, and that is reported by an exception and not by a null
    // pointer.
    EXPECT_THROW(CloneControlAt(&plain, &target, 1, 10), Exception);
}

TEST(AppUtils, RowsTakeTheTwoColoursInTurn) {
    QWidget box;
    box.resize(300, 200);
    auto* panel1 = new TXVPanel(&box);
    auto* frame1 = new TFrame(&box);
    auto* label = new QLabel(&box);
    auto* panel2 = new TXVPanel(&box);
    auto* frame2 = new TFrame(&box);
    auto* nested = new TXVPanel(frame2);
    // This panel sits inside a row and follows its parent's colour, so it should end up with the
    // colour of frame2 without taking a turn itself.
    nested->SetParentColor(true);
    nested->resize(50, 20);
    box.show();
    // Brings the panel's buffer up to date first. Without stale flags at the start, flags found
    // afterwards can only stem from the colouring.
    nested->UpdateBuffer();
    ASSERT_EQ(nested->StaleFlags(), 0u);
    const TColor a = 0x00F0F0F0, b = 0x00D0E0FF;
    // The label between the rows uses up no turn: panel1 gets a, frame1 b, then panel2 a again and
    // frame2 b.
    ColorRowsAlternately(&box, a, b);
    EXPECT_EQ(panel1->Color(), a);
    EXPECT_EQ(TXVControl::ColorOf(frame1), b);
    EXPECT_EQ(panel2->Color(), a);
    EXPECT_EQ(TXVControl::ColorOf(frame2), b);
    EXPECT_EQ(TXVControl::ColorOf(label), TXVControl::ColorOf(&box)) << "neither frame nor panel";
    EXPECT_EQ(nested->Color(), b);
    EXPECT_NE(nested->StaleFlags(), 0u) << "nested skinned controls repaint with the new colour";
}

TEST(AppUtils, FindParentFrameClimbsToTheNearestScreen) {
    TFrame outer;
    auto* inner = new TFrame(&outer);
    auto* panel = new QWidget(inner);
    auto* label = new QLabel(panel);
    // The search starts at the widget itself and stops at the first frame: the label passes the
    // panel and reaches inner, not outer, while a frame finds itself.
    EXPECT_EQ(FindParentFrame(label), inner);
    EXPECT_EQ(FindParentFrame(&outer), &outer);
    QWidget lone;
    EXPECT_EQ(FindParentFrame(&lone), nullptr);
    EXPECT_EQ(FindParentFrame(nullptr), nullptr);
}

TEST(AppUtils, CardYearComboOffersThisYearAndTheNextOnes) {
    const int year = QDate::currentDate().year();
    QComboBox combo;
    // An old entry that filling must remove; otherwise the count below would be 17.
    combo.addItem("old");
    FillCardYearCombo(&combo);
    EXPECT_EQ(combo.count(), 16) << "without settings: 15 more years";
    EXPECT_EQ(combo.itemText(0), QString::number(year));
    EXPECT_EQ(combo.itemText(15), QString::number(year + 15));
    EXPECT_EQ(combo.currentIndex(), 0);
    // Created only now, so that the checks above run without settings.
    TTestApp app;
    struct TCase {
        const char* years;
        int count;
    };
    // The setting is the number of years after the current one, hence one entry more than its
    // value. Text that is no number falls back to 15, and a negative number counts as 0.
    for (TCase c : {TCase{"3", 4}, TCase{"0", 1}, TCase{"abc", 16}, TCase{"-2", 1}}) {
        app.SetSetting("cc_years", c.years);
        FillCardYearCombo(&combo);
        EXPECT_EQ(combo.count(), c.count) << c.years;
        EXPECT_EQ(combo.currentText(), QString::number(year)) << c.years;
    }
}

TEST(AppUtils, SaveInAlbumDefaultAndHiddenPrices) {
    TTestApp app;
    struct TCase {
        const char* value;
        bool on;
    };
    // The value is compared without regard to case, and an empty setting means off.
    for (TCase c : {TCase{"DefaultOn", true}, TCase{"defaulton", true}, TCase{"DefaultOff", false},
                    TCase{"", false}}) {
        app.SetSetting("save_image_in_online_album", c.value);
        EXPECT_EQ(IsSaveInAlbumDefault(), c.on) << c.value;
    }
    // Filled beforehand to show that hidden prices clear the text instead of leaving the old one.
    std::string text = "x";
    app.SetSetting("show_prices", "0");
    FormatPrice(true, false, text, 12.5f);
    EXPECT_EQ(text, "");
}

namespace {

// A port on 127.0.0.1 that accepts connections, or one that refuses them.
class TLocalPort {
public:
    // The port is left at 0, so the system picks a free one on bind and getsockname reads back
    // which. Both kinds get their number this way; the refusing one then closes its socket, so
    // nobody listens there and a connection is turned down at once.
    explicit TLocalPort(bool listening) {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        socklen_t length = sizeof address;
        ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
        port_ = ntohs(address.sin_port);
        // No accept is needed: once the socket listens, the system completes connections by itself
        // and queues them.
        if (listening) {
            ::listen(fd_, 16);
        } else {
            ::close(fd_);
            fd_ = -1;
        }
    }
    ~TLocalPort() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    std::string Url(const std::string& path = "/") const { return "http://127.0.0.1:" + std::to_string(port_) + path; }

private:
    // -1 means that no socket is open and the destructor has nothing to close.
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace

TEST(AppUtils, ConnectionTestTriesTheCheckAddressThenTheHomePage) {
    TLocalPort open(true), refusing(false);
    TTestApp app;
    struct TCase {
        std::string checkUrl, homeUrl;
        bool connected;
    };
    const TCase cases[] = {
        {open.Url(), "", true},
        {"", open.Url("/shop/index.html"), true},
        {refusing.Url(), open.Url(), true},
        {refusing.Url(), refusing.Url(), false},
        {"", "http://user@127.0.0.1:" + open.Url().substr(17), true},
    };
    for (const TCase& c : cases) {
        app.SetSetting("connection_check_url", c.checkUrl);
        app.SetSetting("homeurl", c.homeUrl);
        EXPECT_EQ(TestInternetConnection(), c.connected) << c.checkUrl << " " << c.homeUrl;
    }
}

TEST(AppUtils, ConnectionCheckAsksToRetryUntilCancelled) {
    TLocalPort open(true), refusing(false);
    TTestApp app;
    // No check address is set here, so the home page alone decides.
    app.SetSetting("homeurl", refusing.Url());
    // Each failed attempt takes one answer: Retry leads to a second attempt and a second box, and
    // Cancel there ends the check with false.
    app.Answers = {4, 2};  // Retry, then Cancel
    EXPECT_FALSE(CheckInternetConnection());
    ASSERT_EQ(app.Boxes.size(), 2u);
    EXPECT_EQ(app.Boxes[0].Kind, 1);
    EXPECT_EQ(app.Boxes[0].Width, 330);
    EXPECT_EQ(app.Boxes[0].Height, 280);
    EXPECT_EQ(app.Boxes[0].Text, FormatErrorMessage(TUVOError{46, "", "", ""}, false));
    EXPECT_EQ(GetLastErrorRecord().Code, 46);
    EXPECT_EQ(GetLastErrorRecord().Location, "UVO_Class_2_0.TUVOApp.CheckInternetConnection");

    app.Boxes.clear();
    app.Answers.clear();  // a box that cannot answer ends the check
    EXPECT_FALSE(CheckInternetConnection());
    EXPECT_EQ(app.Boxes.size(), 1u);

    app.Boxes.clear();
    // With the proxy setting on, the same failure is recorded as 45 instead of 46 and no question
    // is asked.
    app.SetRegistryBool("UseProxyServer", true);
    EXPECT_FALSE(CheckInternetConnection());
    EXPECT_TRUE(app.Boxes.empty()) << "behind a proxy the failure is only shown";
    EXPECT_EQ(GetLastErrorRecord().Code, 45);

    // The proxy setting is still on; a page that can be reached counts as connected all the same.
    app.SetSetting("homeurl", open.Url());
    EXPECT_TRUE(CheckInternetConnection());
}

TEST(AppUtils, StoreSearchTextIsAZipCodeOrAPlace) {
    TLocalPort open(true), refusing(false);
    TTestApp app;
    // The search checks the connection first, so the home page has to answer or the table would
    // run into message boxes.
    app.SetSetting("homeurl", open.Url());
    struct TCase {
        const char* text;
        const char* zip;
        const char* city;
        bool valid;
    };
    // The first character decides: a digit makes the text a zip code, in which letters, blanks and
    // hyphens may follow, and a letter makes it a place, in which digits are refused. Other first
    // characters and a semicolon are refused too.
    const TCase cases[] = {
        {"12345", "12345", "", true},
        {"Berlin Mitte", "", "Berlin Mitte", true},
        {"Köln-Süd", "", "Köln-Süd", true},
        {"12a", "12a", "", true},       // letters count anywhere
        {"12-34 5", "12-34 5", "", true},
        {"Berlin 2", "", "", false},    // no digit after a leading letter
        {"-Berlin", "", "", false},
        {"", "", "", false},
        {"12345;", "", "", false},
    };
    for (const TCase& c : cases) {
        // Both start with a value, so the rows also show that the field not meant by the text is
        // cleared.
        std::string zip = "old", city = "old";
        if (c.valid) {
            ParseStoreSearchText(c.text, zip, city);
            EXPECT_EQ(zip, c.zip) << c.text;
            EXPECT_EQ(city, c.city) << c.text;
        } else {
            try {
                ParseStoreSearchText(c.text, zip, city);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const Exception& e) {
                EXPECT_EQ(e.Message, "Der eingegebene Text ist ungültig.") << c.text;
            }
        }
    }
    app.SetSetting("homeurl", refusing.Url());
    // Cancels the question about the missing connection. The text itself is valid, yet the call
    // returns early without an exception and leaves both values alone.
    app.Answers = {2};
    std::string zip = "old", city = "old";
    ParseStoreSearchText("12345", zip, city);
    EXPECT_EQ(zip, "old") << "without a connection nothing changes";
    EXPECT_EQ(city, "old");
}

TEST(AppUtils, OpenURLPassesOnlyWebAndMailAddresses) {
    std::vector<std::string> opened;
    bool starts = true;
    // The opener takes the place of the desktop, so nothing is really started. It refers to
    // starts, which lets the test change its answer further down.
    SetDesktopOpener([&](const std::string& url) {
        opened.push_back(url);
        return starts;
    });
    // The scheme is compared as a whole and without regard to case: "HTTPS" passes, "httpx" does
    // not. A refused address must not even reach the opener.
    struct TCase {
        const char* url;
        bool passed;
    } cases[] = {{"http://example.com/", true},        {"HTTPS://example.com/a?b=c", true},
                 {"mailto:service@example.com", true}, {"file:///etc/passwd", false},
                 {"javascript:alert(1)", false},       {"/usr/bin/xterm", false},
                 {"httpx://example.com", false},       {"", false}};
    for (const auto& c : cases) {
        opened.clear();
        EXPECT_EQ(OpenURL(c.url), c.passed) << c.url;
        EXPECT_EQ(opened.size(), c.passed ? 1u : 0u) << c.url;
    }
    starts = false;
    EXPECT_FALSE(OpenURL("https://example.com/")) << "the handler did not start";
    // The opener refers to locals of this test, so it must be gone before they are.
    SetDesktopOpener({});
}

#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/ImageViewEx.h"
#include "pictures/views/XVImageView.h"
#include "pictures/views/XVZoomSlider.h"

namespace {

// TColor (blue in the high byte) as drawn.
QColor Drawn(uint32_t color) { return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF); }

// A difference of up to 8 in each channel still counts as the same colour: 122 matches 130 but not
// 131.
bool Close(QColor a, QColor b) {
    return std::abs(a.red() - b.red()) <= 8 && std::abs(a.green() - b.green()) <= 8 &&
           std::abs(a.blue() - b.blue()) <= 8;
}

// How many pixels of the colour lie on the ring between inner and outer pixels outside the picture.
int RingPixels(const QImage& shown, const TImageInfo& item, int inner, int outer, QColor colour) {
    int count = 0;
    const QRect picture(item.DrawX, item.DrawY, item.DrawW, item.DrawH);
    const QRect around = picture.adjusted(-outer, -outer, outer, outer);
    // With inner 1 this is the picture itself, so the ring starts at the first pixel outside it.
    // With inner 0 it is one pixel smaller on each side, and with outer 0 the ring is then the
    // picture's own edge line.
    const QRect inside = picture.adjusted(-inner + 1, -inner + 1, inner - 1, inner - 1);
    // QRect's bottom() and right() are the last row and column inside, hence <= in both loops.
    for (int y = around.top(); y <= around.bottom(); ++y)
        for (int x = around.left(); x <= around.right(); ++x)
            if (!inside.contains(x, y) && shown.rect().contains(x, y) && Close(shown.pixelColor(x, y), colour))
                ++count;
    return count;
}

}  // namespace

TEST(AppUtilsPictureViews, APlainPictureGridShowsTheStandardLookAndASkinnedOneItsStyle) {
    const fs::path folder = testsupport::SandboxFolder() / "pics";
    fs::create_directories(folder);
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        QImage image(160, 120, QImage::Format_RGB888);
        image.fill(QColor(235, 235, 235));
        ASSERT_TRUE(image.save(QString::fromStdString((folder / name).string()), "JPG", 90));
    }
    TImageServerOptions options;
    options.PreloadWorkers = 1;
    auto server = TImageServer::Create(options);
    TImageViewEx view(nullptr, server);
    view.SetBorderStyle(TImageViewBorder::None);
    view.resize(640, 480);
    TXVZoomSlider slider;
    SetupImageView(&view, &slider, 0);
    bool scanned = false;
    // The scan reports its end through this callback while events are pumped, so it is set before
    // the folder is.
    view.OnScanFinished = [&](TImageView*) { scanned = true; };
    view.show();
    view.SetFolder(folder.string());
    // The end of the scan and the number of items are both awaited, since the lines below read
    // Items()[0].
    ASSERT_TRUE(testsupport::PumpUntil([&] { return scanned && view.Count() == 3; }, 30000));
    view.Selection().Add(view.Items()[0]);
    // Repaints on each poll and is content once no item is left waiting for its bitmap; the pixel
    // checks would otherwise look at unfinished pictures.
    auto drawn = [&] {
        view.repaint();
        for (const auto& item : view.Items())
            if (!item->BitmapArrived)
                return false;
        return true;
    };
    ASSERT_TRUE(testsupport::PumpUntil(drawn, 30000));
    view.repaint();
    const QImage shown = view.grab().toImage();
    // The lowest byte is red: 0x721111 is drawn as red 0x11, green 0x11, blue 0x72, a dark blue.
    const QColor selection = Drawn(0x721111), frame = Drawn(0xD19C7A);
    for (const auto& item : view.Items()) {
        const bool selected = item.get() == view.Items()[0];
        SCOPED_TRACE(item->FileName());
        // The measure for the pixel counts. At 100 x 75 it is 350: a ring three pixels wide has
        // 1086 pixels, well above it, and the one-pixel edge has 346, above the nine tenths (315)
        // asked for below.
        const int perimeter = 2 * (item->DrawW + item->DrawH);
        // The selected picture stands in its three-pixel frame; the others in their one-pixel frame.
        if (selected) {
            EXPECT_GT(RingPixels(shown, *item, 1, 3, selection), perimeter);
        } else {
            EXPECT_EQ(RingPixels(shown, *item, 1, 3, selection), 0);
            EXPECT_GT(RingPixels(shown, *item, 0, 0, frame), perimeter * 9 / 10);
        }
        // No shadow below it: the grid's background there.
        for (int y = item->DrawY + item->DrawH + 4; y < item->DrawY + item->DrawH + 16; ++y)
            for (int x = item->DrawX; x < item->DrawX + item->DrawW; x += 4)
                ASSERT_EQ(shown.pixelColor(x, y), shown.pixelColor(2, 2)) << x << "," << y;
    }
    // The slider zooms this grid.
    const int width = view.Items()[0]->DrawW;
    // Moves the slider and notifies, which must reach the grid that SetupImageView tied to it; the
    // picture's drawn width was noted before for comparison.
    slider.SetPositionNotify(slider.Position() + 40, true);
    ASSERT_TRUE(testsupport::PumpUntil([&] { view.repaint(); return view.Items()[0]->DrawW > width; }, 10000));

    // A skinned grid keeps what its style gives it, and its slider is left to the screen.
    TXVImageView skinned;
    // Noted before the setup call, so that the checks compare with what the style gave and not
    // with fixed numbers.
    const int columns = skinned.ColumnCount();
    const bool shadow = skinned.ShadowEnabled();
    TXVZoomSlider other;
    SetupImageView(&skinned, &other, 1);
    EXPECT_EQ(skinned.ColumnCount(), columns);
    EXPECT_EQ(skinned.ShadowEnabled(), shadow);
    // The slider passed along with the skinned grid must stay unattached.
    EXPECT_EQ(other.ImageViewer(), nullptr);
    // These two calls have no checks of their own: a missing slider and a missing view just have
    // to be accepted.
    TImageViewEx alone;
    SetupImageView(&alone, nullptr, 0);
    SetupImageView(nullptr, &other, 0);
}

TEST(AppUtilsPictureViews, SplitPictureViewControlTellsTheViewsApart) {
    TThumbView thumbs;
    TImageViewEx images;
    QWidget other;
    TThumbView* thumbView = nullptr;
    TImageViewEx* imageView = nullptr;
    // Starts out set, so that the first call has to clear it to pass.
    QWidget* folderList = &other;
    SplitPictureViewControl(&thumbs, thumbView, imageView, folderList);
    EXPECT_EQ(thumbView, &thumbs);
    EXPECT_EQ(imageView, nullptr);
    EXPECT_EQ(folderList, nullptr);
    // thumbView still points to the first control here; a call must reset the results that do not
    // apply and not just fill in the matching one.
    SplitPictureViewControl(&images, thumbView, imageView, folderList);
    EXPECT_EQ(thumbView, nullptr);
    EXPECT_EQ(imageView, &images);
    // A widget that is neither kind of view leaves all three null, folderList included.
    SplitPictureViewControl(&other, thumbView, imageView, folderList);
    EXPECT_EQ(thumbView, nullptr);
    EXPECT_EQ(imageView, nullptr);
    EXPECT_EQ(folderList, nullptr);
    SplitPictureViewControl(nullptr, thumbView, imageView, folderList);
    EXPECT_EQ(thumbView, nullptr);
}
