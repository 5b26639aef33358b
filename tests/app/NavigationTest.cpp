/*
 * Tests the path from a command text or a start switch to a page: the name is split off and looked
 * up regardless of case, the arguments are cut up, and page number and arguments reach a callback.
 * The table and the parsers are tested first on literal cases. A fixture then drives
 * TAppNavigation with hooks and test screens that write to one shared log, so the order of calls
 * can be compared as text. The last two tests go below navigation and check how window messages
 * treat a destroyed window and a call from another thread.
 */
#include "app/Navigation.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <QPointer>

#include <filesystem>
#include <memory>
#include <thread>

namespace msg = platform::messages;

// A row may carry a page below zero: "Back" is found and gives -1, so a caller must tell "found"
// by the optional and not by the page number. "Help(" is no name, as the lookup does not strip a
// parenthesis.
TEST(CommandTable, NamesInAnyCaseWithTheirPages) {
    const TCommandTable table = InitCommands();
    EXPECT_EQ(table.Rows().size(), 20u);
    struct TCase {
        const char* name;
        int32_t page;
    } cases[] = {{"Back", -1}, {"nothing", 0}, {"BROWSE", 2}, {"ImportXNF", 2}, {"ViewGroup", 4},
                 {"Settings", 10}, {"OrderMain", 12}, {"organizing", 48}, {"ProductInfo", 17},
                 {"terms", 28}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Stops the test when the name is missing, because the next line dereferences the
        // optional.
        ASSERT_TRUE(table.Find(c.name).has_value());
        EXPECT_EQ(*table.Find(c.name), c.page);
    }
    EXPECT_FALSE(table.Find("Help(").has_value());
    EXPECT_FALSE(table.Find("").has_value());
}

// Blanks around the text are dropped, and the arguments reach to the closing parenthesis at the
// end: "ViewGroup(Prints;(a))" keeps the inner pair and gives "Prints;(a)". Without a closing
// parenthesis nothing is split off, so "Help(" stays whole as a name, which the command table then
// does not find.
TEST(CommandParser, NameAndArgumentText) {
    struct TCase {
        const char* text;
        const char* name;
        const char* arguments;
    } cases[] = {
        {"browse({Data}/Overview.xnf)", "browse", "{Data}/Overview.xnf"},
        {"  Help  ", "Help", ""},
        {"Help(", "Help(", ""},
        {"ViewGroup(Prints;(a))", "ViewGroup", "Prints;(a)"},
        {"", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const TParsedCommand parsed = ParseCommand(c.text);
        EXPECT_EQ(parsed.Name, c.name);
        EXPECT_EQ(parsed.Arguments, c.arguments);
    }
}

// Outside bars both ";" and a blank separate, but a blank after ";" adds no empty part: "Prints;
// C:\My Pictures" gives three parts. Inside bars both are plain text and a doubled bar stands for
// one, so "|a||b|;c" gives "a|b" and "c". A ";" at the end or next to another one does leave an
// empty part.
TEST(CommandParser, ArgumentSplitter) {
    using V = std::vector<std::string>;
    struct TCase {
        const char* text;
        V expected;
    } cases[] = {
        {"", V{}},
        {"Prints", V{"Prints"}},
        {"Prints; C:\\My Pictures", V{"Prints", "C:\\My", "Pictures"}},
        {"Prints;|C:\\My Pictures|", V{"Prints", "C:\\My Pictures"}},
        {"x;|a.jpg|;", V{"x", "a.jpg", ""}},
        {"|a||b|;c", V{"a|b", "c"}},
        {"a;;b", V{"a", "", "b"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(SplitCommandArguments(c.text), c.expected);
    }
}

// Case does not matter and the later group switch wins: "-prints -teaser" shows Teaser. Mode is 0
// for prints, 1 for the product teaser, 2 for products and 3 for the teaser, and -1 where none of
// these was given, as with a folder alone. "-dd" shows that a switch must match whole and not just
// by its first letters.
TEST(CommandLine, SwitchesGiveTheirCommands) {
    using V = std::vector<std::string>;
    struct TCase {
        V args;
        const char* command;
        int mode;
        const char* listFile;
    } cases[] = {
        {V{"-prints"}, "ViewGroup(Prints)", 0, ""},
        {V{"-prints", "-teaser"}, "ViewGroup(Teaser)", 3, ""},
        {V{"-PRODUCTS"}, "ViewGroup(Lumbrio)", 2, ""},
        {V{"-ProductTeaser"}, "Browse(|/data/Lumbrio.html|)", 1, ""},
        {V{"-D", "/home/u/My Pictures"}, "ViewGroup(Prints;|/home/u/My Pictures|)", -1, ""},
        {V{"-D", "-prints"}, "ViewGroup(Prints)", 0, ""},
        {V{"-D"}, "ViewGroup(Prints;||)", -1, ""},
        {V{"-F", "list.txt", "-prints"}, "ViewGroup(Prints)", 0, "list.txt"},
        {V{"-F"}, "", -1, ""},
        {V{"-dd", "other"}, "", -1, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command);
        const TCommandLineAction action = ParseCommandLineSwitches(c.args, "/data/");
        EXPECT_EQ(action.Command, c.command);
        EXPECT_EQ(action.Mode, c.mode);
        EXPECT_EQ(action.ListFile, c.listFile);
    }
    // A folder with blanks, ";" and "|" reaches the page as one argument.
    const auto action = ParseCommandLineSwitches({"-d", "a b;c|d"}, "/data/");
    // The bars round the folder and the splitter's rule for doubled ones have to fit together: the
    // splitter turns "|a b;c||d|" back into the single argument "a b;c|d".
    const TParsedCommand parsed = ParseCommand(action.Command);
    EXPECT_EQ(SplitCommandArguments(parsed.Arguments), (std::vector<std::string>{"Prints", "a b;c|d"}));
}

namespace {
// Where the test screens write. They are made inside navigation by a factory, so they reach the
// running fixture's log through this pointer; while it is null they record nothing.
std::vector<std::string>* g_log = nullptr;

// A screen that records its messages and answers as told.
class TTestScreen : public TFrame {
public:
    // The object name repeats the screen's name, because the configuration hook sees a plain
    // QWidget and logs it by that name.
    explicit TTestScreen(const std::string& name, QWidget* parent) : TFrame(parent), name_(name) {
        setObjectName(QString::fromStdString(name));
    }
    // Logs "name:message/wParam", so "A:1126/0" is message 1126 with wParam 0 sent to screen A. In
    // the logs below 1126 asks whether the screen may be left, 1125 activates it and 1130
    // deactivates it. A nonzero answer to the leave question means no.
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        if (g_log)
            g_log->push_back(name_ + ":" + std::to_string(message) + "/" + std::to_string(wParam));
        if (message == WM_FrameCanLeave)
            return Refuse ? 1 : 0;
        if (message == WM_CartButton)
            return HandlesCart ? 1 : 0;
        return 0;
    }
    bool Refuse = false;
    bool HandlesCart = false;

private:
    std::string name_;
};

// Gives each test a fresh navigation object, a panel to hold the screens and a log that screens
// and configuration hook share, so that their order against each other shows.
struct NavigationFixture : ::testing::Test {
    void SetUp() override {
        g_log = &log;
        panel = std::make_unique<QWidget>();
        panel->resize(400, 300);
        nav.ApplyFormConfig = [this](QWidget* w) { log.push_back("config:" + w->objectName().toStdString()); };
    }
    // Cleared before the members are destroyed, so a message that reaches a screen while the panel
    // goes down finds no log to write to.
    void TearDown() override { g_log = nullptr; }
    // The name is captured by value, as ShowFrame may call the factory later. The screen becomes a
    // child of the owner it is given, and Qt deletes it together with that owner.
    TFrameFactory Factory(const std::string& name) {
        return [name](QWidget* owner) { return new TTestScreen(name, owner); };
    }
    std::vector<std::string> log;
    std::unique_ptr<QWidget> panel;
    TAppNavigation nav;
};
}  // namespace

// The first screen has no predecessor, so nobody is asked and the log starts with its activation.
// Changing to B then asks A, activates and configures B, and deactivates A last, when B has
// already taken over.
TEST_F(NavigationFixture, ShowFrameAsksActivatesConfiguresOnceThenDeactivates) {
    // ShowFrame puts the screen it creates into the pointer passed to it. On the next call that
    // pointer tells it whether the screen exists already.
    QPointer<TFrame> a, b;
    ASSERT_NE(nav.ShowFrame(panel.get(), a, Factory("A")), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"A:1125/0", "config:A"}));
    log.clear();
    ASSERT_NE(nav.ShowFrame(panel.get(), b, Factory("B")), nullptr);
    EXPECT_EQ(log, (std::vector<std::string>{"A:1126/0", "B:1125/0", "config:B", "A:1130/0"}));
    EXPECT_EQ(nav.CurrentFrame.data(), b.data());
    EXPECT_EQ(nav.PreviousFrame.data(), a.data());
    EXPECT_TRUE(a->isHidden());
    log.clear();
    // Shown again: neither recreated nor reconfigured.
    TFrame* first = a.data();
    ASSERT_EQ(nav.ShowFrame(panel.get(), a, Factory("A")), first);
    EXPECT_EQ(log, (std::vector<std::string>{"B:1126/0", "A:1125/0", "B:1130/0"}));
    EXPECT_TRUE(b->isHidden());
}

TEST_F(NavigationFixture, ScreenThatRefusesToBeLeftStays) {
    QPointer<TFrame> a, b;
    nav.ShowFrame(panel.get(), a, Factory("A"));
    // The cast holds because the fixture's factory makes nothing but TTestScreen objects.
    static_cast<TTestScreen*>(a.data())->Refuse = true;
    log.clear();
    EXPECT_EQ(nav.ShowFrame(panel.get(), b, Factory("B")), nullptr);
    EXPECT_TRUE(b.isNull());
    EXPECT_EQ(nav.CurrentFrame.data(), a.data());
    // The question is the one entry: B was neither created nor activated, and A was not
    // deactivated, so a refusal leaves no trace to undo.
    EXPECT_EQ(log, (std::vector<std::string>{"A:1126/0"}));
    // The flag passed here arrives at the screen as wParam 1, where ShowFrame's own question
    // carries 0.
    EXPECT_FALSE(nav.CanLeaveCurrentFrame(true));
    EXPECT_EQ(log.back(), "A:1126/1");
    // A new photo book is refused as well.
    bool switched = false;
    nav.NavigateCallback = [&](int32_t, const std::vector<std::string>&) { switched = true; };
    EXPECT_FALSE(nav.Navigate(pages::NewPhotobook, "4.1"));
    EXPECT_FALSE(switched);
}

// The return value says whether the command was carried out. It is false without a page switcher,
// for "Help(" and for an unknown name, and none of these adds an entry to calls.
TEST_F(NavigationFixture, CommandsReachThePageSwitcher) {
    EXPECT_FALSE(nav.ExecuteCommand("Browse(x)")) << "no page switcher yet";
    std::vector<std::pair<int32_t, std::vector<std::string>>> calls;
    nav.NavigateCallback = [&](int32_t page, const std::vector<std::string>& args) { calls.emplace_back(page, args); };
    EXPECT_TRUE(nav.ExecuteCommand("browse({Data}/Overview.xnf)"));
    EXPECT_TRUE(nav.ExecuteCommand("Help"));
    EXPECT_FALSE(nav.ExecuteCommand("Help("));
    EXPECT_FALSE(nav.ExecuteCommand("Unknown(1)"));
    EXPECT_TRUE(nav.ExecuteCommand("NewPhotobook(4.1)"));
    int included = 0;
    nav.IncludePhotobookInCart = [&] {
        ++included;
        // Browse, Help and NewPhotobook have made three entries by now. If the order page came
        // first, the hook would already find four.
        EXPECT_EQ(calls.size(), 3u) << "the cart gets the book before the order page";
    };
    EXPECT_TRUE(nav.ExecuteCommand("IncludePhotobook"));
    EXPECT_EQ(included, 1);
    ASSERT_EQ(calls.size(), 4u);
    EXPECT_EQ(calls[0], (std::pair<int32_t, std::vector<std::string>>{2, {"{Data}/Overview.xnf"}}));
    EXPECT_EQ(calls[1], (std::pair<int32_t, std::vector<std::string>>{9, {}}));
    // A command's page is not always the one switched to: NewPhotobook arrives as EditPhotobook,
    // and IncludePhotobook ends on OrderMain.
    EXPECT_EQ(calls[2].first, pages::EditPhotobook);
    EXPECT_EQ(calls[3].first, pages::OrderMain);
    // Terms open the configured address instead of a page.
    std::string opened;
    nav.OpenUrl = [&](const std::string& url) { opened = url; };
    // Answers for "terms_link" alone, so Terms is opened as an address while ServiceDescription,
    // without an address of its own, still goes to the page switcher.
    nav.Setting = [](const std::string& name) { return name == "terms_link" ? "https://example.invalid/t" : ""; };
    EXPECT_TRUE(nav.Navigate(pages::Terms));
    EXPECT_EQ(opened, "https://example.invalid/t");
    EXPECT_TRUE(nav.Navigate(pages::ServiceDescription));
    EXPECT_EQ(calls.back().first, pages::ServiceDescription);
}

// Runs the switches through parsing, splitting and lookup in one go. The bars that protect a
// folder in the command are gone again in the page's arguments, even though the folder name holds
// a blank.
TEST_F(NavigationFixture, EachCommandLineSwitchReachesItsPage) {
    std::vector<std::pair<int32_t, std::vector<std::string>>> calls;
    nav.NavigateCallback = [&](int32_t page, const std::vector<std::string>& args) { calls.emplace_back(page, args); };
    using V = std::vector<std::string>;
    const std::string pictures = (testsupport::SandboxFolder() / "My Pics").string();
    // The folder has to exist, since a missing one is left out of the page's arguments, as the
    // last case shows.
    std::filesystem::create_directories(pictures);
    struct TCase {
        V args;
        int32_t page;
        V pageArgs;
    } cases[] = {
        {V{"-PRINTS"}, 4, V{"Prints"}},
        {V{"-PRODUCTTEASER"}, 2, V{"/data/Lumbrio.html"}},
        {V{"-PRODUCTS"}, 4, V{"Lumbrio"}},
        {V{"-TEASER"}, 4, V{"Teaser"}},
        {V{"-D", pictures}, 4, V{"Prints", pictures}},
        // A folder that is not there: the prints page all the same (the customer is told).
        {V{"-D", "/p/Fehlt"}, 4, V{"Prints"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args[0]);
        calls.clear();
        EXPECT_TRUE(nav.ApplyCommandLine(c.args, "/data/"));
        ASSERT_EQ(calls.size(), 1u);
        EXPECT_EQ(calls[0].first, c.page);
        EXPECT_EQ(calls[0].second, c.pageArgs);
    }
    calls.clear();
    EXPECT_FALSE(nav.ApplyCommandLine({"-dd", "x"}, "/data/"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(NavigationFixture, AListFileGivesItsPicturesToTheSwitchesProduct) {
    std::vector<std::pair<int32_t, std::vector<std::string>>> calls;
    nav.NavigateCallback = [&](int32_t page, const std::vector<std::string>& args) { calls.emplace_back(page, args); };
    std::vector<std::string> added;
    nav.AddPrintsToCart = [&](const std::vector<std::string>& pictures) { added = pictures; };
    nav.DefaultVariantId = [](const std::string& group) { return group == "Lumbrio" ? "Lumbrio.cup.white" : ""; };
    // Which lines name pictures is the program's check (the command-line road tests): here every one.
    nav.IsPictureFile = [](const std::string&) { return true; };
    const std::string list = (testsupport::SandboxFolder() / "list.txt").string();
    // The list mixes both line ends, has an empty line at its end and a bar in a name. Two
    // pictures must come out: no "\r" stays on the first, the bar does not split the second, and
    // the empty line is dropped although the picture check accepts whatever it is asked.
    testsupport::WriteFile(list, "/p/a.jpg\r\n/p/My b|c.jpg\n\n");
    using V = std::vector<std::string>;

    // Prints: every picture of the list, then the prints page rebuilds its list.
    EXPECT_TRUE(nav.ApplyCommandLine({"-PRINTS", "-F", list}, "/data/"));
    EXPECT_EQ(added, (V{"/p/a.jpg", "/p/My b|c.jpg"}));
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0], (std::pair<int32_t, V>{4, {"Prints"}}));

    // A product: each picture to the group's default variant, the last one added to the cart.
    for (const char* product : {"-PRODUCTS", "-PRODUCTTEASER"}) {
        SCOPED_TRACE(product);
        calls.clear();
        added.clear();
        EXPECT_TRUE(nav.ApplyCommandLine({product, "-F", list}, "/data/"));
        EXPECT_TRUE(added.empty());
        ASSERT_EQ(calls.size(), 2u);
        // With two pictures the first goes to ProductPicture and the second, being the last, to
        // AddProduct. Both carry the variant that DefaultVariantId gave for the group.
        EXPECT_EQ(calls[0], (std::pair<int32_t, V>{pages::ProductPicture, {"Lumbrio.cup.white", "/p/a.jpg", ""}}));
        EXPECT_EQ(calls[1], (std::pair<int32_t, V>{pages::AddProduct, {"Lumbrio.cup.white", "/p/My b|c.jpg", ""}}));
    }
    // A catalogue without the group: nothing.
    nav.DefaultVariantId = [](const std::string&) { return std::string(); };
    calls.clear();
    // The switches still count as handled, so the answer is true although no page was called.
    EXPECT_TRUE(nav.ApplyCommandLine({"-PRODUCTS", "-F", list}, "/data/"));
    EXPECT_TRUE(calls.empty());
}

TEST_F(NavigationFixture, ARelativeListFileLiesInTheStartFolderAndOneThatCannotBeReadIsTold) {
    // ExecuteCommand answers false without a page switcher, so one that does nothing stands in.
    nav.NavigateCallback = [](int32_t, const std::vector<std::string>&) {};
    std::vector<std::string> added, errors;
    nav.AddPrintsToCart = [&](const std::vector<std::string>& pictures) { added = pictures; };
    nav.ShowError = [&](const std::string& text) { errors.push_back(text); };
    nav.IsPictureFile = [](const std::string&) { return true; };
    const auto start = testsupport::SandboxFolder() / "start";
    testsupport::WriteFile(start / "list.txt", "/p/a.jpg\n");
    // The third argument is the start folder, against which "list.txt" is resolved.
    EXPECT_TRUE(nav.ApplyCommandLine({"-PRINTS", "-F", "list.txt"}, "/data/", start));
    EXPECT_EQ(added, std::vector<std::string>{"/p/a.jpg"});
    EXPECT_TRUE(errors.empty());
    added.clear();
    // A list that cannot be read does not fail the command line: the answer stays true, no picture
    // is added, and the error names the full path that was tried.
    EXPECT_TRUE(nav.ApplyCommandLine({"-PRINTS", "-F", "fehlt.txt"}, "/data/", start));
    EXPECT_TRUE(added.empty());
    EXPECT_EQ(errors, std::vector<std::string>{"\"" + (start / "fehlt.txt").string() + "\" konnte nicht gelesen werden."});
    // The hook refers to a local of this test, while nav belongs to the fixture and lives on after
    // it.
    nav.ShowError = nullptr;
}

TEST(WindowMessages, MessageToADestroyedWindowIsDropped) {
    int handled = 0;
    struct TCounting : TFrame {
        // The counter lives outside the screen, because it is read after the screen has been
        // deleted.
        int* count;
        explicit TCounting(int* c) : count(c) {}
        intptr_t WndProc(uint32_t, uintptr_t, intptr_t) override { return ++*count; }
    };
    auto* screen = new TCounting(&handled);
    const platform::WindowHandle handle = screen->Handle();
    // Posting only queues the message. The screen is deleted before the queue is worked off, so
    // delivery has to look the handle up again and drop the message.
    EXPECT_TRUE(msg::PostMessage(handle, 0x400));
    delete screen;
    msg::ProcessPendingCalls();
    EXPECT_EQ(handled, 0);
    EXPECT_FALSE(msg::IsWindow(handle));
    EXPECT_FALSE(msg::PostMessage(handle, 0x400));
    // A send to a dead handle answers 0. Had WndProc run, the answer would be at least 1, since it
    // returns the raised counter.
    EXPECT_EQ(msg::SendMessage(handle, 0x400), 0);
}

TEST(WindowMessages, WorkersSendReturnsTheMainThreadsAnswer) {
    struct TAnswering : TFrame {
        // Noted inside WndProc, to show which thread really ran it.
        std::thread::id seen;
        intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t) override {
            seen = std::this_thread::get_id();
            return intptr_t(message + wParam);
        }
    } screen;
    intptr_t answer = 0;
    bool done = false;
    std::thread worker([&] {
        // Blocks the worker until the main thread has handled the message, so the main thread must
        // be serving calls meanwhile and may join only afterwards. The answer is message plus
        // wParam, 0x47B + 5.
        answer = msg::SendMessage(screen.Handle(), 0x47B, 5);
        done = true;
        // Wakes the waiting main thread, so that it looks at done again without sitting out its
        // time limit.
        msg::WakeMainThread();
    });
    EXPECT_TRUE(msg::WaitServingCalls([&] { return done; }, testsupport::WaitBound()));
    worker.join();
    EXPECT_EQ(answer, 0x47B + 5);
    EXPECT_EQ(screen.seen, std::this_thread::get_id());
}
