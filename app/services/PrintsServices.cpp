// What the prints routines ask of the program, answered by the application object.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "app/windows/ProgressWindow.h"

namespace {

// Forwards the requests of the prints routines to the application object: the cart, the set-up of
// print items, the choice of a format, messages and the cancel flag. The adapter keeps nothing but
// a reference, so a cancel flag set through it is the application object's own.
// MakePrintsAppServices gives its caller a new adapter to own, and the application object must
// outlive it.
class TAppPrintsServices : public TPrintsAppServices {
public:
    explicit TAppPrintsServices(TUVOApp& app) : app_(app) {}

    // The pointer is lent, not handed over, and is null while the application has no cart.
    TCart* Cart() override { return app_.Cart.get(); }
    bool InitPrintItem(std::unique_ptr<TPrintCartItemData>& item, const std::string& fileName,
                       const std::string& subId, bool addToCart) override {
        // The argument order differs here: subId moves to the end, behind addToCart, and the third
        // argument stays null.
        return app_.InitPrintItem(item, fileName, nullptr, addToCart, subId);
    }
    void InitUpdateCartData(TUpdateCartData& data) override { app_.InitUpdateCartData(data); }
    void CartChanged() override { app_.CartChanged(); }
    void SelectFormatItem(int lineIndex, TXVComboBox& combo, TCartItemData& item) override {
        app_.SelectFormatItem(lineIndex, combo, item);
    }
    bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet,
                          int32_t resetTo) override {
        // The leading colons pick the free function; without them the name would find this method
        // again and recurse without end.
        return ::CheckMaxQuantity(quantity, product, addOne, quiet, resetTo);
    }
    void ShowWarning(const std::string& title, const std::string& text, int32_t width, int32_t height) override {
        // Without a message box callback the warning is dropped silently.
        if (app_.MessageBoxCallback)
            app_.MessageBoxCallback(title, text, 0, 0, {TAppMsgDlgBtn::bOK}, width, height, 0, false);
    }
    // As the maximum order count's own message is shown.
    void ShowPrintsDropped(TProductItem* product) override {
        ShowAppMessageBox(PrintsDroppedText(product), 2, {TAppMsgDlgBtn::bOK}, 300, 275);
    }
    bool CancelRequested() override { return app_.CancelRequested; }
    void SetCancelRequested(bool value) override { app_.CancelRequested = value; }
    void CancelAddPrints() override { app_.CancelAddPrints(); }
    // During a batch only the progress window's cancel button takes input.
    bool AcceptsBatchInput(const QWidget* target) override {
        // The climb starts at the target itself, so a button inside the progress window is
        // accepted through its parent; a null target is refused.
        for (const QWidget* widget = target; widget; widget = widget->parentWidget())
            if (dynamic_cast<const TProgressForm*>(widget))
                return true;
        return false;
    }

private:
    TUVOApp& app_;
};

}  // namespace

std::unique_ptr<TPrintsAppServices> MakePrintsAppServices(TUVOApp& app) {
    return std::make_unique<TAppPrintsServices>(app);
}
