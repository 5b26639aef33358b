#include "ordering/prints/PrintsOrder.h"

#include "core/DebugUtils.h"
#include "core/MemoryCheck.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "ordering/AppHooks.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/xtci/XTCIFormat.h"
#include "pictures/ImageUtils.h"
#include "pictures/views/ImageView.h"
#include "platform/graphics/PictureDamage.h"
#include "ui/BatchEvents.h"
#include "ui/ControlListView.h"

#include <QPointer>
#include <QSignalBlocker>
#include <QVariant>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>

namespace {

constexpr const char* Unit = "Base_Prints_2_0.";
constexpr int32_t kDefaultItemLimit = 430;
constexpr int32_t kLowestItemLimit = 380;

TPrintsAppServices* services = nullptr;
bool batchRunning = false;

TPrintsAppServices& Services() {
    if (!services)
        throw Exception("No print order services installed.");
    return *services;
}

TProductItem* CurrentPrintsGroup() { return PrintOrderInfos().PrintsProduct; }

// A whole decimal number (an optional sign, digits, nothing else).
bool ParseInt(const std::string& text, int32_t& value) {
    const char* first = text.data();
    const char* last = text.data() + text.size();
    if (first != last && *first == '+')
        ++first;
    const auto [end, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && end == last && first != last;
}

bool HasJp2Extension(const std::string& fileName) {
    std::string ext = std::filesystem::path(fileName).extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return ext == ".jp2";
}

// The JPEG copies of the JPEG 2000 pictures added as prints: each is kept for
// the program's run (the cart's items name it), one per source picture by path,
// size and time, made once and found again by the next add of the same picture.
std::map<std::string, std::unique_ptr<TFileWrapper>>& Jp2Copies() {
    static std::map<std::string, std::unique_ptr<TFileWrapper>> copies;
    return copies;
}

std::string JpegCopyOf(const std::string& fileName) {
    auto wrapper = std::make_unique<TFileWrapper>(fileName);
    std::string copy = wrapper->WorkFile;
    auto& copies = Jp2Copies();
    if (!copies.count(copy))
        copies.emplace(copy, std::move(wrapper));
    return copy;
}

// The closing steps of a batch, whatever ends it.
class TBatchEnd {
public:
    TBatchEnd(TPrintsAppServices& services, TControlListView* view, bool many)
        : services_(services), view_(view), many_(many) {}
    ~TBatchEnd() {
        try {
            if (view_) {
                view_->SetTag(0);
                view_->PlaceControls(true);
                // A batch of rows leaves the list at its first row, whole; one row is scrolled to.
                if (many_) {
                    view_->VScroll(lsTop);
                } else {
                    view_->ScrollForNewControl();
                    view_->ScrollForNewControl();
                }
            }
            services_.SetCancelRequested(false);
            services_.NotifyApp(1, {}, 0, {});
        } catch (...) {
        }
        batchRunning = false;
    }

private:
    TPrintsAppServices& services_;
    QPointer<TControlListView> view_;
    bool many_;
};

// Tells the customer, once the batch has ended, which of its pictures it names: one
// text for one picture, another for several (their count and the first names).
class TBatchNotice {
public:
    TBatchNotice(TPrintsAppServices& services, int32_t oneText, int32_t manyText)
        : services_(services), oneText_(oneText), manyText_(manyText) {}
    ~TBatchNotice() {
        try {
            if (files_.empty())
                return;
            std::string text;
            if (files_.size() == 1) {
                text = FillText(ResString(oneText_), {files_.front()});
            } else {
                std::string names;
                for (size_t i = 0; i < files_.size() && i < 5; ++i)
                    names += (i ? ", \"" : "\"") + files_[i] + "\"";
                if (files_.size() > 5)
                    names += ", ...";
                text = FillText(ResString(manyText_), {std::to_string(files_.size()), names});
            }
            services_.ShowWarning("Informationen", text, 390, 290);
        } catch (...) {
        }
    }
    void Add(const std::string& file) { files_.push_back(std::filesystem::path(file).filename().string()); }

private:
    TPrintsAppServices& services_;
    int32_t oneText_, manyText_;
    std::vector<std::string> files_;
};

// The order-count limit of the current prints group would leave the line at none:
// its quantity is what is left of the maximum beside the other prints.
bool LimitLeavesNone(const TCartItemLine& line) {
    int32_t allowed = line.Quantity;
    Services().CheckMaxQuantity(allowed, CurrentPrintsGroup(), false, true, 0);
    return allowed <= 0;
}

// A print line of none orders nothing (the lab refuses it): it leaves its item, and an
// item without lines leaves the cart (its row goes with it).
void DropLine(TCartItemData& item, int lineIndex) {
    if (lineIndex < 0 || lineIndex >= item.GetLineCount())
        return;
    if (item.GetLineCount() > 1) {
        item.Lines.erase(item.Lines.begin() + lineIndex);
        return;
    }
    if (TCart* cart = Services().Cart())
        cart->DeleteItem(&item);
}

}  // namespace

void ResetUpdateCartData(TUpdateCartData& data) { data = TUpdateCartData{}; }

TProductItem* FormatComboProduct(const TXVComboBox& combo, int index) {
    if (index < 0 || index >= combo.count())
        return nullptr;
    return static_cast<TProductItem*>(combo.itemData(index).value<void*>());
}

// ---- services' defaults

void TPrintsAppServices::NotifyApp(uint8_t code, const std::string& text, float fraction,
                                   const std::function<void()>& cancel) {
    OrderNotifyApp(code, text, fraction, cancel);
}

void TPrintsAppServices::ProcessMessages() {
    ProcessBatchEvents([this](const QWidget* target) { return AcceptsBatchInput(target); });
}

std::string TPrintsAppServices::Setting(const std::string& name) { return OrderSetting(name); }

void TPrintsAppServices::ShowPrintsDropped(TProductItem* product) {
    ShowWarning("Informationen", PrintsDroppedText(product), 300, 275);
}

std::string PrintsDroppedText(const TProductItem* product) {
    char text[512];
    std::snprintf(text, sizeof text, "Bei %s können Sie maximal nur %d Stück bestellen.",
                  product ? product->DispName.c_str() : "", product ? int(product->GetMaxProducts()) : 0);
    return std::string(text) + " Abzüge darüber hinaus wurden aus dem Warenkorb genommen.";
}

bool TPrintsAppServices::CheckLowMemory(const TUVOError& error) { return ::CheckLowMemory(error) != 0; }

void SetPrintsAppServices(TPrintsAppServices* value) { services = value; }

TPrintsAppServices* GetPrintsAppServices() { return services; }

// ---- limits

int32_t GetPrintsItemLimit() {
    int32_t limit = kDefaultItemLimit;
    const std::string text = Services().Setting("WindowsUserHandle_Limit_For_OrderScrollBox_Item_Count");
    if (int32_t value = 0; ParseInt(text, value))
        limit = value;
    return std::max(limit, kLowestItemLimit);
}

bool CanAddMorePrints() {
    TPrintsAppServices& s = Services();
    TCart* cart = s.Cart();
    if (!cart || cart->GetCount() < GetPrintsItemLimit())
        return true;
    s.ShowWarning("Informationen",
                  "Es können keine weiteren Bilder in den Warenkorb eingefügt werden. Die Systemressourcen sind "
                  "erschöpft.",
                  390, 270);
    return false;
}

int32_t CheckNextPrintQuantity(int32_t quantity) {
    Services().CheckMaxQuantity(quantity, CurrentPrintsGroup(), true, false, 0);
    return quantity;
}

// ---- adding pictures

bool AddingPrints() { return batchRunning; }

void AddImagesAsPrints(std::vector<std::string>& files, TControlListView* list, const TAddRowProc& addRow,
                       QWidget* screen) {
    // A drop or a command while a batch runs starts no second one.
    if (batchRunning)
        return;
    TPrintsAppServices& s = Services();
    // The events a batch lets run may close the screen and its list.
    const QPointer<TControlListView> view = list;
    batchRunning = true;
    s.SetCancelRequested(false);
    const std::function<void()> cancel = [&s] { s.CancelAddPrints(); };
    // Told after the batch's end has closed its progress display: the pictures whose prints show
    // only their readable part, and those that could not be read at all and were left out.
    TBatchNotice damaged(s, 414117, 414118);
    TBatchNotice unreadable(s, 414119, 414120);
    TBatchEnd end(s, view, files.size() > 1);
    if (files.size() > 5)
        s.NotifyApp(8, "Die Bilddateien werden in den Warenkorb übertragen.", 0, cancel);
    if (view && files.size() > 1)
        view->SetTag(1);

    size_t i = 0;
    while (i < files.size()) {
        if (s.CancelRequested())
            break;
        if (view && i == files.size() - 1)
            view->SetTag(0);
        int width = 0, height = 0, bitDepth = 0;
        if (!GetImageUtils()->GetPictureInfo(files[i], width, height, bitDepth)) {
            unreadable.Add(files[i]);
            files.erase(files.begin() + std::ptrdiff_t(i));
            continue;
        }
        if (!CanAddMorePrints())
            break;
        s.NotifyApp(0, {}, float(i + 1) / float(files.size()), {});
        if (CheckNextPrintQuantity(0) == 0)
            break;
        s.ProcessMessages();
        if (s.CancelRequested())
            break;
        auto item = std::make_unique<TPrintCartItemData>();
        if (HasJp2Extension(files[i])) {
            try {
                files[i] = JpegCopyOf(files[i]);
            } catch (const std::exception& e) {
                // The picture is added as it is.
                WriteReport(std::string("JPEG copy not made, the JPEG 2000 file is used: ") + e.what());
            }
        }
        TPrintCartItemData* added = item.get();
        if (s.InitPrintItem(item, files[i], {}, true)) {
            if (platform::graphics::IsDamagedPicture(files[i]))
                damaged.Add(files[i]);
            if (addRow) {
                QWidget* row = nullptr;
                addRow(screen, 1, added, row, i == 0, i == files.size() - 1);
            }
        }
        s.ProcessMessages();
        ++i;
        TUVOError error;
        MakeError(213, std::string(Unit) + "AddImagesAsPrints", {}, {}, error);
        if (s.CheckLowMemory(error))
            break;
    }
}

void AddImageViewSelectionAsPrints(const TImageView& imageView, bool all, const TAddRowProc& addRow,
                                   QWidget* screen) {
    std::vector<std::string> files = imageView.GetFileNames(all);
    AddImagesAsPrints(files, nullptr, addRow, screen);
}

bool AddImageAsPrint(const std::string& fileName, const std::string& subId, const TAddRowProc& addRow,
                     QWidget* screen) {
    TPrintsAppServices& s = Services();
    if (!CanAddMorePrints())
        return false;
    TUVOError error;
    MakeError(213, std::string(Unit) + "AddImageAsPrint", {}, {}, error);
    if (s.CheckLowMemory(error))
        return false;
    auto item = std::make_unique<TPrintCartItemData>();
    TPrintCartItemData* added = item.get();
    if (!s.InitPrintItem(item, fileName, subId, true))
        return false;
    if (addRow) {
        QWidget* row = nullptr;
        addRow(screen, 1, added, row, true, true);
    }
    return true;
}

// ---- the row's controls

void PopulateFields(TPrintRowControls& row, TCartItemData& item, int lineIndex) {
    try {
        if (!row.QuantityEdit || !row.FormatCombo)
            throw Exception("The row has no quantity edit or format box.");
        const TCartItemLine& line = item.Lines.at(size_t(lineIndex));
        row.QuantityEdit->setText(QString::number(line.Quantity));
        {
            // Filling the box is no choice of the user's.
            const QSignalBlocker blocker(row.FormatCombo);
            row.FormatCombo->clear();
            if (TProductItem* group = CurrentPrintsGroup(); group && group->Children)
                for (const auto& child : *group->Children)
                    if (!child->Hidden)
                        row.FormatCombo->addItem(QString::fromStdString(child->DispName),
                                                 QVariant::fromValue(static_cast<void*>(child.get())));
            Services().SelectFormatItem(lineIndex, *row.FormatCombo, item);
        }
    } catch (const std::exception& e) {
        TUVOError error;
        SetError(201, std::string(Unit) + "PopulateFields", e.what(), ExceptionClassName(e), error);
    } catch (...) {
        TUVOError error;
        SetError(201, std::string(Unit) + "PopulateFields", "unknown exception", {}, error);
    }
}

void UpdatePrintItemFromControl(int lineIndex, QWidget* control, TCartItemData& item, TPrintRowControls& row) {
    TPrintsAppServices& s = Services();
    TUpdateCartData data;
    s.InitUpdateCartData(data);
    if (!control || lineIndex < 0 || lineIndex >= item.GetLineCount())
        return;
    TCartItemLine& line = item.Lines[size_t(lineIndex)];
    const int tag = control->property("Tag").toInt();
    if (tag == 1 && row.QuantityEdit) {
        const std::string typed = row.QuantityEdit->text().trimmed().toStdString();
        if (typed.empty())
            row.QuantityEdit->setText("1");
        const std::string text = typed.empty() ? std::string("1") : typed;
        // Pasted text that is no number leaves the quantity as it was; a number counts within 1..999.
        if (int32_t quantity = 0; ParseInt(text, quantity))
            line.Quantity = std::clamp(quantity, 1, kMaxPrintQuantity);
        if (LimitLeavesNone(line)) {
            // The item may be gone with the line: nothing of it is touched after this.
            s.ShowPrintsDropped(CurrentPrintsGroup());
            DropLine(item, lineIndex);
            s.CartChanged();
            return;
        }
        s.CheckMaxQuantity(line.Quantity, CurrentPrintsGroup(), false, false, 0);
        int32_t shown = 0;
        if (!ParseInt(row.QuantityEdit->text().trimmed().toStdString(), shown) || shown != line.Quantity)
            row.QuantityEdit->setText(QString::number(line.Quantity));
    } else if (tag == 2) {
        if (auto* combo = dynamic_cast<TXVComboBox*>(control))
            data.Product = FormatComboProduct(*combo, combo->currentIndex());
    }
    ApplyUpdateToLine(item, lineIndex, data);
}

namespace {

// ApplyUpdateToLine without the price recalculation. False when the order-count limit
// has left the line at none (the caller drops it).
bool UpdateLine(TCartItemData& item, int lineIndex, const TUpdateCartData& data) {
    TPrintsAppServices& s = Services();
    if (lineIndex < 0 || lineIndex >= item.GetLineCount())
        return true;
    TCartItemLine& line = item.Lines[size_t(lineIndex)];
    bool kept = true;
    if (data.Quantity > 0) {
        line.Quantity = data.Quantity;
        s.CheckMaxQuantity(line.Quantity, CurrentPrintsGroup(), false, true, 0);
        kept = line.Quantity > 0;
    }
    if (data.SaveInAlbum != 255)
        item.SaveInAlbum = data.SaveInAlbum != 0;
    auto* print = dynamic_cast<TPrintCartItemData*>(&item);
    if (data.Product) {
        TProductItem* leaf = data.Product->GetDefaultLeaf();
        if (lineIndex == 0)
            item.SetProductItem(leaf);
        else
            line.Product = leaf;
        if (print) {
            const TProductItem* main = item.GetProductItem();
            if (!main || (main->Id != "wb" && main->Id != "nb"))
                print->BorderOption = false;
        }
    }
    if (print) {
        if (print->ResetRatios) {
            print->Ratio23 = false;
            print->Ratio34 = false;
        }
        const std::string ratio = line.Product ? line.Product->GetRatio() : std::string();
        if (ratio == "2-3")
            print->Ratio23 = true;
        else if (ratio == "3-4")
            print->Ratio34 = true;
    }
    return kept;
}

}  // namespace

bool ApplyUpdateToLine(TCartItemData& item, int lineIndex, const TUpdateCartData& data) {
    TPrintsAppServices& s = Services();
    if (!UpdateLine(item, lineIndex, data)) {
        s.ShowPrintsDropped(CurrentPrintsGroup());
        DropLine(item, lineIndex);
    }
    s.CartChanged();
    return false;
}

void ApplyToAllPrints(const TUpdateCartData& data) {
    TPrintsAppServices& s = Services();
    TCart* cart = s.Cart();
    if (!cart)
        return;
    bool changed = false;
    std::vector<std::pair<TCartItemData*, int>> none;  // lines the limit left at none
    for (const auto& item : *cart) {
        const TProductItem* product = item->GetProductItem();
        if (!product || product->EditType != etPrints)
            continue;
        for (int line = 0; line < item->GetLineCount(); ++line) {
            if (!UpdateLine(*item, line, data))
                none.emplace_back(item.get(), line);
            changed = true;
        }
    }
    // Last first: an item's later lines go before the line whose going takes the item along.
    for (auto it = none.rbegin(); it != none.rend(); ++it)
        DropLine(*it->first, it->second);
    if (!none.empty())
        s.ShowPrintsDropped(CurrentPrintsGroup());
    // One recalculation for the whole cart, not one per line.
    if (changed)
        s.CartChanged();
}
