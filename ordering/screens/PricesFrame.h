#pragma once
// The price list (page 11, in a dialog): the HTML price list of the order side,
// rebuilt on every activation, and the price-data update.
#include "app/Navigation.h"

class TXVButton;
class TXVHtmlViewer;
class TXVLabel;
class TXVPanel;

class TPricesFrame : public TFrame {
public:
    explicit TPricesFrame(QWidget* parent = nullptr);

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;
    void Open(int32_t pageId, const std::vector<std::string>& arguments) override;

    void UpdateButtonClick();
    void CloseButtonClick();
    // The activation: the host window back, the page built anew.
    void Activate();

    TXVPanel* BackgroundPanel = nullptr;
    TXVButton* HeaderButton = nullptr;
    TXVLabel* TitleLabel = nullptr;
    TXVHtmlViewer* PriceListView = nullptr;
    TXVLabel* PriceConditionsLabel = nullptr;
    TXVButton* UpdateButton = nullptr;
    TXVButton* CloseButton = nullptr;

    // An update of the price data runs (set by the button, cleared by the activation).
    bool Updating = false;
    // Starts the price-data update for this frame's window; the program's by default.
    std::function<bool(platform::WindowHandle window)> StartUpdate;
    // The connection check before an update; the program's by default.
    std::function<bool()> CheckConnection;

private:
    void SetHostEnabled(bool enabled);
};
