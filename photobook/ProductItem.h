#pragma once
// The product catalogue (unit UVOProdCls_2_0, whose name the error places
// quote): the tree of groups, products and their variants read from
// "Products.dat". Every other part of the program names a node by its full id,
// the ids from its group down to it joined by ".". Ids compare ignoring case.
#include "core/StringList.h"
#include "core/DataFiles.h"
#include "photobook/ProductArticle.h"
#include "photobook/ProductDef.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

class TProductItem;
class TProductItemList;

constexpr const char* ProductsFileName = "Products.dat";

// Edit types of a group, inherited by everything below it.
constexpr int32_t etPrints = 1;
constexpr int32_t etProducts = 2;
constexpr int32_t etBooks = 3;

// Select modes of a subgroup.
constexpr uint8_t smRadio = 0;
constexpr uint8_t smCheck = 1;
constexpr uint8_t smCombo = 2;

// Display names pass through the application's text-field expansion (product
// texts by default kind 1). The application installs it; until then names stay
// as the file gives them. An empty function restores that.
using TProductTextExpander = std::function<std::string(const std::string& text, int defaultKind)>;
void SetProductTextExpander(TProductTextExpander expander);
std::string ExpandProductText(const std::string& text);

// The product's own page design ("conf"): a page with a mask and calendar data.
// Only the page part is ever written (cart, order); these fields live in the catalogue.
class TProductPageDef : public TPageDef {
public:
    explicit TProductPageDef(TDefObject* owner) : TPageDef(owner) {}
    const char* ClassName() const override { return "TProductPageDef"; }
    std::unique_ptr<TSizeDef> CreateNew(TDefObject* owner) const override;

    void Assign(const TDefObject& source) override;
    // The page, then "calendar", "def_bg_color" and the "mask" child. Failures
    // are wrapped with "UVOProdCls_2_0.TProductPageDef.LoadFrom".
    void LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) override;

    std::string MaskFile;
    int32_t MaskX = 0;
    int32_t MaskY = 0;
    bool Calendar = false;
    std::string DefBgColor;  // "def_bg_color": the word a colour variant replaces in picture names
};

// One entry of a name list filled for a combo box: the name and its node.
struct TProductNameEntry {
    std::string Name;
    TProductItem* Item = nullptr;
};
using TProductNameList = std::vector<TProductNameEntry>;

// The nodes of one level, in file order; the list owns them.
class TProductItemList {
public:
    TProductItemList();
    ~TProductItemList();
    TProductItemList(const TProductItemList&) = delete;
    TProductItemList& operator=(const TProductItemList&) = delete;

    int Add(std::unique_ptr<TProductItem> item);
    TProductItem* GetItem(int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TProductItem* operator[](int index) const { return GetItem(index); }
    int GetCount() const { return static_cast<int>(items_.size()); }
    // Removes and frees the item.
    void Delete(int index);
    int IndexOf(const TProductItem* item) const;
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // The first direct item with that id; -1 if none.
    int IndexOfId(const std::string& id) const;
    // Resolves a dotted path one level per part; item is null when false.
    bool FindById(const std::string& path, TProductItem*& item) const;
    // As FindById, descending along default children at most depth times; a
    // path that names nothing falls back to its nearest listed ancestor and that
    // ancestor's default variant. Callers pass depth 0.
    bool FindByIdOrParent(const std::string& path, TProductItem*& item, int depth) const;

    void GetFullIds(TStringList& strings, bool clear) const;
    // The display names of the items that are not hidden.
    void FillNames(TProductNameList& strings, bool clear) const;
    // FillNames, then the position of the item with that id among the entries; -1 when not listed.
    int FillNamesSelectId(TProductNameList& strings, const std::string& id) const;
    // FillNames, then the position of the entry that item belongs to (itself or
    // the ancestor listed here); -1 when not listed.
    int FillNamesSelectItem(TProductNameList& strings, const TProductItem* item) const;
    // Every node of the tree: quantity 0, amount 0, unit price -1.
    void ClearCartTotals();

private:
    std::vector<std::unique_ptr<TProductItem>> items_;
};

class TProductItem {
public:
    // Builds the node and its subtree from a "group", "product" or "item" element.
    TProductItem(TProductItem* parent, int32_t level, const XMLNode& node);
    // A deep copy of source under parent; the article link starts null.
    TProductItem(TProductItem* parent, const TProductItem& source);
    ~TProductItem();
    TProductItem(const TProductItem&) = delete;
    TProductItem& operator=(const TProductItem&) = delete;

    std::string GetFullId() const;
    bool IsRoot() const { return Parent == nullptr; }
    bool HasChildren() const { return Children != nullptr; }
    // The variant chosen when the user picks this node without choosing one.
    TProductItem* GetDefaultLeaf();
    // The leaf that a full id names, starting at this node; unknown parts take
    // the default child. Calendar colour variants get their pictures renamed.
    TProductItem* ResolvePath(const std::string& path);
    // This node or the nearest ancestor with a direct child of that id.
    bool FindOwnerOfChild(const std::string& id, TProductItem*& owner);
    // The article of the node or its nearest ancestor; never null (a shared empty one).
    const TProductArticle* GetXchg() const;
    float GetFormatWidth() const;
    float GetFormatHeight() const;
    float GetDotsPerMM() const;
    int32_t GetMinBookPages() const;
    int32_t GetMaxBookPages() const;
    const std::string& GetRatio() const { return Ratio; }
    int32_t GetMaxProducts() const;
    const std::string& GetPluralName() const { return DispNamePl.empty() ? DispName : DispNamePl; }

    TProductItem* Parent = nullptr;
    std::string Id;
    std::string DispName;
    std::string DispNamePl;
    const TProductArticle* Article = nullptr;  // not owned: the order interface's exchange entry
    std::string SubgroupName;
    std::string File;
    std::string InfoFile;
    std::string Size;
    bool IndexPrint = false;
    int32_t MaxProducts = -1;
    std::unique_ptr<TProductPageDef> ConfPage;
    bool Teaser = false;
    uint8_t SelectMode = smCombo;
    int32_t Level = 0;
    std::unique_ptr<TProductItemList> Children;
    TProductItem* DefaultChild = nullptr;
    int32_t EditType = etProducts;
    std::string ResFolder;
    TProductItem* Root = nullptr;
    int32_t CartQuantity = 0;
    double CartAmount = 0;
    double CartUnitPrice = -1;  // -2: the cart's lines for the node have differing unit prices
    int32_t CalMonth = 0;
    int32_t CalYear = 0;
    std::string Ratio;
    bool Hidden = false;
    bool ForcePortrait = false;
    bool InsideDefault = false;

private:
    void ReadAttributes(const XMLNode& node);
    void ReadChildren(const XMLNode& node);
    void ReadSubgroup(const XMLNode& node);
    void ApplyOverride(const XMLNode& node);
    void RenumberCalendarMonths();
    void ApplyColourVariant(TProductItem* leaf) const;
    void AddChild(std::unique_ptr<TProductItem> child);
    void FindRoot();
};

// Reads a catalogue file (plain or in a container). The root must be
// "productsdef" (any case) with "version" exactly "1.0". A failure inside the
// groups is recorded (code 1, "OnlineUpdate.ReadProductsXML") and raised again.
std::unique_ptr<TProductItemList> ReadProductsXML(const std::string& fileName);

// The page range of a photo-book family: the children of the parent of the
// first node with a page range, climbing from the item's default leaf.
void GetBookPageRange(TProductItem* item, int32_t& minPages, int32_t& maxPages);
// The size variant of the family that holds the page count (clamped into the
// family's range): that variant's default leaf.
TProductItem* GetBookVariantForPageCount(TProductItem* item, int32_t pageCount);

// After the product update has linked the articles: removes (and frees) every
// node that no article covers, itself or through an ancestor.
void PruneUnofferedProducts(TProductItemList& list);
