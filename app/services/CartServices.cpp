// The application object's cart files: the cart commands with their save
// questions, the silent save, the legacy import, the crash recovery at start-up
// and the cart's end at exit.
#include "app/Application.h"

#include "app/windows/CartFileDialog.h"
#include "app/Commands.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/CartFile.h"
#include "ordering/cart/LegacyCart.h"
#include "ordering/cart/OrderGlobals.h"
#include "platform/files/Files.h"

#include <QKeySequence>
#include <QShortcut>
#include <QWidget>

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

std::unique_ptr<TPrintsAppServices> MakePrintsAppServices(TUVOApp& app);  // PrintsServices.cpp

namespace {

constexpr const char* kCartHandlingPlace = "UVO_Class_2_0.TUVOApp.CartHandling";
constexpr const char* kUnsavedText =
    "Änderungen am Warenkorb wurden noch nicht gespeichert und würden verloren gehen. Wollen Sie den Warenkorb "
    "speichern?";

}  // namespace

void TUVOApp::SetCartFileUI(std::unique_ptr<TCartFileUI> ui) {
    ::SetCartFileUI(ui.get());
    cartFileUI_ = std::move(ui);
}

TCartFileUI& TUVOApp::CartUI() {
    if (!cartFileUI_) {
        auto box = [this](const std::string& text, uint8_t kind, bool yesNo) {
            const std::vector<TAppMsgDlgBtn> buttons =
                yesNo ? std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}
                      : std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bOK};
            return ShowCartBox(Title, text, kind, buttons, 360, 260);
        };
        SetCartFileUI(std::make_unique<TAppCartFileUI>([this] { return MainForm(); }, box,
                                                       [this](const std::string& name) {
                                                           return Settings ? Settings->Values(name) : std::string();
                                                       }));
    }
    return *cartFileUI_;
}

int TUVOApp::ShowCartBox(const std::string& title, const std::string& text, uint8_t kind,
                         const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height) {
    if (!MessageBoxCallback) return 0;
    return MessageBoxCallback(title, text, 0, kind, buttons, width, height, 0, false);
}

void TUVOApp::ClearCart(TCart* cart) {
    TCart* target = cart ? cart : Cart.get();
    if (!target) return;
    target->Clear();
    // Emptied (an order, the book's warning, a new cart), the cart is no longer the one
    // its file holds: no later save of it may write that file.
    if (target == Cart.get()) {
        target->FileName.clear();
        AutoSaveCartSoon();
    }
    if (Products)
        for (const auto& group : *Products)
            if (group->CartQuantity > 0) group->CartQuantity = 0;
}

void TUVOApp::ClearCartAfterOrder() {
    ClearCart();
    if (!Cart) return;
    // Ordered, the cart has nothing left for the next crash to bring back: its copy goes at once.
    std::error_code ec;
    if (autoSaveCartWritten_ && !AutoSaveCartFile.empty() &&
        fs::is_regular_file(fs::symlink_status(AutoSaveCartFile, ec)))
        DeleteFileAndFolder(AutoSaveCartFile);
}

void TUVOApp::SetIndexPrintText(const std::string& text) {
    IndexPrintText = text;
    if (Cart) Cart->IndexPrint = text;
}

TProductItem* TUVOApp::FindProductByFormatId(const std::string& formatId, bool teaserOnly) {
    if (!OrderInterface || !Products) return nullptr;
    return OrderInterface->FindProductByFormatId(formatId, *Products, teaserOnly);
}

bool TUVOApp::ImportLegacyCart(const std::string& fileName) {
    if (!Cart) return false;
    try {
        const bool imported =
            LoadOldCart(fileName, *Cart,
                        [this](const std::string& formatId, bool teaserOnly) {
                            return FindProductByFormatId(formatId, teaserOnly);
                        },
                        CartUI());
        if (imported) {
            CartModified = true;
            AutoSaveCartSoon();
        }
        if (imported) try {
                UpdateCartPrices(true);
            } catch (const std::exception& e) {
                // The cart stays imported; its prices follow with the next pricing.
                TUVOError error;
                ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.UpdateCartPrices", error);
            }
        return imported;
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "Base_Cart.LoadOldCart", error);
        CartUI().ShowMessage(ResString(510301, "Der alte Warenkorb konnte nicht übernommen werden.") + "<br/><br/>" +
                             error.Detail);
        return false;
    }
}

bool TUVOApp::QueryCartChanges() {
    if (!CartModified || !Cart || Cart->IsEmpty() || !Products) return true;
    bool ours = false;
    for (const auto& item : *Cart)
        for (const auto& group : *Products)
            if (item->GroupId == group->Id) ours = true;
    if (!ours) return true;
    const int answer = ShowCartBox(ResString(62031, "Warenkorb"), ResString(511112, kUnsavedText), 3,
                                   {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}, 360, 266);
    if (answer == 6) return SaveCartWithDialog(*Cart, CartUI());
    return answer == 7;
}

bool TUVOApp::CartHandling(int32_t mode, QWidget* box) {
    try {
        if (!Cart) return false;
        switch (mode) {
            case 1:
                if (!QueryCartChanges()) return false;
                Cart->FileName.clear();
                ClearCart(nullptr, box);
                CartModified = false;
                return true;
            case 2: {
                if (!QueryCartChanges()) return false;
                TCartOpenOptions options;
                options.LegacyImport = LegacyCartImport;
                options.LegacyExt = ShortName;
                options.HandlingMode = static_cast<uint8_t>(Settings->GetInt(AppIni::CartHandlingMode));
                if (!OpenCartWithDialog(Cart, options, CartUI())) return false;
                UpdateCartPrices(true);
                CartModified = false;
                AutoSaveCartSoon();
                SetIndexPrintText(Cart->IndexPrint);
                return true;
            }
            case 3: {
                // The result tells whether the cart was saved.
                const bool saved = SaveCartWithDialog(*Cart, CartUI());
                if (saved) CartModified = false;
                // The copy names the file the cart has now.
                AutoSaveCartSoon();
                return saved;
            }
            case 4:
            case 5:
                if (mode == 4 &&
                    ShowCartBox(Title,
                                ResString(511113, "Sind Sie sicher, dass Sie diesen Warenkorb mit der zugehörigen "
                                                  "Warenkorb-Datei löschen wollen?"),
                                3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 390, 250) != 6)
                    return false;
                {
                    // The customer asked for the file to go with the cart.
                    const std::string file = Cart->FileName;
                    ClearCart(nullptr, box);
                    Cart->FileName = file;
                    Cart->ClearAndDeleteFile();
                }
                CartModified = false;
                return true;
            default:
                return false;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, kCartHandlingPlace, error);
        SetError(206, kCartHandlingPlace, error.Detail, error.Extra, error);
        return false;
    }
}

void TUVOApp::SaveCartAs() {
    if (Cart) CartModified = !SaveCartWithDialog(*Cart, CartUI());
    AutoSaveCartSoon();
}

void TUVOApp::OpenCart() {
    // The screens' open command is the cart page's: an unsaved cart is asked about before
    // another takes its place, and one that stays (a cancel) stays as changed as it was.
    CartHandling(2);
}

int64_t TUVOApp::SaveCartSilently() {
    if (!Cart || AutoSaveCartFile.empty()) return -1;
    if (cartAutoSaveTimer_) cartAutoSaveTimer_->stop();
    // Until the start has taken up what the last run left, that copy is not this run's.
    if (!recoveryDone_) return -1;
    std::error_code ec;
    // An empty cart has nothing to restore after a crash: no copy announces it, and the copy
    // of what it held before goes.
    if (Cart->IsEmpty()) {
        if (autoSaveCartWritten_ && fs::is_regular_file(fs::symlink_status(AutoSaveCartFile, ec)))
            DeleteFileAndFolder(AutoSaveCartFile);
        return 0;
    }
    fs::create_directories(fs::path(AutoSaveCartFile).parent_path(), ec);
    // The customer's file is named in the copy, so that a restored cart is saved there again;
    // a cart opened from the copy itself has no file of the customer's.
    std::string own = Cart->FileName;
    if (!own.empty() && fs::weakly_canonical(own, ec) == fs::weakly_canonical(AutoSaveCartFile, ec)) own.clear();
    autoSaveCartWritten_ = true;
    const int64_t result = Cart->SaveByReference(AutoSaveCartFile, own);
    if (result < 0) WriteReport("The cart's auto-save copy " + AutoSaveCartFile + " could not be written");
    return result;
}

void TUVOApp::AutoSaveCartSoon() {
    if (AutoSaveCartFile.empty() || !Cart || sessionEnding_) return;
    if (!cartAutoSaveTimer_) {
        cartAutoSaveTimer_ = std::make_unique<QTimer>();
        cartAutoSaveTimer_->setSingleShot(true);
        QObject::connect(cartAutoSaveTimer_.get(), &QTimer::timeout, [this] {
            if (!Cart || sessionEnding_) return;
            try {
                SaveCartSilently();
            } catch (const std::exception& e) {
                WriteReport(std::string("UVO_Cls_2_0.TUVOApp.SaveCartSilently: ") + e.what());
            }
        });
    }
    if (!cartAutoSaveTimer_->isActive()) cartAutoSaveTimer_->start(CartAutoSaveDelayMs);
}

bool TUVOApp::QuerySaveCartOnClose() {
    if (!CartModified || !Cart || Cart->IsEmpty()) return true;
    const int answer =
        ShowCartBox(Title, ResString(511112, kUnsavedText), 3,
                    {TAppMsgDlgBtn::bSave, TAppMsgDlgBtn::bNotSave, TAppMsgDlgBtn::bCancel}, 360, 266);
    if (answer == 100) return SaveCartWithDialog(*Cart, CartUI());
    return answer == 101;
}

bool TUVOApp::SaveCartForSessionEnd() {
    if (!Cart || Cart->IsEmpty()) return false;
    // Unchanged, a cart with a file of its own is there already; an unchanged unnamed one is
    // what a normal end also lets go without asking.
    if (!CartModified) return false;
    // Nobody asked for a save: the customer's file stays as they saved it, and the changes
    // live on in the copy, which the next start takes up.
    if (SaveCartSilently() >= 0) return true;
    WriteReport("At the end of the session the cart's auto-save copy could not be written");
    return false;
}

std::string TUVOApp::SessionEndMarker() const {
    return AutoSaveCartFile.empty() ? std::string()
                                    : (fs::path(AutoSaveCartFile).parent_path() / "AutoSave.ended").string();
}

void TUVOApp::SessionEnded(bool bookKept, bool cartKept) {
    KeepAutoSaveBook = bookKept;
    KeepAutoSaveCart = cartKept;
    const std::string marker = SessionEndMarker();
    if (marker.empty()) return;
    try {
        if (bookKept || cartKept)
            platform::files::WriteFileAtomically(marker, "");
        else
            fs::remove(marker);
    } catch (const std::exception& e) {
        WriteReport(std::string("UVO_Cls_2_0.TUVOApp.SessionEnded: ") + e.what());
    }
}

bool TUVOApp::QuerySaveCartOnLeave() {
    if (!CartModified || !Settings->GetBool(AppIni::QuerySaveProductsOnExit)) return true;
    const int answer = ShowCartBox(ResString(62422, "Informationen"),
                                   ResString(511114, "Der Warenkorb wurde verändert. Wollen Sie speichern?"), 2,
                                   {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}, 320, 275);
    if (answer == 2 || answer == 0) return false;
    if (answer == 6) CartHandling(3);
    return true;
}

bool TUVOApp::RecoverAutoSavedCart(bool tell) {
    std::error_code ec;
    if (AutoSaveCartFile.empty() || !fs::is_regular_file(AutoSaveCartFile, ec) || !Cart) return true;
    std::string text = ResString(110501, "Die Anwendung wurde nicht korrekt beendet. Der Warenkorb wird wieder "
                                         "hergestellt.");
    const bool book = !AutoSaveBookFile.empty() && fs::is_regular_file(AutoSaveBookFile, ec);
    if (book) text += ResString(110502, " Das zuletzt bearbeitete Fotobuch wird geöffnet.");
    if (MainForm()) MainForm()->setEnabled(true);
    if (tell) ShowCartBox(Title, text, 2, {TAppMsgDlgBtn::bOK}, 360, book ? 290 : 260);
    // The session ended at the message: nobody saw it, the next start shows it again.
    if (sessionEnding_) return false;
    // The auto-saved book in the editor, as a book of no file of the user's.
    if (book) OpenPhotoBook(nullptr);
    // The cart loads that very file in every handling mode.
    Cart->FileName = AutoSaveCartFile;
    std::string message;
    try {
        if (!Cart->Load(AutoSaveCartFile, Products.get(), message, false) && !message.empty())
            CartUI().ShowMessage(message);
        // The cart is the one of the customer's file the copy names: the next "Speichern" goes there.
        Cart->FileName = Cart->CopiedFrom;
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.Create", error);
        std::string failed = ResString(511111, "Der Warenkorb %s konnte nicht geöffnet werden.");
        if (const size_t at = failed.find("%s"); at != std::string::npos) failed.replace(at, 2, AutoSaveCartFile);
        CartUI().ShowMessage(failed + "<br/><br/>" + FileReadFailureText(error));
        Cart->FileName = Cart->CopiedFrom;
    }
    CartModified = true;
    // The file is this run's now: a normal end lets it go.
    autoSaveCartWritten_ = true;
    return true;
}

void TUVOApp::ReleaseCart() {
    cartAutoSaveTimer_.reset();
    SetPrintsAppServices(nullptr);
    PrintsServices.reset();
    PageServices().CheckCartMix = nullptr;
    PageServices().AddProductToCart = nullptr;
    PageServices().CartIsEmpty = nullptr;
    AppNavigation().NavigateCartPage = nullptr;
    if (!Cart) return;
    // The end of a desktop session left the only copy of the cart in the auto-save file.
    if (KeepAutoSaveCart) return;
    // 4. Only the auto-save file is ever deleted here.
    std::error_code ec;
    if (!AutoSaveCartFile.empty() && !Cart->FileName.empty() && fs::exists(AutoSaveCartFile, ec) &&
        fs::equivalent(AutoSaveCartFile, Cart->FileName, ec))
        Cart->ClearAndDeleteFile();
    // The silent save's copy of a cart that has another file, or none: a normal exit needs
    // no recovery. A file this run did not write stays.
    else if (autoSaveCartWritten_ && !AutoSaveCartFile.empty() &&
             fs::is_regular_file(fs::symlink_status(AutoSaveCartFile, ec)))
        DeleteFileAndFolder(AutoSaveCartFile);
    // 6. A cart that never had a file is emptied.
    if (Cart->FileName.empty()) Cart->ClearAndDeleteFile();
}

void TUVOApp::ConnectCartCommands() {
    CartUI();
    // The prints routines and the main window's pages reach the cart through this object.
    PrintsServices = MakePrintsAppServices(*this);
    SetPrintsAppServices(PrintsServices.get());
    PageServices().CheckCartMix = [this](const TCartItemData& item) { return CheckCartMix(&item); };
    // A products screen registered before keeps its routine: it lists the new item's row as well.
    if (!PageServices().AddProductToCart)
        PageServices().AddProductToCart = [this](TProductItem* product) { AddProductToCart(product, {}, nullptr); };
    PageServices().CartIsEmpty = [this] { return !Cart || Cart->IsEmpty(); };
    AppNavigation().NavigateCartPage = [this](int32_t pageId, const std::vector<std::string>& arguments) {
        return NavigateCartPage(pageId, arguments);
    };
    auto* main = dynamic_cast<TMainForm*>(MainForm());
    if (!main) return;
    main->QuerySaveCartOnClose = [this] { return QuerySaveCartOnClose(); };
    main->SaveCartForSessionEnd = [this] { return SaveCartForSessionEnd(); };
    main->SessionEnded = [this](bool bookKept, bool cartKept) { SessionEnded(bookKept, cartKept); };
    // Until the order page has its cart buttons, the keys of every desktop program open and save the cart.
    auto* open = new QShortcut(QKeySequence::Open, main);
    open->setContext(Qt::ApplicationShortcut);
    QObject::connect(open, &QShortcut::activated, main, [this] { CartHandling(2); });
    auto* save = new QShortcut(QKeySequence::Save, main);
    save->setContext(Qt::ApplicationShortcut);
    QObject::connect(save, &QShortcut::activated, main, [this] { CartHandling(3); });
}
