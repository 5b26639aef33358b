#pragma once
// The login screen (page 13): e-mail address and password, whether to keep
// them, the login, and the roads to the registration and the forgotten password.
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <functional>
#include <string>

class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameLogin : public TFrame {
public:
    explicit TFrameLogin(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* LoginLabel = nullptr;
    TXVLabel* LoginLabel2 = nullptr;
    TXVLabel* RegisterLabel = nullptr;
    TXVLabel* LoginRegisterLabel = nullptr;
    TXVLabel* EMailLabel = nullptr;
    TXVEdit* EMailEdit = nullptr;
    TXVLabel* PasswordLabel = nullptr;
    TXVEdit* PasswordEdit = nullptr;
    TXVCheckBox* AutoLoginCheckbox = nullptr;
    TXVLabel* LoginErrorLabel = nullptr;
    TXVButton* LoginButton = nullptr;
    TXVButton* LoginBackButton = nullptr;
    TXVButton* RegisterButton = nullptr;
    TXVButton* ForgotButton = nullptr;

    // Opens an address in the browser; false when there is none. The desktop's by default.
    std::function<bool(const std::string& url)> OpenUrl;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void Activate();
    void ShowError(const std::string& text);
    void LoginButtonClick();
    void LoginBackButtonClick();
    void RegisterButtonClick();
    void ForgotButtonClick();
};
