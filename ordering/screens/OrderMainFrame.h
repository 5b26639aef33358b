#pragma once
// The cart page (page 12): the cart as summary rows with quantity, edit and
// delete buttons, the order value, shipping and total, the coupon, the choice
// between the online order (with JPEG 2000) and the CD order, and the way on.
#include "app/Navigation.h"
#include "core/UVOErrors.h"
#include "ordering/cart/Cart.h"
#include "ui/XVStdCtrls.h"

#include <QPointer>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class QScrollArea;
class TXVButton;
class TXVLabel;
class TXVPanel;

// Row children, identified by their tags.
namespace ordertags {
inline constexpr int32_t Quantity = 401;
inline constexpr int32_t Product = 202;
inline constexpr int32_t Price = 203;
inline constexpr int32_t Edit = 301;
inline constexpr int32_t Delete = 302;
inline constexpr int32_t Increase = 303;
inline constexpr int32_t Decrease = 304;
}  // namespace ordertags

class TFrameOrderMain : public TFrame {
public:
    explicit TFrameOrderMain(QWidget* parent = nullptr);
    ~TFrameOrderMain() override;

    TXVPanel* BackgroundPanel = nullptr;
    TXVPanel* ContentPanel = nullptr;
    TXVLabel* CartTitleLabel = nullptr;
    TXVLabel* OrderTypeTitleLabel = nullptr;
    TXVLabel* CartActionLabel = nullptr;
    TXVComboBox* CartActionComboBox = nullptr;
    TXVButton* InsertProductButton = nullptr;
    TXVLabel* QuantityHeadLabel = nullptr;
    TXVLabel* ProductHeadLabel = nullptr;
    TXVLabel* PriceHeadLabel = nullptr;
    QScrollArea* GroupViewer = nullptr;
    TXVPanel* GroupPanel = nullptr;  // the row template
    TXVLabel* OrderValueTitleLabel = nullptr;
    TXVLabel* OrderPriceLabel = nullptr;
    TXVLabel* ShippingCostsLabel = nullptr;
    TXVLabel* ShippingPriceLabel = nullptr;
    TXVLabel* OverallSumTitleLabel = nullptr;
    TXVLabel* SumPriceLabel = nullptr;
    TXVLabel* ShippingTypeLabel = nullptr;
    TXVComboBox* ShippingCombo = nullptr;
    TXVLabel* PriceInfoLabel = nullptr;
    TXVLabel* CouponLabel = nullptr;
    TXVEdit* CouponEdit = nullptr;
    TXVLabel* CouponHintLabel = nullptr;
    TXVLabel* CouponNotActiveLabel = nullptr;
    TXVRadioButton* OnlineOrderRadio = nullptr;
    TXVLabel* Label1 = nullptr;
    TXVRadioButton* CDBurnAndSendRadio = nullptr;
    TXVLabel* CDBurnLabel = nullptr;
    TXVCheckBox* JPG2000CheckBox = nullptr;
    TXVLabel* JPG2000Description = nullptr;
    TXVButton* JPG2000InfoButton = nullptr;
    TXVLabel* ErrorLabel = nullptr;
    TXVButton* NextButton = nullptr;

    // The message box of the page (text, kind, buttons, width, height); the application's by default.
    std::function<int(const std::string& title, const std::string& text, const std::vector<TAppMsgDlgBtn>& buttons,
                      int32_t width, int32_t height)>
        MessageBox;

    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) override;

    void Activate(uintptr_t wParam);
    void ShowError(const std::string& text);
    void FillShippingBox();
    void ShippingComboChange();
    void RebuildRows();
    void OrderTypeClick();
    void CartActionChange(int index);
    void NextButtonClick();

    // The rows shown: each summary row with its panel.
    int RowCount() const { return int(rows_.size()); }
    TXVPanel* RowPanel(int row) const;
    const TCartSummaryData& RowData(int row) const;
    // A child of a row by its tag.
    QWidget* RowChild(int row, int32_t tag) const;
    void EditRow(int row);
    void DeleteRow(int row);
    void IncreaseRow(int row);
    void DecreaseRow(int row);

private:
    struct TRow {
        QPointer<TXVPanel> Panel;
        TCartSummaryData Data;
    };
    void SetOrderTypeText();
    void UpdatePriceLabels();
    bool SetRowQuantity(int row, int32_t value);
    TXVPanel* MakeRowPanel();
    int Ask(const std::string& title, const std::string& text, const std::vector<TAppMsgDlgBtn>& buttons,
            int32_t width, int32_t height);
    void Inform(const std::string& text);

    std::vector<TRow> rows_;
    QWidget* rowBox_ = nullptr;  // the scroll area's content
    int shippingIndex_ = -1;     // the shipping entry chosen when Next was pressed
};
