/*
 * Turns a product family into a sorted list of page ranges with prices, and measures how empty a
 * book is. BuildPriceSteps finds the family in the product tree, prices its members through
 * GetStepPrice and hands them to the list, which FindPriceStep then searches by page count. The
 * emptiness tests build on one another from print to page, and the two counting functions walk the
 * book backwards with them.
 */
#include "photobook/editor/PriceSteps.h"

#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"

#include <cmath>

TCurrency CurrencyFromDouble(double value) {
    // Rounding absorbs float error: 19.99f widens to about 19.9899998, scales to 199899.998 and
    // becomes 199900, where truncation would give 199899.
    return static_cast<TCurrency>(std::nearbyint(value * static_cast<double>(kCurrencyScale)));
}

void TPhotobookSizeList::Add(std::unique_ptr<TPhotobookSize> step) {
    auto at = items_.begin();
    while (at != items_.end() && (*at)->MinPages <= step->MinPages) ++at;
    items_.insert(at, std::move(step));
}

TCurrency GetStepPrice(const TProductItem* item, const TPriceListFunction& prices) {
    try {
        if (!item || !prices) return -1;
        const TProductItem* source = item->Article || !item->Parent ? item : item->Parent;
        // Zero-filled, so a callback that returns without touching the list yields a price of 0,
        // not -1.
        std::vector<float> list(5, 0.0f);
        prices(source, list);
        if (list.empty()) return -1;
        return CurrencyFromDouble(static_cast<double>(list[0]));
    } catch (...) {
        // A raw -1, not a scaled amount: minus one currency unit would be -10000.
        return -1;
    }
}

std::unique_ptr<TPhotobookSizeList> BuildPriceSteps(TProductItem* product, const TPriceListFunction& prices) {
    auto steps = std::make_unique<TPhotobookSizeList>();
    if (!product) return steps;
    TProductItem* node = product->GetDefaultLeaf();
    while (node && node->GetMinBookPages() == 0) node = node->Parent;
    if (!node || !node->Parent || !node->Parent->Children) return steps;
    // Siblings are added even when their price is -1 or their minimum is 0.
    for (const auto& child : *node->Parent->Children)
        steps->Add(std::make_unique<TPhotobookSize>(child->GetMinBookPages(), GetStepPrice(child.get(), prices),
                                                    child->GetMaxBookPages()));
    return steps;
}

TPhotobookSize* FindPriceStep(const TPhotobookSizeList* list, int pages) {
    if (!list) return nullptr;
    TPhotobookSize* found = nullptr;
    // MinPages is not compared with pages: with steps 24-48 and 50-96, 10 pages gives the first
    // and 49 the second. The list keeps ownership of the result.
    for (const auto& step : *list)
        if (step->MaxPages >= pages && (!found || step->MinPages < found->MinPages)) found = step.get();
    return found;
}

bool IsPrintEmpty(const TPrintDef& print) {
    for (const auto& picture : print.Pictures)
        if (picture->Photo->HasFile) return false;
    for (const auto& label : print.Labels)
        if (!label->Generated && label->HasPicture()) return false;
    return true;
}

bool PageHasContent(const TPageDef& page) {
    if (page.Photo && page.Photo->HasPicture()) return true;
    for (const auto& print : page.Prints) {
        for (const auto& picture : print->Pictures)
            if (picture->HasPicture()) return true;
        for (const auto& label : print->Labels)
            if (!label->Generated && label->HasPicture()) return true;
    }
    return false;
}

bool IsPageEmpty(const TPageDef& page) {
    for (const auto& print : page.Prints)
        if (!IsPrintEmpty(*print)) return false;
    return true;
}

bool BookHasNoPicture(const TPhotoBookDef& book) {
    for (const auto& page : book.Pages)
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures)
                if (picture->Photo->HasFile) return false;
    return true;
}

int CountTrailingEmptySpreads(const TPhotoBookDef& book) {
    const int count = book.Pages.Count();
    int n = count - 2;
    if (n < 2) return 0;
    int k = 0;
    while (IsPageEmpty(*book.Pages[n])) {
        --n;
        ++k;
        // Pages 0 and 1 are not tested; n = 0 also rules out the half-spread check below.
        if (n <= 1) {
            n = 0;
            break;
        }
    }
    const TPageDef& last = *book.Pages[count - 1];
    const bool lastEmpty = last.Prints.Count() == 0 || IsPrintEmpty(*last.Prints[0]);
    // Page n is now the one that stopped the loop. With six pages, 3 and 4 empty and 2 filled only
    // in its first print, k goes from 2 to 3 if page 5 is empty.
    if (lastEmpty && n > 1 && book.Pages[n]->Prints.Count() == 2 && IsPrintEmpty(*book.Pages[n]->Prints[1])) ++k;
    return k;
}

int CountEmptyInnerPages(TPhotoBookDef& book, bool remove) {
    int counted = 0;
    bool seenContent = false;
    // Going backwards, a deletion leaves the indexes still to visit unchanged.
    for (int i = book.Pages.Count() - 1; i >= 2; --i) {
        if (!IsPageEmpty(*book.Pages[i])) {
            seenContent = true;
            continue;
        }
        // Empty pages after the last filled one are neither counted nor deleted.
        if (!seenContent) continue;
        ++counted;
        if (remove) book.DeletePage(i);
    }
    return counted;
}
