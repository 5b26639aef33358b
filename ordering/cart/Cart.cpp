/*
 * Owns the cart items and works out quantities, prices, limits and summary rows from their lines
 * whenever they are asked for. AddItem takes an item in or folds a book reference into one already
 * held, and DeleteItem and TakeItem find an item by its pointer and take it out.
 * UpdateProductTotals writes the sums into the catalogue's own product nodes, and GetSummary runs
 * it first because some of its rows are read back from those nodes. Picture usage runs the other
 * way: the usage registry calls a callback, which reaches whichever cart registered last through
 * one file-wide pointer.
 */
#include "ordering/cart/Cart.h"

#include "core/FileUsageDB.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

namespace {

// The cart that answers the usage registry; a replaced cart must not unregister its successor.
TCart* usageCart = nullptr;

// Gives the topmost ancestor, which stands for the product's group; null in gives null out.
const TProductItem* RootOf(const TProductItem* product) {
    while (product && product->Parent) product = product->Parent;
    return product;
}

// The product or its nearest ancestor at that level or above.
const TProductItem* ClimbToLevel(const TProductItem* product, int32_t level) {
    while (product && product->Level > level && product->Parent) product = product->Parent;
    // A node without a parent ends the climb even if its level is still above the wanted one, so
    // the result is null only for a null product.
    return product;
}

std::string NameAtLevel(const TProductItem* product, int32_t level) {
    const TProductItem* node = ClimbToLevel(product, level);
    return node ? node->DispName : std::string();
}

// A product's name in the cart's summaries: its family's; a book with a kind of cover
// below the family (a hard and a soft cover of one format) adds the cover's name, as
// the lab's price list names them apart ("Fotobuch A4 Hardcover").
std::string SummaryName(const TProductItem* product, bool plural) {
    // Level 1 is the family. For a book at level 3 the node at level 2 adds the cover's name; a
    // book at level 2 or above gets the family name alone. Only the family part takes the plural.
    const TProductItem* family = ClimbToLevel(product, 1);
    if (!family) return std::string();
    std::string name = plural ? family->GetPluralName() : family->DispName;
    if (product->EditType == etBooks && product->Level > 2) {
        if (const TProductItem* cover = ClimbToLevel(product, 2); cover && !cover->DispName.empty())
            name += " " + cover->DispName;
    }
    return name;
}

// Sums are made in 64 bits and clamped here, so 2147483647 plus 1 stays 2147483647 instead of
// wrapping to a negative quantity.
int32_t SaturatedInt32(int64_t value) {
    return static_cast<int32_t>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// Multiplies in double precision and rounds to float once, at the end.
float SingleAmount(int32_t quantity, float unitPrice) {
    return static_cast<float>(static_cast<double>(quantity) * static_cast<double>(unitPrice));
}

// The book file as the file system names it; books are the same file only when these agree.
std::string CanonicalBookPath(const std::string& bookFile) {
    // An empty name stays empty, and AddItem reads that as "never merge"; two references without a
    // file therefore remain two items.
    if (bookFile.empty()) return {};
    std::error_code ec;
    // weakly_canonical also accepts a path whose last parts do not exist, so a book file that is
    // gone can still be compared. If the file system reports an error, the path is only tidied as
    // text, without looking at the disk.
    fs::path path = fs::weakly_canonical(fs::absolute(platform::files::FromDataPath(bookFile), ec), ec);
    if (ec) return fs::path(platform::files::FromDataPath(bookFile)).lexically_normal().string();
    return path.string();
}

}  // namespace

// ---- TCartSummaryInfos -------------------------------------------------------------------

int TCartSummaryInfos::Add(std::unique_ptr<TCartSummaryInfo> info) {
    items_.push_back(std::move(info));
    return GetCount() - 1;
}

// The index must lie between 0 and GetCount() - 1, as it is not checked here. The rows behind it
// move down by one, so indexes that Add returned for them no longer fit.
void TCartSummaryInfos::Delete(int index) { items_.erase(items_.begin() + index); }

// ---- TCart -------------------------------------------------------------------------------

TCart::TCart(TCatalogueSource catalogue, uint8_t handlingMode)
    : HandlingMode(handlingMode), catalogue_(std::move(catalogue)) {
    RegisterFileUsage();
}

TCart::~TCart() {
    // The items go from the last to the first, as Clear frees them.
    while (!items_.empty()) {
        std::unique_ptr<TCartItemData> item = std::move(items_.back());
        items_.pop_back();
        item.reset();
    }
    // Only the cart that is still registered withdraws the callback. If another cart has
    // registered since, the pointer names that one and its registration stays.
    if (usageCart == this) {
        usageCart = nullptr;
        GetFileUsageDB().SetCart(nullptr);
    }
}

// The callback captures no cart but reads usageCart when it is called, so the cart registered last
// answers, and a null pointer means nothing is reported.
void TCart::RegisterFileUsage() {
    usageCart = this;
    GetFileUsageDB().SetCart([](TFileUsageDB&) {
        if (usageCart) usageCart->CollectFileUsage();
    });
}

int TCart::IndexOf(const TCartItemData* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

TCartItemData* TCart::FindItemById(int64_t id) const {
    for (const auto& item : items_)
        if (item->GetItemId() == id) return item.get();
    return nullptr;
}

TCartItemData* TCart::FindItemByRow(platform::WindowHandle row) const {
    // A handle of 0 names no window; without this test it would match a row whose own handle is 0.
    if (row == 0) return nullptr;
    for (const auto& item : items_)
        if (item->GetRowFrame() && item->GetRowFrame()->GetHandle() == row) return item.get();
    return nullptr;
}

// Item methods here read Lines[0] and its product without testing them again, so an item without a
// product is turned away at this point. When the result says Merged, the passed object is gone and
// the caller must go on with the item at Index.
TCartAddResult TCart::AddItem(std::unique_ptr<TCartItemData> item) {
    if (!item) throw EUVOException(205, "Base_Cart.TCart.AddItem", "no cart item");
    if (!item->GetProductItem()) throw EUVOException(205, "Base_Cart.TCart.AddItem", "cart item without product");
    // Set before the merge test, so a merged book reference also leaves its group id here.
    LastGroupId = item->GroupId;
    if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item.get())) {
        const std::string path = CanonicalBookPath(book->BookFile);
        if (!path.empty()) {
            for (size_t i = 0; i < items_.size(); ++i) {
                auto* other = dynamic_cast<TPhotoBookRefCartItemData*>(items_[i].get());
                if (!other || CanonicalBookPath(other->BookFile) != path) continue;
                // The sum is made in 64 bits so that it cannot overflow before BoundedItemQuantity
                // sees it; 2 copies in the cart and 3 new ones pass 5.
                other->Lines[0].Quantity =
                    BoundedItemQuantity(int64_t(other->Lines[0].Quantity) + book->Lines[0].Quantity);
                return {static_cast<int>(i), true};  // the passed reference is freed here
            }
        }
    }
    items_.push_back(std::move(item));
    return {GetCount() - 1, false};
}

void TCart::DeleteItem(TCartItemData* item) {
    const int index = IndexOf(item);
    if (index < 0) return;
    item->FreeRowFrame();
    // The item leaves the list before it is destroyed, so code that runs during its destruction no
    // longer finds it in the cart. The caller's pointer is invalid afterwards.
    std::unique_ptr<TCartItemData> owned = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    owned.reset();
    modified_ = true;
}

std::unique_ptr<TCartItemData> TCart::TakeItem(TCartItemData* item) {
    const int index = IndexOf(item);
    if (index < 0) return nullptr;
    std::unique_ptr<TCartItemData> owned = std::move(items_[static_cast<size_t>(index)]);
    items_.erase(items_.begin() + index);
    modified_ = true;
    return owned;
}

// Goes through DeleteItem so that each row frame is freed with its item; the changed flag is
// therefore set only if there was something to delete. FileName and LastGroupId keep their values.
void TCart::Clear() {
    for (int i = GetCount() - 1; i >= 0; --i) DeleteItem(GetItem(i));
    SortPureLevel = 0;
    items_.clear();
}

int32_t TCart::GetTotalQuantity() const {
    int64_t total = 0;
    for (const auto& item : items_)
        for (const TCartItemLine& line : item->Lines)
            if (line.Product) total += line.Quantity;
    return SaturatedInt32(total);
}

float TCart::GetTotalPrice() const {
    float total = 0;
    for (const auto& item : items_)
        for (const TCartItemLine& line : item->Lines) {
            if (!line.Product) continue;
            // Each step is computed in double but rounded back to float, so the order of the lines
            // can affect the last digits, and a double running sum could give a different total.
            total = static_cast<float>(static_cast<double>(total) +
                                       static_cast<double>(line.Quantity) * static_cast<double>(line.UnitPrice));
        }
    return total;
}

void TCart::UpdateProductTotals() {
    TProductItemList* catalogue = GetCatalogue();
    if (!catalogue) return;
    // The loop below only adds to the nodes, so the old totals must go first or each call would
    // count the cart again.
    catalogue->ClearCartTotals();
    for (const auto& item : items_)
        for (const TCartItemLine& line : item->Lines) {
            if (line.Quantity <= 0 || !line.Product) continue;
            const double unitPrice = static_cast<double>(line.UnitPrice);
            // Each line counts for its product and for every ancestor, so a group's figures cover
            // all formats below it.
            for (TProductItem* node = line.Product; node; node = node->Parent) {
                node->CartQuantity = SaturatedInt32(int64_t(node->CartQuantity) + line.Quantity);
                node->CartAmount += static_cast<double>(line.Quantity) * unitPrice;
                // A unit price of -1 is taken as "no line yet" and receives the first price. A
                // later price more than 0.001 away turns it into -2, which no further line
                // changes. With one format at 0.19 and another at 0.25, each format keeps its own
                // price while their common parent ends at -2.
                if (node->CartUnitPrice == -1)
                    node->CartUnitPrice = unitPrice;
                else if (node->CartUnitPrice >= 0 && std::fabs(node->CartUnitPrice - unitPrice) > 0.001)
                    node->CartUnitPrice = -2;
            }
        }
}

bool TCart::IsMaxProductsReached(const TProductItem* product) const {
    const TProductItem* root = RootOf(product);
    const int32_t max = root ? root->GetMaxProducts() : 0;
    // A maximum of 0 or less means no limit. With a maximum of 50, a total of 49 gives false and
    // 50 gives true; the total covers the whole cart, not just this group.
    return max > 0 && GetTotalQuantity() >= max;
}

// Returns the first match in cart order; item is null whenever the result is false.
bool TCart::FindIncompleteItem(const TProductItem* group, TCartItemData*& item) const {
    item = nullptr;
    for (const auto& candidate : items_) {
        if (group && RootOf(candidate->GetProductItem()) != group) continue;
        if (candidate->IsIncomplete()) {
            item = candidate.get();
            return true;
        }
    }
    return false;
}

bool TCart::HasIncompleteItems(const TProductItem* group) const {
    TCartItemData* item = nullptr;
    return FindIncompleteItem(group, item);
}

void TCart::DeleteIncompleteItems(const TProductItem* group) {
    // Runs backwards because DeleteItem closes the gap: only indexes already visited shift.
    for (int i = GetCount() - 1; i >= 0; --i) {
        TCartItemData* item = GetItem(i);
        if (group && RootOf(item->GetProductItem()) != group) continue;
        if (item->IsIncomplete()) DeleteItem(item);
    }
    modified_ = true;
}

bool TCart::HasTeaserItems() const {
    for (const auto& item : items_) {
        const TProductItem* root = RootOf(item->GetProductItem());
        if (root && root->Teaser) return true;
    }
    return false;
}

bool TCart::GetSummary(TCartSummaryArray& rows, int kind) {
    // The print rows of kind 0 and the group rows of kind 2 take quantity and amount from the
    // catalogue nodes, which must match the cart at this moment. The rows hold plain pointers to
    // items and products, so they must not be used once those are deleted.
    UpdateProductTotals();
    rows.clear();
    bool result = true;
    TProductItemList* catalogue = GetCatalogue();

    if (kind == 0) {
        if (catalogue)
            for (const auto& group : *catalogue) {
                if (!group->HasChildren()) continue;
                for (const auto& child : *group->Children)
                    if (child->CartQuantity > 0 && child->EditType == etPrints)
                        rows.push_back({child->DispName, child->CartQuantity, static_cast<float>(child->CartAmount),
                                        child.get(), nullptr, {}});
            }
        for (const auto& item : items_) {
            if (!item->GetProductItem()) continue;
            const TCartItemLine& line = item->Lines[0];
            // Prints were already summed per format from the catalogue above; listing them here
            // would show them twice.
            if (line.Product->EditType != etPrints)
                rows.push_back({SummaryName(line.Product, false), line.Quantity,
                                SingleAmount(line.Quantity, line.UnitPrice), line.Product, item.get(), {}});
            result = !IsMaxProductsReached(line.Product);
        }
    } else if (kind == 1) {
        for (const auto& item : items_) {
            if (!item->GetProductItem()) continue;
            const TCartItemLine& line = item->Lines[0];
            if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get());
                print && line.Product->EditType == etPrints) {
                rows.push_back({line.Product->DispName, line.Quantity, SingleAmount(line.Quantity, line.UnitPrice),
                                line.Product, item.get(), print->GetPictureDef()->Photo->OriginalFileName});
            } else if (auto* product = dynamic_cast<TProductCartItemData*>(item.get());
                       product && line.Product->EditType == etProducts) {
                // Shows the first picture of the page's first print; the name stays empty if the
                // page, its prints or their pictures are lacking.
                std::string picture;
                const TProductPageDef* page = product->GetPageDef();
                if (page && page->Prints.Count() > 0 && page->Prints[0]->Pictures.Count() > 0)
                    picture = page->Prints[0]->Pictures[0]->Photo->OriginalFileName;
                rows.push_back({NameAtLevel(line.Product, 1), line.Quantity,
                                SingleAmount(line.Quantity, line.UnitPrice), line.Product, item.get(), picture});
            }
            result = !IsMaxProductsReached(line.Product);
        }
    } else if (kind == 2) {
        // One mark per cart item. The first book group lists all books of the cart, whichever
        // group they belong to, and the marks keep a second book group from listing them again.
        listedMarks_.assign(items_.size(), false);
        if (catalogue)
            for (const auto& group : *catalogue) {
                if (group->EditType == etBooks) {
                    for (size_t i = 0; i < items_.size(); ++i) {
                        if (listedMarks_[i] || !items_[i]->GetProductItem()) continue;
                        const TCartItemLine& line = items_[i]->Lines[0];
                        if (line.Product->EditType != etBooks) continue;
                        rows.push_back({SummaryName(line.Product, line.Quantity >= 2), line.Quantity,
                                        SingleAmount(line.Quantity, line.UnitPrice), line.Product, items_[i].get(),
                                        {}});
                        listedMarks_[i] = true;
                        result = !IsMaxProductsReached(line.Product);
                    }
                } else if (group->HasChildren() && group->CartQuantity > 0) {
                    // Other groups give one row for all their items, with the plural name from a
                    // quantity of 2 and no cart item attached.
                    rows.push_back({group->CartQuantity >= 2 ? group->GetPluralName() : group->DispName,
                                    group->CartQuantity, static_cast<float>(group->CartAmount), group.get(), nullptr,
                                    {}});
                }
            }
    }
    return result;
}

void TCart::CollectFileUsage() {
    for (const auto& item : items_) {
        if (!item->GetProductItem()) continue;
        const TCartItemLine& line = item->Lines[0];
        // Filled with what is common to the item, then handed to its page or picture, which does
        // the reporting. Products are named by their level 1 ancestor, prints by the one at level
        // 2.
        TFileUsageEntry entry;
        entry.Owner = RootOf(line.Product)->Id;
        entry.Page = -1;
        entry.Count = line.Quantity;
        if (auto* product = dynamic_cast<TProductCartItemData*>(item.get())) {
            entry.Detail = NameAtLevel(line.Product, 1);
            if (product->GetPageDef()) product->GetPageDef()->AddFileUsage(entry);
        } else if (auto* print = dynamic_cast<TPrintCartItemData*>(item.get())) {
            entry.Detail = NameAtLevel(line.Product, 2);
            print->GetPictureDef()->AddFileUsage(entry);
        }
        // Book references report nothing: the open photo book reports its own pictures.
    }
}
