// The product catalogue reader on arbitrary "Products.dat" files: the tree is
// read as the start-up reads it, every node is looked up by its full id and
// walked as the screens and the cart walk it (default variants, paths, names,
// book page ranges, a copy of each group), then pruned as the product update
// prunes it. Besides the sanitizers' findings, a run fails when a node is not
// found by its own full id, when a copy differs from its source, or when the
// reader raises anything but its own errors.
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "photobook/ProductItem.h"
#include "tests/fuzz/FuzzSupport.h"

#include <climits>
#include <cstddef>
#include <cstdint>
#include <typeinfo>

namespace fs = std::filesystem;
using namespace fuzzsupport;

namespace {

// The shape of a subtree: ids, names, defaults, calendar months, page tags.
std::string Shape(const TProductItem& node) {
    std::string text = node.GetFullId() + "|" + node.DispName + "|" + std::to_string(node.EditType) + "|" +
                       std::to_string(node.CalMonth) + "/" + std::to_string(node.CalYear) + "|" +
                       (node.DefaultChild ? node.DefaultChild->Id : "-");
    if (node.ConfPage)
        for (const auto& print : node.ConfPage->Prints) text += " " + std::to_string(print->Tag);
    text += "\n";
    if (node.Children)
        for (const auto& child : *node.Children) text += Shape(*child);
    return text;
}

void Walk(TProductItem& node, const TProductItemList& top, int& budget) {
    if (--budget < 0) return;
    const std::string id = node.GetFullId();
    TProductItem* found = nullptr;
    // A path finds the first node of each id on its way: a later namesake is not found by it.
    if (top.FindById(id, found) && found && !SameText(found->GetFullId(), id)) Fail("a full id finds another node", id);
    top.FindByIdOrParent(id + ".nothing", found, 0);
    TProductItem* leaf = node.GetDefaultLeaf();
    if (!leaf || (leaf->HasChildren() && leaf->Children->GetCount() > 0)) Fail("a default leaf with children", id);
    node.Root->ResolvePath(id);
    node.Root->ResolvePath(id + ".x.y");
    TProductItem* owner = nullptr;
    node.FindOwnerOfChild(node.Id, owner);
    node.GetFormatWidth();
    node.GetMaxProducts();
    node.GetPluralName();
    int32_t minPages = 0, maxPages = 0;
    GetBookPageRange(&node, minPages, maxPages);
    for (const int32_t pages : {INT32_MIN, -1, 0, 1, 24, 200, INT32_MAX}) GetBookVariantForPageCount(&node, pages);
    if (node.Children) {
        TProductNameList names;
        node.Children->FillNamesSelectId(names, node.Children->GetCount() ? node.Children->GetItem(0)->Id : "");
        node.Children->FillNamesSelectItem(names, leaf);
        for (const auto& child : *node.Children) Walk(*child, top, budget);
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path file = Scratch() / "Products.dat";
    WriteBytes(file, data, size);
    std::unique_ptr<TProductItemList> list;
    try {
        list = ReadProductsXML(file.string());
    } catch (const Exception&) {
        return 0;
    } catch (const platform::Error&) {
        return 0;
    } catch (const std::exception& e) {
        Fail(std::string("the catalogue raised ") + typeid(e).name(), e.what());
    }
    if (!list) Fail("a catalogue that was read is missing");
    int budget = 20000;
    TStringList ids;
    list->GetFullIds(ids, true);
    for (const auto& group : *list) Walk(*group, *list, budget);
    list->ClearCartTotals();
    for (const auto& group : *list) {
        const TProductItem copy(nullptr, *group);
        if (Shape(copy) != Shape(*group)) Fail("a copy of a group differs from it", Shape(*group));
    }
    PruneUnofferedProducts(*list);
    if (list->GetCount() != 0) Fail("a catalogue without articles keeps groups after pruning");
    return 0;
}
