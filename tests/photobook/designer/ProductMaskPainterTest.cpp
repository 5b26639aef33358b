// The product mask painter over a real designer offscreen: the mask at the
// design's offset over every area, the calendar's month names and colour variants.
#include "photobook/designer/ProductMaskPainter.h"

#include "core/DataFiles.h"
#include "photobook/ProductItem.h"
#include "tests/photobook/designer/DesignerTestSupport.h"

#include <QPainter>

#include <filesystem>
#include <map>

namespace fs = std::filesystem;
using namespace designertest;

namespace {

// A product catalogue node from its XML (the leaf's own id is what counts here).
std::unique_ptr<TProductItemList> Catalogue(const std::string& items) {
    const fs::path file = testsupport::DataFolder() / "Products.dat";
    testsupport::WriteFile(file, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<productsdef version=\"1.0\">"
                                 "<group id=\"products\"><subgroup name=\"Produkt\" defchild=\"cal\"/>" +
                                     items + "</group></productsdef>");
    return ReadProductsXML(file.string());
}

TProductItem* Node(const TProductItemList& list, const std::string& id) {
    TProductItem* item = nullptr;
    EXPECT_TRUE(list.FindById(id, item)) << id;
    return item;
}

// A calendar design of a title print and the given month tags, each print with a background.
std::unique_ptr<TProductPageDef> Calendar(const std::vector<int>& tags, const std::string& backgroundWord) {
    auto page = std::make_unique<TProductPageDef>(nullptr);
    page->Calendar = true;
    page->DefBgColor = "white";
    SetRect(*page, 150, 100, 300, 200);
    int k = 0;
    for (int tag : tags) {
        auto print = std::make_unique<TPrintDef>(page.get());
        SetRect(*print, 40.0 + 70 * k, 65, 60, 50);
        print->Tag = tag;
        const int index = page->AddPrint(std::move(print), -1);
        if (!backgroundWord.empty()) {
            TPhotoDef::TPhotoSource source;
            source.FileName = "/bg/" + backgroundWord + "_" + std::to_string(k) + ".jpg";
            source.OriginalFileName = source.FileName;
            source.IsTemp = k == 1;
            page->Prints[index]->Photo->SetPhoto(source);
        }
        ++k;
    }
    return page;
}

std::vector<std::string> Backgrounds(const TPageDef& page) {
    std::vector<std::string> names;
    for (const auto& print : page.Prints) names.push_back(print->Photo->FileName);
    return names;
}

class MaskPainterTest : public ::testing::Test {
protected:
    void Show(TPageDef* page, int w, int h) {
        designer = std::make_unique<TProductDesigner>();
        designer->resize(w, h);
        designer->SetPageDef(page);
        designer->OnPaintEx = [this](QObject* sender) {
            painted.push_back(sender);
            painter.Paint(sender, item, designer->GetPageDef());
        };
        designer->show();
        QApplication::processEvents();
    }
    // What the page area shows, overlays and all.
    QImage Grab() { return designer->PageArea()->grab().toImage().convertToFormat(QImage::Format_RGB32); }

    TProductMaskPainter painter;
    TProductItem* item = nullptr;
    std::unique_ptr<TProductDesigner> designer;
    std::vector<QObject*> painted;
};

}  // namespace

TEST_F(MaskPainterTest, TheMaskLiesAtTheDesignsOffsetOverPageAndPrintAreas) {
    // A 40 x 20 mask, opaque red on its left half, clear on its right, at (10, 30) of a 200 x 100 page.
    QImage mask(40, 20, QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    QPainter(&mask).fillRect(0, 0, 20, 20, Qt::red);
    const fs::path file = testsupport::DataFolder() / "Mask.png";
    ASSERT_TRUE(mask.save(QString::fromStdString(file.string())));
    TProductPageDef page(nullptr);
    SetRect(page, 100, 50, 200, 100);
    auto print = std::make_unique<TPrintDef>(&page);
    SetRect(*print, 100, 50, 200, 100);
    page.AddPrint(std::move(print), -1);
    page.MaskFile = file.string();
    page.MaskX = 10;
    page.MaskY = 30;
    Show(&page, 200, 100);
    ASSERT_DOUBLE_EQ(designer->Scale(), 1.0);
    const QImage shot = Grab();
    EXPECT_EQ(QColor(shot.pixel(15, 35)), QColor(Qt::red));
    EXPECT_EQ(QColor(shot.pixel(29, 49)), QColor(Qt::red));
    EXPECT_NE(QColor(shot.pixel(35, 35)), QColor(Qt::red)) << "the clear half shows the page";
    EXPECT_NE(QColor(shot.pixel(5, 35)), QColor(Qt::red));
    EXPECT_FALSE(painter.MaskPicture().isNull());
    bool printAreaPainted = false;
    for (QObject* sender : painted) printAreaPainted |= dynamic_cast<TPrintArea*>(sender) != nullptr;
    EXPECT_TRUE(printAreaPainted) << "the print area over the page draws the mask too";
    designer.reset();
}

TEST_F(MaskPainterTest, AMissingMaskFileDrawsNoMaskAndTheMonthNamesStill) {
    auto page = Calendar({100, 101, 112, 113}, "");
    page->MaskFile = (testsupport::DataFolder() / "missing.png").string();
    Show(page.get(), 300, 200);
    EXPECT_TRUE(painter.MaskPicture().isNull());
    const QImage shot = Grab();
    // Dark text pixels in the 16 pixels above a print: only for months 1 and 12.
    auto inkAbove = [&](int printIndex) {
        TPrintArea* area = designer->PageArea()->PrintArea(printIndex);
        const QPoint at = area->mapTo(designer->PageArea(), QPoint(0, 0));
        int dark = 0;
        for (int y = std::max(0, at.y() - 16); y < at.y(); ++y)
            for (int x = at.x(); x < at.x() + area->width(); ++x) dark += qGray(shot.pixel(x, y)) < 100;
        return dark;
    };
    EXPECT_EQ(inkAbove(0), 0) << "tag 100 is no month";
    EXPECT_GT(inkAbove(1), 0) << "January";
    EXPECT_GT(inkAbove(2), 0) << "December";
    EXPECT_EQ(inkAbove(3), 0) << "tag 113 names no month";
    designer.reset();
}

TEST(MaskPainterVariantTest, TheFirstCallRemembersAndEachChangeRenamesFromTheWordOrTheLastVariant) {
    auto list = Catalogue(R"(<product id="cal" dispname="Kalender"><subgroup name="Farbe" defchild="blue"/>
                             <item id="blue" dispname="Blau"/><item id="green" dispname="Grün"/></product>)");
    TProductItem* blue = Node(*list, "products.cal.blue");
    TProductItem* green = Node(*list, "products.cal.green");
    auto page = Calendar({100, 101, 102}, "white");
    // One background names the chosen colour already and is left alone.
    TPhotoDef::TPhotoSource source;
    source.FileName = source.OriginalFileName = "/bg/blue_2.jpg";
    page->Prints[2]->Photo->SetPhoto(source);

    TProductMaskPainter painter;
    painter.ApplyColourVariant(blue, page.get());
    EXPECT_EQ(Backgrounds(*page), (std::vector<std::string>{"/bg/white_0.jpg", "/bg/white_1.jpg", "/bg/blue_2.jpg"}))
        << "the first call only remembers";
    EXPECT_EQ(painter.LastItemId(), "blue");

    painter.ApplyColourVariant(green, page.get());
    EXPECT_EQ(Backgrounds(*page), (std::vector<std::string>{"/bg/green_0.jpg", "/bg/green_1.jpg", "/bg/green_2.jpg"}));
    EXPECT_EQ(page->Prints[0]->Photo->OriginalFileName, "/bg/green_0.jpg");
    EXPECT_TRUE(page->Prints[1]->Photo->IsTemp) << "the temporary flag is kept";
    EXPECT_FALSE(page->Prints[0]->Photo->IsTemp);

    // Back to blue: the names hold neither blue nor the default word, but the colour chosen last.
    painter.ApplyColourVariant(blue, page.get());
    EXPECT_EQ(Backgrounds(*page), (std::vector<std::string>{"/bg/blue_0.jpg", "/bg/blue_1.jpg", "/bg/blue_2.jpg"}));
    // The same variant again changes nothing.
    painter.ApplyColourVariant(blue, page.get());
    EXPECT_EQ(Backgrounds(*page)[0], "/bg/blue_0.jpg");

    // A design without the calendar flag or the default word is not renamed.
    page->Calendar = false;
    painter.ApplyColourVariant(green, page.get());
    EXPECT_EQ(Backgrounds(*page)[0], "/bg/blue_0.jpg");
}
