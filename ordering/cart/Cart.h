#pragma once
// The shopping cart (unit Base_Cart, whose name the error places quote): the
// items the prints, products and photo-book screens put in, in the order added.
// It keeps the catalogue's cart totals, builds the summaries of the order
// screens and reports the pictures of its items to the picture-usage registry.
// Main thread only.
#include "ordering/cart/CartItems.h"

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

class TFileUsageDB;

// Flags of TCart::Save.
constexpr uint8_t cfWriteFile = 1;
constexpr uint8_t cfCountBytes = 2;

// Delete a cart item: wParam the screen's window, lParam the item's id.
constexpr uint32_t WM_DeleteCartItem = 0x464;  // 1124
// Make an order-list row active: wParam the row's window, or 0 for the last row.
constexpr uint32_t WM_ActivateOrderRow = 0x467;  // 1127

// One row of a cart summary.
struct TCartSummaryData {
    std::string Name;
    int32_t Quantity = 0;
    float Amount = 0;
    TProductItem* Product = nullptr;
    TCartItemData* CartItem = nullptr;  // null for rows that sum a catalogue node
    std::string Picture;                // the picture's source file, or empty
};
using TCartSummaryArray = std::vector<TCartSummaryData>;

// A summary row with the control that shows it (owned, freed with the info).
class TCartSummaryInfo {
public:
    std::unique_ptr<TCartRowControl> Control;
    TCartSummaryData Data;
};

class TCartSummaryInfos {
public:
    int Add(std::unique_ptr<TCartSummaryInfo> info);
    TCartSummaryInfo* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    int GetCount() const { return static_cast<int>(items_.size()); }
    void Delete(int index);
    void Clear() { items_.clear(); }

private:
    std::vector<std::unique_ptr<TCartSummaryInfo>> items_;
};

// What AddItem did: where the item is now, and whether it went into an item
// that was already in the cart.
struct TCartAddResult {
    int Index = -1;
    bool Merged = false;
};

class TCart {
public:
    // The catalogue the cart totals into; asked each time, since updates replace it.
    using TCatalogueSource = std::function<TProductItemList*()>;

    // Registers the cart as the source of picture usages.
    TCart(TCatalogueSource catalogue, uint8_t handlingMode);
    virtual ~TCart();
    TCart(const TCart&) = delete;
    TCart& operator=(const TCart&) = delete;

    // ---- the list
    int GetCount() const { return static_cast<int>(items_.size()); }
    TCartItemData* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TCartItemData* operator[](int index) const { return GetItem(index); }
    int IndexOf(const TCartItemData* item) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    bool IsEmpty() const { return items_.empty(); }
    // The item a message names by its id; null when it is no longer in the cart.
    TCartItemData* FindItemById(int64_t id) const;
    // The item whose order-list row has that window; null for none.
    TCartItemData* FindItemByRow(platform::WindowHandle row) const;

    // Takes the item. A photo-book reference to a book file that a reference in
    // the cart already names (same canonical path) is merged: its quantity goes
    // to that item's line 0 and it is freed. An item whose line 0 has no product
    // is refused (EUVOException code 205, "Base_Cart.TCart.AddItem").
    TCartAddResult AddItem(std::unique_ptr<TCartItemData> item);
    // Frees the item's row, removes and frees the item, sets the changed flag.
    // An item that is not in the cart is left alone.
    void DeleteItem(TCartItemData* item);
    // Removes the item without freeing it (its row stays with it); null when it is not in the cart.
    std::unique_ptr<TCartItemData> TakeItem(TCartItemData* item);
    // Every item, from the last to the first; the sort-pure level goes back to 0.
    virtual void Clear();

    // ---- totals (lines without product count nothing)
    int32_t GetTotalQuantity() const;
    // Quantity times unit price over all lines, the running sum kept in single precision.
    float GetTotalPrice() const;
    // The catalogue's cart quantity, amount and unit price of every product
    // and its ancestors; the unit price is -2 where the lines disagree.
    void UpdateProductTotals();
    // The product's group has a maximum order count that the cart's total quantity has reached.
    bool IsMaxProductsReached(const TProductItem* product) const;

    // ---- incomplete and special items; group null: any group
    bool HasIncompleteItems(const TProductItem* group) const;
    bool FindIncompleteItem(const TProductItem* group, TCartItemData*& item) const;
    void DeleteIncompleteItems(const TProductItem* group);
    bool HasTeaserItems() const;

    // The summary rows of a kind (0 per print format and product, 1 per print and
    // product, 2 per group with the books one by one). False when, for the last
    // item examined, the cart has reached its group's maximum order count.
    bool GetSummary(TCartSummaryArray& rows, int kind);

    // Reports every picture of the print and product items (message 1215).
    void CollectFileUsage();

    void SetModified(bool value) { modified_ = value; }
    bool IsModified() const { return modified_; }

    TProductItemList* GetCatalogue() const { return catalogue_ ? catalogue_() : nullptr; }
    const TCatalogueSource& GetCatalogueSource() const { return catalogue_; }
    // Makes this cart the one that answers the picture-usage registry again
    // (after a cart made in its place was dropped).
    void RegisterFileUsage();

    // ---- the cart file (CartFile.cpp)
    // My Documents, the program file's name without extension, "/".
    static std::string GetDefaultFolder();
    // The default folder, the resource text "Warenkorb", ".psc": the one file of mode 0.
    static std::string GetDefaultFile();
    // True in mode 1 or when the cart has a file name; otherwise whether the default file exists.
    bool HasCartFile() const;
    // Flags cfWriteFile writes the file with its pictures, cfCountBytes adds up
    // the bytes writing would take. The byte count (0 without cfCountBytes), -1
    // on any failure; not silent, a failure is shown with its cause (a full drive,
    // no write access), and pictures whose files are gone are named.
    int64_t Save(bool silent, uint8_t flags);
    // Adds the file's items to the cart. False when pictures were missing or
    // incomplete or unknown items were found; message tells which. A file that
    // cannot be read raises (the items read before stay).
    bool Load(const std::string& fileName, TProductItemList* catalogue, std::string& message, bool silent);
    // Empties the cart and deletes its file with the picture copies the file
    // names; the file name becomes empty.
    void ClearAndDeleteFile();
    // The program's own copy of the cart in fileName, by reference: the same cart file,
    // but the pictures named where they lie; only edited pictures that live in temporary
    // files are copied into its picture folder (a copy made before is kept while its
    // source is unchanged). The items, their pictures and FileName stay as they are;
    // ownFile, the customer's file of the cart, is named in the copy (CopiedFrom after
    // loading it). Copies the new file no longer names go. Never shown: 0, or -1 on failure.
    // Unchanged since its last write, the copy is not written again.
    int64_t SaveByReference(const std::string& fileName, const std::string& ownFile);

    int32_t SortPureLevel = 0;  // set by the price calculation; > 0: the sort-pure reduction applies
    std::string IndexPrint;     // the index-print choice stored with the cart
    uint8_t HandlingMode = 1;   // "cart_handling_mode"
    std::string FileName;       // full path of the cart file; empty when never saved or opened
    bool Loaded = false;        // set when the open dialog loaded the file into this cart
    std::string CopiedFrom;     // the customer's file that the copy Load read names (SaveByReference)
    std::string LastGroupId;    // group id of the item added last
    // The pictures the last save that wrote the file found gone: the file names them
    // where they were, and their items are kept.
    std::vector<std::string> MissingPictures;

private:
    TCatalogueSource catalogue_;
    std::vector<std::unique_ptr<TCartItemData>> items_;
    std::vector<bool> listedMarks_;  // scratch of GetSummary kind 2
    // SaveByReference's copies of temporary pictures: the temporary file, its size and
    // time when copied, and the copy.
    struct TReferenceCopy {
        int64_t Size = -1;
        int64_t Time = 0;
        std::string Copy;
    };
    std::map<std::string, TReferenceCopy> referenceCopies_;
    std::string referenceFile_, referenceText_;  // what SaveByReference wrote last, and where
    bool modified_ = false;
};

// True when every item of the cart is a T (or derived from it), and for an empty cart.
template <class T>
bool CartHasOnlyItemsOf(const TCart& cart) {
    for (const auto& item : cart)
        if (!dynamic_cast<const T*>(item.get())) return false;
    return true;
}
