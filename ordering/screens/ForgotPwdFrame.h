#pragma once
// The forgotten-password screen (page 27, in a dialog): the account's security
// question, the answer, and the request that has a new password mailed.
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVStdCtrls.h"

class TXVButton;
class TXVLabel;
class TXVPage;
class TXVPanel;

class TForgotPwdFrame : public TRefilledFrame {
public:
    explicit TForgotPwdFrame(QWidget* parent = nullptr);

    TXVPanel* ContentPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVPanel* PageControl = nullptr;
    TXVPage* MainContent = nullptr;
    TXVPage* Finished = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* InfoLabel = nullptr;
    TXVLabel* eMailTitleLabel = nullptr;
    TXVLabel* eMailLabel = nullptr;
    TXVLabel* QuestionTitleLabel = nullptr;
    TXVLabel* QuestionLabel = nullptr;
    TXVLabel* AnswerTitleLabel = nullptr;
    TXVEdit* AnswerEdit = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVLabel* FinishTitleLabel = nullptr;
    TXVLabel* FinishInfoLabel = nullptr;
    TXVLabel* FinishEMailTitleLabel = nullptr;
    TXVLabel* FinishEMailLabel = nullptr;
    TXVButton* CancelButton = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* HelpButton = nullptr;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    // Shown and entered: the first page with the user's e-mail and question, no answer.
    void Activate();
    void OKButtonClick();
    void HelpButtonClick();
    void CancelButtonClick();

protected:
    void Refill() override { Activate(); }
};
