// The application object's designer services on a real designer shown offscreen:
// the page with its frames and drags, pictures put into picture areas, and the
// thumbnail of the page. With ALBARO_SCREENSHOT set to a folder the thumbnail is
// saved there.
#include "app/Application.h"
#include "tests/app/TestApp.h"
#include "tests/photobook/designer/DesignerTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace designertest;

namespace {

struct DesignerServices : TDesignerFixture {
    TTestApp app;
    std::vector<QObject*> senders;

    void SetUp() override {
        TDesignerFixture::SetUp();
        designer->OnChange = [this](QObject* sender) { senders.push_back(sender); };
        designer->Frame_BorderColor = 0x112233;
    }
    // The picture file of print p's picture i ("" when empty).
    std::string FileOf(int p, int i) const { return Picture(p, i)->GetGraphicDef()->Photo->FileName; }
};

TEST_F(DesignerServices, PageWithOneOrSeveralPictureAreas) {
    // A page of two prints: no picture on the first, two on the second.
    book.AddPrint(0, 100);
    TPrintDef* second = book.AddPrint(100, 100);
    TPageBuilder::AddPicture(second, 25, 50, 40, 40);
    TPageBuilder::AddPicture(second, 75, 50, 40, 40);
    TPageBuilder single;
    TPageBuilder::AddPicture(single.AddPrint(0, 200), 100, 50, 80, 80);
    designer->resize(400, 200);
    designer->show();

    TUVOApp* application = GetApp();
    application->SetDesignerPageDef(designer.get(), single.page.get());
    EXPECT_TRUE(application->DesignerBorderSaved);
    EXPECT_EQ(application->DesignerBorderColor, 0x112233u);
    EXPECT_EQ(designer->Frame_BorderColor, platform::graphics::clNone) << "one picture area: no frames";
    EXPECT_FALSE(designer->PictureArea_AutoStartDrag);
    EXPECT_EQ(designer->GetSelected(), Picture(0, 0));
    ASSERT_EQ(senders, std::vector<QObject*>{nullptr}) << "OnChange with the application as sender";

    // The colour remembered first comes back, not the no-colour value set since.
    application->SetDesignerPageDef(designer.get(), book.page.get());
    EXPECT_EQ(designer->Frame_BorderColor, 0x112233u);
    EXPECT_TRUE(designer->PictureArea_AutoStartDrag);
    EXPECT_EQ(designer->GetSelected(), Picture(1, 0)) << "the first print with a picture area";
    EXPECT_EQ(senders.size(), 2u);

    application->SetDesignerPageDef(designer.get(), nullptr);
    EXPECT_EQ(designer->PageArea(), nullptr);
    EXPECT_EQ(designer->Frame_BorderColor, platform::graphics::clNone);
}

TEST_F(DesignerServices, PicturesGoIntoEmptyAreasOrReplaceTheFirst) {
    const std::string a = MakeJpeg("a.jpg", 40, 30, Qt::red), b = MakeJpeg("b.jpg", 40, 30, Qt::green),
                      c = MakeJpeg("c.jpg", 40, 30, Qt::blue), d = MakeJpeg("d.jpg", 40, 30, Qt::yellow);
    TPrintDef* print = book.AddPrint(0, 200);
    TPageBuilder::AddPicture(print, 50, 50, 60, 60);
    TPageBuilder::AddPicture(print, 150, 50, 60, 60);
    Show();
    TUVOApp* application = GetApp();

    // Three files, two empty areas and no selection: both filled, the third dropped.
    ASSERT_EQ(designer->GetSelected(), nullptr);
    application->InsertPicturesIntoDesigner({a, b, c}, designer.get(), false);
    EXPECT_EQ(FileOf(0, 0), a);
    EXPECT_EQ(FileOf(0, 1), b);
    const TPhotoDef& photo = *Picture(0, 0)->GetGraphicDef()->Photo;
    EXPECT_EQ(photo.OriginalFileName, a);
    EXPECT_FALSE(photo.IsTemp);
    EXPECT_EQ(photo.PixelWidth, 40);

    // No empty area left: only the first file of a replacing call goes in, into the first area.
    application->InsertPicturesIntoDesigner({d, c}, designer.get(), true);
    EXPECT_EQ(FileOf(0, 0), d);
    EXPECT_EQ(FileOf(0, 1), b);
    application->InsertPicturesIntoDesigner({c}, designer.get(), false);
    EXPECT_EQ(FileOf(0, 0), d) << "without replace a full page takes nothing";

    // A selection decides alone: the selected filled area takes a replacing picture
    // even though another one is emptied; a non-replacing one goes nowhere.
    Picture(0, 0)->GetGraphicDef()->Photo->SetPhoto({});
    designer->SetSelected(Picture(0, 1));
    EXPECT_FALSE(application->InsertPictureIntoDesigner(a, designer.get(), false));
    EXPECT_TRUE(FileOf(0, 0).empty());
    EXPECT_TRUE(application->InsertPictureIntoDesigner(a, designer.get(), true));
    EXPECT_EQ(FileOf(0, 1), a);
    // A selected empty area takes it at once.
    designer->SetSelected(Picture(0, 0));
    EXPECT_TRUE(application->InsertPictureIntoDesigner(c, designer.get(), false));
    EXPECT_EQ(FileOf(0, 0), c);
    // No page: nothing.
    TProductDesigner empty;
    EXPECT_FALSE(application->InsertPictureIntoDesigner(a, &empty, true));
}

TEST_F(DesignerServices, ThumbnailOfThePageAsPrinted) {
    const std::string red = MakeJpeg("red.jpg", 60, 60, Qt::red);
    TPrintDef* print = book.AddPrint(0, 200);
    PutPhoto(*TPageBuilder::AddPicture(print, 50, 50, 60, 60), red);
    TPageBuilder::AddPicture(print, 150, 50, 60, 60);
    designer->PictureArea_EmptyText = "Bild hierher ziehen";
    Show(400, 200);
    TUVOApp* application = GetApp();

    QImage thumb;
    TPageArea* pageArea = designer->PageArea();
    ASSERT_GT(pageArea->width(), 0);
    application->RenderDesignerThumbnail(thumb, designer.get());
    ASSERT_FALSE(thumb.isNull());
    // One pixel larger than the control, scaled so that it fits 500 x 80.
    const double w = pageArea->width() + 1, h = pageArea->height() + 1;
    const double f = std::min(500.0 / w, 80.0 / h);
    EXPECT_EQ(thumb.width(), static_cast<int>(std::nearbyint(w * f)));
    EXPECT_EQ(thumb.height(), static_cast<int>(std::nearbyint(h * f)));
    EXPECT_TRUE(thumb.width() == 500 || thumb.height() == 80);
    EXPECT_EQ(thumb.format(), QImage::Format_RGB888);
    // The placed picture shows; the empty-area text is back for the screen.
    const QColor placed = thumb.pixelColor(thumb.width() / 4, thumb.height() / 2);
    EXPECT_GT(placed.red(), 200);
    EXPECT_LT(placed.green(), 60);
    EXPECT_EQ(designer->PictureArea_EmptyText, "Bild hierher ziehen");
    EXPECT_FALSE(designer->HideOverlays);
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        std::filesystem::create_directories(folder);
        thumb.save(QString::fromStdString((std::filesystem::path(folder) / "designer-thumbnail.png").string()));
    }

    // A page of two prints gives the first print only.
    TPageBuilder two;
    TPageBuilder::AddPicture(two.AddPrint(0, 100), 50, 50, 40, 40);
    two.AddPrint(100, 100);
    designer->SetPageDef(two.page.get());
    QApplication::processEvents();
    QImage first;
    application->RenderDesignerThumbnail(first, designer.get());
    TPrintArea* print0 = designer->PageArea()->PrintArea(0);
    const double pw = print0->width() + 1, ph = print0->height() + 1;
    const double pf = std::min(500.0 / pw, 80.0 / ph);
    EXPECT_EQ(first.width(), static_cast<int>(std::nearbyint(pw * pf)));

    // A control without a size, and no page: the bitmap stays as it was.
    print0->resize(0, print0->height());
    QImage untouched;
    application->RenderDesignerThumbnail(untouched, designer.get());
    EXPECT_TRUE(untouched.isNull());
    designer->SetPageDef(nullptr);
    application->RenderDesignerThumbnail(thumb, designer.get());
    EXPECT_EQ(thumb.width(), static_cast<int>(std::nearbyint(w * f))) << "kept";
}

}  // namespace
