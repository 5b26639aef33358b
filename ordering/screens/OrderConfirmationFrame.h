#pragma once
// The confirmation (page 24): what was sent, to whom, with the lab's order
// number; the confirmation can be printed.
#include "app/Navigation.h"

#include <functional>
#include <string>

class QPrinter;
class TXVButton;
class TXVLabel;
class TXVPanel;

class TFrameOrderConfirmation : public TFrame {
public:
    explicit TFrameOrderConfirmation(QWidget* parent = nullptr);

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVLabel* ThanksLabel = nullptr;
    TXVLabel* SummaryEMailLabel = nullptr;
    TXVLabel* ShippingAddressLabel1 = nullptr;
    TXVLabel* ShippingAddressLabel = nullptr;
    TXVLabel* PickupBranchLabel1 = nullptr;
    TXVLabel* PickupBranchLabel = nullptr;
    TXVLabel* OrderNumberTitleLabel = nullptr;
    TXVLabel* OrderNumberLabel = nullptr;
    TXVLabel* OrderDateTitleLabel = nullptr;
    TXVLabel* OrderDateLabel = nullptr;
    TXVLabel* ItemsQuantityTitleLabel = nullptr;
    TXVLabel* ItemsQuantityLabel = nullptr;
    TXVLabel* OrderValueTitleLabel = nullptr;
    TXVLabel* OrderValueLabel = nullptr;
    TXVLabel* PaymentTypeTitleLabel = nullptr;
    TXVLabel* PaymentTypeLabel = nullptr;
    TXVLabel* SummaryPriceInfoLabel = nullptr;
    TXVButton* OKButton = nullptr;
    TXVButton* PrintButton = nullptr;

    // Asks for the printer; false when the user cancels. The print dialog by default.
    std::function<bool(QPrinter& printer)> PrintDialog;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void Activate();
    // The printed confirmation as HTML.
    std::string ConfirmationHTML() const;
    void PrintClick();
    // Prints page 1 of the confirmation to the printer.
    void PrintTo(QPrinter& printer) const;
    void OKClick();
};
