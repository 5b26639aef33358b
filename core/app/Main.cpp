/*
 * Builds the main window and switches its screens. Most buttons ask the navigation object for a
 * page, and the callback installed on it leads to NavigateTo, which looks up the page's factory,
 * has the screen shown in MainFrame and opens it with the arguments. Screens are kept per page id
 * and reused, and the button states are recalculated after each switch. The constructor already
 * requests the Browse page, so that factory has to be registered before the window is made. Window
 * messages reach the same switcher through WndProc.
 */
#include "core/app/Main.h"

#include "core/DebugUtils.h"
#include "core/app/UVO_Cls_2_0.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"

#include <QCloseEvent>
#include <QResizeEvent>

namespace {
// A function-local static is built on first use, so factories can be registered from static
// initialisers in other units whatever their order.
std::map<int32_t, TFrameFactory>& Factories() {
    static std::map<int32_t, TFrameFactory> factories;
    return factories;
}

constexpr int kDesignWidth = 800;
constexpr int kButtonWidth = 76;
constexpr int kButtonHeight = 54;
}  // namespace

// Registering a page id again replaces its factory; a screen already made stays in use.
void RegisterPageFactory(int32_t pageId, TFrameFactory factory) { Factories()[pageId] = std::move(factory); }
// NavigateTo looks for the factory first, so the page is refused from then on even if its screen
// exists.
void UnregisterPageFactory(int32_t pageId) { Factories().erase(pageId); }

// The window keeps a reference to the navigation object and uses it again in the destructor, so
// that object must outlive it.
TMainForm::TMainForm(TAppNavigation* navigation, QWidget* parent)
    : TMessageWidget(parent), nav_(navigation ? *navigation : AppNavigation()) {
    setObjectName("MainForm");
    setWindowTitle("Vantogo");
    setMinimumSize(800, 600);
    resize(800, 600);

    ButtonPanel = new TXVPanel(this);
    ButtonPanel->setObjectName("ButtonPanel");
    ButtonPanel->SetStyle("Navigation");
    ButtonPanel->SetFillCenter(true);
    MainFrame = new TXVPanel(this);
    MainFrame->setObjectName("MainFrame");
    MainFrame->SetStyle("Background");

    OverviewButton = MakeButton("OverviewButton", "Übersicht", "Nav_Overview", 390);
    CartButton = MakeButton("CartButton", "Warenkorb", "Nav_Cart", 457);
    PricelistButton = MakeButton("PricelistButton", "Preisliste", "Nav_Pricelist", 524);
    SettingsButton = MakeButton("SettingsButton", "Einstellungen", "Nav_Settings", 591);
    WebsiteButton = MakeButton("WebsiteButton", "Webseite", "Nav_Website", 632);
    UpdateButton = MakeButton("UpdateButton", "Update", "Nav_Update", 658);
    HelpButton = MakeButton("HelpButton", "Hilfe", "Nav_Help", 725);
    OrganizingButton = MakeButton("OrganizingButton", "Bildverwaltung", "Nav_Organizing", 304);
    IntroButton = MakeButton("IntroButton", "Einführung", "Nav_Intro", 0);
    CloseButton = MakeButton("CloseButton", "Schließen", "Nav_Close", 0);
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
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };
    IntroButton->OnClick = [this](TXVButton*) { IntroButtonClick(); };
    OrganizingButton->OnClick = [this](TXVButton*) { OrganizingButtonClick(); };

    // Has to be in place before the first page is requested at the end of the constructor. It
    // captures this, which is why the destructor clears it.
    nav_.NavigateCallback = [this](int32_t pageId, const std::vector<std::string>& arguments) {
        NavigateTo(pageId, arguments);
    };
    if (TUVOApp* app = GetApp()) {
        app->NavigateCallback = nav_.NavigateCallback;
        app->NextActionAfterLogin = 106;
        app->LocalPricing = true;
        if (!app->Title.empty())
            setWindowTitle(QString::fromStdString(app->Title));
    }
    PlaceButtons();
    // Comes last, because switching to a screen uses the panel, the placed layout and the buttons.
    OverviewButtonClick();
}

// Both callbacks capture this and are cleared before the screens go. A screen destroyed elsewhere
// has left a null QPointer, and deleting null does nothing; Qt removes a deleted child from its
// parent, so it is not freed twice.
TMainForm::~TMainForm() {
    nav_.NavigateCallback = nullptr;
    if (TUVOApp* app = GetApp())
        app->NavigateCallback = nullptr;
    for (auto& [page, screen] : screens_)
        delete screen.data();
}

// A left of 0 marks a button without a design position: it gets a 1 by 1 size and stays out of
// designLefts_, so PlaceButtons does not move it.
TXVButton* TMainForm::MakeButton(const char* name, const char* caption, const char* picture, int left) {
    auto* button = new TXVButton(ButtonPanel);
    button->setObjectName(name);
    button->SetStyle("Navigation");
    button->SetCaption(caption);
    button->SetIndivImageID(picture);
    button->setFocusPolicy(Qt::NoFocus);
    const bool tiny = left == 0;
    button->SetBounds(left, 3, tiny ? 1 : kButtonWidth, tiny ? 1 : kButtonHeight);
    if (!tiny)
        designLefts_.emplace_back(button, left);
    return button;
}

void TMainForm::PlaceButtons() {
    // The bar spans the top; its buttons keep their distance to the right edge.
    ButtonPanel->SetBounds(0, 0, width(), 61);
    MainFrame->SetBounds(0, 61, width(), std::max(0, height() - 61));
    // At a width of 1000 the shift is 200: the cart button moves from 457 to 657 and stays 343
    // from the right edge.
    const int shift = width() - kDesignWidth;
    for (auto& [button, left] : designLefts_)
        button->SetBounds(left + shift, 3, kButtonWidth, kButtonHeight);
    // Screens not currently shown are resized too, so they fit when the user returns to them.
    for (auto& [page, screen] : screens_)
        if (screen)
            screen->setGeometry(MainFrame->rect());
}

void TMainForm::resizeEvent(QResizeEvent* event) {
    TMessageWidget::resizeEvent(event);
    PlaceButtons();
}

// Gives nullptr both for a page never made and for a screen destroyed since.
TFrame* TMainForm::Screen(int32_t pageId) const {
    auto it = screens_.find(pageId);
    return it == screens_.end() ? nullptr : it->second.data();
}

void TMainForm::NavigateTo(int32_t pageId, const std::vector<std::string>& arguments) {
    try {
        // Back and Nothing open no screen here and go straight to the button update.
        if (pageId != pages::Back && pageId != pages::Nothing) {
            auto factory = Factories().find(pageId);
            if (factory == Factories().end()) {
                ReportInts("page switcher: no screen for page", {pageId});
            } else {
                // The first visit creates an empty slot. References into a std::map survive later
                // insertions, so a nested switch to another page does not invalidate this one.
                QPointer<TFrame>& screen = screens_[pageId];
                if (TFrame* shown = nav_.ShowFrame(MainFrame, screen, factory->second))
                    shown->Open(pageId, arguments);
            }
        }
    } catch (...) {
        // A failing screen leaves the current one; the buttons still follow.
        WriteReport("page switcher: screen failed for page " + std::to_string(pageId));
    }
    UpdateButtons();
}

// The test for a current screen matters: Screen returns nullptr for a page not yet made, and
// without the test two null pointers would compare equal and disable the button.
void TMainForm::UpdateButtons() {
    TFrame* current = nav_.CurrentFrame.data();
    const bool cartCurrent = current && current == Screen(pages::OrderMain);
    CartButton->setEnabled(!cartCurrent);
    const bool organizingCurrent = current && current == Screen(pages::Organizing);
    OrganizingButton->setEnabled(!organizingCurrent);
    const bool cdCurrent = current && current == Screen(pages::CDOrder);
    OverviewButton->setEnabled(!(NavButtonsLocked && cdCurrent));
}

intptr_t TMainForm::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_FrameActivate:
            if (ImportPending)
                NavigateTo(pages::DeviceImport, {});
            return 0;
        case WM_LockNavButtons:
            // Only 0 (unlock) and 1 (lock) have a meaning; larger values change nothing.
            if (wParam > 1)
                return 0;
            NavButtonsLocked = wParam == 1;
            for (TXVButton* button :
                 {OverviewButton, PricelistButton, SettingsButton, UpdateButton, CartButton, OrganizingButton})
                button->setEnabled(!NavButtonsLocked);
            return 0;
        case WM_ApplyCommandLine: {
            std::vector<std::string> arguments;
            // Starts at 1 to leave out parameter 0, the program itself; ParamCount is the last
            // valid index, hence the inclusive bound.
            for (int i = 1; i <= platform::process::ParamCount(); ++i)
                arguments.push_back(platform::process::ParamStr(i));
            const TUVOApp* app = GetApp();
            nav_.ApplyCommandLine(arguments, app ? app->DataFolder : std::string());
            return 0;
        }
        case WM_AppMustClose:
            WriteReport("main window: asked to close");
            // Goes through closeEvent, so the current screen can still refuse.
            close();
            return 0;
        default:
            return TMessageWidget::WndProc(message, wParam, lParam);
    }
}

void TMainForm::OverviewButtonClick() { nav_.Navigate(pages::Browse); }
void TMainForm::PricelistButtonClick() { nav_.Navigate(pages::Prices); }
void TMainForm::SettingsButtonClick() { nav_.Navigate(pages::Settings); }
void TMainForm::HelpButtonClick() { nav_.Navigate(pages::Help); }
void TMainForm::IntroButtonClick() { nav_.Navigate(pages::Intro); }
void TMainForm::OrganizingButtonClick() { nav_.Navigate(pages::Organizing); }

void TMainForm::CartButtonClick() {
    // The current screen may handle the cart button itself (answer 1).
    if (TFrame* current = nav_.CurrentFrame.data())
        if (platform::messages::SendMessage(current->Handle(), WM_CartButton) == 1)
            return;
    // Unlike the overview, price list and settings buttons, this calls the page switcher directly
    // instead of nav_.Navigate.
    NavigateTo(pages::OrderMain, {});
}

void TMainForm::closeEvent(QCloseEvent* event) {
    // Asked before deactivating, so a refusal leaves the current screen active and the window
    // open.
    if (!nav_.CanLeaveCurrentFrame(true)) {
        event->ignore();
        return;
    }
    nav_.DeactivateCurrentFrame();
    event->accept();
}
