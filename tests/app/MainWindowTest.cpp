/*
 * Exercises the main window as the place where pages, dialogs, progress and upload displays, error
 * boxes, placement and form configuration meet. Recording screens are registered as page or dialog
 * factories, the window creates them when it needs them, and the tests read back what reached
 * them. Much of the state is global, such as factories, form configuration, registry file and
 * modal windows, so tests set it up before the step that reads it and undo it afterwards. Work
 * from other threads arrives as posted events or served calls, so the loop has to run before its
 * effect can be checked. Modal windows are answered by timers that fire inside their loops.
 */
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "app/windows/DialogForm.h"
#include "app/windows/MessageBox.h"
#include "app/AppUtils.h"
#include "app/MainWindow.h"
#include "app/Application.h"
#include "app/screens/AppTour.h"
#include "app/screens/PicPreview.h"
#include "app/windows/UpsellingForm.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/slideshow/SlideShow.h"
#include "tests/app/TestApp.h"
#include "tests/common/Waits.h"
#include "ui/XVImage.h"
#include "platform/messages/Messages.h"
#include "platform/registry/Registry.h"
#include "tests/app/OrderData.h"
#include "tests/common/TestSupport.h"
#include "tests/common/WidgetSearch.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QPushButton>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>

#include <atomic>
#include <functional>
#include <thread>

namespace msg = platform::messages;

namespace {
// A screen that answers the cart button as told and remembers its arguments.
class TPageScreen : public TFrame {
public:
    TPageScreen(const char* name, QWidget* owner) : TFrame(owner) { setObjectName(name); }
    // A result other than 0 claims the cart button for this screen; 0 lets the main window go on
    // to the order page.
    intptr_t WndProc(uint32_t message, uintptr_t, intptr_t) override {
        if (message == WM_CartButton) {
            ++cartAsked;
            return HandlesCart ? 1 : 0;
        }
        return 0;
    }
    void Open(int32_t, const std::vector<std::string>& arguments) override { Arguments = arguments; }
    // Counted per screen, so a test can tell which screens a refresh reached and which it passed
    // by.
    void RefreshPage() override { ++refreshed; }
    bool HandlesCart = false;
    int refreshed = 0;
    int cartAsked = 0;
    std::vector<std::string> Arguments;
};

struct MainFormFixture : ::testing::Test {
    void SetUp() override {
        // The settings and the help have no screen here, whatever an earlier test of this program
        // registered for them.
        for (int32_t page : {pages::Settings, pages::Help})
            UnregisterDialogFrameFactory(page);
        // The page factories have to be there before the form is built, because its constructor
        // already opens the Browse page.
        for (int32_t page : {pages::Browse, pages::Login, pages::OrderMain})
            RegisterPageFactory(page, [page](QWidget* owner) {
                return new TPageScreen(("Page" + std::to_string(page)).c_str(), owner);
            });
        form = std::make_unique<TMainForm>(&nav);
    }
    void TearDown() override {
        // The form is destroyed first, while the navigation object from which it withdraws its
        // callbacks still exists.
        form.reset();
        for (int32_t page : {pages::Browse, pages::Login, pages::OrderMain})
            UnregisterPageFactory(page);
    }
    // The cast is unchecked: it holds as long as each page factory a test adds to this fixture
    // makes a TPageScreen too.
    TPageScreen* Current() { return static_cast<TPageScreen*>(nav.CurrentFrame.data()); }
    TAppNavigation nav;
    std::unique_ptr<TMainForm> form;
};
}  // namespace

TEST(MainFormLifetime, TheWindowPublishesItsClassesAndTakesItsCallbacksWithIt) {
    TAppNavigation nav;
    auto form = std::make_unique<TMainForm>(&nav);
    EXPECT_TRUE(PhotobookWizardFormClass());
    ASSERT_TRUE(SlideControlFrameClass());
    {
        // The slide show builds its control frame from the class the window published. The inner
        // scope ends the show before the window is destroyed.
        TSlideShowForm show;
        show.SetControlFrame(SlideControlFrameClass());
        EXPECT_NE(show.ControlFrame(), nullptr);
    }
    ASSERT_TRUE(nav.OpenUrl);
    ASSERT_TRUE(nav.Setting);
    form.reset();
    // A late call finds nothing of the window.
    EXPECT_FALSE(nav.OpenUrl);
    EXPECT_FALSE(nav.Setting);
    EXPECT_FALSE(nav.NavigateCallback);
    EXPECT_FALSE(PhotobookWizardFormClass());
    EXPECT_FALSE(SlideControlFrameClass());

    // Callbacks the navigation had before the window stay with it.
    int opened = 0;
    // Callbacks set beforehand must still be in place after a window has come and gone, so the
    // window may remove only what it put there itself.
    nav.OpenUrl = [&opened](const std::string&) { ++opened; };
    nav.Setting = [](const std::string&) { return std::string("eigene"); };
    form = std::make_unique<TMainForm>(&nav);
    form.reset();
    ASSERT_TRUE(nav.OpenUrl);
    nav.OpenUrl("https://127.0.0.1/");
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(nav.Setting("terms_link"), "eigene");
}

TEST_F(MainFormFixture, WithoutAnOrderPageTheCartButtonKeepsTheCurrentScreen) {
    // The screen answers 0 and so does not claim the click, but there is now no factory for the
    // order page and the switch has nowhere to go.
    UnregisterPageFactory(pages::OrderMain);
    TFrame* before = Current();
    form->CartButton->Click();
    EXPECT_EQ(Current(), before);
}

TEST_F(MainFormFixture, StartsOnTheOverviewAndShowsPagesInTheClientPanel) {
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current(), form->Screen(pages::Browse));
    EXPECT_EQ(Current()->parentWidget(), form->MainFrame);
    // The bars enclose one argument and are removed; the semicolon separates it from the one
    // before.
    EXPECT_TRUE(nav.ExecuteCommand("Login(Prints;|/p/My Pics|)"));
    EXPECT_EQ(Current(), form->Screen(pages::Login));
    EXPECT_EQ(Current()->Arguments, (std::vector<std::string>{"Prints", "/p/My Pics"}));
}

TEST_F(MainFormFixture, RefreshMessageRebuildsTheStartPageOnly) {
    auto* start = Current();
    // Login becomes the current screen, so the refresh has to reach the start screen although it
    // is no longer the one shown, and must leave the current one alone.
    form->NavigateTo(pages::Login, {});
    msg::SendMessage(form->Handle(), WM_RefreshStartPage);
    EXPECT_EQ(start->refreshed, 1);
    EXPECT_EQ(Current()->refreshed, 0);
}

TEST_F(MainFormFixture, PageWithoutAScreenLeavesTheCurrentOne) {
    TFrame* before = nav.CurrentFrame.data();
    form->SettingsButton->Click();
    form->HelpButton->Click();
    form->NavigateTo(999, {});
    EXPECT_EQ(nav.CurrentFrame.data(), before);
}

TEST_F(MainFormFixture, CartButtonAsksTheCurrentScreenFirst) {
    auto* overview = Current();
    overview->HandlesCart = true;
    form->CartButton->Click();
    EXPECT_EQ(overview->cartAsked, 1);
    EXPECT_EQ(Current(), overview);
    // Same screen, other answer: now that it does not claim the click, the window opens the order
    // page and turns the cart button off.
    overview->HandlesCart = false;
    form->CartButton->Click();
    EXPECT_EQ(Current(), form->Screen(pages::OrderMain));
    EXPECT_FALSE(form->CartButton->isEnabled()) << "the cart is current";
}

TEST_F(MainFormFixture, LockMessageDisablesSixButtonsButNotHelp) {
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 1);
    for (TXVButton* b : {form->OverviewButton, form->PricelistButton, form->SettingsButton, form->UpdateButton,
                         form->CartButton, form->OrganizingButton})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form->HelpButton->isEnabled());
    // The value works as a flag: 7 locks just as 1 does, and 0 releases.
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 7);
    EXPECT_TRUE(form->NavButtonsLocked);
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 0);
    EXPECT_TRUE(form->SettingsButton->isEnabled());
    EXPECT_FALSE(form->NavButtonsLocked);
}

namespace {
// Answers the next message box with the button of the value, keeping its text.
class TBoxAnswerer {
public:
    // The caption comes from the button's own specification, so the match does not depend on a
    // text written into the tests.
    explicit TBoxAnswerer(TAppMsgDlgBtn button) : caption_(InfoBoxButtonSpec(button)->Caption) {
        // A box keeps its caller in a nested event loop, and this timer goes on firing there, so
        // one thread can both open a box and answer it. An answerer has to exist before the call
        // that opens the box.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = dynamic_cast<TFormInfoBox*>(w); box && box->isVisible()) {
                    // The text is read before the click that closes the box. If no button had the
                    // caption, the box would stay up and Boxes would grow with each tick, so a
                    // count of 1 also shows that the first click closed it.
                    Text = box->Browser->toPlainText().toStdString();
                    ++Boxes;
                    for (TXVButton* b : box->Buttons)
                        if (b->Caption() == caption_)
                            b->Click();
                }
        });
        timer_.start(5);
    }
    std::string Text;
    int Boxes = 0;

private:
    std::string caption_;
    QTimer timer_;
};

TAppSettings SettingsOf(std::initializer_list<std::pair<const char*, const char*>> values) {
    TAppSettings settings;
    for (const auto& [name, value] : values)
        settings.SetValue(name, value);
    return settings;
}
}  // namespace

TEST_F(MainFormFixture, OverviewButtonIsOffOnTheOverviewAndUnknownPagesOnlyUpdateButtons) {
    EXPECT_FALSE(form->OverviewButton->isEnabled()) << "the overview page is shown";
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 1);
    TFrame* before = nav.CurrentFrame.data();
    // Page 999 has no screen, yet navigating to it sets the buttons anew. That undoes the lock set
    // just before, so the cart button is on again.
    form->NavigateTo(999, {});
    EXPECT_EQ(nav.CurrentFrame.data(), before);
    EXPECT_TRUE(form->CartButton->isEnabled()) << "the buttons follow the page switcher's rules again";
    // The first argument of the Browse page names its file. An XNF file other than the overview is
    // still the Browse page, but the Overview button comes on, since it now leads somewhere else.
    form->NavigateTo(pages::Browse, {"{Data}/Other.XNF"});
    EXPECT_EQ(CurrentXNFPageFile(), "{Data}/Other.XNF");
    EXPECT_EQ(form->CurrentDocument, "{Data}/Other.XNF");
    EXPECT_TRUE(form->OverviewButton->isEnabled());
    form->NavigateTo(pages::Browse, {"{Data}/Lumbrio.html"});
    EXPECT_EQ(form->CurrentDocument, "{Data}/Lumbrio.html");
    EXPECT_EQ(CurrentXNFPageFile(), "{Data}/Other.XNF") << "a document leaves the XNF page";
    // The click puts {Data}/Overview.xnf back as the XNF page and turns the button off again.
    form->OverviewButton->Click();
    EXPECT_EQ(CurrentXNFPageFile(), "{Data}/Overview.xnf");
    EXPECT_FALSE(form->OverviewButton->isEnabled());
}

TEST(MainFormSettings, PricesOffHidesThePriceListAndTheMinimumSizeFollowsTheSettings) {
    // Only the exact text "0" hides the price list. An empty value and "00" both leave it shown,
    // so the setting is compared as text and not as a number.
    struct TCase {
        const char* showPrices;
        bool priceListShown;
    } cases[] = {{"0", false}, {"1", true}, {"", true}, {"00", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.showPrices);
        // The form is given a pointer to the settings, so they are declared before it and outlive
        // it.
        const TAppSettings settings = SettingsOf(
            {{"show_prices", c.showPrices}, {"min_constraints_width", "640"}, {"min_constraints_height", "480"}});
        TAppNavigation nav;
        TMainForm form(&nav, nullptr, &settings);
        // The form is never shown, so isVisible() would be false for each button. isHidden() tells
        // whether the button itself was switched off.
        EXPECT_EQ(!form.PricelistButton->isHidden(), c.priceListShown);
        EXPECT_EQ(form.minimumSize(), QSize(640, 480));
    }
    TAppNavigation nav;
    TMainForm form(&nav);
    EXPECT_EQ(form.minimumSize(), QSize(800, 600)) << "without settings the window's own minimum";
    EXPECT_EQ(form.ProviderForm(), nullptr) << "no connection provider unless the settings ask for one";
}

TEST_F(MainFormFixture, AppMustCloseShowsTheBoxThenClosesTheWindow) {
    form->show();
    // The answerer has to be running before the message is sent: SendMessage comes back only after
    // the box has been answered and the window closed, as the checks right after it rely on.
    TBoxAnswerer answer(TAppMsgDlgBtn::bOK);
    msg::SendMessage(form->Handle(), WM_AppMustClose);
    EXPECT_EQ(answer.Boxes, 1);
    EXPECT_EQ(answer.Text, "AppMustClose");
    EXPECT_FALSE(form->isVisible());
}

TEST_F(MainFormFixture, ProgressNotificationsReachTheProgressWindowFromAnyThread) {
    // On the main thread the notice is served at once, so the progress window can be checked
    // without running the event loop.
    NotifyApp(AppNotify::Server, "Verbindung zum Server", 0.25f);
    ASSERT_NE(form->Notify().ProgressForm(), nullptr);
    EXPECT_TRUE(form->Notify().ProgressForm()->isVisible());
    EXPECT_EQ(form->Notify().ProgressForm()->Text, "Verbindung zum Server");
    EXPECT_FALSE(form->isEnabled()) << "the main window takes no input meanwhile";
    // From another thread the notice is only queued. Joining the worker makes sure it has been
    // sent, and processEvents then serves it.
    std::thread worker([] { NotifyApp(AppNotify::Done, "", 0); });
    worker.join();
    QCoreApplication::processEvents();
    EXPECT_EQ(form->Notify().ProgressForm(), nullptr);
    EXPECT_TRUE(form->isEnabled());
    // A page change ends a progress display that was left up.
    NotifyApp(AppNotify::Calculate, "Berechnen");
    ASSERT_NE(form->Notify().ProgressForm(), nullptr);
    form->NavigateTo(pages::Login, {});
    EXPECT_EQ(form->Notify().ProgressForm(), nullptr);
    // A request's "server" notice posted by its worker can still be on its way when the
    // request's end (served first) has switched the page: it opens no window afterwards.
    std::thread request([] { NotifyApp(AppNotify::Server, "Senden", 0); });
    // After the join the notice is queued but not served, since no events have run yet. The page
    // switch that follows has to make it void.
    request.join();
    form->NavigateTo(pages::OrderMain, {});
    QCoreApplication::processEvents();
    // Both queues are drained, Qt's events and the pending calls, so a late notice has had its
    // chance to open a window before the check.
    msg::ProcessPendingCalls();
    EXPECT_EQ(form->Notify().ProgressForm(), nullptr) << "a stale notice reopened the progress window";
    EXPECT_TRUE(form->isEnabled());
    // Notices after the switch count again.
    std::thread next([] { NotifyApp(AppNotify::Server, "Senden", 0); });
    next.join();
    QCoreApplication::processEvents();
    msg::ProcessPendingCalls();
    EXPECT_NE(form->Notify().ProgressForm(), nullptr);
    // Ends the progress display this test left up, before the fixture destroys the form.
    NotifyApp(AppNotify::Done, "", 0);
}

TEST_F(MainFormFixture, ErrorDialogOfAWorkerReachesTheMessageBox) {
    TBoxAnswerer answer(TAppMsgDlgBtn::bRetry);
    // Written by the worker and polled by the main thread, hence atomic. The start value -1 stands
    // for no answer yet.
    std::atomic<int> result{-1};
    std::thread worker([&] {
        TUVOError error;
        MakeError(40, "Test.Worker", "", "", error);
        result = ShowErrorDialog(error, "Server <b>weg</b>", {TAppMsgDlgBtn::bRetry, TAppMsgDlgBtn::bCancel});
    });
    // The worker waits in ShowErrorDialog until the main thread has shown the box. Joining without
    // serving its call first would leave both threads waiting for each other.
    msg::WaitServingCalls([&] { return result != -1; }, testsupport::WaitBound());
    worker.join();
    EXPECT_EQ(result, 4) << "the retry button's result";
    // The plain text still contains the tags, so the message was shown literally and not read as
    // HTML.
    EXPECT_EQ(answer.Text, "Server <b>weg</b>");
}

namespace {
class TTestUploadScreen : public TUploadScreen {
public:
    using TUploadScreen::TUploadScreen;
    // Keeps the file name of each status record the screen is given, in the order of arrival.
    void RefreshStatus(const TAppStatusRecord& status) override { Files.push_back(status.FileName); }
    std::vector<std::string> Files;
};
}  // namespace

TEST_F(MainFormFixture, UploadStatusShowsTheUploadScreenAndKeepsTheWindowOpen) {
    // A guarded pointer, which turns null when the window deletes the screen; the check after the
    // end of the upload relies on that.
    QPointer<TTestUploadScreen> screen;
    SetUploadScreenFactory([&](QWidget* owner) { return screen = new TTestUploadScreen(owner); });
    form->show();
    int cancelled = 0;
    TAppStatusRecord status;
    status.FileName = "a.jpg";
    status.Cancel = [&](QObject*) { ++cancelled; };
    // As used here, status 2 brings the upload screen up, 0 reports progress and 1 ends it. A
    // status is only posted, so each one needs a run of the event loop before its effect can be
    // checked.
    PostAppStatus(2, status);
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen);
    EXPECT_TRUE(form->UploadActive);
    EXPECT_TRUE(screen->isVisible());
    EXPECT_FALSE(form->ButtonPanel->isEnabled());
    ASSERT_TRUE(screen->Cancel);
    // The screen's cancel has to lead to the function in the posted record, whatever sender it is
    // called with.
    screen->Cancel(nullptr);
    EXPECT_EQ(cancelled, 1);
    status.FileName = "b.jpg";
    PostAppStatus(0, status);
    QCoreApplication::processEvents();
    EXPECT_EQ(screen->Files, (std::vector<std::string>{"a.jpg", "b.jpg"}));
    // close() is refused while UploadActive is set. The screen and the flag are gone only after
    // status 1 has been served.
    EXPECT_FALSE(form->close()) << "no closing while an upload runs";
    PostAppStatus(1, {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen);
    EXPECT_FALSE(form->UploadActive);
    EXPECT_TRUE(form->ButtonPanel->isEnabled());
    EXPECT_TRUE(Current()->isVisible());
    // The factory refers to locals of this test, so it is removed before they go out of scope.
    SetUploadScreenFactory({});
}

// The upload posts the screen's record with its cancel and then its progress at once: the
// main window may read the slot only after the first progress replaced that record, and
// the screen still gets the cancel.
TEST_F(MainFormFixture, TheUploadScreenGetsItsCancelWhenProgressCameBeforeItWasShown) {
    QPointer<TTestUploadScreen> screen;
    SetUploadScreenFactory([&](QWidget* owner) { return screen = new TTestUploadScreen(owner); });
    form->show();
    int cancelled = 0;
    TAppStatusRecord shown;
    shown.Cancel = [&](QObject*) { ++cancelled; };
    PostAppStatus(2, shown);
    TAppStatusRecord progress;
    progress.FileName = "a.jpg";
    progress.TotalFraction = 0.1f;
    // No events run between the two posts. When the window looks, the second record, which has no
    // cancel of its own, has already followed the first, so the cancel must have been carried
    // over.
    PostAppStatus(0, progress);
    QCoreApplication::processEvents();
    ASSERT_TRUE(screen);
    ASSERT_TRUE(screen->Cancel) << "the screen's Abbrechen reaches the upload";
    screen->Cancel(nullptr);
    EXPECT_EQ(cancelled, 1);
    // The screen's end drops the cancel: the next upload brings its own.
    PostAppStatus(1, {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(screen);
    EXPECT_FALSE(GetAppStatus().Cancel);
    SetUploadScreenFactory({});
}

namespace {
// Counts the activations (0x465) by their wParam.
class TActivatedScreen : public TFrame {
public:
    using TFrame::TFrame;
    // The screen answers 0 to each message and only notes the wParam of the activations, so the
    // test can compare the whole sequence.
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        if (message == WM_FrameActivate)
            Activations.push_back(int(wParam));
        return 0;
    }
    std::vector<int> Activations;
};
}  // namespace

TEST_F(MainFormFixture, ClosingTheUploadScreenTellsTheApplicationAndReenablesTheWindow) {
    TTestApp app;
    SetUploadScreenFactory([](QWidget* owner) { return new TTestUploadScreen(owner); });
    form->show();
    auto* screen = new TActivatedScreen(form->MainFrame);
    // The message after an upload goes to the current frame of AppNavigation(), which is not the
    // fixture's own nav. The frame set there before is kept and put back before this screen is
    // deleted.
    const QPointer<TFrame> before = AppNavigation().CurrentFrame;
    AppNavigation().CurrentFrame = screen;

    // A status 1 without an upload running is no upload screen closing.
    PostAppStatus(1, {});
    QCoreApplication::processEvents();
    EXPECT_FALSE(GetApp()->UploadFinished);

    // The server exchange before the upload left its progress display up.
    NotifyApp(AppNotify::Server, "Senden");
    EXPECT_FALSE(form->isEnabled());
    PostAppStatus(2, {});
    QCoreApplication::processEvents();
    PostAppStatus(1, {});
    QCoreApplication::processEvents();
    // A second run, for events that serving the first ones may have posted.
    QCoreApplication::processEvents();
    EXPECT_TRUE(GetApp()->UploadFinished);
    EXPECT_TRUE(form->isEnabled()) << "the progress display ended with the upload screen";
    EXPECT_TRUE(form->ButtonPanel->isEnabled());
    EXPECT_EQ(screen->Activations, (std::vector<int>{5})) << "the current screen refreshes after the upload";

    AppNavigation().CurrentFrame = before;
    delete screen;
    SetUploadScreenFactory({});
}

TEST(MainFormPlacement, WindowPlaceIsStoredOnCloseAndRestoredOnCreate) {
    // The machine hive is directed to a file in the sandbox, so the placement is kept there. An
    // empty path at the end takes the redirection back.
    platform::registry::SetHiveFile(platform::registry::Hive::LocalMachine,
                                    testsupport::SandboxFolder() / "MachineRegistry.xml");
    // The minimum is set below the sizes used here. With the window's own minimum of 800 x 600,
    // the resize to 400 x 300 would not hold.
    const TAppSettings settings = SettingsOf({{"min_constraints_width", "300"}, {"min_constraints_height", "200"}});
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    TRegConfiguration config("\\Software\\Photolab\\Albaro", "\\Software\\Photolab\\Albaro\\Account", "");
    {
        TAppNavigation nav;
        TMainForm form(&nav, nullptr, &settings, &config);
        form.show();
        form.move(screen.x() + 40, screen.y() + 30);
        form.resize(400, 300);
        // Closing is the step that stores the placement; the values are read back from the
        // configuration afterwards.
        EXPECT_TRUE(form.close());
    }
    EXPECT_EQ(config.GetInteger("Width"), 400);
    EXPECT_EQ(config.GetInteger("Height"), 300);
    EXPECT_EQ(config.GetInteger("WindowState"), 0);
    // A second configuration object reads the stored values afresh, so the result does not rest on
    // what the first one holds in memory.
    TRegConfiguration reread("\\Software\\Photolab\\Albaro", "\\Software\\Photolab\\Albaro\\Account", "");
    TAppNavigation nav;
    TMainForm form(&nav, nullptr, &settings, &reread);
    EXPECT_EQ(form.pos(), QPoint(screen.x() + 40, screen.y() + 30));
    EXPECT_EQ(form.size(), QSize(400, 300));
    platform::registry::SetHiveFile(platform::registry::Hive::LocalMachine, {});
}

TEST(MainFormPlacement, TheFormFileGivesTheBoundsUntilThePlacementIsStored) {
    platform::registry::SetHiveFile(platform::registry::Hive::LocalMachine,
                                    testsupport::SandboxFolder() / "MachineRegistry.xml");
    // Read before the window is made, because the window takes its size from the form
    // configuration while it is being built.
    ReadFormsConfigText(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "Forms.dat"));
    const TAppSettings settings = SettingsOf({{"min_constraints_width", "300"}, {"min_constraints_height", "200"}});
    const char* mainKey = "\\Software\\Photolab\\Albaro";
    const char* accKey = "\\Software\\Photolab\\Albaro\\Account";
    TRegConfiguration config(mainKey, accKey, "");
    // With a stored width the placement would win over the form file and the first half of the
    // test would check nothing.
    ASSERT_FALSE(config.IsStored("Width"));
    {
        TAppNavigation nav;
        TMainForm form(&nav, nullptr, &settings, &config);
        // The sample form file's size, not the placement's default, as far as the screen's
        // free area has room for it: the window stands whole on it (the test screen is small).
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        // With a free area of 800 x 600 the expected size is 800 x 600; with 1920 x 1080 it is the
        // full 1024 x 720.
        const QSize size(std::min(1024, screen.width()), std::min(720, screen.height()));
        EXPECT_EQ(form.size(), size);
        EXPECT_TRUE(screen.contains(form.frameGeometry()));
        // The tolerance of one pixel allows for the rounding when an odd difference between screen
        // and window is halved.
        EXPECT_LE(std::abs(form.geometry().center().x() - screen.center().x()), 1) << "centred on the screen";
        form.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(form.ButtonPanel->width(), size.width()) << "the button bar spans the window";
        // The button bar takes the top 61 pixels, so the client panel starts at y = 61 and is that
        // much lower than the window.
        EXPECT_EQ(form.MainFrame->geometry(), QRect(0, 61, size.width(), size.height() - 61))
            << "the client panel fills the rest";
        // The button stands at 725 in a window 800 wide. At a width of 1024 it moves right by 224,
        // to 949.
        EXPECT_EQ(form.HelpButton->x(), 725 + size.width() - 800) << "the buttons keep to the right edge";
    }
    // The values are left, top, width, height and window state. Both sizes lie above the minimum
    // of 300 x 200, so the window has no reason to change them.
    config.SaveWindowPlacement({10, 20, 500, 400, 0});
    TRegConfiguration reread(mainKey, accKey, "");
    EXPECT_TRUE(reread.IsStored("Width"));
    EXPECT_TRUE(reread.IsStored("Height"));
    TAppNavigation nav;
    TMainForm form(&nav, nullptr, &settings, &reread);
    EXPECT_EQ(form.size(), QSize(500, 400)) << "the user's placement wins over the form file";
    // The form configuration and the registry file are global; left in place they would decide the
    // size of windows in later tests.
    ClearFormConfigs();
    platform::registry::SetHiveFile(platform::registry::Hive::LocalMachine, {});
}

namespace {
// A start screen that answers error dialogs itself when told to.
class TErrorScreen : public TFrame {
public:
    using TFrame::TFrame;
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override {
        if (message != WM_ShowErrorDialog)
            return 0;
        // lParam points to the sender's parameters, so the text is copied instead of keeping the
        // pointer.
        Seen = reinterpret_cast<const TErrorMsgParams*>(lParam)->Text;
        Code = int32_t(wParam);
        return Answer;
    }
    // What the screen returns for an error dialog. A value other than 0 becomes the result of the
    // whole dialog call.
    intptr_t Answer = 0;
    std::string Seen;
    int32_t Code = 0;
};
}  // namespace

TEST(MainFormInApplication, TheApplicationObjectServesTheWindowAndItsErrorDialogs) {
    const auto programFolder = testsupport::SandboxFolder() / "program";
    testsupport::WriteFile(programFolder / "Data" / "AppIni.dat",
                           "<?xml version=\"1.0\"?><ini><apptitle>Fotowelt</apptitle><show_tour>0</show_tour></ini>");
    // Without a catalogue and price data the start-up would stop at the update question.
    testsupport::WriteFile(programFolder / "Data" / "Products.dat",
                           "<productsdef version=\"1.0\"><group id=\"prints\" edit=\"prints\"/></productsdef>");
    apptest::WriteOrderData(programFolder / "Data");
    // Filled by the factory when the application opens its start page, and used afterwards to
    // steer that screen.
    QPointer<TErrorScreen> start;
    RegisterPageFactory(pages::Browse, [&](QWidget* owner) {
        start = new TErrorScreen(owner);
        start->setObjectName("Start");
        return start.data();
    });
    TUVOAppArgs args;
    args.ProgramFolder = programFolder;
    // The application object makes its window through this function, so the test gets the form
    // back from MainForm() and not from here.
    args.MainFormClass = [] {
        auto* form = new TMainForm();
        return TMainFormRef{form, form->Handle()};
    };
    auto app = std::make_unique<TUVOApp>(args);
    auto* form = dynamic_cast<TMainForm*>(app->MainForm());
    ASSERT_NE(form, nullptr);
    EXPECT_EQ(form->windowTitle(), "Fotowelt");
    EXPECT_EQ(app->NextActionAfterLogin, 106);
    EXPECT_TRUE(app->LocalPricing);
    ASSERT_TRUE(start);
    EXPECT_EQ(AppNavigation().CurrentFrame.data(), start.data());

    // Asks from a second thread while the main thread serves the call. The worker cannot go on
    // until the main thread has answered, so serving comes before the join.
    auto askFromWorker = [] {
        std::atomic<int> result{-1};
        std::thread worker([&] {
            TUVOError error;
            MakeError(40, "Test.Worker", "", "", error);
            result = ShowErrorDialog(error, "Kein Netz", {TAppMsgDlgBtn::bOK});
        });
        msg::WaitServingCalls([&] { return result != -1; }, testsupport::WaitBound());
        worker.join();
        return result.load();
    };
    start->Answer = 7;
    EXPECT_EQ(askFromWorker(), 7) << "the current screen answers";
    EXPECT_EQ(start->Seen, "Kein Netz");
    EXPECT_EQ(start->Code, 40);
    {
        // While a modal window is up the message box answers at once.
        QWidget modal;
        // The widget is only registered as a modal window and never shown. That is enough to send
        // the question to the message box and past the current screen, whose Seen stays empty.
        PushModalForm(&modal);
        TBoxAnswerer answer(TAppMsgDlgBtn::bOK);
        start->Seen.clear();
        EXPECT_EQ(askFromWorker(), 1);
        EXPECT_EQ(answer.Text, "Kein Netz");
        EXPECT_TRUE(start->Seen.empty());
        PopModalForm();
    }
    // A new answerer, since the first one ended with the block above. This call is made on the
    // main thread, so the answer has to come from within the box's own loop.
    TBoxAnswerer answer(TAppMsgDlgBtn::bOK);
    EXPECT_EQ(app->MessageBoxCallback("Titel", "Frage", 0, 3, {TAppMsgDlgBtn::bOK}, 0, 0, 0, false), 1);
    EXPECT_EQ(answer.Text, "Frage");
    // The window is deleted before the application object that made it.
    delete form;
    app.reset();
    UnregisterPageFactory(pages::Browse);
}

TEST(MainFormConfiguration, WindowAndNewScreensTakeTheirFormConfiguration) {
    // The configuration has to be read before the window and its first screen exist, since both
    // apply it as they are created.
    ReadFormsConfigText(R"(<FormConfig>
        <form name="TMainForm"><control name="WebsiteButton" visible="true" left="250"/></form>
        <form name="TConfiguredScreen"><control name="Caption" visible="false"/></form>
    </FormConfig>)");
    RegisterPageFactory(pages::Browse, [](QWidget* owner) {
        auto* screen = new TFrame(owner);
        screen->setObjectName("Configured");
        // The entry is found by this name. The screen is a plain TFrame, which without the name
        // would not match the TConfiguredScreen entry.
        SetFormClassName(screen, "TConfiguredScreen");
        (new QWidget(screen))->setObjectName("Caption");
        return screen;
    });
    TAppNavigation nav;
    TMainForm form(&nav);
    // Neither window nor screen is shown here, so the checks use isHidden(), which reflects the
    // configured value, and not isVisible().
    EXPECT_FALSE(form.WebsiteButton->isHidden());
    EXPECT_EQ(form.WebsiteButton->x(), 800 - 250) << "a right-anchored left counts from the right edge";
    ASSERT_NE(nav.CurrentFrame.data(), nullptr);
    EXPECT_TRUE(nav.CurrentFrame->findChild<QWidget*>("Caption")->isHidden());
    UnregisterPageFactory(pages::Browse);
    ClearFormConfigs();
}

TEST(MainFormConfiguration, TheSampleEntryNamesTheWindowsControlsAndApplies) {
    ReadFormsConfigText(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "Forms.dat"));
    TAppNavigation nav;
    TMainForm form(&nav);
    TFormConfig* config = GetFormConfig(&form);
    ASSERT_NE(config, nullptr);
    ASSERT_FALSE(config->Controls.empty());
    // Each name in the sample form file must belong to a control of the window, so renaming a
    // control without changing the file is noticed here.
    for (const auto& entry : config->Controls)
        EXPECT_NE(form.findChild<QWidget*>(QString::fromStdString(entry->Name)), nullptr)
            << "no control \"" << entry->Name << "\" in the main window";
    // No registry configuration is passed, and the form file's size is expected in full, without
    // the fitting to the screen that the placement test allows for.
    EXPECT_EQ(form.size(), QSize(1024, 720));
    EXPECT_EQ(form.Logo1->pos(), QPoint(10, 8));
    EXPECT_FALSE(form.Logo1->isHidden());
    EXPECT_EQ(form.Logo2->geometry(), QRect(196, 8, 45, 45));
    EXPECT_TRUE(form.Logo2->isHidden());
    EXPECT_EQ(GetControlStyle(form.ButtonPanel), "Navigation");
    EXPECT_EQ(GetControlStyle(form.MainFrame), "Background");
    ClearFormConfigs();
}

TEST_F(MainFormFixture, ProgressDisablesTheTopmostModalWindowInsteadOfTheMainWindow) {
    QWidget modal;
    // Registers the widget as the topmost modal window without running a loop, so the calls below
    // return at once.
    PushModalForm(&modal);
    form->EnableForProgress(true);
    EXPECT_FALSE(modal.isEnabled());
    EXPECT_TRUE(form->isEnabled());
    // Switched off by hand, so that the next call can show that ending the progress gives input
    // back to the modal window only.
    form->setEnabled(false);
    form->EnableForProgress(false);
    EXPECT_TRUE(modal.isEnabled());
    EXPECT_FALSE(form->isEnabled()) << "the main window stays off while a modal window is up";
    PopModalForm();
    form->EnableForProgress(true);
    EXPECT_FALSE(form->isEnabled());
    form->EnableForProgress(false);
    EXPECT_TRUE(form->isEnabled());
}

namespace {
// A dialog page's frame that remembers its arguments and whether its window was up when opened.
class TDialogPageFrame : public TFrame {
public:
    using TFrame::TFrame;
    // The window's state is noted at the moment of opening, because the order differs: a modal
    // dialog has its frame opened before it shows, while the help window is already up.
    void Open(int32_t, const std::vector<std::string>& arguments) override {
        Arguments = arguments;
        ++Opened;
        WindowUpWhenOpened = window()->isVisible();
    }
    std::vector<std::string> Arguments;
    int Opened = 0;
    bool WindowUpWhenOpened = false;
};

// Closes the next modal frame dialog, counting the dialogs it saw.
class TDialogCloser {
public:
    TDialogCloser() {
        // Looks only at the active modal window, so a dialog shown without a modal loop, like the
        // help beside the main window, is left alone.
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            if (auto* dialog = dynamic_cast<TDialogForm*>(QApplication::activeModalWidget())) {
                ++Closed;
                dialog->done(1);
            }
        });
        timer_.start(5);
    }
    int Closed = 0;

private:
    QTimer timer_;
};

struct DialogPages : MainFormFixture {
    void SetUp() override {
        // The base set-up removes the settings and help factories, so the registration has to come
        // after it. The form exists by then, and looks for these factories only when a dialog is
        // asked for.
        MainFormFixture::SetUp();
        for (int32_t page : {pages::Help, pages::Settings, pages::DeviceImport})
            RegisterDialogFrameFactory(page, [this, page](QWidget* owner) {
                auto* frame = new TDialogPageFrame(owner);
                frame->setObjectName("Dialog" + QString::number(page));
                frames[page] = frame;
                ++made[page];
                return frame;
            });
    }
    void TearDown() override {
        // The factories hold this fixture's pointer, so they go before the fixture does.
        for (int32_t page : {pages::Help, pages::Settings, pages::DeviceImport})
            UnregisterDialogFrameFactory(page);
        MainFormFixture::TearDown();
    }
    // The last frame made for each page. An entry turns null when its frame is deleted, which
    // tells a kept dialog from one that was freed.
    std::map<int32_t, QPointer<TDialogPageFrame>> frames;
    // How often the factory ran for each page; 1 after several openings means that the frame was
    // used again.
    std::map<int32_t, int> made;
};
}  // namespace

TEST_F(DialogPages, SettingsAndHelpDialogsAreMadeOnceAndKept) {
    TDialogCloser closer;
    // Each click runs a modal loop and returns only when the closer has ended it. Two dialogs
    // closed but one frame made shows that the window is kept between them.
    form->SettingsButton->Click();
    form->SettingsButton->Click();
    EXPECT_EQ(closer.Closed, 2);
    EXPECT_EQ(made[pages::Settings], 1);
    ASSERT_TRUE(frames[pages::Settings]);
    EXPECT_EQ(frames[pages::Settings]->Opened, 2);
    EXPECT_FALSE(frames[pages::Settings]->WindowUpWhenOpened) << "the frame is opened before its window shows";

    // The help opens without a modal loop, so the command returns while its window is up.
    nav.ExecuteCommand("Help(12)");
    ASSERT_TRUE(frames[pages::Help]);
    EXPECT_TRUE(frames[pages::Help]->window()->isVisible()) << "help stays up beside the main window";
    EXPECT_EQ(frames[pages::Help]->Arguments, (std::vector<std::string>{"12"}));
    EXPECT_TRUE(frames[pages::Help]->WindowUpWhenOpened);
    EXPECT_EQ(Current(), form->Screen(pages::Browse)) << "dialogs leave the current screen";
}

TEST_F(DialogPages, HelpOverAModalWindowIsItsChildAndTakesAClick) {
    form->show();
    QDialog modal;
    modal.resize(300, 200);
    QPointer<TDialogForm> help;
    bool childOfModal = false;
    int clicks = 0;
    // The timer fires once ShowModalForm runs its loop, so all of this happens while the modal
    // window is up.
    QTimer::singleShot(0, [&] {
        nav.ExecuteCommand("Help");
        help = form->PageDialog(pages::Help);
        if (help) {
            childOfModal = help->parentWidget() == &modal;
            auto* button = new QPushButton("Klick", help->Frame());
            // The click below goes to (40,15) inside the button, the middle of its 80 x 30 area,
            // translated into the help window's coordinates.
            button->setGeometry(10, 10, 80, 30);
            button->show();
            QObject::connect(button, &QPushButton::clicked, [&] { ++clicks; });
            QApplication::processEvents();
            // Through the window system, where a modal window blocks the windows it does not own.
            QTest::mouseClick(help->windowHandle(), Qt::LeftButton, {}, button->mapTo(help, QPoint(40, 15)));
        }
        // Outside the branch, so that the modal loop ends even when no help window came up and the
        // test fails at its checks instead of hanging.
        modal.done(0);
    });
    ShowModalForm(&modal);
    ASSERT_TRUE(help);
    EXPECT_TRUE(childOfModal);
    EXPECT_EQ(clicks, 1);
    // While the modal window is up the help is its child. It has to be detached before that
    // window, a local of this test, is destroyed, as Qt deletes children with their parent.
    EXPECT_EQ(help->parentWidget(), nullptr) << "the help is a window of its own again";
    EXPECT_TRUE(help->isVisible()) << "and stays up";
    nav.ExecuteCommand("Help");
    EXPECT_EQ(form->PageDialog(pages::Help), help.data()) << "kept";
}

TEST_F(MainFormFixture, DocumentsGoToTheBrowserAndTheRefreshReachesBoth) {
    RegisterPageFactory(screens::DocumentBrowser, [](QWidget* owner) { return new TPageScreen("Browser", owner); });
    auto* start = Current();
    // The page asked for is Browse, but an .html file is shown by the document browser's screen.
    // An XNF file leads back to the start screen that already exists.
    form->NavigateTo(pages::Browse, {"{Data}/Lumbrio.html", "2"});
    auto* browser = Current();
    ASSERT_NE(browser, start);
    EXPECT_EQ(browser, form->Screen(screens::DocumentBrowser));
    EXPECT_EQ(browser->Arguments, (std::vector<std::string>{"{Data}/Lumbrio.html", "2"}));
    form->NavigateTo(pages::Browse, {"{Data}/Other.XNF"});
    EXPECT_EQ(Current(), start);
    // Sent while the start screen is current, the refresh still has to reach the browser screen as
    // well.
    msg::SendMessage(form->Handle(), WM_RefreshStartPage);
    EXPECT_EQ(start->refreshed, 1);
    EXPECT_EQ(browser->refreshed, 1);
    UnregisterPageFactory(screens::DocumentBrowser);
}

TEST_F(DialogPages, DeviceImportWaitsForTheModalWindowToClose) {
    QWidget modal;
    // With a modal window registered, the import is only noted in ImportPending and no dialog is
    // made.
    PushModalForm(&modal);
    form->NavigateTo(pages::DeviceImport, {});
    EXPECT_TRUE(form->ImportPending);
    EXPECT_EQ(made[pages::DeviceImport], 0);
    PopModalForm();
    TDialogCloser closer;
    // The activation message is what starts the postponed import. It runs the dialog before it
    // returns, so the closer has to exist already.
    msg::SendMessage(form->Handle(), WM_FrameActivate);
    EXPECT_EQ(closer.Closed, 1);
    EXPECT_EQ(made[pages::DeviceImport], 1);
    EXPECT_FALSE(form->ImportPending);
    EXPECT_FALSE(frames[pages::DeviceImport]) << "the import frame goes with its dialog";
}

// ---------------------------------------------------------------- the page switcher's pages

namespace {
// Runs f on the modal window once its loop runs.
void WhenModal(std::function<void(QWidget*)> f) {
    // The timer outlives this function, so it lives on the heap. It is stopped before f runs, as f
    // may start loops in which it would fire again, and deleted later because it is still in its
    // own signal here. f is called once; what it refers to has to live until then.
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, f] {
        if (QWidget* modal = QApplication::activeModalWidget()) {
            timer->stop();
            timer->deleteLater();
            f(modal);
        }
    });
    timer->start();
}

// A setup, overview or dialog screen that records what the page switcher asks of it.
class TRecordingScreen : public TFrame, public IFolderSelectScreen, public IOverviewNoticeScreen,
                         public IErrorTextScreen {
public:
    TRecordingScreen(const char* name, QWidget* owner) : TFrame(owner) {
        setObjectName(name);
        resize(200, 100);
    }
    void SelectFolder(const std::string& folder) override { Folders.push_back(folder); }
    void SetOverviewNotice() override { ++Notices; }
    void ShowErrorText(const std::string& text) override { ErrorText = text; }
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override {
        OpenedBy.push_back(pageId);
        Arguments = arguments;
    }
    std::vector<std::string> Folders, Arguments;
    std::vector<int32_t> OpenedBy;
    int Notices = 0;
    std::string ErrorText;
};

// Gives the window a screen for each page in kScreens, a small product catalogue and settings, and
// resets the global page services, catalogue and order data after each test.
struct PageSwitcher : ::testing::Test {
    void SetUp() override {
        for (int32_t page : kScreens)
            RegisterPageFactory(page, [page](QWidget* owner) {
                return new TRecordingScreen(("Screen" + std::to_string(page)).c_str(), owner);
            });
        // A product is addressed as group and id, such as prints.10x15. defchild names the variant
        // a group stands for, and edit decides which setup screen opens.
        testsupport::WriteFile(testsupport::SandboxFolder() / "Products.dat", R"(<productsdef version="1.0">
            <group id="prints" dispname="Abzüge" edit="prints">
              <subgroup name="Format" defchild="10x15"/>
              <product id="9x13" dispname="9x13"/>
              <product id="10x15" dispname="10x15"/>
            </group>
            <group id="products" dispname="Produkte" edit="products">
              <subgroup name="Produkt" defchild="mug"/>
              <product id="mug" dispname="Tasse"/>
            </group>
            <group id="books" dispname="Bücher" edit="books">
              <subgroup name="Format" defchild="a4"/>
              <product id="a4" dispname="A4"/>
            </group>
          </productsdef>)");
        catalogue = ReadProductsXML((testsupport::SandboxFolder() / "Products.dat").string());
        // Only the pointer is handed over, so TearDown sets it to null before the fixture's
        // catalogue is destroyed.
        SetProductCatalogue(catalogue.get());
        form = std::make_unique<TMainForm>(&nav, nullptr, &settings);
    }
    void TearDown() override {
        form.reset();
        for (int32_t page : kScreens)
            UnregisterPageFactory(page);
        for (int32_t page : {pages::ForgotPassword, pages::UserData})
            UnregisterDialogFrameFactory(page);
        PageServices() = TPageServices{};
        SetProductCatalogue(nullptr);
        ClearOrderGlobals();
    }
    // A checked cast: it gives null when no screen is current or when it is of another class.
    TRecordingScreen* Current() { return dynamic_cast<TRecordingScreen*>(nav.CurrentFrame.data()); }
    TRecordingScreen* ScreenOf(int32_t page) { return dynamic_cast<TRecordingScreen*>(form->Screen(page)); }
    TProductItem* Product(const std::string& id) {
        TProductItem* item = nullptr;
        return catalogue->FindById(id, item) ? item : nullptr;
    }
    static constexpr int32_t kScreens[] = {pages::Browse,        pages::EditPhotobook,   pages::OrderMain,
                                           pages::OrderOverview, pages::PickupStoreSearch, screens::SetupPrints,
                                           screens::SetupProducts};
    // The form is given a pointer to these settings, so a value set after it was built is still
    // seen; the overview notice test depends on that.
    TAppSettings settings;
    TAppNavigation nav;
    std::unique_ptr<TProductItemList> catalogue;
    std::unique_ptr<TMainForm> form;
};
}  // namespace

TEST_F(PageSwitcher, DialogPagesOpenAsDialogsAndLeaveTheScreenInPlace) {
    TRecordingScreen* start = Current();
    ASSERT_NE(start, nullptr);
    std::vector<QPointer<TRecordingScreen>> frames;
    for (int32_t page : {pages::ForgotPassword, pages::UserData})
        RegisterDialogFrameFactory(page, [page, &frames](QWidget* owner) {
            auto* frame = new TRecordingScreen(("Dialog" + std::to_string(page)).c_str(), owner);
            frames.push_back(frame);
            return frame;
        });
    for (int32_t page : {pages::ForgotPassword, pages::UserData}) {
        bool wasModal = false;
        // Runs inside the dialog's loop. Navigating to the same page with "Close" ends the dialog,
        // and only then does the outer call with "Open" return.
        WhenModal([&, page](QWidget* modal) {
            wasModal = modal == form->PageDialog(page) && testsupport::FindChildOfClass<TRecordingScreen>(modal) != nullptr;
            form->NavigateTo(page, {"Close"});
        });
        form->NavigateTo(page, {"Open"});
        EXPECT_TRUE(wasModal) << page;
        EXPECT_EQ(Current(), start) << page;
        EXPECT_EQ(form->Screen(page), nullptr) << page;
        ASSERT_NE(form->PageDialog(page), nullptr);
        EXPECT_FALSE(form->PageDialog(page)->isVisible()) << page;
    }
    ASSERT_EQ(frames.size(), 2u);
    // The frames were recorded in the order in which the dialogs opened: forgotten password first,
    // user data second.
    EXPECT_FALSE(frames[0]) << "the forgotten-password frame goes after its dialog";
    EXPECT_TRUE(frames[1]) << "the user-data frame is kept";
}

TEST_F(PageSwitcher, PriceAdvantageNoticeIsModalAndContinuingOpensTheOrderPage) {
    TRecordingScreen* start = Current();
    std::string shownText;
    WhenModal([&](QWidget* modal) {
        auto* notice = dynamic_cast<TUpsellingForm*>(modal);
        ASSERT_NE(notice, nullptr);
        shownText = notice->InfoLabel->Caption();
        notice->AbortButton->Click();
    });
    form->NavigateTo(pages::PriceAdvantage, {"Open", "Zwei mehr, und jeder Abzug kostet weniger."});
    EXPECT_EQ(shownText, "Zwei mehr, und jeder Abzug kostet weniger.");
    EXPECT_EQ(Current(), start) << "changing the order stays where it is";

    WhenModal([](QWidget* modal) { dynamic_cast<TUpsellingForm*>(modal)->ContinueButton->Click(); });
    // "OPEN" works like "Open", so the keyword is compared without regard to case.
    form->NavigateTo(pages::PriceAdvantage, {"OPEN", "x"});
    EXPECT_EQ(Current(), ScreenOf(pages::OrderMain));
    EXPECT_EQ(Current()->Arguments, (std::vector<std::string>{"Main"}));
    EXPECT_EQ(form->Screen(pages::PriceAdvantage), nullptr);
}

TEST_F(PageSwitcher, PreviewPagesShowUpdateAndCloseThePreviewWindow) {
    const std::string picture = (testsupport::SandboxFolder() / "a.png").string();
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    ASSERT_TRUE(image.save(QString::fromStdString(picture)));
    const std::string other = (testsupport::SandboxFolder() / "b.png").string();
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(QString::fromStdString(other)));

    form->NavigateTo(pages::UpdatePreview, {picture});
    EXPECT_EQ(form->PicPreview(), nullptr) << "page 39 while the preview is closed does nothing";
    // Creates the preview window. The picture is red and the next one blue, so one pixel tells
    // which of them is loaded.
    form->NavigateTo(pages::ShowPreview, {picture, "200", "200"});
    ASSERT_NE(form->PicPreview(), nullptr);
    EXPECT_TRUE(form->PicPreview()->isVisible());
    EXPECT_TRUE(form->PicPreview()->isWindow());
    EXPECT_EQ(form->PicPreview()->Picture().pixelColor(0, 0), QColor(Qt::red));
    form->NavigateTo(pages::UpdatePreview, {other});
    EXPECT_EQ(form->PicPreview()->FileName(), other);
    EXPECT_EQ(form->PicPreview()->Picture().pixelColor(0, 0), QColor(Qt::blue));
    form->NavigateTo(pages::ClosePreview, {});
    EXPECT_EQ(form->PicPreview(), nullptr);
    EXPECT_EQ(form->Screen(pages::ShowPreview), nullptr);
}

TEST_F(PageSwitcher, TheTourIsAModalDialogFreedAfterwards) {
    TRecordingScreen* start = Current();
    bool wasTour = false;
    WhenModal([&](QWidget* modal) {
        auto* tour = dynamic_cast<TAppTourForm*>(modal);
        wasTour = tour != nullptr;
        // Whatever window comes up is closed, so a wrong one fails the check instead of holding
        // the test in its loop.
        if (tour)
            tour->CloseButton->Click();
        else
            modal->close();
    });
    form->NavigateTo(pages::Intro, {});
    EXPECT_TRUE(wasTour);
    EXPECT_EQ(Current(), start);
    // The tour is a child of the main window, so a dialog that was only hidden would still be
    // found here.
    EXPECT_TRUE(form->findChildren<TAppTourForm*>().isEmpty());
}

TEST_F(PageSwitcher, ProductPagesShowTheSetupScreenOfTheEditType) {
    std::vector<TProductItem*> checked, added;
    PageServices().CheckCartMix = [&](const TCartItemData& item) {
        checked.push_back(item.GetProductItem());
        return true;
    };
    PageServices().AddProductToCart = [&](TProductItem* product) { added.push_back(product); };

    // "prints" names a group. It stands for its defchild, so 10x15 is taken although 9x13 comes
    // first in the catalogue.
    form->NavigateTo(pages::ViewGroup, {"prints", "/home/u/Bilder"});
    ASSERT_EQ(Current(), ScreenOf(screens::SetupPrints));
    EXPECT_EQ(Current()->Folders, (std::vector<std::string>{"/home/u/Bilder"}));
    EXPECT_EQ(PrintOrderInfos().PrintsProduct, Product("prints.10x15")) << "the group's default variant";
    EXPECT_EQ(checked, (std::vector<TProductItem*>{Product("prints.10x15")}));

    form->NavigateTo(pages::AddProduct, {"products.mug", "GoToCartItem"});
    ASSERT_EQ(Current(), ScreenOf(screens::SetupProducts));
    EXPECT_EQ(ProductOrderInfo().Product, Product("products.mug"));
    EXPECT_EQ(added, (std::vector<TProductItem*>{Product("products.mug")}));
    EXPECT_TRUE(Current()->Folders.empty()) << "\"GoToCartItem\" selects no folder";

    // The group's edit type is "books", yet it opens the same setup screen as "products".
    form->NavigateTo(pages::AddProduct, {"books"});
    EXPECT_EQ(Current(), ScreenOf(screens::SetupProducts));
    EXPECT_EQ(added.size(), 1u) << "a group is not put into the cart";

    // Unknown products show nothing; a refused cart mix leaves the screen.
    TRecordingScreen* before = Current();
    form->NavigateTo(pages::AddProduct, {"nothing.here"});
    EXPECT_EQ(Current(), before);
    // The cart check has to come before the switch: when it refuses, even a known group leaves the
    // current screen where it is.
    PageServices().CheckCartMix = [](const TCartItemData&) { return false; };
    form->NavigateTo(pages::ViewGroup, {"prints"});
    EXPECT_EQ(Current(), before);
}

// The photo-book product check and the opening are the application object's
// (ScreenServicesTest.cpp); without it the page opens nothing.
TEST_F(PageSwitcher, OpenPhotoBookWithoutTheApplicationObjectOpensNothing) {
    bool asked = false;
    PageServices().ChoosePhotoBookFile = [&](const std::string&) {
        asked = true;
        return std::string("/home/u/Urlaub.pbf");
    };
    TRecordingScreen* before = Current();
    form->NavigateTo(pages::OpenPhotobook, {"books.a4"});
    EXPECT_FALSE(asked);
    EXPECT_EQ(Current(), before);
}

TEST_F(PageSwitcher, AnInvalidPhotoBookShowsItsMessage) {
    // Replaces the fixture's factory for this page. The exception is thrown while the screen is
    // being made, so the page switcher has to catch it, show its text and keep the current screen.
    RegisterPageFactory(pages::EditPhotobook, [](QWidget*) -> TFrame* {
        throw EInvalidPhotobookFormatException("Die Fotobuch-Datei ist beschädigt.");
    });
    TRecordingScreen* start = Current();
    std::string shown, header;
    WhenModal([&](QWidget* modal) {
        if (auto* box = dynamic_cast<TFormInfoBox*>(modal)) {
            shown = box->Browser->toPlainText().toStdString();
            header = box->HeaderButton->Caption();
        }
        modal->close();
    });
    form->NavigateTo(pages::EditPhotobook, {});
    EXPECT_EQ(shown, "Die Fotobuch-Datei ist beschädigt.");
    EXPECT_EQ(header, "Fehler");
    EXPECT_EQ(Current(), start);
}

TEST_F(PageSwitcher, OrderOverviewOrPickupStoreSearchAfterLogin) {
    // The delivery type that decides the route after the login is kept in the application object,
    // which GetApp() needs to exist.
    TTestApp app;
    form->NavigateTo(pages::OrderOverview, {});
    EXPECT_EQ(Current(), ScreenOf(pages::OrderOverview));
    form->NavigateTo(pages::OrderOverview, {"ShowError", "Der Server ist nicht erreichbar."});
    EXPECT_EQ(Current()->ErrorText, "Der Server ist nicht erreichbar.");

    // With pick-up at a store, "AfterLogin" first leads to the store search. The same call from
    // that search goes on to the overview, or the customer would never get past it.
    GetApp()->Order.DeliveryType = TDeliveryType::dtPickupAtStore;
    form->NavigateTo(pages::OrderOverview, {"AfterLogin"});
    EXPECT_EQ(Current(), ScreenOf(pages::PickupStoreSearch));
    form->NavigateTo(pages::OrderOverview, {"AfterLogin"});
    EXPECT_EQ(Current(), ScreenOf(pages::OrderOverview)) << "from the store search itself it goes on";
    GetApp()->Order.DeliveryType = TDeliveryType::dtPostalDelivery;
    form->NavigateTo(pages::OrderOverview, {"AfterLogin"});
    EXPECT_EQ(Current(), ScreenOf(pages::OrderOverview));
}

TEST_F(PageSwitcher, TheOverviewNoticeTellsWhereThePrintsAre) {
    settings.SetValue("info_on_enter_overview", "true");
    // The cart must count as not empty here, since the notice tells where its contents are.
    PageServices().CartIsEmpty = [] { return false; };
    form->NavigateTo(pages::ViewGroup, {"prints"});
    ASSERT_EQ(Current(), ScreenOf(screens::SetupPrints));
    std::string shown;
    // Leaving the prints screen for the overview opens a modal box inside NavigateTo, so its
    // answer is arranged beforehand.
    WhenModal([&](QWidget* modal) {
        if (auto* box = dynamic_cast<TFormInfoBox*>(modal))
            shown = box->Browser->toPlainText().toStdString();
        modal->close();
    });
    form->NavigateTo(pages::Browse, {});
    // rfind with position 0 can match only at the start, so the text has to begin with this
    // sentence and may go on after it.
    EXPECT_EQ(shown.rfind("Ihre Abzüge bzw. Produkte befinden sich im Warenkorb.", 0), 0u) << shown;

    form->NavigateTo(pages::AddProduct, {"products"});
    TRecordingScreen* products = Current();
    ASSERT_EQ(products, ScreenOf(screens::SetupProducts));
    // From the products screen the notice goes to the screen itself and not into a box, so nothing
    // has to be closed here.
    form->NavigateTo(pages::Browse, {});
    EXPECT_EQ(products->Notices, 1);
    // A document with its start value is no return to the overview.
    form->NavigateTo(pages::AddProduct, {"products"});
    form->NavigateTo(pages::Browse, {"/doc/info.html", "3"});
    EXPECT_EQ(products->Notices, 1);
}
