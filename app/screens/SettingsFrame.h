#pragma once
// The settings screen (page 10, in the main window's dialog): order defaults,
// account, connection, program update and device detection behind five tab
// buttons. Every value control is named like the registry value it edits and
// carries the kind of that value in its Tag; a change adds 10 to the Tag, and
// saving writes exactly the controls whose Tag is above 10.
#include "app/Navigation.h"
#include "app/screens/AccountForm.h"
#include "ui/XVStdCtrls.h"

#include <cstdint>
#include <string>
#include <vector>

class TXVButton;
class TXVLabel;
class TXVPanel;

// The value kinds of the settings controls (a changed control has kind + 10).
namespace settingkind {
inline constexpr int32_t NumberCombo = 1, TextCombo = 2, NumberEdit = 3, TextEdit = 4, CheckBox = 6,
                         FormatCombo = 7, PasswordEdit = 8, LoginEdit = 9;
inline constexpr int32_t Changed = 10;
}  // namespace settingkind

class TSettingsFrame : public TFrame {
public:
    explicit TSettingsFrame(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVButton* OrderTabButton = nullptr;
    TXVButton* MyAccountTabButton = nullptr;
    TXVButton* ConnectTabButton = nullptr;
    TXVButton* UpdateTabButton = nullptr;
    TXVButton* DevDetectionTabButton = nullptr;
    TXVPanel* PageControl = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* HelpButton = nullptr;

    // Order defaults.
    TXVPanel* OrderPage = nullptr;
    TXVComboBox* StdFormat = nullptr;
    TXVComboBox* StdQuantity = nullptr;
    TXVComboBox* UndoLevels = nullptr;
    TXVCheckBox* JPG2000 = nullptr;
    TXVButton* JPG2000InfoButton = nullptr;
    TXVCheckBox* ExtTypes = nullptr;
    TXVCheckBox* ShowUpselling = nullptr;
    TXVCheckBox* ShowPhotobookWizard = nullptr;
    TXVCheckBox* ShowTour = nullptr;

    // Account.
    TXVPanel* MyAccountPage = nullptr;
    TXVCheckBox* AutoLogin = nullptr;
    TXVLabel* EMailLabel = nullptr;
    TXVEdit* LoginName = nullptr;
    TXVLabel* PasswordLabel = nullptr;
    TXVEdit* AutoLoginPassword = nullptr;
    TXVEdit* SalutationEdit = nullptr;
    TXVEdit* FirstName = nullptr;
    TXVEdit* LastName = nullptr;
    TXVEdit* Company = nullptr;
    TXVEdit* Street = nullptr;
    TXVEdit* ZIP = nullptr;
    TXVEdit* City = nullptr;
    TXVEdit* CountryEdit = nullptr;
    TAccountForm AccountForm;  // the address edits above
    TXVComboBox* Salutation = nullptr;  // hidden, selected on load only
    TXVComboBox* Country = nullptr;     // hidden, selected on load only
    TXVLabel* NoPasswordSafeLabel = nullptr;  // shown when no password can be remembered

    // Connection.
    TXVPanel* ConnectPage = nullptr;
    TXVCheckBox* UseProxyServer = nullptr;
    TXVLabel* ProxyHostnameLabel = nullptr;
    TXVEdit* ProxyHostname = nullptr;
    TXVLabel* ProxyPortLabel = nullptr;
    TXVEdit* ProxyPort = nullptr;
    TXVLabel* ProxyLoginLabel = nullptr;
    TXVEdit* ProxyLogin = nullptr;
    TXVLabel* ProxyPasswordLabel = nullptr;
    TXVEdit* ProxyPassword = nullptr;
    TXVLabel* NoProxyPasswordSafeLabel = nullptr;  // shown when no password can be remembered
    TXVCheckBox* AutoDisconnect = nullptr;

    // Program update.
    TXVPanel* UpdatePage = nullptr;
    TXVLabel* DescriptionLabel = nullptr;
    TXVLabel* VersionTitleLabel = nullptr;
    TXVLabel* VersionLabel = nullptr;
    TXVLabel* UpdateLabel = nullptr;
    TXVButton* RegisterButton = nullptr;
    TXVLabel* OrvaneLinkLabel = nullptr;

    // Device detection; each button's Tag is the "DD State" it stands for.
    TXVPanel* DevDetectionPage = nullptr;
    TXVRadioButton* ddNeverRadioButton = nullptr;
    TXVRadioButton* ddAppRunningRadioButton = nullptr;
    TXVRadioButton* ddAlwaysRadioButton = nullptr;

    // Set while the controls are filled: their changes are no user's.
    bool Loading = false;

    // The page switcher shows the dialog: the values are loaded anew.
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;
    void LoadSettings();
    // The change handler of every value control.
    void FormChange(QWidget* sender);
    // The proxy port must be a number of 0 or more; otherwise the dialog stays open.
    void OKButtonClick();
    void HelpButtonClick();
    void JPG2000InfoButtonClick();
    void RegisterButtonClick();
    void OrvaneLinkLabelClick();
    // The login edits follow AutoLogin, the proxy edits UseProxyServer.
    void UpdateLoginControls();
    void UpdateProxyControls();
    // Leaving the port edit: a text that is no number of 0 or more becomes "0".
    void ProxyPortExit();
    // Shows the page and presses its tab button.
    void ShowPage(TXVPanel* page);

    // The address the maker's link opens (also its caption).
    static const char* MakerAddress();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void SaveDeviceDetection();
    void FillFormats();
};
