/*
 * Supplies the pieces a page test puts together: a scripted host, a small catalogue with page
 * ranges and prices, and spreads with countable picture fields. BookFamily writes its catalogue to
 * a file, reads it back and ties its own articles to the items, while RecordingHost merely points
 * to a catalogue that the test sets. MakeBook builds each spread through MakePrint and leaves the
 * fields empty; FillPrint or FillPage then puts one picture file into them, and PlacedPictures
 * counts the result.
 */
#pragma once
// What the page tests of the photo-book editor share: a host that records the
// messages and answers from a script, a book family with two page steps and a
// price table, and books of spreads built in code.
#include "photobook/PhotoBookData.h"
#include "photobook/ProductArticle.h"
#include "photobook/ProductItem.h"
#include "photobook/editor/PhotoBookBase.h"
#include "tests/common/TestSupport.h"
#include "tests/photobook/DefTestSupport.h"

#include <gtest/gtest.h>

#include <QImage>

#include <deque>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace booktest {

class RecordingHost : public TPhotoBookHost {
public:
    // Looking up a name that was never set adds it to the map with an empty string, so a query
    // alone can make settings grow.
    std::string GetSetting(const std::string& name) override { return settings[name]; }
    TProductItemList* Catalogue() override { return catalogue; }
    TBookAnswer ShowMessage(const std::string&, const std::string& text, TBookButtons, TBookHeader header) override {
        messages.push_back(text);
        headers.push_back(header);
        // Answers are used up front first, one per message. Once the queue is empty each further
        // message gets Ok, so a test queues answers only up to the last one that must differ.
        if (answers.empty()) return TBookAnswer::Ok;
        TBookAnswer answer = answers.front();
        answers.pop_front();
        return answer;
    }
    std::optional<std::string> AskSaveFileName(const std::string&) override { return std::nullopt; }
    void Notify(uint8_t, const std::string&) override {}
    void PostToScreen(unsigned, intptr_t) override {}
    void Navigate(int) override {}
    void SaveCartSilently() override {}
    // The trailing slash lets a file name be appended directly.
    std::string AutoSaveFolder() override { return testsupport::TempFolder().string() + "/"; }
    void WriteRegistryString(const std::string&, const std::string&) override {}
    int64_t FreeBytes(const std::string&) override { return INT64_MAX; }
    bool IsPathWriteProtected(const std::string&) override { return false; }

    std::map<std::string, std::string> settings;
    // Not owned: whoever sets it keeps the list alive as long as the host is used.
    TProductItemList* catalogue = nullptr;
    std::deque<TBookAnswer> answers;
    std::vector<std::string> messages;
    std::vector<TBookHeader> headers;
};

class TStepArticle : public TProductArticle {};

// The family books.a4 with the steps s (24 to 48 pages) and l (50 to 72 pages)
// and a price table by full id; an id missing from the table has no price list.
struct BookFamily {
    // Items are found by the dotted path of ids from the group down, so item s of product a4 in
    // group books is books.a4.s.
    BookFamily() {
        const std::filesystem::path file = testsupport::TempFolder() / "Products.dat";
        testsupport::WriteFile(file,
                               "<productsdef version=\"1.0\"><group id=\"books\"><subgroup name=\"Format\" defchild=\"a4\"/>"
                               "<product id=\"a4\">"
                               "<subgroup name=\"Umfang\" defchild=\"s\"/><item id=\"s\"/><item id=\"l\"/></product>"
                               "</group></productsdef>");
        catalogue = ReadProductsXML(file.string());
        Link("books.a4.s", small, 24, 48);
        Link("books.a4.l", large, 50, 72);
        catalogue->FindById("books.a4", product);
    }
    void Link(const std::string& id, TStepArticle& article, int minPages, int maxPages) {
        TProductItem* item = nullptr;
        EXPECT_TRUE(catalogue->FindById(id, item));
        article.MinPageCount = minPages;
        article.MaxPageCount = maxPages;
        // The item keeps the address of a member of this BookFamily, so the family must stay in
        // place while its catalogue is in use.
        item->Article = &article;
    }
    // The returned function captures this and must not outlive the family. It looks the id up at
    // call time, so changes to prices made later still count. The caller passes a list with at
    // least one element, as only list[0] is written.
    TPriceListFunction Prices() {
        return [this](const TProductItem* item, std::vector<float>& list) {
            auto found = prices.find(item->GetFullId());
            if (found == prices.end()) throw std::runtime_error("no price list");
            list[0] = found->second;
        };
    }

    std::unique_ptr<TProductItemList> catalogue;
    TProductItem* product = nullptr;
    TStepArticle small, large;
    std::map<std::string, float> prices{{"books.a4.s", 29.95f}, {"books.a4.l", 39.95f}};
};

// Fields are placed in the print's own coordinates, 60 high and 70 apart: the first spans 0 to 60,
// the second 70 to 130, the third 140 to 200. A fourth would run past the print's height of 200.
inline std::unique_ptr<TPrintDef> MakePrint(TPageDef* page, double centre, double width, int32_t tag, int fields) {
    auto print = std::make_unique<TPrintDef>(page);
    SetRect(*print, centre, 100, width, 200);
    print->Tag = tag;
    for (int k = 0; k < fields; ++k) {
        auto picture = std::make_unique<TPictureDef>(print.get());
        SetRect(*picture, width / 2, 30 + 70 * k, width * 0.8, 60);
        print->AddPicture(std::move(picture), -1);
    }
    return print;
}

// A book of spreads 400 x 200 mm: the cover with one print of one field, page
// 1 on the right, double pages of two prints with two fields each, the last
// page on the left with two fields.
inline std::unique_ptr<TPhotoBookDef> MakeBook(int pages) {
    auto book = std::make_unique<TPhotoBookDef>();
    book->MinPageCount = 24;
    // The range covers both steps of BookFamily, from the 24 of the small one to the 72 of the
    // large one.
    book->MaxPageCount = 72;
    const int defs = TPhotoBookDef::PageDefsForPages(pages);
    for (int i = 0; i < defs; ++i) {
        auto page = std::make_unique<TPageDef>(book.get());
        SetRect(*page, 200, 100, 400, 200);
        // Taken before the move, because page is empty once the book owns the definition.
        TPageDef* p = page.get();
        book->AddPage(std::move(page), -1);
        if (i == 0) {
            p->Tag = tagDoublePage;
            p->AddPrint(MakePrint(p, 200, 400, tagDoublePage, 1), -1);
        } else if (i == 1) {
            // Tested before the last page, so a book of just two definitions ends with this right
            // side and has no left one. From three on the fields number 4 * defs - 7: five
            // definitions give 1 + 2 + 4 + 4 + 2 = 13.
            p->Tag = tagRightSide;
            p->AddPrint(MakePrint(p, 300, 200, tagRightSide, 2), -1);
        } else if (i == defs - 1) {
            p->Tag = tagLeftSide;
            p->AddPrint(MakePrint(p, 100, 200, tagLeftSide, 2), -1);
        } else {
            p->Tag = tagLeftSide | tagRightSide | tagDoublePage;
            p->AddPrint(MakePrint(p, 100, 200, tagLeftSide, 2), -1);
            p->AddPrint(MakePrint(p, 300, 200, tagRightSide, 2), -1);
        }
    }
    return book;
}

// A real picture file for the fields.
inline std::string PictureFile() {
    const std::string file = (testsupport::TempFolder() / "p.jpg").string();
    // Written on the first call only; later calls reuse the file while it exists.
    if (!std::filesystem::exists(file)) {
        QImage image(30, 20, QImage::Format_RGB888);
        image.fill(Qt::darkGreen);
        EXPECT_TRUE(image.save(QString::fromStdString(file)));
    }
    return file;
}

// Fills the fields only; the print's own Photo, its background, stays as it was.
inline void FillPrint(TPrintDef& print, const std::string& file) {
    for (const auto& picture : print.Pictures) picture->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
}

inline void FillPage(TPageDef& page, const std::string& file) {
    for (const auto& print : page.Prints) FillPrint(*print, file);
}

// Backgrounds held by the prints themselves are not counted, which matches what FillPrint fills.
inline int PlacedPictures(const TPhotoBookDef& book) {
    int count = 0;
    for (const auto& page : book.Pages)
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures)
                if (picture->Photo->HasPicture()) ++count;
    return count;
}

}  // namespace booktest
