/*
 * Builds the main window with its button bar and switches the pages shown below it. Screens
 * register factories by page id; NavigateTo looks the id up, shows the screen in MainFrame or in a
 * dialog, and then refreshes the buttons. The constructor hooks the window into the navigation,
 * the application object and the notification channel before it opens the first page, and the
 * destructor removes the hooks that lead back here. Worker threads reach the window through
 * messages: WndProc receives them and reads their data from a shared slot. Closing runs through
 * closeEvent, which asks its questions in a fixed order unless the desktop session is ending.
 */
#include "app/MainWindow.h"

#include "pictures/foldertree/UVOShellTreeView.h"

#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "app/screens/AppTour.h"
#include "app/AppUtils.h"
#include "app/windows/ConnectionProvider.h"
#include "app/screens/PicPreview.h"
#include "app/windows/UpsellingForm.h"
#include "ordering/cart/CartItems.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/cart/PhotoBookInclude.h"
#include "core/UVOErrors.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "photobook/wizard/SmallPhotobookWizard.h"
#include "pictures/slideshow/SlideShow.h"
#include "app/windows/DialogForm.h"
#include "app/windows/MessageBox.h"
#include "app/Application.h"
#include "ordering/cart/OrderGlobals.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTypes.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEvent>
#include <QFileDialog>
#include <QGuiApplication>
#include <QScreen>

#include <mutex>

namespace msg = platform::messages;

namespace {
// Created on the first call, so a screen that registers from a static initialiser finds the map
// ready whatever the order of initialisation.
std::map<int32_t, TFrameFactory>& Factories() {
    static std::map<int32_t, TFrameFactory> factories;
    return factories;
}
// Kept apart from Factories: these frames are put into a TDialogForm by ShowKeptDialog and
// ShowNewDialog, those go into MainFrame.
std::map<int32_t, TFrameFactory>& DialogFactories() {
    static std::map<int32_t, TFrameFactory> factories;
    return factories;
}
// Empty until a factory is set; AppStatus tests it before calling and then runs the upload without
// a screen.
TUploadScreenFactory& UploadFactory() {
    static TUploadScreenFactory factory;
    return factory;
}
// A QPointer, so it turns null by itself when the frame it names is destroyed.
QPointer<QWidget>& ScreenHost() {
    static QPointer<QWidget> host;
    return host;
}

// Guards treeFolder, which is written on the posting thread and taken on the main window's thread.
std::mutex treeFolderLock;
// A single slot, not a queue: a second folder stored before the first was taken replaces it.
std::string treeFolder;

// Pixels. Buttons sit 3 below the top of the bar, so they end at 3 + 54 = 57 and leave 4 of the
// bar's 61 beneath them.
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 54;
constexpr int kButtonBarHeight = 61;
// UpdateButtons compares this text with CurrentXNFPageFile, so the page has to be stored in
// exactly this form, placeholder included, to count as the overview.
const char* const kOverviewPage = "{Data}/Overview.xnf";
}  // namespace

// Registering an id a second time replaces the earlier factory.
void RegisterPageFactory(int32_t pageId, TFrameFactory factory) { Factories()[pageId] = std::move(factory); }
// Erasing an id that was not registered does nothing.
void UnregisterPageFactory(int32_t pageId) { Factories().erase(pageId); }
// A dialog frame that ShowKeptDialog already holds is reused; a new factory takes effect when the
// next frame is built.
void RegisterDialogFrameFactory(int32_t pageId, TFrameFactory factory) {
    DialogFactories()[pageId] = std::move(factory);
}
void UnregisterDialogFrameFactory(int32_t pageId) { DialogFactories().erase(pageId); }
void SetUploadScreenFactory(TUploadScreenFactory factory) { UploadFactory() = std::move(factory); }
// Hooks supplied from elsewhere. Each may be empty, so callers test a hook before they use it.
TPageServices& PageServices() {
    static TPageServices services;
    return services;
}
QWidget* MainScreenHost() { return ScreenHost().data(); }

// The page file is one of the order records, which the page import screen reads too.
std::string& CurrentXNFPageFile() { return CurrentPageFile(); }

// Stores the folder first and posts afterwards, because the message carries no data of its own.
// With two quick calls the first message picks up the newer folder, and the second finds the slot
// empty and does nothing.
void PostTreeViewFolder(platform::WindowHandle mainWindow, const std::string& folder) {
    {
        // The inner block frees the lock before the message is posted, so the receiver need not
        // wait for this thread.
        std::lock_guard lock(treeFolderLock);
        treeFolder = folder;
    }
    msg::PostMessage(mainWindow, WM_TreeViewFolder);
}

// Takes the folder and clears the slot in one locked step; an empty answer means that an earlier
// message has already used it.
std::string TakeTreeViewFolder() {
    std::lock_guard lock(treeFolderLock);
    return std::exchange(treeFolder, std::string());
}

// The order of the steps matters: controls first, then the form configuration, the hooks, the
// first page, and last the minimum size and the placement. Settings and configuration passed in
// win over those of the application object; without either source they stay null, which is why
// later code such as Setting and RestorePlacement tests them.
TMainForm::TMainForm(TAppNavigation* navigation, QWidget* parent, const TAppSettings* settings,
                     TRegConfiguration* configuration)
    : TMessageWidget(parent),
      nav_(navigation ? *navigation : AppNavigation()),
      settings_(settings),
      configuration_(configuration),
      notify_(this) {
    TUVOApp* app = GetApp();
    if (!settings_ && app)
        settings_ = app->Settings.get();
    if (!configuration_ && app)
        configuration_ = app->Configuration.get();

    setObjectName("MainForm");
    SetFormClassName(this, "TMainForm");
    LinkToResources(this);
    setWindowTitle(QString::fromStdString(ResString(62000)));
    setMinimumSize(800, 600);
    // The design size. The left positions given to MakeButton below belong to this 800-pixel
    // width.
    resize(800, 600);
    EnableAlignment(this);

    ButtonPanel = new TXVPanel(this);
    ButtonPanel->setObjectName("ButtonPanel");
    ButtonPanel->SetStyle("Navigation");
    ButtonPanel->SetFillCenter(true);
    SetControlBounds(ButtonPanel, QRect(0, 0, 800, kButtonBarHeight));
    SetAlign(ButtonPanel, TAlign::alTop);
    MainFrame = new TXVPanel(this);
    MainFrame->setObjectName("MainFrame");
    MainFrame->SetStyle("Background");
    SetAlign(MainFrame, TAlign::alClient);
    Realign(this);

    Logo1 = new TXVImage(ButtonPanel);
    Logo1->setObjectName("Logo1");
    SetControlBounds(Logo1, QRect(0, 0, 0, 0));
    Logo1->SetAutoSize(true);
    Logo1->SetResourceID("Headlines/Logo1.png");
    Logo2 = new TXVImage(ButtonPanel);
    Logo2->setObjectName("Logo2");
    // Starts at the right end of the 800-pixel bar with no width of its own, and stays hidden
    // until something shows it.
    SetControlBounds(Logo2, QRect(800, 0, 0, 0));
    SetAnchors(Logo2, TAnchors{false, true, true, false});
    Logo2->SetResourceID("Headlines/Logo2.png");
    Logo2->hide();

    // Captions: texts 62030 and up.
    OverviewButton = MakeButton("OverviewButton", 62030, "Nav_Overview", 390);
    CartButton = MakeButton("CartButton", 62031, "Nav_Cart", 457);
    PricelistButton = MakeButton("PricelistButton", 62032, "Nav_Pricelist", 524);
    SettingsButton = MakeButton("SettingsButton", 62033, "Nav_Settings", 591);
    WebsiteButton = MakeButton("WebsiteButton", 62034, "Nav_Website", 632);
    UpdateButton = MakeButton("UpdateButton", 62035, "Nav_Update", 658);
    HelpButton = MakeButton("HelpButton", 62036, "Nav_Help", 725);
    OrganizingButton = MakeButton("OrganizingButton", 62037, "Nav_Organizing", 304);
    IntroButton = MakeButton("IntroButton", 62038, "Nav_Intro", 0);
    CloseButton = MakeButton("CloseButton", 62039, "Nav_Close", 0);
    // Shown and placed by the form configuration.
    WebsiteButton->hide();
    OrganizingButton->hide();
    IntroButton->hide();
    CloseButton->hide();

    OverviewButton->OnClick = [this](TXVButton*) { OverviewButtonClick(); };
    CartButton->OnClick = [this](TXVButton*) { CartButtonClick(); };
    CloseButton->OnClick = [this](TXVButton*) { CartButtonClick(); };
    PricelistButton->OnClick = [this](TXVButton*) { PricelistButtonClick(); };
    SettingsButton->OnClick = [this](TXVButton*) { SettingsButtonClick(); };
    WebsiteButton->OnClick = [this](TXVButton*) { WebsiteButtonClick(); };
    UpdateButton->OnClick = [this](TXVButton*) { UpdateButtonClick(); };
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };
    IntroButton->OnClick = [this](TXVButton*) { IntroButtonClick(); };
    OrganizingButton->OnClick = [this](TXVButton*) { OrganizingButtonClick(); };

    // The window's own form configuration, while it still has its design size.
    TFormConfig::ApplyFormConfig(this, 1);
    // A fallback for a navigation that has no hook yet. It captures nothing of this window, so the
    // destructor can leave it in place.
    if (!nav_.ApplyFormConfig)
        nav_.ApplyFormConfig = [](QWidget* screen) { TFormConfig::ApplyFormConfig(screen, 0); };
    // Callbacks into this window, dropped again when it goes.
    if (!nav_.OpenUrl) {
        // Captures this window. The flag beside it records that the hook is ours, so the
        // destructor clears it but leaves a hook that somebody else set.
        nav_.OpenUrl = [this](const std::string& url) { OpenURL(url, Handle()); };
        ownOpenUrl_ = true;
    }
    // Same ownership rule as for OpenUrl.
    if (!nav_.Setting) {
        nav_.Setting = [this](const std::string& name) { return Setting(name.c_str()); };
        ownSetting_ = true;
    }
    // The navigation outlives this window: the hook is this window's and goes with it.
    nav_.IncludePhotobookInCart = [] {
        if (TUVOApp* application = GetApp())
            application->IncludePhotobookInCart();
    };

    // Where threads and routines without a window reach the main window.
    SetAppStatusWindow(Handle());
    SetAppNotifyWindow(Handle());
    SetErrorDialogWindow(Handle());
    // With an application object its own error dialog gives the answer; without one the box is
    // shown over this window.
    InstallErrorDialogHandler([this](int32_t code, const TErrorMsgParams& params) {
        if (TUVOApp* application = GetApp())
            return application->WMShowError(code, params);
        return ShowErrorMessageBox(this, windowTitle().toStdString(), params);
    });
    // 1. The classes the subsystems below make their windows with: the small photo-book
    // wizard's form for the editor's new books, the slide show's control strip. (The
    // organising screen and its rename dialog stand above this window; their screens
    // register them at start-up.)
    RegisterPhotobookWizardForm([] { return static_cast<QDialog*>(new TPhotobookWizard()); });
    SetSlideControlFrameClass(
        [](TSlideShowForm* show, QWidget* panel) { return new TSlideControlFrame(show, panel); });
    // Static, so the connections are made once in the process even if a second main window is
    // built. They are not undone by the destructor; only the window handles they report to are
    // reset there.
    static std::once_flag uploadStatus;
    std::call_once(uploadStatus, [] {
        ConnectUploadStatus();
        ConnectOrderNotifications();
    });
    // Assigned after the fallback above, so the notifier gets the application's settings when none
    // were passed in.
    notify_.Settings = settings_;
    notify_.SetCancelFlag = [] {
        if (TUVOApp* application = GetApp())
            application->CancelRequested = true;
    };
    // May capture this window because notify_ is a member and ends with it.
    notify_.DefaultCancel = [this] { DefaultCancel(); };
    notify_.RetryStalled = [] {
        if (TUVOApp* application = GetApp())
            application->RetryStalledRequest();
    };

    // 2. - 3. The application object's callbacks and the title.
    nav_.NavigateCallback = [this](int32_t pageId, const std::vector<std::string>& arguments) {
        NavigateTo(pageId, arguments);
    };
    if (app) {
        app->NextActionAfterLogin = 106;
        // The application object and the navigation share one callback, so both routes arrive in
        // NavigateTo.
        app->NavigateCallback = nav_.NavigateCallback;
        // Goes through the member ShowMessageBox, so boxes the application asks for also get its
        // handling of a topmost progress window and of the session's end. TGuardedApplication
        // reports failed event handlers this way too.
        app->MessageBoxCallback = [this](const std::string& title, const std::string& text, uint8_t textMode,
                                         uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons, int32_t width,
                                         int32_t height, int32_t reserved, bool scrollable) {
            return ShowMessageBox(title, text, textMode, kind, buttons, width, height, reserved, scrollable);
        };
        app->LocalPricing = true;
        // The title from the text resources set above stays when the application has none of its
        // own.
        if (!app->Title.empty())
            setWindowTitle(QString::fromStdString(app->Title));
    }
    // Gives code without a window the same message box; the destructor takes the handler out
    // again.
    SetInfoBoxHandler([this](QObject* sender, const std::string& text, const std::string& title, uint8_t kind,
                             const std::vector<TAppMsgDlgBtn>& buttons) {
        return DoShowInfoBox(sender, text, title, kind, buttons);
    });

    // 4. The connection provider, where the installation runs beside one.
    if (settings_ && settings_->GetBool(AppIni::UseNetProvider)) {
        platform::WindowHandle providerWindow = 0;
        provider_ = TPKernelForm::Create(this, providerWindow);
        if (app)
            app->ProviderWindow = providerWindow;
    }

    // 5. - 6.
    OverviewButtonClick();
    // The cast gives null under a plain QCoreApplication, and then nothing is connected. With this
    // window as context object the connection ends when the window does. States other than active
    // and inactive are ignored.
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance()))
        connect(gui, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState state) {
            if (state == Qt::ApplicationActive)
                OnAppActivate();
            else if (state == Qt::ApplicationInactive)
                OnAppDeActivate();
        });
    ScreenHost() = MainFrame;

    // 7. Minimum size and prices from the settings.
    if (app) {
        // The application object applies its own rules; without one the same two steps work
        // straight from the settings.
        app->ApplyMinConstraints(this);
        app->HidePriceLabels({PricelistButton});
    } else if (settings_) {
        ApplyMinConstraints(*settings_, this);
        HidePriceLabels(*settings_, {PricelistButton});
    }

    // 8.
    SavedFormStyle = windowFlags();
    ProgressDelay = 550;
    // Last, because it raises a stored size to the minimum that step 7 may just have changed.
    RestorePlacement();
}

// Cuts the callbacks first, so nothing calls into a half-destroyed window, and then deletes the
// windows and screens. They are deleted here and not left to Qt, which destroys children in the
// base class destructor, when members such as notify_ and screens_ are already gone.
TMainForm::~TMainForm() {
    nav_.NavigateCallback = nullptr;
    nav_.IncludePhotobookInCart = nullptr;
    // Cleared only when the constructor set it; a hook from elsewhere stays.
    if (ownOpenUrl_)
        nav_.OpenUrl = nullptr;
    if (ownSetting_)
        nav_.Setting = nullptr;
    if (TUVOApp* app = GetApp()) {
        app->NavigateCallback = nullptr;
        app->MessageBoxCallback = nullptr;
    }
    SetInfoBoxHandler({});
    InstallErrorDialogHandler({});
    RegisterPhotobookWizardForm({});
    SetSlideControlFrameClass({});
    // From here on the threads have no window to report to; a request for the error dialog answers
    // 0.
    SetErrorDialogWindow(0);
    SetAppStatusWindow(0);
    SetAppNotifyWindow(0);
    // Another main window may have put its own frame here in the meantime; that one has to stay.
    if (ScreenHost() == MainFrame)
        ScreenHost() = nullptr;
    // The pointers here are QPointers: one whose object is already gone is null, and deleting null
    // does nothing.
    delete provider_.data();
    for (auto& [page, dialog] : dialogs_)
        delete dialog.data();
    delete upload_.data();
    delete preview_.data();
    delete tour_.data();
    for (auto& [page, screen] : screens_)
        delete screen.data();
}

// A left of 0 means that the form configuration places the button: it gets a size of 1 by 1 and
// neither constraints nor anchors, which would otherwise work against the configured bounds. Any
// other left gives the fixed navigation button at that position.
TXVButton* TMainForm::MakeButton(const char* name, int captionId, const char* picture, int left) {
    auto* button = new TXVButton(ButtonPanel);
    button->setObjectName(name);
    button->SetStyle("Navigation");
    button->SetCaption(ResString(captionId));
    button->SetIndivImageID(picture);
    // A click on the bar leaves the keyboard focus in the current screen.
    button->setFocusPolicy(Qt::NoFocus);
    if (left == 0) {
        SetControlBounds(button, QRect(0, 3, 1, 1));
        return button;
    }
    // The same pair given twice, as minimum and maximum, holds the button at 76 by 54.
    SetConstraints(button, TSizeConstraints{kButtonWidth, kButtonHeight, kButtonWidth, kButtonHeight});
    SetControlBounds(button, QRect(left, 3, kButtonWidth, kButtonHeight));
    SetAnchors(button, TAnchors{false, true, true, false});
    return button;
}

// An empty string stands for a window without settings, so callers need no test of their own.
std::string TMainForm::Setting(const char* name) const { return settings_ ? settings_->Values(name) : std::string(); }

// Null both for a page that has not been shown and for one whose screen has been deleted. Test the
// other side for null before comparing it with this result, or two nulls would pass for the same
// screen.
TFrame* TMainForm::Screen(int32_t pageId) const {
    auto it = screens_.find(pageId);
    return it == screens_.end() ? nullptr : it->second.data();
}

TPKernelForm* TMainForm::ProviderForm() const { return provider_.data(); }

// Hands the folder out once; a second call gives an empty string unless a new one has been set.
std::string TMainForm::TakePendingFolder() { return std::exchange(pendingFolder_, std::string()); }

// Ends any progress display, opens the page, drops a photo-book editor that has been left and
// refreshes the buttons. Failures do not leave this switch as exceptions: they are written to the
// report and count as a refusal.
void TMainForm::NavigateTo(int32_t pageId, const std::vector<std::string>& arguments) {
    // 1. Any progress display ends with the page, also one a worker asked for before the
    // switch whose notice is still on its way (its request has ended: the switch follows it).
    EndPendingNotifications();
    // Called directly and not posted, so the display has been told to end before the new page is
    // built.
    if (notify_.ProgressForm())
        notify_.HandleAppNotify(FractionToWParam(0), AppNotify::Done);
    // Set when the requested page did not come up; the editor is then left alone in step 3.
    bool refused = false;
    try {
        // The screen shown and the page asked for can differ: AddProduct and ViewGroup both end on
        // the SetupProducts or SetupPrints screen. The factory is found by screenPage, while Open
        // receives the original pageId and can tell the cases apart.
        auto show = [&](int32_t screenPage) {
            auto factory = Factories().find(screenPage);
            if (factory == Factories().end()) {
                ReportInts("page switcher: no screen for page", {pageId});
                refused = true;
                return;
            }
            // A new page gets an empty slot here. References into a std::map survive insertions,
            // so a nested navigation that adds another screen does not move this one.
            QPointer<TFrame>& screen = screens_[screenPage];
            // No frame in return counts as a refusal, and Open is not called.
            if (TFrame* shown = nav_.ShowFrame(MainFrame, screen, factory->second))
                shown->Open(pageId, arguments);
            else
                refused = true;
        };
        switch (pageId) {
            // Nothing to show, yet not a refusal: the steps after the switch still run.
            case pages::Back:
            case pages::Nothing:
                break;
            case pages::Browse: {
                ClosePicPreview();
                const std::string first = arguments.empty() ? std::string() : arguments.front();
                // An empty first argument or one ending in .xnf, in any case, selects the page
                // screen: "Start.XNF" gives ".xnf". "D:/Photos" gives "otos" and goes to the
                // document browser. The length test comes first because size() - 4 would wrap
                // round for a shorter text and make substr throw.
                const bool xnf = first.empty() || (first.size() >= 4 && [&] {
                    std::string ext = first.substr(first.size() - 4);
                    // tolower is undefined for negative values, and bytes above 127 are negative
                    // where char is signed, hence the cast.
                    for (char& c : ext)
                        c = char(std::tolower(static_cast<unsigned char>(c)));
                    return ext == ".xnf";
                }());
                // Has to run before show, because OverviewNotice looks at the screen being left.
                // No arguments or a lone folder bring the notice; an .xnf page or a folder with a
                // second argument does not.
                if (arguments.empty() || (!xnf && arguments.size() < 2))
                    OverviewNotice();
                if (xnf) {
                    CurrentXNFPageFile() = arguments.empty() ? std::string(kOverviewPage) : first;
                    // The default overview is not a document, so the last CurrentDocument stays as
                    // it was.
                    if (!arguments.empty())
                        CurrentDocument = first;
                } else {
                    CurrentDocument = first;
                }
                // Tells UpdateButtons which kind of content was asked for, since it enables the
                // overview button by it.
                xnfShown_ = xnf;
                show(xnf ? pageId : screens::DocumentBrowser);
                break;
            }
            case pages::AddProduct:
            case pages::ViewGroup:
                ShowProductPage(pageId, arguments, refused, show);
                break;
            case pages::OpenPhotobook:
                OpenPhotoBookPage(arguments, refused);
                break;
            case pages::EditPhotobook:
                // Caught here and not by the general handler below, so that the user sees the
                // reason in a box and not just an entry in the report.
                try {
                    show(pageId);
                } catch (const EInvalidPhotobookFormatException& e) {
                    const TUVOApp* app = GetApp();
                    ShowMessageBox(app ? app->Title : windowTitle().toStdString(), e.Message, 0, 1,
                                   {TAppMsgDlgBtn::bOK}, 340, 290, 0, false);
                    refused = true;
                }
                break;
            // After a login with pickup in a store chosen, the store search comes first. If that
            // search is already the current screen the overview itself opens, so the user is not
            // sent round in a circle.
            case pages::OrderOverview: {
                const bool storeSearchShown =
                    nav_.CurrentFrame && nav_.CurrentFrame.data() == Screen(pages::PickupStoreSearch);
                const TUVOApp* app = GetApp();
                if (!storeSearchShown && !arguments.empty() && arguments[0] == "AfterLogin" && app &&
                    app->Order.DeliveryType == TDeliveryType::dtPickupAtStore) {
                    show(pages::PickupStoreSearch);
                    break;
                }
                show(pageId);
                // The text is handed over once the screen is up, and only if it implements the
                // error interface.
                if (!refused && arguments.size() >= 2 && SameText(arguments[0], "ShowError"))
                    if (auto* overview = dynamic_cast<IErrorTextScreen*>(Screen(pageId)))
                        overview->ShowErrorText(arguments[1]);
                break;
            }
            case pages::PriceAdvantage:
                if (arguments.empty() || !SameText(arguments[0], "Open"))
                    break;
                // The form is kept for the next time, so its text is set on each opening; without
                // a second argument it is cleared.
                if (!upselling_)
                    upselling_ = new TUpsellingForm(this, configuration_);
                upselling_->SetText(arguments.size() >= 2 ? arguments[1] : std::string());
                // Waits until the form closes. Continuing starts a nested navigation, which is
                // finished before the steps after this switch run.
                if (ShowModalForm(upselling_.data()) == TUpsellingForm::ResultContinue)
                    nav_.Navigate(pages::OrderMain, "Main");
                break;
            // Unlike UserData, this page gives up its frame after closing, so the next opening
            // starts with a fresh one.
            case pages::ForgotPassword:
                refused = !OpenOrCloseDialog(pageId, arguments, true);
                break;
            case pages::UserData:
                refused = !OpenOrCloseDialog(pageId, arguments, false);
                break;
            case pages::ShowPreview:
                if (!preview_)
                    preview_ = new TPicPreview(this);
                preview_->ShowPicture(arguments.empty() ? std::string() : arguments[0]);
                break;
            case pages::ClosePreview:
                // The QPointer turns null with this, so the next ShowPreview builds a new window.
                delete preview_.data();
                break;
            case pages::UpdatePreview:
                // Changes the picture of a visible preview; it does not open one.
                if (preview_ && preview_->isVisible())
                    preview_->ShowPicture(arguments.empty() ? std::string() : arguments[0]);
                break;
            case pages::Intro: {
                // While tour_ is set the tour counts as open, which OnAppDeActivate relies on; it
                // is therefore deleted as soon as the modal call returns.
                if (!tour_)
                    tour_ = new TAppTourForm(this, configuration_);
                setEnabled(true);
                ShowModalForm(tour_.data());
                delete tour_.data();
                break;
            }
            case pages::CDOrder:
                // The screen is already in front; refusing keeps Open from being run on it a
                // second time.
                if (nav_.CurrentFrame && nav_.CurrentFrame.data() == Screen(pages::CDOrder)) {
                    refused = true;
                    break;
                }
                show(pageId);
                break;
            case pages::Help:
                // Not modal, so the user can keep working beside the help. The callback gives it
                // the right parent before it is shown.
                refused = !ShowKeptDialog(pageId, false, true, arguments,
                                          [this](TDialogForm* form) { PlaceHelpDialog(form); });
                break;
            case pages::Settings:
                refused = !ShowKeptDialog(pageId, true, false, arguments);
                // Posted and not sent, so the screen handles it after this navigation has
                // finished.
                if (!refused && nav_.CurrentFrame)
                    msg::PostMessage(nav_.CurrentFrame->Handle(), WM_FrameActivate, 4);
                break;
            case pages::Prices:
                refused = !ShowNewDialog(pageId, arguments);
                setEnabled(true);
                break;
            case pages::ProductInfo:
            case pages::Terms:
            case pages::CVCInfo:
            case pages::DiscBackup:
                refused = !ShowNewDialog(pageId, arguments);
                break;
            case pages::DeviceImport:
                // Putting the import off is not a refusal. The flag stays set until an activation
                // finds no modal window in the way.
                if (ModalFormUp()) {
                    // Runs when the main window is next activated or gets 0x465.
                    ImportPending = true;
                    break;
                }
                // Cleared before the dialog opens: an activation of the program while it is up
                // would otherwise navigate here again.
                ImportPending = false;
                refused = !ShowNewDialog(pageId, arguments);
                if (nav_.CurrentFrame)
                    msg::PostMessage(nav_.CurrentFrame->Handle(), WM_FrameActivate, 4);
                // The flag is cleared before the tour is opened, so a start from a device leads to
                // it once.
                if (TUVOApp* app = GetApp(); app && app->DeviceStart) {
                    app->DeviceStart = false;
                    if (configuration_ && configuration_->GetBoolean("ShowTour"))
                        nav_.Navigate(pages::Intro);
                }
                break;
            default:
                show(pageId);
                break;
        }
    } catch (...) {
        // A failing screen leaves the current one; the buttons still follow.
        WriteReport("page switcher: screen failed for page " + std::to_string(pageId));
        refused = true;
    }
    // 3. The photo-book editor goes once it has been left.
    if (!refused) {
        // The editor goes once it is the frame just left. PreviousFrame and the map entry are
        // cleared before the delete, so neither refers to a dying screen, and the next
        // EditPhotobook builds a new one.
        TFrame* editor = Screen(pages::EditPhotobook);
        if (editor && nav_.PreviousFrame.data() == editor) {
            nav_.PreviousFrame = nullptr;
            screens_.erase(pages::EditPhotobook);
            delete editor;
        }
    }
    // Reached after a refusal or a failure as well, so the buttons match whichever screen is in
    // front.
    UpdateButtons();
}

// Disables the button of the page already shown. While a CD order runs, the cart and organizing
// buttons keep the state they have.
void TMainForm::UpdateButtons() {
    TFrame* current = nav_.CurrentFrame.data();
    auto isCurrent = [&](int32_t page) { return current && current == Screen(page); };
    if (!CDOrderRunning) {
        CartButton->setEnabled(!isCurrent(pages::OrderMain));
        OrganizingButton->setEnabled(!isCurrent(pages::Organizing));
    }
    // Three tests, because the Browse screen also shows other pages: with "Start.xnf" open the
    // overview button stays enabled and leads back to the overview.
    const bool overviewShown = isCurrent(pages::Browse) && xnfShown_ && CurrentXNFPageFile() == kOverviewPage;
    OverviewButton->setEnabled(!overviewShown && !(NavButtonsLocked && isCurrent(pages::CDOrder)));
}

// Handles the window's own messages and passes the rest to the base class. A standard exception is
// turned into an error here and the message is answered with 0.
intptr_t TMainForm::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_TreeViewFolder: {
                // Empty when an earlier message has already taken the folder; there is nothing
                // left to do then.
                const std::string folder = TakeTreeViewFolder();
                if (TUVOApp* app = GetApp(); app && !folder.empty())
                    app->GetTreeViewServer()->NavigateTo(folder);
                return 0;
            }
            case WM_FrameActivate:
                if (ImportPending)
                    NavigateTo(pages::DeviceImport, {});
                return 0;
            case WM_LockNavButtons:
                // 1 locks and 0 unlocks; other values change nothing.
                if (wParam > 1)
                    return 0;
                NavButtonsLocked = wParam == 1;
                // The help button is not in this list, so help stays within reach while the others
                // are locked.
                for (TXVButton* button :
                     {OverviewButton, PricelistButton, SettingsButton, UpdateButton, CartButton, OrganizingButton})
                    button->setEnabled(!NavButtonsLocked);
                return 0;
            case WM_ApplyCommandLine: {
                std::vector<std::string> arguments;
                // Counting starts at 1 because entry 0 is the program itself.
                for (int i = 1; i <= platform::process::ParamCount(); ++i)
                    arguments.push_back(platform::process::ParamStr(i));
                const TUVOApp* app = GetApp();
                nav_.ApplyCommandLine(arguments, app ? app->DataFolder : std::string(),
                                      platform::process::StartFolder());
                return 0;
            }
            case WM_DialogToggle:
                return 0;
            case WM_AppMustClose: {
                const TUVOApp* app = GetApp();
                ShowMessageBox(app ? app->Title : windowTitle().toStdString(), "AppMustClose", 0, 0,
                               {TAppMsgDlgBtn::bOK}, 300, 290, 0, false);
                // An ordinary close: closeEvent still asks its questions, and a refusal keeps the
                // window open.
                close();
                return 0;
            }
            case WM_RefreshStartPage:
                // Both screens are refreshed, in front or not, as long as they have been built.
                if (TFrame* start = Screen(pages::Browse))
                    start->RefreshPage();
                if (TFrame* browser = Screen(screens::DocumentBrowser))
                    browser->RefreshPage();
                return 0;
            case WM_ShowRunningInstance:
                // Another start of the program: this window comes to the front instead.
                if (isMinimized())
                    showNormal();
                show();
                raise();
                activateWindow();
                return 0;
            case WM_AppStatus:
                // The message carries just the kind; the status itself is read from the
                // process-wide slot.
                AppStatus(wParam);
                return 0;
            case WM_AppNotify:
                return notify_.HandleAppNotify(wParam, lParam);
            default:
                return TMessageWidget::WndProc(message, wParam, lParam);
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "Main.TMainForm.WndProc", error);
        return 0;
    }
}

// Kind 2 starts the upload display, 0 updates it and 1 ends it. The slot holds the last status
// stored, so a message that waited in the queue may show newer figures than those it was posted
// with.
void TMainForm::AppStatus(uintptr_t kind) {
    const TAppStatusRecord status = GetAppStatus();
    switch (kind) {
        case 0:
            if (upload_)
                upload_->RefreshStatus(status);
            break;
        case 1: {
            // Worked out before the delete, which makes upload_ null. An end message without an
            // upload before it thus does not tell the application that a screen has closed.
            const bool uploading = UploadActive || upload_;
            delete upload_.data();
            if (TFrame* current = nav_.CurrentFrame.data()) {
                current->show();
                current->raise();
            }
            ButtonPanel->setEnabled(true);
            UploadActive = false;
            // The application object hears that the upload screen has gone: it ends any
            // progress display and lets the current screen refresh itself.
            if (TUVOApp* app = GetApp(); app && uploading)
                app->UploadScreenClosed();
            break;
        }
        case 2:
            // A repeated start message reuses the screen that is there. The factory may be unset
            // or return null; the upload then goes on without a display.
            if (!upload_ && UploadFactory()) {
                if (TUploadScreen* made = UploadFactory()(MainFrame)) {
                    made->setParent(MainFrame);
                    SetAlign(made, TAlign::alClient);
                    made->setGeometry(MainFrame->rect());
                    if (nav_.ApplyFormConfig)
                        nav_.ApplyFormConfig(made);
                    upload_ = made;
                }
            }
            if (upload_) {
                // Set again because a reused screen may have been sized for an earlier MainFrame.
                upload_->setGeometry(MainFrame->rect());
                upload_->show();
                upload_->raise();
                upload_->RefreshStatus(status);
                upload_->Cancel = status.Cancel;
            } else {
                WriteReport("main window: upload runs without an upload screen");
            }
            // Done with or without a screen: the navigation stays blocked, and FormCloseQuery
            // refuses to close until kind 1 arrives.
            ButtonPanel->setEnabled(false);
            UploadActive = true;
            break;
        default:
            break;
    }
}

// Reuses the page's form and frame and builds whichever is gone. Returns false when there is no
// factory or the factory gives no frame. A modal call returns after the dialog has been closed.
bool TMainForm::ShowKeptDialog(int32_t pageId, bool modal, bool sizeable, const std::vector<std::string>& arguments,
                               const std::function<void(TDialogForm*)>& beforeShow) {
    auto factory = DialogFactories().find(pageId);
    // Adds an empty entry for a page seen for the first time; PageDialog answers null for it until
    // a form exists.
    QPointer<TDialogForm>& form = dialogs_[pageId];
    TFrame* frame = form ? form->Frame() : nullptr;
    // Also the case when the form is still there but OpenOrCloseDialog has freed its frame.
    if (!frame) {
        if (factory == DialogFactories().end()) {
            ReportInts("page switcher: no screen for page", {pageId});
            return false;
        }
        CreateFormOnce(form);
        frame = factory->second(form.data());
        if (!frame)
            return false;
    }
    if (beforeShow)
        beforeShow(form.data());
    if (modal) {
        // The frame's show handler runs before the window is up.
        frame->Open(pageId, arguments);
        ShowFrameInDialog(form.data(), frame, true, sizeable);
    } else {
        // Showing does not block here, so Open can follow; in the modal branch it would not run
        // until the dialog had closed.
        ShowFrameInDialog(form.data(), frame, false, sizeable);
        frame->Open(pageId, arguments);
    }
    return true;
}

namespace {
// Watches the modal window that holds the help: when it hides or goes, the
// help becomes a window of its own again and stays up if it was.
class THelpKeeper : public QObject {
public:
    // A child of the watched window, so it goes with that window at the latest.
    THelpKeeper(QWidget* owner, TDialogForm* help) : QObject(owner), help_(help) { owner->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        // The parent test leaves a help window alone that has been moved to another owner since.
        if ((event->type() == QEvent::Hide || event->type() == QEvent::Close) && help_ &&
            help_->parentWidget() == watched) {
            // Read before setParent, which hides a widget in Qt; without this the help would
            // vanish together with the modal window.
            const bool shown = help_->isVisible();
            const QPoint place = help_->pos();
            help_->setParent(nullptr, help_->windowFlags());
            help_->move(place);
            if (shown)
                help_->show();
            // The object is inside its own event filter, so it may not delete itself on the spot.
            deleteLater();
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QPointer<TDialogForm> help_;
};
}  // namespace

// Makes the topmost modal window the parent of the help, since a modal window blocks input to
// windows that are not its children. With no modal window, or with the help itself on top, it gets
// no parent.
void TMainForm::PlaceHelpDialog(TDialogForm* form) {
    QWidget* top = TopModalForm();
    QWidget* owner = top && top->window() != form ? top->window() : nullptr;
    if (!form || form->parentWidget() == owner)
        return;
    // Changing the parent can move the window, so its position is taken before and restored after.
    const QPoint place = form->pos();
    form->setParent(owner, form->windowFlags() | Qt::Dialog);
    form->move(place);
    // The old keeper goes first, so at most one of them watches over the help.
    delete helpKeeper_.data();
    if (owner)
        helpKeeper_ = new THelpKeeper(owner, form);
}

// Like the two accessors below, null while the window has not been built or after it has gone.
TPicPreview* TMainForm::PicPreview() const { return preview_.data(); }
TAppTourForm* TMainForm::TourForm() const { return tour_.data(); }
TUpsellingForm* TMainForm::UpsellingForm() const { return upselling_.data(); }

TDialogForm* TMainForm::PageDialog(int32_t pageId) const {
    auto it = dialogs_.find(pageId);
    return it == dialogs_.end() ? nullptr : it->second.data();
}

// "Open" shows the page as a modal dialog and "Close" closes it if it is visible. Any other action
// does nothing and still counts as success; false means that the dialog could not be built.
bool TMainForm::OpenOrCloseDialog(int32_t pageId, const std::vector<std::string>& arguments, bool freeFrame) {
    const std::string action = arguments.empty() ? std::string() : arguments.front();
    if (SameText(action, "Close")) {
        if (TDialogForm* form = PageDialog(pageId); form && form->isVisible())
            form->close();
        return true;
    }
    if (!SameText(action, "Open"))
        return true;
    if (!ShowKeptDialog(pageId, true, false, arguments))
        return false;
    // Looks the form up again because it may have gone while it was open. The form itself is kept,
    // and ShowKeptDialog puts a new frame into it next time.
    if (freeFrame)
        if (TDialogForm* form = PageDialog(pageId))
            delete form->Frame();
    return true;
}

// Finds the product, checks that it may join the cart and opens the setup screen for its kind. An
// unknown product or another edit type leaves the current screen without counting as a refusal; a
// failed cart check does count.
void TMainForm::ShowProductPage(int32_t pageId, const std::vector<std::string>& arguments, bool& refused,
                                const std::function<void(int32_t)>& show) {
    TProductItemList* catalogue = ProductCatalogue();
    TProductItem* product = nullptr;
    if (arguments.empty() || !catalogue || !catalogue->FindById(arguments[0], product) || !product)
        return;
    // The cart check and the setup screens work with the default leaf, or with the product itself
    // if it has none.
    TProductItem* variant = product->GetDefaultLeaf();
    if (!variant)
        variant = product;
    {
        // The check sees the product as it would go into the cart.
        TCartItemData probe;
        probe.SetProductItem(variant);
        // Without a check hook every product passes.
        if (PageServices().CheckCartMix && !PageServices().CheckCartMix(probe)) {
            refused = true;
            return;
        }
    }
    const std::string folder = arguments.size() >= 2 ? arguments[1] : std::string();
    if (product->EditType == etPrints) {
        // Stored before show, so the screen finds its product when it is built and opened.
        PrintOrderInfos().PrintsProduct = variant;
        PrintOrderInfos().PrintsProductId = variant->GetFullId();
        show(screens::SetupPrints);
        if (!refused && !folder.empty())
            if (auto* screen = dynamic_cast<IFolderSelectScreen*>(Screen(screens::SetupPrints)))
                screen->SelectFolder(folder);
        return;
    }
    if (product->EditType != etProducts && product->EditType != etBooks)
        return;
    ProductOrderInfo().Product = variant;
    ProductOrderInfo().ProductId = variant->GetFullId();
    show(screens::SetupProducts);
    if (refused)
        return;
    // Adds the product itself, not the variant, and not a root entry. ViewGroup shows the same
    // screen without adding anything.
    if (pageId == pages::AddProduct && !product->IsRoot() && PageServices().AddProductToCart)
        PageServices().AddProductToCart(product);
    // "GoToCartItem" shares the place of the folder argument but is not a folder; the screen has
    // already received it through Open.
    if (!folder.empty() && folder != "GoToCartItem")
        if (auto* screen = dynamic_cast<IFolderSelectScreen*>(Screen(screens::SetupProducts)))
            screen->SelectFolder(folder);
}

void TMainForm::OpenPhotoBookPage(const std::vector<std::string>& arguments, bool& refused) {
    // The photo-book product first: it must exist and may join the cart.
    TUVOApp* app = GetApp();
    // Checked before a file is asked for, so nobody picks a book that could not join the cart.
    if (!app || arguments.empty() || !app->CanAddPhotoBookOfProduct(arguments[0])) {
        refused = true;
        return;
    }
    app->OpenPhotoBook([this] {
        // The hook replaces the dialog below, along with its memory of the last folder.
        if (PageServices().ChoosePhotoBookFile)
            return PageServices().ChoosePhotoBookFile(ResString(62041) + " (*.pbf)|*.pbf");
        const QString name = QString::fromStdString(ResString(62041)) + " (*.pbf)";
        const std::string file =
            AskFileToOpen(this, QString(), QString::fromStdString(DocumentDialogFolder()), name).toStdString();
        RememberDocumentDialogFolder(file);
        return file;
    });
}

// Reminds the user of a filled cart when a setup screen is left for the overview. It needs the
// setting, a cart that is not empty and one of the two setup screens still in front.
void TMainForm::OverviewNotice() {
    if (!settings_ || !settings_->GetBool(AppIni::InfoOnEnterOverview))
        return;
    // Without the hook the cart counts as empty, so no notice appears.
    if (!PageServices().CartIsEmpty || PageServices().CartIsEmpty())
        return;
    TFrame* current = nav_.CurrentFrame.data();
    if (!current)
        return;
    if (current == Screen(screens::SetupPrints)) {
        const TUVOApp* app = GetApp();
        ShowMessageBox(app ? app->Title : windowTitle().toStdString(), ResString(62040), 0, 2, {TAppMsgDlgBtn::bOK},
                       340, 270, 0, false);
    } else if (current == Screen(screens::SetupProducts)) {
        if (auto* products = dynamic_cast<IOverviewNoticeScreen*>(current))
            products->SetOverviewNotice();
    }
}

// Acts on the application's flag and resets it together with the window, so the two stay in step.
void TMainForm::ClosePicPreview() {
    TUVOApp* app = GetApp();
    if (app && app->PreviewOpen) {
        delete preview_.data();
        app->PreviewOpen = false;
    }
}

// Builds the form and frame afresh for each call and keeps neither, unlike ShowKeptDialog. The
// answer is false only when the page has no factory.
bool TMainForm::ShowNewDialog(int32_t pageId, const std::vector<std::string>& arguments) {
    auto factory = DialogFactories().find(pageId);
    if (factory == DialogFactories().end()) {
        ReportInts("page switcher: no screen for page", {pageId});
        return false;
    }
    // The second function holds references to locals of this method, so it has to run before the
    // method returns.
    ShowFrameDialog([] { return new TDialogForm(); },
                    [&](QWidget* owner) {
                        TFrame* frame = factory->second(owner);
                        if (frame)
                            frame->Open(pageId, arguments);
                        return frame;
                    },
                    true, false);
    return true;
}

// Returns the button chosen, or 0 at the end of the session. A topmost progress window is lowered
// while the box is up and raised again afterwards.
int TMainForm::ShowMessageBox(const std::string& title, const std::string& text, uint8_t textMode, uint8_t kind,
                              const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height,
                              int32_t reserved, bool scrollable) {
    if (endingSession_) {
        // Nobody is there to answer: the box counts as closed unanswered.
        WriteReport("At the end of the session, not shown: " + text);
        return 0;
    }
    // A progress window on top would hide the box.
    QPointer<TProgressForm> progress = notify_.ProgressForm();
    const bool onTop = progress && progress->isVisible() && progress->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
    if (onTop) {
        // Changing a window flag hides the window in Qt, so show has to follow here and again
        // below.
        progress->setWindowFlag(Qt::WindowStaysOnTopHint, false);
        progress->show();
    }
    const int result = ::ShowMessageBox(this, title, text, textMode, kind, buttons, width, height, reserved, scrollable);
    // The progress window may have closed while the box was waiting; the QPointer is null in that
    // case.
    if (onTop && progress) {
        progress->setWindowFlag(Qt::WindowStaysOnTopHint, true);
        progress->show();
    }
    return result;
}

int TMainForm::DoShowInfoBox(QObject*, const std::string& text, const std::string& title, uint8_t kind,
                             const std::vector<TAppMsgDlgBtn>& buttons) {
    return ShowMessageBox(title, text, 0, kind, buttons, 0, 0, 0, false);
}

void TMainForm::EnableForProgress(bool busy) {
    if (busy) {
        // With a modal window up, that is the one taking input, so it is disabled in place of this
        // window.
        QWidget* top = TopModalForm();
        (top ? top : this)->setEnabled(false);
        return;
    }
    // If a modal window is still open the main window is not enabled here, so it does not take
    // input behind it.
    if (NoModalFormUp(false))
        setEnabled(true);
}

// The flag is set explicitly because a Done notice does not set it, and before the notice, so a
// worker can see the cancel as early as possible. On the main thread the notice is handled before
// NotifyApp returns; the posted message reaches the screen after that.
void TMainForm::DefaultCancel() {
    if (TUVOApp* app = GetApp())
        app->CancelRequested = true;
    NotifyApp(AppNotify::Done, "", 0);
    if (TFrame* current = nav_.CurrentFrame.data())
        msg::PostMessage(current->Handle(), WM_FrameActivate, 5);
}

// The page buttons go through the navigation object and not straight to NavigateTo.
void TMainForm::OverviewButtonClick() { nav_.Navigate(pages::Browse); }
void TMainForm::PricelistButtonClick() { nav_.Navigate(pages::Prices); }
void TMainForm::SettingsButtonClick() { nav_.Navigate(pages::Settings); }
void TMainForm::HelpButtonClick() { nav_.Navigate(pages::Help); }
void TMainForm::IntroButtonClick() { nav_.Navigate(pages::Intro); }
void TMainForm::OrganizingButtonClick() { nav_.Navigate(pages::Organizing); }
void TMainForm::CloseButtonClick() { close(); }

void TMainForm::WebsiteButtonClick() {
    if (!OpenURL(Setting("websiteurl"), Handle()))
        WriteReport("main window: no website address set");
}

void TMainForm::UpdateButtonClick() {
    // An empty hook is written to the report; the click has no other effect then.
    if (RunManualUpdate)
        RunManualUpdate();
    else
        WriteReport("main window: the manual online update is not available");
}

void TMainForm::CartButtonClick() {
    // The current screen may handle the cart button itself (answer 1).
    if (TFrame* current = nav_.CurrentFrame.data())
        if (msg::SendMessage(current->Handle(), WM_CartButton) == 1)
            return;
    // Calls the switch directly, without nav_.Navigate.
    NavigateTo(pages::OrderMain, {});
}

// Picks up an import that was put off. If a modal window is still up, NavigateTo puts it off again
// and the flag stays set.
void TMainForm::OnAppActivate() {
    if (ImportPending)
        NavigateTo(pages::DeviceImport, {});
}

void TMainForm::OnAppDeActivate() {
    // While the tour is up, the topmost modal window stays in front and takes input.
    if (tour_)
        NoModalFormUp(true);
}

// Stops at the first refusal, so later questions are not asked. An unset hook counts as consent. A
// running upload keeps the window open whatever the answers were.
bool TMainForm::FormCloseQuery() {
    // A running order is told first: the customer learns why the window stays.
    if (QueryCloseWhileOrdering && !QueryCloseWhileOrdering(UploadActive))
        return false;
    if (!nav_.CanLeaveCurrentFrame(true))
        return false;
    if (QuerySaveCartOnClose && !QuerySaveCartOnClose())
        return false;
    return !UploadActive;
}

// Shared by the normal close and the end of the session, after any questions have been settled.
void TMainForm::FormClose() {
    StorePlacement();
    nav_.DeactivateCurrentFrame();
}

// Saves what can be saved without asking anyone and then closes. The flag makes a second call
// return at once.
void TMainForm::EndSession() {
    if (endingSession_)
        return;
    // Set before anything else: from now on ShowMessageBox answers 0 without a box, and closeEvent
    // skips its questions.
    endingSession_ = true;
    WriteReport("The desktop session ends: the program keeps what it can and closes.");
    // Windows over this one end as cancelled; their loops return once this call is done.
    CancelOpenDialogs();
    bool screenKept = false, cartKept = false;
    // The screen and the cart have separate try blocks, so a screen that fails does not keep the
    // cart from being saved.
    try {
        if (TFrame* current = nav_.CurrentFrame.data())
            screenKept = msg::SendMessage(current->Handle(), WM_FrameSessionEnd) == 1;
    } catch (const std::exception& e) {
        WriteReport(std::string("MainForm.TMainForm.EndSession: ") + e.what());
    }
    try {
        // Without the hook the cart is reported as not kept.
        cartKept = SaveCartForSessionEnd && SaveCartForSessionEnd();
    } catch (const std::exception& e) {
        WriteReport(std::string("MainForm.TMainForm.EndSession: ") + e.what());
    }
    if (SessionEnded)
        SessionEnded(screenKept, cartKept);
    close();
}

// Ignoring the event keeps the window open; accepting it lets the close go through.
void TMainForm::closeEvent(QCloseEvent* event) {
    if (endingSession_) {
        FormClose();
        event->accept();
        return;
    }
    if (!FormCloseQuery()) {
        event->ignore();
        return;
    }
    FormClose();
    event->accept();
}

// Without a configuration the window keeps the size and place it has. Otherwise the stored
// placement is used, or a centred window if none is stored.
void TMainForm::RestorePlacement() {
    if (!configuration_)
        return;
    // Every connected screen is passed along, so the loaded placement can be matched to the
    // screens present now.
    std::vector<TScreenArea> areas;
    for (const QScreen* screen : QGuiApplication::screens()) {
        const QRect r = screen->geometry();
        areas.push_back({r.x(), r.y(), r.width(), r.height()});
    }
    const TWindowPlacement p = configuration_->LoadWindowPlacement(areas);
    if (configuration_->IsStored("Width") && configuration_->IsStored("Height")) {
        move(p.Left, p.Top);
        // A stored width of 640 with a minimum of 800 gives 800.
        resize(std::max(p.Width, minimumWidth()), std::max(p.Height, minimumHeight()));
    } else if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        // No placement of the user's yet: the size the form file gave, centred on the free
        // area, title bar and all (a 720-pixel window on a 768-pixel screen with a panel).
        const QRect area = screen->availableGeometry();
        PlaceWindow(this, area.center(), area);
    }
    // Applied after move and resize, so the window has its normal bounds to return to when it is
    // restored.
    if (p.WindowState == 1)
        setWindowState(Qt::WindowMinimized);
    else if (p.WindowState == 2)
        setWindowState(Qt::WindowMaximized);
}

void TMainForm::StorePlacement() {
    if (!configuration_)
        return;
    TWindowPlacement p;
    const Qt::WindowStates state = windowState();
    // Minimised is tested first: a window minimised from the maximised state carries both flags
    // and is stored as 1. RestorePlacement reads the same codes, 0 being a normal window.
    p.WindowState = state.testFlag(Qt::WindowMinimized) ? 1 : state.testFlag(Qt::WindowMaximized) ? 2 : 0;
    // x and y include the window frame while width and height do not, which matches the move and
    // resize calls in RestorePlacement.
    p.Left = x();
    p.Top = y();
    p.Width = width();
    p.Height = height();
    configuration_->SaveWindowPlacement(p);
}
