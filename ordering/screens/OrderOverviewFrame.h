#pragma once
// The order overview (page 14): the delivery address or the chosen store, the
// order summary with its total, the payment type with the card entry, the
// terms of sale, and sending the order (online) or going on to the CD page.
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "ui/XVStdCtrls.h"

#include <functional>
#include <string>

class TXVButton;
class TXVHtmlCheckBox;
class TXVHtmlViewer;
class TXVLabel;
class TXVPanel;
struct TUVOCreditCardData;

class TFrameOrderOverview : public TFrame, public IErrorTextScreen {
public:
    explicit TFrameOrderOverview(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* UserDataTitleLabel = nullptr;
    TXVHtmlViewer* DeliveryHTMLViewer = nullptr;
    TXVHtmlViewer* ConfirmHTMLView = nullptr;
    TXVLabel* TotalTitleLabel = nullptr;
    TXVLabel* ConfirmTotalPriceLabel = nullptr;
    TXVPanel* PaymentPanel = nullptr;
    TXVLabel* InvoiceNoteLabel = nullptr;
    TXVLabel* PaymentTypeLabel = nullptr;
    TXVComboBox* PaymentTypeCombo = nullptr;
    TXVLabel* CreditcardTypeLabel = nullptr;
    TXVComboBox* CreditcardTypeComboBox = nullptr;
    TXVLabel* CreditcardOwnerLabel = nullptr;
    TXVEdit* CreditcardOwnerEdit = nullptr;
    TXVLabel* CreditCardNumberLabel = nullptr;
    TXVEdit* CreditCardNumberEdit = nullptr;
    TXVLabel* ValidationLabel = nullptr;
    TXVComboBox* ValidationMonthComboBox = nullptr;
    TXVComboBox* ValidationYearComboBox = nullptr;
    TXVLabel* CVCNumberLabel = nullptr;
    TXVEdit* CVCNumberEdit = nullptr;
    TXVButton* CVCNumberInfoButton = nullptr;
    TXVHtmlCheckBox* SellingTermsCheckBox = nullptr;
    TXVLabel* ShippingErrorLabel = nullptr;
    TXVLabel* CreditcardErrorLabel = nullptr;
    TXVButton* OrderInfoBackButton = nullptr;
    TXVButton* ShippingProfileButton = nullptr;
    TXVButton* ShippingOKButton = nullptr;

    // Opens an address in the browser; false when there is none. The desktop's by default.
    std::function<bool(const std::string& url)> OpenUrl;
    // Sends the order (online) or opens the CD page; the application's by default.
    std::function<void(bool online)> SendOrder;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void ShowErrorText(const std::string& text) override { ShowCreditCardError(text); }

    // keepErrors: a refresh after the upload or progress window closed (mode 5), which
    // leaves the error the order just reported on the page.
    void Activate(bool keepErrors = false);
    void ShowCreditCardError(const std::string& text);
    // "Ihre Bestellung wurde nicht abgeschickt." with the reason, below the terms box.
    void ShowNotSent(const std::string& text);
    void BuildAddressView();
    void PaymentTypeChange();
    void SendClick();
    void BackClick();
    void ShippingProfileClick();

    // An order was sent (its confirmation shows): the terms are accepted again for the next one.
    static void ForgetAcceptedTerms();

private:
    void EnableCardControls(bool enabled);
    // The card check's refusal, naming the field to mend, which takes the focus.
    void ShowCardRefusal(int32_t code, const TUVOCreditCardData& card);
};
