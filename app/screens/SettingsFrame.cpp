/*
 * Builds the five-page settings dialog and moves values between its controls and the program's
 * configuration. The constructor creates the pages, edits and buttons first and connects the
 * change handlers last. Each opening runs LoadSettings, which fills the controls while Loading is
 * set, so FormChange ignores those changes. Later edits reach FormChange, which marks the sending
 * control through its Tag. OK checks the proxy port, hands the frame to the application's
 * SaveSettings, stores the device detection state separately and closes the dialog. Hiding the
 * frame closes the registry key that loading works with.
 */
#include "app/screens/SettingsFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/MainWindow.h"
#include "app/screens/ScreenControls.h"
#include "core/AppInfo.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "photobook/ProductItem.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QDialog>
#include <QHideEvent>
#include <QKeyEvent>
#include <QMouseEvent>

namespace {

// Size of the whole frame in pixels; the other positions are worked out inside it.
constexpr int Width = 540, Height = 440;
// The page area ends at 92 + 286 = 378, which leaves 62 of the 440 pixels for the footer buttons.
constexpr int PageLeft = 10, PageTop = 92, PageWidth = Width - 20, PageHeight = 286;
constexpr int LabelX = 16, EditX = 190, RowH = 28, FirstRow = 14;

// Texts: 62500 and up.
std::string Text(int id, const char* german) { return ResString(id, german); }

// Turns a row number into page coordinates: row 3 starts at 14 + 3 * 28 = 98. With the default
// height, row 8 ends at 238 + 24 = 262 and is the last that fits into the 286 pixels of a page;
// row 9 would end at 290.
QRect Row(int x, int row, int width, int height = 24) { return QRect(x, FirstRow + row * RowH, width, height); }

// Puts the style behind the bounds and gives it a default, since most labels here are plain; the
// work is done by the shared function of the same name.
TXVLabel* MakeLabel(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds,
                    const char* style = "standard", bool wordWrap = false) {
    return screens::MakeLabel(parent, name, caption, style, bounds, wordWrap);
}

using screens::MakeButton;

// A page has no bounds of its own: alClient lets it fill PageControl, so the pages lie in the same
// place and ShowPage picks the one to be seen.
TXVPanel* MakePage(TXVPanel* pageControl, const char* name) {
    auto* page = new TXVPanel(pageControl);
    page->setObjectName(name);
    page->SetStyle("transparent");
    SetAlign(page, TAlign::alClient);
    return page;
}

// Differs from the shared function in taking the value kind, which goes into the Tag. FormChange
// and the saving of settings depend on that Tag, so an edit made without it would not take part
// correctly.
TXVEdit* MakeEdit(QWidget* parent, const char* name, int32_t kind, const QRect& bounds, int maxLength = 0) {
    auto* edit = new TXVEdit(parent);
    edit->setObjectName(name);
    // 0 means no limit of our own. Passing it on to Qt would produce an edit that accepts no
    // characters.
    if (maxLength > 0)
        edit->setMaxLength(maxLength);
    SetControlTag(edit, kind);
    SetControlBounds(edit, bounds);
    return edit;
}

// The kind in the Tag tells how the selection is to be treated on saving; the entries are added by
// the caller.
TXVComboBox* MakeCombo(QWidget* parent, const char* name, int32_t kind, const QRect& bounds) {
    auto* combo = new TXVComboBox(parent);
    combo->setObjectName(name);
    SetControlTag(combo, kind);
    SetControlBounds(combo, bounds);
    return combo;
}

// Check boxes share one kind, so it is set here and not passed in.
TXVCheckBox* MakeCheck(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds) {
    auto* box = new TXVCheckBox(parent);
    box->setObjectName(name);
    box->setText(QString::fromStdString(caption));
    SetControlTag(box, settingkind::CheckBox);
    SetControlBounds(box, bounds);
    return box;
}

// The Tag holds the detection state itself (0, 1 or 2), not a value kind. These buttons must
// therefore stay out of FormChange: adding 10 would turn state 1 into 11, and neither loading nor
// saving would recognise it.
TXVRadioButton* MakeRadio(QWidget* parent, const char* name, const std::string& caption, int32_t state,
                          const QRect& bounds) {
    auto* button = new TXVRadioButton(parent);
    button->setObjectName(name);
    button->setText(QString::fromStdString(caption));
    SetControlTag(button, state);
    SetControlBounds(button, bounds);
    return button;
}

// Exact text comparison; the last equal entry wins; none leaves the selection.
void SelectEqual(QComboBox* combo, const std::string& text) {
    // -1 stands for no match. A stored undo level of "7", for instance, is not among the entries,
    // so the combo keeps the entry it had, which after the first filling is the first one.
    int found = -1;
    for (int i = 0; i < combo->count(); ++i)
        if (combo->itemText(i).toStdString() == text)
            found = i;
    if (found >= 0)
        combo->setCurrentIndex(found);
}

void SetText(QLineEdit* edit, const std::string& text) { edit->setText(QString::fromStdString(text)); }

// Refuses text that does not convert as well as negative numbers. Both callers use only the result
// and ignore the port value.
bool IsPortNumber(const QString& text, int32_t& port) {
    port = -1;
    return TryStrToInt(text.toStdString(), port) && port >= 0;
}

}  // namespace

const char* TSettingsFrame::MakerAddress() { return "https://www.albaro-photo.example/"; }

// Works without a running application too: GetApp may return null, and the parts that depend on it
// then fall back to defaults. The order matters, because handlers are connected only after the
// combos have their fixed entries.
TSettingsFrame::TSettingsFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("SettingsFrame");
    SetFormClassName(this, "TSettingsFrame");
    resize(Width, Height);
    EnableAlignment(this);

    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    SetControlBounds(BackgroundPanel, rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    EnableAlignment(BackgroundPanel);

    HeaderButton = screens::MakeDialogHeader(BackgroundPanel, Text(62033, "Einstellungen"));

    // The tab buttons: one stays pressed, the one of the page shown.
    struct Tab {
        // Address of the frame's member, so that the loop below can store each new button in its
        // own field.
        TXVButton** button;
        const char* name;
        int id;
        const char* caption;
    } tabs[] = {
        {&OrderTabButton, "OrderTabButton", 62500, "Bestellung"},
        {&MyAccountTabButton, "MyAccountTabButton", 62501, "Mein Konto"},
        {&ConnectTabButton, "ConnectTabButton", 62502, " Verbindung "},
        {&UpdateTabButton, "UpdateTabButton", 62503, "Update"},
        {&DevDetectionTabButton, "DevDetectionTabButton", 62504, "Geräteerkennung"},
    };
    // MakeButton receives a position but no size, so each left edge follows from the finished
    // width of the button before. If the first tab is 90 wide, the second starts at 10 + 90 + 4 =
    // 104.
    int tabX = PageLeft;
    for (const Tab& tab : tabs) {
        TXVButton* button = MakeButton(BackgroundPanel, tab.name, Text(tab.id, tab.caption), "Tab", QPoint(tabX, 52));
        button->SetTabGroup(1);
        button->SetAllowAllUp(false);
        // Clicking a tab must not take the keyboard focus for the button itself.
        button->setFocusPolicy(Qt::NoFocus);
        *tab.button = button;
        tabX += button->width() + 4;
    }

    PageControl = new TXVPanel(BackgroundPanel);
    PageControl->setObjectName("PageControl");
    PageControl->SetStyle("box");
    SetControlBounds(PageControl, QRect(PageLeft, PageTop, PageWidth, PageHeight));
    // Tied to all four sides, so the page area grows with the panel around it.
    SetAnchors(PageControl, {true, true, true, true});
    EnableAlignment(PageControl);

    // Order defaults.
    OrderPage = MakePage(PageControl, "OrderPage");
    MakeLabel(OrderPage, "StdFormatLabel", Text(62510, "Standardformat:"), Row(LabelX, 0, 170));
    StdFormat = MakeCombo(OrderPage, "StdFormat", settingkind::FormatCombo, Row(EditX, 0, 150));
    MakeLabel(OrderPage, "StdQuantityLabel", Text(62511, "Standardanzahl:"), Row(LabelX, 1, 170));
    StdQuantity = MakeCombo(OrderPage, "StdQuantity", settingkind::NumberCombo, Row(EditX, 1, 80));
    // Adding the first entry to an empty combo makes it current, so the quantity is 1 until a
    // stored value is selected.
    for (int i = 1; i <= 10; ++i)
        StdQuantity->addItem(QString::number(i));
    MakeLabel(OrderPage, "UndoLevelsLabel", Text(62512, "Rückgängig-Schritte:"), Row(LabelX, 2, 170));
    UndoLevels = MakeCombo(OrderPage, "UndoLevels", settingkind::NumberCombo, Row(EditX, 2, 80));
    for (int levels : {1, 5, 10, 15, 20, 25})
        UndoLevels->addItem(QString::number(levels));
    JPG2000 = MakeCheck(OrderPage, "JPG2000", Text(62513, "Automatische JPG2000-Komprimierung"), Row(LabelX, 3, 300));
    JPG2000InfoButton = MakeButton(OrderPage, "JPG2000InfoButton", Text(62514, "Info"), "link",
                                   QPoint(LabelX + 310, FirstRow + 3 * RowH + 2));
    ExtTypes = MakeCheck(OrderPage, "ExtTypes", Text(62515, "Weitere Bildtypen in der Bildauswahl anzeigen"),
                         Row(LabelX, 4, 460));
    ShowUpselling = MakeCheck(OrderPage, "ShowUpselling", Text(62462, "Sparhinweise anzeigen"), Row(LabelX, 5, 460));
    ShowPhotobookWizard = MakeCheck(OrderPage, "ShowPhotobookWizard", Text(62516, "Fotobuch-Assistent anzeigen"),
                                    Row(LabelX, 6, 460));
    ShowTour = MakeCheck(OrderPage, "ShowTour", Text(62517, "Einführung am Start der Applikation anzeigen"),
                         Row(LabelX, 7, 460));

    // Account.
    MyAccountPage = MakePage(PageControl, "MyAccountPage");
    // This box governs the two edits below it: UpdateLoginControls empties and disables them when
    // it is off.
    AutoLogin = MakeCheck(MyAccountPage, "AutoLogin", Text(62520, "Anmeldedaten speichern"), Row(LabelX, 0, 300));
    EMailLabel = MakeLabel(MyAccountPage, "EMailLabel", Text(62521, "E-Mail:"), Row(LabelX + 20, 1, 150));
    LoginName = MakeEdit(MyAccountPage, "LoginName", settingkind::LoginEdit, Row(EditX, 1, 220), 60);
    PasswordLabel = MakeLabel(MyAccountPage, "PasswordLabel", Text(62522, "Passwort:"), Row(LabelX + 20, 2, 150));
    AutoLoginPassword = MakeEdit(MyAccountPage, "AutoLoginPassword", settingkind::PasswordEdit,
                                 Row(EditX, 2, 220), 60);
    AutoLoginPassword->setEchoMode(QLineEdit::Password);
    // The address in two columns below the login, each edit named like its value.
    using F = TAccountField;
    // Eight fields in columns of four. The first column has labels at 16 and edits from 94 to 254;
    // the shift of 246 puts the second column's labels at 262 and its edits from 340 to 500,
    // inside the page width of 520.
    AccountForm.MakeAccountFields(this, MyAccountPage, TAccountTexts::Settings,
                                  {.LabelX = LabelX, .EditX = LabelX + 78, .EditWidth = 160, .LabelWidth = 76,
                                   .FirstRow = FirstRow + 16, .RowHeight = RowH, .LabelInset = 0, .ColumnRows = 4,
                                   .ColumnShift = 262 - LabelX},
                                  {F::Salutation, F::FirstName, F::LastName, F::Company, F::Street, F::Zip, F::City,
                                   F::Country},
                                  3);
    // These members point to the same widgets that AccountForm holds. LoadSettings fills them
    // through the form, while the change handlers below watch them through the members.
    SalutationEdit = AccountForm.SalutationEdit;
    FirstName = AccountForm.FirstNameEdit;
    LastName = AccountForm.LastNameEdit;
    Company = AccountForm.CompanyEdit;
    Street = AccountForm.StreetEdit;
    ZIP = AccountForm.ZipEdit;
    City = AccountForm.CityEdit;
    CountryEdit = AccountForm.CountryEdit;
    // The form is given no value kind, so the Tag is set afterwards. A changed address edit then
    // carries 4 + 10 = 14.
    for (TXVEdit* edit : {SalutationEdit, FirstName, LastName, Company, Street, ZIP, City, CountryEdit})
        SetControlTag(edit, settingkind::TextEdit);
    // Shares its place with Country below; both stay hidden, so they never cover each other.
    // LoadSettings selects their entries while Loading is set, which keeps that selection from
    // marking them as changed.
    Salutation = MakeCombo(MyAccountPage, "Salutation", settingkind::TextCombo, Row(EditX, 8, 100));
    Salutation->addItem(QString::fromStdString(Text(62531, "Frau")));
    Salutation->addItem(QString::fromStdString(Text(62532, "Herr")));
    Salutation->hide();
    Country = MakeCombo(MyAccountPage, "Country", settingkind::TextCombo, Row(EditX, 8, 150));
    Country->addItem(QString::fromStdString(Text(62533, "Deutschland")));
    Country->hide();
    // One text for two labels: this page and the connection page both hold a password, and
    // LoadSettings shows or hides the two labels together.
    const std::string noSafe = Text(62546, "Auf diesem Desktop gibt es keinen Passwort-Safe: Passwörter werden nur "
                                           "bis zum Beenden des Programmes behalten, nicht gespeichert.");
    // Below the address fields, which stand 16 pixels lower than the rows.
    NoPasswordSafeLabel = MakeLabel(MyAccountPage, "NoPasswordSafeLabel", noSafe,
                                    QRect(LabelX, FirstRow + 7 * RowH + 20, 470, 34), "Information", true);

    // Connection.
    ConnectPage = MakePage(PageControl, "ConnectPage");
    UseProxyServer = MakeCheck(ConnectPage, "UseProxyServer", Text(62540, "Proxy-Server verwenden."),
                               Row(LabelX, 0, 300));
    ProxyHostnameLabel = MakeLabel(ConnectPage, "ProxyHostnameLabel", Text(62541, "Proxy-Server:"),
                                   Row(LabelX + 20, 1, 150));
    ProxyHostname = MakeEdit(ConnectPage, "ProxyHostname", settingkind::TextEdit, Row(EditX, 1, 220), 255);
    ProxyPortLabel = MakeLabel(ConnectPage, "ProxyPortLabel", Text(62542, "Port:"), Row(LabelX + 20, 2, 150));
    // Five characters limit the number to 99999, so a port typed here cannot overflow the 32-bit
    // value it is converted to.
    ProxyPort = MakeEdit(ConnectPage, "ProxyPort", settingkind::NumberEdit, Row(EditX, 2, 70), 5);
    ProxyLoginLabel = MakeLabel(ConnectPage, "ProxyLoginLabel", Text(62543, "Benutzername:"),
                                Row(LabelX + 20, 3, 150));
    ProxyLogin = MakeEdit(ConnectPage, "ProxyLogin", settingkind::TextEdit, Row(EditX, 3, 220), 255);
    ProxyPasswordLabel = MakeLabel(ConnectPage, "ProxyPasswordLabel", Text(62544, "Passwort:"),
                                   Row(LabelX + 20, 4, 150));
    ProxyPassword = MakeEdit(ConnectPage, "ProxyPassword", settingkind::PasswordEdit, Row(EditX, 4, 220), 255);
    ProxyPassword->setEchoMode(QLineEdit::Password);
    NoProxyPasswordSafeLabel = MakeLabel(ConnectPage, "NoProxyPasswordSafeLabel", noSafe, Row(LabelX, 7, 470, 40),
                                         "Information", true);
    AutoDisconnect = MakeCheck(ConnectPage, "AutoDisconnect",
                               Text(62545, "Die Verbindung nach dem Senden einer Bestellung trennen."),
                               Row(LabelX, 6, 460));

    // Program update.
    UpdatePage = MakePage(PageControl, "UpdatePage");
    UpdateLabel = MakeLabel(UpdatePage, "UpdateLabel", Text(62550, "Aktualisierung des Programmes: "),
                            Row(LabelX, 0, 460, 28), "Title");
    DescriptionLabel = MakeLabel(UpdatePage, "DescriptionLabel",
                                 Text(62551, "Hier können Sie im Internet nach neuen Versionen dieser Software "
                                             "suchen."),
                                 QRect(LabelX, FirstRow + 40, 470, 40), "standard", true);
    VersionTitleLabel = MakeLabel(UpdatePage, "VersionTitleLabel", Text(62552, "Aktuelle Produktversion:"),
                                  Row(LabelX, 3, 170));
    VersionLabel = MakeLabel(UpdatePage, "VersionLabel", GetAppInfo().ProductVersion, Row(EditX, 3, 200), "bold");
    RegisterButton = MakeButton(UpdatePage, "RegisterButton", Text(62553, "Update starten"), "Footer",
                                QPoint(LabelX, FirstRow + 5 * RowH));
    RegisterButton->SetIndivImageID("OKF");
    OrvaneLinkLabel = MakeLabel(UpdatePage, "OrvaneLinkLabel", MakerAddress(), Row(LabelX, 8, 400), "Link");
    OrvaneLinkLabel->setCursor(Qt::PointingHandCursor);
    // Qt sends the hover events that eventFilter handles only to widgets with this attribute.
    OrvaneLinkLabel->setAttribute(Qt::WA_Hover);
    // The label's clicks are picked up in eventFilter, which also switches the underlined style.
    OrvaneLinkLabel->installEventFilter(this);

    // Device detection.
    DevDetectionPage = MakePage(PageControl, "DevDetectionPage");
    MakeLabel(DevDetectionPage, "DevDetectionLabel",
              Text(62560, "Wann sollen Speicherkarten und Kameras erkannt werden?"), Row(LabelX, 0, 460));
    ddNeverRadioButton = MakeRadio(DevDetectionPage, "ddNeverRadioButton", Text(62561, "Nie"), 0, Row(LabelX, 1, 400));
    ddAppRunningRadioButton = MakeRadio(DevDetectionPage, "ddAppRunningRadioButton",
                                        Text(62562, "Nur wenn Vantogo läuft"), 1, Row(LabelX, 2, 400));
    ddAlwaysRadioButton = MakeRadio(DevDetectionPage, "ddAlwaysRadioButton", Text(62563, "Immer (Autostart)"), 2,
                                    Row(LabelX, 3, 400));

    // Footer.
    screens::MakeDialogButtons(BackgroundPanel, size(),
                               {Text(62036, "Hilfe"), Text(62403, "Abbrechen"), Text(62402, "OK")}, HelpButton,
                               CancelButton, OKButton);
    // Cancel gets no handler here, only its result. OK has one, because OKButtonClick may refuse
    // to close the dialog; it reports 1 where Cancel stands for 2.
    CancelButton->ModalResult = 2;

    // Handlers.
    OrderTabButton->OnClick = [this](TXVButton*) { ShowPage(OrderPage); };
    MyAccountTabButton->OnClick = [this](TXVButton*) { ShowPage(MyAccountPage); };
    ConnectTabButton->OnClick = [this](TXVButton*) { ShowPage(ConnectPage); };
    UpdateTabButton->OnClick = [this](TXVButton*) { ShowPage(UpdatePage); };
    DevDetectionTabButton->OnClick = [this](TXVButton*) { ShowPage(DevDetectionPage); };
    OKButton->OnClick = [this](TXVButton*) { OKButtonClick(); };
    HelpButton->OnClick = [this](TXVButton*) { HelpButtonClick(); };
    JPG2000InfoButton->OnClick = [this](TXVButton*) { JPG2000InfoButtonClick(); };
    RegisterButton->OnClick = [this](TXVButton*) { RegisterButtonClick(); };
    // Connected only now because adding entries changes the current index, which would mark
    // untouched combos as changed. The lambda copies the pointer; a reference to the loop variable
    // would be dead by the time the signal comes.
    for (QComboBox* combo : {StdFormat, StdQuantity, UndoLevels, Salutation, Country})
        connect(combo, &QComboBox::currentIndexChanged, this, [this, combo] { FormChange(combo); });
    for (QLineEdit* edit : {LoginName, AutoLoginPassword, SalutationEdit, FirstName, LastName, Company, Street, ZIP,
                            City, CountryEdit, ProxyHostname, ProxyPort, ProxyLogin, ProxyPassword})
        connect(edit, &QLineEdit::textChanged, this, [this, edit] { FormChange(edit); });
    for (QCheckBox* box : {JPG2000, ExtTypes, ShowUpselling, ShowPhotobookWizard, ShowTour, AutoLogin, UseProxyServer,
                           AutoDisconnect})
        connect(box, &QCheckBox::toggled, this, [this, box] { FormChange(box); });
    // Uses clicked, not toggled: setChecked in LoadSettings does not emit clicked, so the login
    // edits are not emptied halfway through loading. LoadSettings calls the update itself once the
    // values are in place.
    connect(AutoLogin, &QCheckBox::clicked, this, [this] { UpdateLoginControls(); });
    connect(UseProxyServer, &QCheckBox::clicked, this, [this] { UpdateProxyControls(); });
    // The filter stops wrong characters while typing; ProxyPortExit deals with what got in another
    // way, such as pasted text.
    ProxyPort->installEventFilter(this);
    connect(ProxyPort, &QLineEdit::editingFinished, this, [this] { ProxyPortExit(); });

    // Creation: the print formats, the version, the order tab, the optional parts.
    FillFormats();
    // Without an application or its settings the detection tab stays hidden, while the tour box
    // remains visible.
    const TUVOApp* app = GetApp();
    const TAppSettings* settings = app ? app->Settings.get() : nullptr;
    // Shown whenever device detection starts with the program (any case, as start-up reads it).
    DevDetectionTabButton->setVisible(settings && settings->IsOn(AppIni::UseDevCheck));
    // Only a stored "0" hides the box. Hiding leaves its check state alone, and LoadSettings still
    // sets it.
    ShowTour->setVisible(!settings || settings->Value(AppIni::ShowTour) != "0");
    ShowPage(OrderPage);

    LinkToResources(this);
}

// Offers the visible children of the "Prints" product as standard formats. It runs once, from the
// constructor, so the list reflects the catalogue at that moment. If no catalogue or no such
// product is found, the list stays empty and a stored format selects nothing.
void TSettingsFrame::FillFormats() {
    // The change handler is already connected and Loading is not set here; without the blocker,
    // the first entry added would mark the combo as changed.
    const QSignalBlocker block(StdFormat);
    StdFormat->clear();
    TProductItemList* catalogue = ProductCatalogue();
    TUVOApp* app = GetApp();
    // The shared catalogue comes first; the application's own product list is used only when there
    // is none.
    if (!catalogue && app)
        catalogue = app->Products.get();
    TProductItem* prints = nullptr;
    if (!catalogue || !catalogue->FindById("Prints", prints) || !prints || !prints->Children)
        return;
    // Hidden products are left out. The display name is what the user sees and what SelectEqual
    // compares; the full id travels along as item data.
    for (const auto& child : *prints->Children)
        if (!child->Hidden)
            StdFormat->addItem(QString::fromStdString(child->DispName), QString::fromStdString(child->GetFullId()));
}

// Pairs pages with their buttons, so a new page needs an entry here as well as in the
// constructor's tab table. A page that is not in the list would leave all five buttons up.
void TSettingsFrame::ShowPage(TXVPanel* page) {
    const std::pair<TXVPanel*, TXVButton*> tabs[] = {{OrderPage, OrderTabButton},
                                                     {MyAccountPage, MyAccountTabButton},
                                                     {ConnectPage, ConnectTabButton},
                                                     {UpdatePage, UpdateTabButton},
                                                     {DevDetectionPage, DevDetectionTabButton}};
    PageControl->SetActivePage(page);
    for (const auto& [tabPage, button] : tabs)
        button->SetDown(tabPage == page);
    // Comes after the switch, so that the alignment is worked out with the new page active.
    Realign(PageControl);
}

// The page id and the arguments play no part; opening simply means loading.
void TSettingsFrame::Open(int32_t, const std::vector<std::string>&) { LoadSettings(); }

// Fills the controls in numbered steps that build on each other: the registry is read before its
// values are used, and the dependent edits are updated after their check boxes and texts are set.
// Without a configuration nothing is touched. An exception ends the filling at that point and is
// passed to ExceptionToError, so later controls keep what they had.
void TSettingsFrame::LoadSettings() {
    TUVOApp* app = GetApp();
    if (!app || !app->Configuration)
        return;
    // 1.
    ShowPage(OrderPage);
    // From here until the flag is cleared, the signals sent by setText, setChecked and
    // setCurrentIndex do not count as user changes.
    Loading = true;
    try {
        // 2.
        TRegConfiguration& config = *app->Configuration;
        config.ReadRegistry();
        // 3.
        SelectEqual(StdFormat, config.Values("StdFormat"));
        SelectEqual(StdQuantity, config.Values("StdQuantity"));
        SelectEqual(UndoLevels, config.Values("UndoLevels"));
        // 4.
        const std::pair<QCheckBox*, const char*> boxes[] = {
            {JPG2000, "JPG2000"},           {ExtTypes, "ExtTypes"},
            {AutoLogin, "AutoLogin"},       {UseProxyServer, "UseProxyServer"},
            {AutoDisconnect, "AutoDisconnect"}, {ShowUpselling, "ShowUpselling"},
            {ShowPhotobookWizard, "ShowPhotobookWizard"}, {ShowTour, "ShowTour"}};
        for (const auto& [box, name] : boxes)
            box->setChecked(config.GetBoolean(name));
        // The login comes from the signed-in user's data, not from the configuration. With
        // AutoLogin off, UpdateLoginControls clears both edits again further down.
        SetText(LoginName, app->User.Email);
        SetText(AutoLoginPassword, app->User.Password);
        SetText(ProxyHostname, config.Values("ProxyHostname"));
        SetText(ProxyPort, config.Values("ProxyPort"));
        SetText(ProxyLogin, config.Values("ProxyLogin"));
        SetText(ProxyPassword, config.Values("ProxyPassword"));
        NoPasswordSafeLabel->setVisible(!config.CanRememberPasswords());
        NoProxyPasswordSafeLabel->setVisible(!config.CanRememberPasswords());
        // 5.
        if (!app->User.Addresses.empty()) {
            // Only the first address is shown; a user without addresses leaves the address edits
            // as they are.
            const TUVOUserAddress& address = app->User.Addresses.front();
            SelectEqual(Salutation, address.Salutation);
            SelectEqual(Country, address.Country);
            AccountForm.AddressToFields(address);
        }
        // 6.
        const int32_t state = config.GetInteger("DD State");
        // Compares the stored state with each Tag: 1 checks the button for a running program and
        // unchecks the others, while a value outside 0 to 2 leaves all three unchecked.
        for (TXVRadioButton* button : {ddNeverRadioButton, ddAppRunningRadioButton, ddAlwaysRadioButton}) {
            // Radio buttons of one parent exclude each other; none checked needs the group off.
            button->setAutoExclusive(false);
            button->setChecked(GetControlTag(button) == state);
            button->setAutoExclusive(true);
        }
        // 7.
        UpdateLoginControls();
        // Needed here because setting the box from code does not emit the clicked signal this
        // method is connected to.
        UpdateProxyControls();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "FrmSettings.TSettingsFrame.LoadSettings", error);
    }
    // Stands behind the catch block so that a failed load clears the flag too; otherwise
    // FormChange would go on ignoring the user's edits.
    Loading = false;
}

// Marks the sender as changed once. A quantity combo goes from 1 to 11 on its first change, and
// the next change finds 11, which is not below 10, and leaves it. The original kind can thus still
// be told from the Tag, provided kinds stay below 10.
void TSettingsFrame::FormChange(QWidget* sender) {
    if (Loading || !sender)
        return;
    const int32_t tag = GetControlTag(sender);
    if (tag < settingkind::Changed)
        SetControlTag(sender, tag + settingkind::Changed);
}

// Switching AutoLogin off empties the edits as well as disabling them. After a user's click,
// clearing a filled edit runs FormChange, so LoginName goes from 9 to 19 and the empty value
// counts as a change. During loading the same clearing marks nothing.
void TSettingsFrame::UpdateLoginControls() {
    const bool on = AutoLogin->isChecked();
    if (!on) {
        LoginName->clear();
        AutoLoginPassword->clear();
    }
    for (QWidget* control : std::initializer_list<QWidget*>{LoginName, AutoLoginPassword, EMailLabel, PasswordLabel})
        control->setEnabled(on);
}

// Unlike the login edits, the proxy edits keep their text when switched off, so the values are
// back when the box is checked again.
void TSettingsFrame::UpdateProxyControls() {
    const bool on = UseProxyServer->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{ProxyHostname, ProxyPort, ProxyLogin, ProxyPassword,
                                                            ProxyHostnameLabel, ProxyPortLabel, ProxyLoginLabel,
                                                            ProxyPasswordLabel})
        control->setEnabled(on);
}

// Runs when Return is pressed or the edit loses the focus. Replacing the text fires textChanged,
// so the "0" is marked as a change like typed input.
void TSettingsFrame::ProxyPortExit() {
    int32_t port = 0;
    if (!IsPortNumber(ProxyPort->text(), port))
        ProxyPort->setText("0");
}

// The port is checked before anything is stored, so a refused OK writes nothing. The check is
// needed besides ProxyPortExit, since a port loaded from the configuration may never have been
// visited. After that the settings are saved, then the detection state, and the dialog closes
// last.
void TSettingsFrame::OKButtonClick() {
    int32_t port = 0;
    if (!IsPortNumber(ProxyPort->text(), port)) {
        // No message: the port edit shows where the fault is.
        ShowPage(ConnectPage);
        // The edit is disabled while the proxy is switched off, and a disabled widget cannot take
        // the focus; then only the page is shown.
        if (ProxyPort->isEnabled()) {
            ProxyPort->setFocus();
            ProxyPort->selectAll();
        }
        return;
    }
    TUVOApp* app = GetApp();
    if (app)
        app->SaveSettings(this);
    SaveDeviceDetection();
    // Closes only an enclosing QDialog. If the frame is shown in another kind of window or stands
    // alone, it stays open after saving.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && dialog != static_cast<QWidget*>(this))
        dialog->done(1);
}

// The radio buttons carry no change mark, so a change is found by comparing with the
// configuration. With 1 stored and the third button checked, 2 is written and then passed to the
// switch function. If no button is checked, the stored state stays.
void TSettingsFrame::SaveDeviceDetection() {
    TUVOApp* app = GetApp();
    if (!app || !app->Configuration)
        return;
    for (TXVRadioButton* button : {ddNeverRadioButton, ddAppRunningRadioButton, ddAlwaysRadioButton}) {
        if (!button->isChecked())
            continue;
        const int32_t state = GetControlTag(button);
        // Written when it differs from the configuration: an unchanged dialog writes nothing.
        TRegConfiguration& config = *app->Configuration;
        if (config.GetInteger("DD State") == state)
            return;
        config.WriteElement("DD State", state);
        // The callback may be unset; the new state is then only stored.
        if (app->SwitchDeviceDetection)
            app->SwitchDeviceDetection(state);
        return;
    }
}

void TSettingsFrame::HelpButtonClick() { AppNavigation().Navigate(pages::Help, "2"); }

void TSettingsFrame::JPG2000InfoButtonClick() {
    if (TUVOApp* app = GetApp())
        app->ShowJPEG2000Info();
}

// Starts the update through the main window. If there is no application or its main form is not a
// TMainForm, a line in the report is the only result.
void TSettingsFrame::RegisterButtonClick() {
    TUVOApp* app = GetApp();
    if (auto* main = app ? dynamic_cast<TMainForm*>(app->MainForm()) : nullptr)
        main->UpdateButtonClick();
    else
        WriteReport("settings: the manual online update is not available");
}

void TSettingsFrame::OrvaneLinkLabelClick() {
    const TUVOApp* app = GetApp();
    // Without an application the call gets 0 as its window.
    OpenURL(MakerAddress(), app ? app->MainWindow : 0);
}

// Serves two widgets: it makes the label behave like a link and keeps characters other than digits
// out of the port edit. Returning true swallows an event, false lets the widget handle it;
// whatever is not decided here goes to the base class.
bool TSettingsFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == OrvaneLinkLabel) {
        switch (event->type()) {
            // Enter and HoverEnter may both arrive for one movement; setting the same style a
            // second time changes nothing.
            case QEvent::Enter:
            case QEvent::HoverEnter:
                OrvaneLinkLabel->SetStyle("LinkUnderline");
                break;
            case QEvent::Leave:
            case QEvent::HoverLeave:
                OrvaneLinkLabel->SetStyle("Link");
                break;
            case QEvent::MouseButtonRelease:
                // Only the left button opens the address, but the release of any button ends here
                // and does not reach the label.
                if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton)
                    OrvaneLinkLabelClick();
                return true;
            default:
                break;
        }
    } else if (event->type() == QEvent::KeyPress && watched == ProxyPort) {
        // Typed characters only: shortcuts (Ctrl+V among them) and editing keys pass.
        auto* key = static_cast<QKeyEvent*>(event);
        if (key->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier))
            return false;
        const QString text = key->text();
        // Backspace and similar keys may carry a one-character text too, but not a printable one,
        // so they still reach the edit.
        if (text.size() != 1 || !text.at(0).isPrint())
            return false;
        char16_t ch = text.at(0).unicode();
        FilterDigitKey(ch);
        // FilterDigitKey sets a refused character to 0. Such a key press is swallowed here, while
        // an accepted digit goes on to the edit.
        return ch == 0;
    }
    return TFrame::eventFilter(watched, event);
}

// Counterpart to the ReadRegistry call in LoadSettings. It hangs on hiding and not on a button, so
// it runs whether the dialog ends by OK, by Cancel or in another way.
void TSettingsFrame::hideEvent(QHideEvent* event) {
    // Leaving the screen closes the configuration's open key.
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        app->Configuration->CloseRegistry();
    TFrame::hideEvent(event);
}
