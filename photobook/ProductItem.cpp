/*
 * Builds the product catalogue tree from XML, resolves dotted id paths in it, and answers
 * questions about calendars, formats and book page counts. ReadProductsXML creates one root node
 * per "group" element, and each node's constructor reads its own subtree, so a parent's attributes
 * are known before its children inherit them. Lists own their nodes, while Parent, Root,
 * DefaultChild and Article are plain pointers that must not outlive what they point to. Articles
 * are linked after reading; the format and page-range getters look them up by climbing the
 * parents, and pruning then drops whatever no article covers.
 */
#include "photobook/ProductItem.h"

#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"

#include <algorithm>
#include <climits>
#include <optional>
#include <utility>

namespace {

// The function-local static is constructed on first use, so an expander can be installed even
// during static initialisation of another unit.
TProductTextExpander& TextExpander() {
    static TProductTextExpander expander;
    return expander;
}

// A node without an attribute the catalogue cannot do without.
std::string RequiredAttr(const XMLNode& node, std::string_view name) {
    // Only a missing attribute throws; one that is present but empty is returned as it is.
    auto value = node.Attribute(name);
    if (!value)
        throw EConvertError("Required attribute \"" + std::string(name) + "\" missing in <" + node.Name() + ">");
    return *value;
}

// Booleans: "true"/"false" in any case or a number; any other text is false.
bool BoolAttr(const XMLNode& node, std::string_view name, bool def) {
    auto value = node.Attribute(name);
    if (!value) return def;
    bool result = false;
    // The default stands in for a missing attribute only. Unreadable text gives false even where
    // def is true.
    return TryStrToBool(*value, result) ? result : false;
}

int32_t IntAttr(const XMLNode& node, std::string_view name, int32_t def) {
    auto value = node.Attribute(name);
    return value ? StrToInt(*value) : def;
}

// Month prints count on from a calendar month and wrap after 12: a month above
// 12 is taken into 1..12 the same way before anything is computed with it
// (0 and below mean no calendar and are never computed with).
int32_t MonthAttr(const XMLNode& node, std::string_view name, int32_t def) {
    const int32_t month = IntAttr(node, name, def);
    // Taking 1 off before the remainder keeps December at 12 instead of 0: 13 becomes 1, 24
    // becomes 12 and 25 becomes 1.
    return month > 12 ? (month - 1) % 12 + 1 : month;
}

std::string StrAttr(const XMLNode& node, std::string_view name) {
    return node.Attribute(name).value_or(std::string());
}

std::string FileNameOnly(const std::string& path) {
    const size_t pos = path.find_last_of("/\\");
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// The text before the first "." and whether there was one.
std::string FirstPart(const std::string& path, std::string* rest) {
    // "a.b.c" gives "a" with "b.c" in rest. Since rest is written before path is cut, the two must
    // not be the same string.
    const size_t dot = path.find('.');
    if (dot == std::string::npos) {
        if (rest) rest->clear();
        return path;
    }
    if (rest) *rest = path.substr(dot + 1);
    return path.substr(0, dot);
}

// The part at a position of a dotted path (position 0 is the group's id); "" when missing.
std::string PathPart(const std::string& path, int32_t position) {
    // Each round skips one part: in "g.p.i" position 1 gives "p", position 2 gives "i", and
    // position 3 runs out of dots and gives "".
    size_t start = 0;
    for (int32_t i = 0; i < position; ++i) {
        const size_t dot = path.find('.', start);
        if (dot == std::string::npos) return {};
        start = dot + 1;
    }
    const size_t end = path.find('.', start);
    return path.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The remainder of truncating division, as the month arithmetic needs it.
int32_t TruncMod(int32_t a, int32_t b) { return a % b; }

// The file name and the original file name are set to the same value, so a renamed picture keeps
// no trace of its earlier name here.
void SetPicture(TPhotoDef& photo, const std::string& file, TPosAlign align, bool isTemp) {
    TPhotoDef::TPhotoSource source;
    source.FileName = file;
    source.OriginalFileName = file;
    source.IsTemp = isTemp;
    source.PosAlign = align;
    photo.SetPhoto(source);
}

}  // namespace

// Names are expanded while the catalogue is read and stored in that form, so the expander has to
// be installed before ReadProductsXML; a later change does not reach nodes already built.
void SetProductTextExpander(TProductTextExpander expander) { TextExpander() = std::move(expander); }

std::string ExpandProductText(const std::string& text) {
    const auto& expander = TextExpander();
    return expander ? expander(text, 1) : text;
}

// ---- TProductPageDef ------------------------------------------------------------------

std::unique_ptr<TSizeDef> TProductPageDef::CreateNew(TDefObject* owner) const {
    return std::make_unique<TProductPageDef>(owner);
}

void TProductPageDef::Assign(const TDefObject& source) {
    TPageDef::Assign(source);
    // A source that is a page of another kind fills only the base part, and the catalogue fields
    // below keep their values.
    if (const auto* page = dynamic_cast<const TProductPageDef*>(&source)) {
        MaskFile = page->MaskFile;
        MaskX = page->MaskX;
        MaskY = page->MaskY;
        Calendar = page->Calendar;
        DefBgColor = page->DefBgColor;
    }
}

void TProductPageDef::LoadFrom(const XMLNode& node, const std::string& folder, int64_t version) {
    try {
        TPageDef::LoadFrom(node, folder, version);
        if (auto calendar = node.Attribute("calendar")) {
            double number = 0;
            // Stricter than BoolAttr: only text that reads as the number 1 switches the calendar
            // on, so "true" and "2" both give false. Without the attribute the field keeps its
            // value.
            Calendar = TryStrToFloat(*calendar, number) && number == 1;
        }
        if (auto word = node.Attribute("def_bg_color")) DefBgColor = *word;
        // The mask is reset first, so loading an element without a "mask" child clears an earlier
        // one, whereas a missing "def_bg_color" leaves the old word in place.
        MaskFile.clear();
        MaskX = 0;
        MaskY = 0;
        if (XMLNode mask = node.ChildElement("mask")) {
            MaskFile = RequiredAttr(mask, "file");
            MaskX = IntAttr(mask, "x", 0);
            MaskY = IntAttr(mask, "y", 0);
        }
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "UVOProdCls_2_0.TProductPageDef.LoadFrom");
    }
}

// ---- TProductItemList -------------------------------------------------------------------

TProductItemList::TProductItemList() = default;
// Defined here, where TProductItem is complete; the list class in the header sees only its forward
// declaration, and destroying the unique_ptr elements needs the full type.
TProductItemList::~TProductItemList() = default;

int TProductItemList::Add(std::unique_ptr<TProductItem> item) {
    items_.push_back(std::move(item));
    return GetCount() - 1;
}

// The index must be valid. Later items move down by one, and the whole subtree is freed, so
// pointers into it, such as the parent's DefaultChild, have to be reset by the caller, as
// PruneChildren does.
void TProductItemList::Delete(int index) { items_.erase(items_.begin() + index); }

// Compares addresses and reads nothing through item; null simply gives -1.
int TProductItemList::IndexOf(const TProductItem* item) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (items_[i].get() == item) return static_cast<int>(i);
    return -1;
}

int TProductItemList::IndexOfId(const std::string& id) const {
    for (size_t i = 0; i < items_.size(); ++i)
        if (SameText(items_[i]->Id, id)) return static_cast<int>(i);
    return -1;
}

bool TProductItemList::FindById(const std::string& path, TProductItem*& item) const {
    item = nullptr;
    const TProductItemList* list = this;
    std::string remaining = path;
    for (;;) {
        std::string rest;
        // Noted separately because an empty rest does not tell "a" from "a.": both leave nothing
        // behind the first part.
        const bool hasDot = remaining.find('.') != std::string::npos;
        const int index = list->IndexOfId(FirstPart(remaining, &rest));
        if (index < 0) return false;
        TProductItem* found = list->GetItem(index);
        if (!hasDot) {
            item = found;
            return true;
        }
        // The path goes on, but the tree ends here, so it names nothing.
        if (!found->HasChildren()) return false;
        list = found->Children.get();
        remaining = rest;
    }
}

bool TProductItemList::FindByIdOrParent(const std::string& path, TProductItem*& item, int depth) const {
    if (FindById(path, item)) {
        // Depth counts the parts dropped so far, and as many default steps replace them. If
        // "g.p.x" is unknown but "g.p" is listed, the second call has depth 1 and returns the
        // default child of p. The walk ends early at a node without a default child.
        for (int i = 0; i < depth && item->DefaultChild; ++i) item = item->DefaultChild;
        return true;
    }
    const size_t dot = path.rfind('.');
    // Even the group is unknown; item is already null from the failed FindById.
    if (dot == std::string::npos) return false;
    return FindByIdOrParent(path.substr(0, dot), item, depth + 1);
}

void TProductItemList::GetFullIds(TStringList& strings, bool clear) const {
    if (clear) strings.Clear();
    for (const auto& item : items_) strings.Add(item->GetFullId());
}

// The entries hold plain pointers to the nodes, so a filled list must be refilled once nodes are
// pruned or the catalogue is freed.
void TProductItemList::FillNames(TProductNameList& strings, bool clear) const {
    if (clear) strings.clear();
    for (const auto& item : items_)
        if (!item->Hidden) strings.push_back({item->DispName, item.get()});
}

int TProductItemList::FillNamesSelectId(TProductNameList& strings, const std::string& id) const {
    FillNames(strings, true);
    // The position counts the entries, not the items: with a hidden item before it, the second
    // item of the list is entry 0.
    for (size_t i = 0; i < strings.size(); ++i)
        if (SameText(strings[i].Item->Id, id)) return static_cast<int>(i);
    return -1;
}

int TProductItemList::FillNamesSelectItem(TProductNameList& strings, const TProductItem* item) const {
    FillNames(strings, true);
    // Climb until the parent's child list is this one. In the list of groups no parent matches, so
    // the climb ends at the root, which is the entry wanted there. An item from elsewhere ends at
    // a node that is not among the entries and gives -1.
    const TProductItem* node = item;
    while (node && node->Parent && node->Parent->Children.get() != this) node = node->Parent;
    for (size_t i = 0; i < strings.size(); ++i)
        if (strings[i].Item == node) return static_cast<int>(i);
    return -1;
}

void TProductItemList::ClearCartTotals() {
    for (const auto& item : items_) {
        item->CartQuantity = 0;
        item->CartAmount = 0;
        item->CartUnitPrice = -1;
        if (item->Children) item->Children->ClearCartTotals();
    }
}

// ---- TProductItem -----------------------------------------------------------------------

TProductItem::TProductItem(TProductItem* parent, int32_t level, const XMLNode& node) : Parent(parent), Level(level) {
    Id = RequiredAttr(node, "id");
    // The order matters: children copy the calendar and edit type from this node, so its
    // attributes come first, and the subgroup names its default among the children, so it comes
    // last.
    ReadAttributes(node);
    if (XMLNode conf = node.ChildElement("conf")) {
        ConfPage = std::make_unique<TProductPageDef>(nullptr);
        ConfPage->LoadFrom(conf, "", kDefVersion10);
    }
    ReadChildren(node);
    if (HasChildren()) ReadSubgroup(node);
    FindRoot();
}

// Level is taken over unchanged, so the new parent must sit at the same depth as the source's
// parent; ResolvePath uses Level to pick the part of the path.
TProductItem::TProductItem(TProductItem* parent, const TProductItem& source)
    : Parent(parent),
      Id(source.Id),
      DispName(source.DispName),
      DispNamePl(source.DispNamePl),
      SubgroupName(source.SubgroupName),
      File(source.File),
      InfoFile(source.InfoFile),
      Size(source.Size),
      IndexPrint(source.IndexPrint),
      MaxProducts(source.MaxProducts),
      Teaser(source.Teaser),
      SelectMode(source.SelectMode),
      Level(source.Level),
      EditType(source.EditType),
      ResFolder(source.ResFolder),
      CartQuantity(source.CartQuantity),
      CartAmount(source.CartAmount),
      CartUnitPrice(source.CartUnitPrice),
      CalMonth(source.CalMonth),
      CalYear(source.CalYear),
      Ratio(source.Ratio),
      Hidden(source.Hidden),
      ForcePortrait(source.ForcePortrait),
      InsideDefault(source.InsideDefault) {
    if (source.ConfPage) {
        ConfPage = std::make_unique<TProductPageDef>(nullptr);
        ConfPage->Assign(*source.ConfPage);
    }
    if (source.Children) {
        for (const auto& child : *source.Children) {
            auto copy = std::make_unique<TProductItem>(this, *child);
            // The default is mapped to the matching copy. Taking over the source's pointer would
            // lead out of this tree and dangle once the source is freed.
            if (child.get() == source.DefaultChild) DefaultChild = copy.get();
            AddChild(std::move(copy));
        }
    }
    FindRoot();
}

TProductItem::~TProductItem() = default;

void TProductItem::ReadAttributes(const XMLNode& node) {
    DispName = ExpandProductText(StrAttr(node, "dispname"));
    DispNamePl = ExpandProductText(StrAttr(node, "dispname_pl"));
    File = StrAttr(node, "file");
    InfoFile = StrAttr(node, "infofile");
    Size = StrAttr(node, "size");
    IndexPrint = BoolAttr(node, "indexprint", false);
    // -1 means not given; GetMaxProducts then asks the ancestors.
    MaxProducts = IntAttr(node, "maxproducts", -1);
    Teaser = BoolAttr(node, "teaser", false);
    ResFolder = StrAttr(node, "resfolder");
    CalMonth = MonthAttr(node, "calmonth", Parent ? Parent->CalMonth : 0);
    CalYear = IntAttr(node, "calyear", Parent ? Parent->CalYear : 0);
    Ratio = StrAttr(node, "ratio");
    Hidden = BoolAttr(node, "hidden", false);
    ForcePortrait = BoolAttr(node, "forcePortrait", false);
    // Presence alone counts, so even a value of "false" sets the flag.
    InsideDefault = node.HasAttribute("InsideDefault");

    // Only a group's own "edit" is read; on nodes below it the attribute has no effect.
    if (Parent) {
        EditType = Parent->EditType;
    } else if (auto edit = node.Attribute("edit")) {
        if (SameText(*edit, "prints"))
            EditType = etPrints;
        else if (SameText(*edit, "products"))
            EditType = etProducts;
        else if (SameText(*edit, "books"))
            EditType = etBooks;
        else
            throw Exception("Invalid edit type");
    } else {
        EditType = etProducts;
    }
}

void TProductItem::AddChild(std::unique_ptr<TProductItem> child) {
    // The list is created with the first child, so HasChildren stays false for leaves.
    if (!Children) Children = std::make_unique<TProductItemList>();
    Children->Add(std::move(child));
}

void TProductItem::ReadChildren(const XMLNode& node) {
    const char* childName = Parent ? "item" : "product";
    // Document order matters, because an override acts on the last child read before it. Elements
    // with other names are passed over here; "conf" and "subgroup" are read elsewhere.
    for (const XMLNode& child : node.ChildElements()) {
        const std::string name = child.Name();
        if (SameText(name, childName)) {
            AddChild(std::make_unique<TProductItem>(this, Level + 1, child));
        } else if (name == "override") {
            if (!Children || Children->GetCount() == 0) throw Exception("No calendar-product found to override");
            if (BoolAttr(child, "copy", false)) {
                // The reference stays valid while the list grows, since the list moves only the
                // owning pointers and not the nodes. Each copy starts from the latest child with
                // its overrides already applied, so changes add up along a run of copies.
                const TProductItem& last = *Children->GetItem(Children->GetCount() - 1);
                AddChild(std::make_unique<TProductItem>(this, last));
            }
            // This is the fresh copy if one was made, otherwise the existing child, which is
            // changed in place.
            Children->GetItem(Children->GetCount() - 1)->ApplyOverride(child);
        }
    }
}

void TProductItem::ReadSubgroup(const XMLNode& node) {
    XMLNode subgroup = node.ChildElement("subgroup");
    if (!subgroup) throw Exception("subgroup info required for parents");
    SubgroupName = ExpandProductText(RequiredAttr(subgroup, "name"));
    if (auto select = subgroup.Attribute("select")) {
        if (SameText(*select, "combo"))
            SelectMode = smCombo;
        else if (SameText(*select, "radio"))
            SelectMode = smRadio;
        else if (SameText(*select, "check"))
            SelectMode = smCheck;
        else
            throw Exception("Invalid select mode");
    } else {
        SelectMode = smCombo;
    }
    // Looked up after all overrides have run, so a child whose id was overridden must be named
    // here by its new id.
    const std::string defChild = RequiredAttr(subgroup, "defchild");
    DefaultChild = nullptr;
    for (const auto& child : *Children)
        if (SameText(child->Id, defChild)) DefaultChild = child.get();  // the last match wins
    if (!DefaultChild) throw Exception("DefaultChild " + defChild + " not found");
}

void TProductItem::ApplyOverride(const XMLNode& node) {
    if (auto id = node.Attribute("id"); id && !id->empty()) Id = *id;
    const std::string name = ExpandProductText(StrAttr(node, "dispname"));
    if (!name.empty()) DispName = name;
    const std::string plural = ExpandProductText(StrAttr(node, "dispname_pl"));
    // The plural is set anew each time: without one in the override it becomes the display name,
    // so a copy does not keep the plural of its source.
    DispNamePl = plural.empty() ? DispName : plural;

    // -1 marks a missing value, and since only values above 0 are applied, a 0 in the file changes
    // nothing either.
    const int32_t month = MonthAttr(node, "calmonth", -1);
    const int32_t year = IntAttr(node, "calyear", -1);
    // Reaches this node and its direct children, but no deeper levels.
    auto forNodeAndChildren = [this](const std::function<void(TProductItem&)>& apply) {
        apply(*this);
        if (Children)
            for (const auto& child : *Children) apply(*child);
    };
    if (month > 0) forNodeAndChildren([month](TProductItem& item) { item.CalMonth = month; });
    if (year > 0) forNodeAndChildren([year](TProductItem& item) { item.CalYear = year; });

    const std::string titleImage = StrAttr(node, "cal_title_image");
    if (!titleImage.empty()) {
        const std::string file = ExpandPathPlaceholder(titleImage);
        forNodeAndChildren([&file](TProductItem& item) {
            if (item.ConfPage) SetPicture(*item.ConfPage->Photo, file, paNone, false);
        });
    }
    // Has to follow the month change, as it counts from CalMonth. Running it again with the same
    // month changes nothing, because the numbers come from the order of the prints and not from
    // their old tags.
    RenumberCalendarMonths();
}

// Month prints (tag mod 100 above 0) count from the node's calendar month on,
// wrapping after 12. A node without a calendar month is no calendar: its print
// tags match prints between layout variants and stay as they are.
void TProductItem::RenumberCalendarMonths() {
    if (ConfPage && CalMonth > 0) {
        int32_t k = 0;
        for (const auto& print : ConfPage->Prints) {
            if (TruncMod(print->Tag, 100) <= 0) continue;
            ++k;
            // k is 1 for the first month print, which gets CalMonth itself. From month 11 the
            // prints get 11, 12, 1: (11 + 3 - 2) % 12 + 1 = 1 for the third.
            const int32_t month = TruncMod(CalMonth + k - 2, 12) + 1;
            // The hundreds are kept and only the month part changes: tag 305 with month 1 becomes
            // 301.
            print->Tag = (print->Tag / 100) * 100 + month;
        }
    }
    if (Children)
        for (const auto& child : *Children) child->RenumberCalendarMonths();
}

void TProductItem::FindRoot() {
    // Climbs the Parent links instead of copying the parent's Root, because children are built
    // before their parent reaches its own FindRoot call.
    Root = this;
    while (Root->Parent) Root = Root->Parent;
}

std::string TProductItem::GetFullId() const {
    std::string id = Id;
    for (const TProductItem* node = Parent; node; node = node->Parent) id = node->Id + "." + id;
    return id;
}

TProductItem* TProductItem::GetDefaultLeaf() {
    // Never gives null: a node without children is its own leaf, and the first child stands in
    // where no default is set.
    TProductItem* node = this;
    while (node->HasChildren()) {
        if (node->DefaultChild)
            node = node->DefaultChild;
        else if (node->Children->GetCount() > 0)
            node = node->Children->GetItem(0);
        else
            break;
    }
    return node;
}

TProductItem* TProductItem::ResolvePath(const std::string& path) {
    if (!HasChildren() || Children->GetCount() == 0) return this;
    // The whole path is handed down, and Level + 1 picks the part for the children: for "g.p.i"
    // the group at level 0 looks for "p", and p at level 1 looks for "i". This node's own id is
    // not checked.
    const int index = Children->IndexOfId(PathPart(path, Level + 1));
    TProductItem* child = index >= 0 ? Children->GetItem(index) : (DefaultChild ? DefaultChild : Children->GetItem(0));
    TProductItem* leaf = child->ResolvePath(path);
    // Runs at each level as the recursion returns, so one leaf can be handled several times. The
    // new picture names stay in the catalogue's own page.
    ApplyColourVariant(leaf);
    return leaf;
}

// A calendar's colour variants share one page design whose picture names carry
// the default colour word; the chosen variant's id takes its place.
void TProductItem::ApplyColourVariant(TProductItem* leaf) const {
    const TProductPageDef* page = leaf->ConfPage.get();
    if (!page || !page->Calendar || page->DefBgColor.empty()) return;
    const std::string& word = page->DefBgColor;
    for (const auto& print : page->Prints) {
        TPhotoDef& photo = *print->Photo;
        // Keeps repeated calls from renaming twice. With the word "red" and the id "darkred",
        // "cal_red" becomes "cal_darkred"; without this test the next call would find "red" again
        // and make "cal_darkdarkred".
        if (photo.FileName.find(leaf->Id) != std::string::npos) continue;
        // Only the first occurrence is replaced, and case counts here, unlike in id lookups.
        const size_t at = photo.FileName.find(word);
        if (at == std::string::npos) continue;
        std::string renamed = photo.FileName;
        renamed.replace(at, word.size(), leaf->Id);
        SetPicture(photo, renamed, paOutsideDefault, photo.IsTemp);
    }
}

bool TProductItem::FindOwnerOfChild(const std::string& id, TProductItem*& owner) {
    for (TProductItem* node = this; node; node = node->Parent) {
        if (node->Children && node->Children->IndexOfId(id) >= 0) {
            owner = node;
            return true;
        }
    }
    owner = nullptr;
    return false;
}

const TProductArticle* TProductItem::GetXchg() const {
    // The nearest article is used as a whole: a zero in it is returned as it stands and hides the
    // value of an article further up.
    for (const TProductItem* node = this; node; node = node->Parent)
        if (node->Article) return node->Article;
    static const TProductArticle empty;
    return &empty;
}

float TProductItem::GetFormatWidth() const { return GetXchg()->Width; }
float TProductItem::GetFormatHeight() const { return GetXchg()->Height; }
float TProductItem::GetDotsPerMM() const { return GetXchg()->DotsPerMM; }
int32_t TProductItem::GetMinBookPages() const { return GetXchg()->MinPageCount; }
int32_t TProductItem::GetMaxBookPages() const { return GetXchg()->MaxPageCount; }

int32_t TProductItem::GetMaxProducts() const {
    // 0 counts as a given value; only negative numbers pass the question on to the ancestors.
    if (MaxProducts >= 0) return MaxProducts;
    for (const TProductItem* node = Parent; node; node = node->Parent)
        if (node->MaxProducts >= 0) return node->MaxProducts;
    // Reached only when no node up to the root has a value, so the result is negative here and
    // callers must be ready for that.
    return Root->MaxProducts;
}

// ---- Unit routines ------------------------------------------------------------------------

std::unique_ptr<TProductItemList> ReadProductsXML(const std::string& fileName) {
    XMLDocument doc = ReadXMLDocument(fileName);
    XMLNode root = doc.DocumentElement();
    if (root) ExpandXMLLinks(root);
    if (!root || !SameText(root.Name(), "productsdef"))
        throw Exception("wrong content (" + FileNameOnly(fileName) + ")");
    if (root.Attribute("version").value_or("") != "1.0")
        throw Exception("wrong file format (" + FileNameOnly(fileName) + ")");

    auto list = std::make_unique<TProductItemList>();
    try {
        // Elements other than "group" are skipped. If one group fails, the groups already read are
        // freed with the list, so callers get the complete catalogue or an exception.
        for (const XMLNode& child : root.ChildElements())
            if (SameText(child.Name(), "group")) list->Add(std::make_unique<TProductItem>(nullptr, 0, child));
    } catch (const std::exception& e) {
        TUVOError error;
        SetError(1, "OnlineUpdate.ReadProductsXML", e.what(), ExceptionClassName(e), error);
        // Raises the original exception with its type intact, after it has been recorded.
        throw;
    }
    return list;
}

namespace {

// The family of a photo book: the parent of the first node with a page range,
// climbing from the item's default leaf; null when there is none.
TProductItem* FindBookFamily(TProductItem* item) {
    if (!item) return nullptr;
    // GetMinBookPages also sees the articles of ancestors, so the leaf itself matches when its
    // nearest article has a page range, and the family is then the leaf's parent. A match at a
    // root gives null, as it has no parent.
    for (TProductItem* node = item->GetDefaultLeaf(); node; node = node->Parent)
        if (node->GetMinBookPages() != 0) return node->Parent;
    return nullptr;
}

}  // namespace

void GetBookPageRange(TProductItem* item, int32_t& minPages, int32_t& maxPages) {
    TProductItem* family = FindBookFamily(item);
    if (!family || !family->Children) {
        minPages = 0;
        maxPages = 0;
        return;
    }
    // Starting at the largest value lets the first child set the minimum. Children with 20 to 40
    // and 42 to 80 pages give 20 and 80.
    minPages = INT32_MAX;
    maxPages = 0;
    for (const auto& child : *family->Children) {
        minPages = std::min(minPages, child->GetMinBookPages());
        maxPages = std::max(maxPages, child->GetMaxBookPages());
    }
}

TProductItem* GetBookVariantForPageCount(TProductItem* item, int32_t pageCount) {
    TProductItem* family = FindBookFamily(item);
    if (!family || !family->Children) return item ? item->GetDefaultLeaf() : nullptr;
    int32_t minPages = 0;
    int32_t maxPages = 0;
    GetBookPageRange(item, minPages, maxPages);
    // With a family range of 20 to 80, a count of 10 becomes 20 and 100 becomes 80.
    const int32_t count = std::max(minPages, std::min(maxPages, pageCount));
    for (const auto& child : *family->Children)
        if (child->GetMinBookPages() <= count && count <= child->GetMaxBookPages()) return child->GetDefaultLeaf();
    // The family's range may have gaps: 41 pages fit neither 20 to 40 nor 42 to 80, so the default
    // variant is returned.
    return family->GetDefaultLeaf();
}

namespace {

// Removes the children that no article covers, bottom-up.
void PruneChildren(TProductItem& node) {
    if (!node.Children) return;
    TProductItemList& children = *node.Children;
    // Going backwards keeps the indexes still to be visited unchanged when an item is deleted.
    for (int i = children.GetCount() - 1; i >= 0; --i) {
        TProductItem* child = children.GetItem(i);
        // An article covers everything below it, so this subtree stays whole and is not searched.
        if (child->Article) continue;
        if (child->HasChildren()) {
            PruneChildren(*child);
            if (child->Children && child->Children->GetCount() > 0) continue;
        }
        children.Delete(i);
    }
    // The default child may have gone; the first remaining child takes its place.
    if (node.DefaultChild && children.IndexOf(node.DefaultChild) < 0)
        node.DefaultChild = children.GetCount() > 0 ? children.GetItem(0) : nullptr;
    // Dropping the empty list makes HasChildren false again. It must stay the last step, because
    // children refers to the list freed here.
    if (children.GetCount() == 0) node.Children.reset();
}

}  // namespace

void PruneUnofferedProducts(TProductItemList& list) {
    for (int i = list.GetCount() - 1; i >= 0; --i) {
        TProductItem* group = list.GetItem(i);
        // Article is null on every node just read, so a call before the articles are linked would
        // remove the whole catalogue.
        if (group->Article) continue;
        PruneChildren(*group);
        if (!group->Children || group->Children->GetCount() == 0) list.Delete(i);
    }
}
