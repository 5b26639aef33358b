#pragma once
// The price steps of a photo-book family: the sibling variants of a book
// product that differ in their page range and price ("24 to 48 pages",
// "50 to 96 pages"), and the emptiness tests the page-count operations use.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

class TProductItem;
class TPageDef;
class TPrintDef;
class TPhotoBookDef;

// An exact amount with four decimal places, held as a count of ten-thousandths.
using TCurrency = int64_t;
constexpr TCurrency kCurrencyScale = 10000;
// Rounded to four places, ties to even.
TCurrency CurrencyFromDouble(double value);

// The price list of a product item as the order interface gives it: the base
// price first, then one price per discount level. Raises when it has none.
using TPriceListFunction = std::function<void(const TProductItem* item, std::vector<float>& prices)>;

class TPhotobookSize {
public:
    TPhotobookSize(int32_t minPages, TCurrency price, int32_t maxPages)
        : MinPages(minPages), MaxPages(maxPages), Price(price) {}
    int32_t MinPages = 0;
    int32_t MaxPages = 0;
    TCurrency Price = 0;
};

// The steps of one family, by MinPages ascending; steps of equal minimum keep
// the order they were added in. Owns its steps.
class TPhotobookSizeList {
public:
    int Count() const { return static_cast<int>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TPhotobookSize* operator[](int index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TPhotobookSize* Last() const { return items_.empty() ? nullptr : items_.back().get(); }
    // Inserted before the first step with a greater MinPages.
    void Add(std::unique_ptr<TPhotobookSize> step);
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

private:
    std::vector<std::unique_ptr<TPhotobookSize>> items_;
};

// The steps of the family of product: from its default leaf up to the first
// node with a page range, then that node and its siblings in catalogue order.
// Empty without a product or without a node with a page range.
std::unique_ptr<TPhotobookSizeList> BuildPriceSteps(TProductItem* product, const TPriceListFunction& prices);
// The first price of the item's price list (its parent's when the item has no
// article of its own); -1 when there is none.
TCurrency GetStepPrice(const TProductItem* item, const TPriceListFunction& prices);
// Among the steps that reach pages (MaxPages >= pages) the one with the
// smallest MinPages, the first such on a tie; null when no step reaches it.
TPhotobookSize* FindPriceStep(const TPhotobookSizeList* list, int pages);

// No picture field holds a picture and no text field has text (backgrounds do
// not count). The page numbers the book stamps on its pages are no one's text.
bool IsPrintEmpty(const TPrintDef& print);
// What a shrink would lose: the page's own background picture, or in one of its
// prints a picture or a text of the user's (a print's background does not count).
bool PageHasContent(const TPageDef& page);
bool IsPageEmpty(const TPageDef& page);
// No picture field of the book holds a picture (texts and backgrounds do not count).
bool BookHasNoPicture(const TPhotoBookDef& book);
// The empty double pages at the end of the book, before its last page; a half
// empty last double page beside an empty last page counts as one more.
int CountTrailingEmptySpreads(const TPhotoBookDef& book);
// The empty inner pages that lie before a page with content (the cover and
// the first page never count); with remove they are deleted from the book.
int CountEmptyInnerPages(TPhotoBookDef& book, bool remove);
