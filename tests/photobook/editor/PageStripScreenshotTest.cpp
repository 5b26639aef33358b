// How the page strip and the decorated page look with the sample data: a new
// 24-page book of the page-step family on "2 + 3" with its frame, binding and
// spine, a page whose picture is too small for print flagged in the strip, and
// the page-count combo of price model 1. With ALBARO_SCREENSHOT set to a
// folder the picture is saved there.
#include "core/FileUtils.h"
#include "photobook/QualityCheck.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/PageThumbView.h"
#include "tests/photobook/editor/BookEditorSupport.h"
#include "ui/XVResource.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

using namespace booktest;
namespace fs = std::filesystem;

namespace {

// A landscape with sky, sun and hills, as a camera would give it.
std::string SamplePhoto(const std::string& name, int w, int h, QColor hills) {
    // The size constructor leaves the pixels uninitialised, so the sky has to be filled over the
    // whole image, not just over the part above the hills. Its gradient ends at 0.6 of the height,
    // and below that the last colour simply continues.
    QImage image(w, h, QImage::Format_RGB888);
    {
        // The painter lives in its own block so that it has finished with the image before the
        // image is saved.
        QPainter p(&image);
        p.setRenderHint(QPainter::Antialiasing);
        QLinearGradient sky(0, 0, 0, h * 0.6);
        sky.setColorAt(0, QColor(40, 90, 170));
        sky.setColorAt(1, QColor(200, 220, 240));
        p.fillRect(0, 0, w, h, sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 210, 80));
        p.drawEllipse(QPointF(w * 0.75, h * 0.22), h * 0.09, h * 0.09);
        p.setBrush(hills);
        QPainterPath path(QPointF(0, h));
        // The hill line is sampled at about 40 points: a width of 2400 gives steps of 60, a width
        // of 150 steps of 3. Below 40 the division gives 0, and the lower limit of 1 keeps the
        // loop from running forever.
        for (int x = 0; x <= w; x += std::max(1, w / 40))
            path.lineTo(x, h * 0.62 + std::sin(x * 6.0 / w) * h * 0.08);
        // Filling closes the path from this corner back to its start at the bottom left, which
        // makes the hills a solid area.
        path.lineTo(w, h);
        p.drawPath(path);
    }
    const std::string file = (testsupport::TempFolder() / name).string();
    EXPECT_TRUE(image.save(QString::fromStdString(file), "JPG", 90));
    return file;
}

class PageStripScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        data = testsupport::SourceFolder() / "data";
        std::string withDelimiter;
        RegisterPathPlaceholder(withDelimiter, "{Data}", data.string());
        auto& manager = ResourceManager();
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(data.string());
        // The lambda captures the fixture, so the resolver must not be called once the fixture is
        // gone; TearDown resets the manager for that reason.
        manager.SetDataFolderResolver([this](const std::string&) { return data.string() + "/"; });
        manager.ResourceFile = "Resources";
        manager.SetLanguageExt("");
        manager.UpdateFolders();
        catalogue = ReadProductsXML((data / "Products.dat").string());
        // The articles of the sample exchange data's page steps.
        const std::tuple<const char*, int, int> steps[] = {{"books.classic.s24", 24, 24},
                                                           {"books.classic.s36", 26, 36},
                                                           {"books.classic.s48", 38, 48},
                                                           {"books.classic.s72", 50, 72},
                                                           {"books.classic.s96", 74, 96}};
        // The ranges follow on from each other in double pages: 24, 26 to 36, 38 to 48, 50 to 72
        // and 74 to 96, so an even page count in between belongs to exactly one step.
        for (size_t i = 0; i < std::size(steps); ++i) {
            const auto& [id, minPages, maxPages] = steps[i];
            TProductItem* item = nullptr;
            ASSERT_TRUE(catalogue->FindById(id, item)) << id;
            articles[i].MinPageCount = minPages;
            articles[i].MaxPageCount = maxPages;
            // The item keeps the address of an element of the fixture's array, which therefore has
            // to outlive the use of the catalogue by the editor.
            item->Article = &articles[i];
        }
        host.catalogue = catalogue.get();
        // This must be set before the editor is built, because the test reads PriceModel right
        // after construction.
        host.settings["pb_pricemodel"] = "1";
        PhotoBookData() = TPhotoBookData();
        PhotoBookData().ProductId = "books.classic";
        PhotoBookData().NewBook = true;
        // The application's rating: 5 levels from the percentage, 3 and worse are poor.
        PBPrintQualityRating = [](int64_t w, int64_t h, double scale, int32_t pw, int32_t ph, int levels) {
            // Worked through for 5 levels: 100 percent gives 5 - 5 = 0, 50 percent gives 5 - 2 = 3
            // as the 2.5 is cut to 2, and 0 percent gives 5, which is clamped to 4. A percentage
            // above 100 would go negative and is held at 0.
            const int p = QualityPercent(w, h, pw, ph, static_cast<float>(scale));
            return std::clamp(levels - static_cast<int>(levels * (p / 100.0)), 0, levels - 1);
        };
    }
    void TearDown() override {
        // The editor goes first because it points at the strip, the designer and the combo, which
        // are children of the window and die with it.
        editor.reset();
        window.reset();
        // The rating hook is global, so it would otherwise stay in force for the tests that run
        // afterwards.
        PBPrintQualityRating = nullptr;
        ResourceManager().Reset();
        PhotoBookData() = TPhotoBookData();
    }

    fs::path data;
    std::unique_ptr<TProductItemList> catalogue;
    TStepArticle articles[5];
    RecordingHost host;
    std::unique_ptr<QWidget> window;
    std::unique_ptr<TPhotoBookBase> editor;
};

TEST_F(PageStripScreenshot, StripAboveTheDecoratedDoublePage) {
    window = std::make_unique<QWidget>();
    window->setWindowTitle("Fotobuch");
    window->resize(1100, 720);
    auto* column = new QVBoxLayout(window.get());
    auto* strip = new TPageThumbView(window.get());
    strip->SetArrangement(iaTop);
    strip->SetThumbHSpacing(16);
    strip->SetThumbVSpacing(10);
    strip->SetAlwaysHScrollBar(true);
    strip->setFixedHeight(104);
    column->addWidget(strip);
    auto* row = new QHBoxLayout();
    column->addLayout(row, 1);
    auto* designer = new TProductDesigner(window.get());
    designer->SetExtraSpace(16);
    designer->PageArea_Color = 0x808080;
    designer->PictureArea_CanSelect = true;
    designer->PictureArea_Color = 0xC0C0C0;
    designer->PictureArea_EmptyText = "Ihr Bild";
    row->addWidget(designer, 1);
    auto* side = new QVBoxLayout();
    // The label has no parent here; adding this column to the row, which already belongs to the
    // window's layout, hands it to the window.
    side->addWidget(new QLabel("Seitenzahl"));
    auto* combo = new QComboBox(window.get());
    side->addWidget(combo);
    side->addStretch(1);
    row->addLayout(side);

    editor = std::make_unique<TPhotoBookBase>(host);
    ASSERT_EQ(editor->PriceModel, 1);
    ASSERT_TRUE(editor->LoadPhotoBook(true, true)) << editor->OpenError;
    // The 24 pages of the template are the whole first step of price model 1.
    ASSERT_EQ(editor->Book->GetPageCount(), 24);
    // The price is written into the first element, so the caller has to pass a vector that already
    // holds at least one entry.
    editor->PriceListFunction = [](const TProductItem* item, std::vector<float>& prices) {
        prices[0] = item->Id == "s48" ? 34.95f : 49.95f;
    };
    editor->PageThumbView = strip;
    editor->Designer = designer;
    editor->PageCountCombo = combo;

    // Pictures on the first pages; page 4 + 5 has one too small for its field.
    TPhotoBookDef& book = *editor->Book;
    const QColor greens[] = {QColor(60, 130, 60), QColor(90, 150, 70), QColor(50, 110, 90), QColor(110, 140, 60)};
    // One counter runs across all pages and serves three purposes: it makes the file names
    // distinct, cycles through the four greens and picks the alternate pictures of page index 3
    // that are made small.
    int n = 0;
    for (int page = 0; page <= 6; ++page)
        for (const auto& print : book.Pages[page]->Prints)
            for (const auto& field : print->Pictures) {
                const bool small = page == 3 && n % 2 == 0;
                const std::string file = SamplePhoto("photo" + std::to_string(n) + ".jpg", small ? 150 : 2400,
                                                     small ? 220 : 3500, greens[n % 4]);
                field->Photo->SetPhoto({file, file, false, "", paOutsideDefault});
                ++n;
            }

    editor->ConnectViews();
    editor->PrepareViews();
    window->show();
    editor->FirstShow();
    strip->SetSelectedIndex(2);
    QElapsedTimer clock;
    // Painting and thumbnails need the event loop. processEvents returns as soon as nothing is
    // pending, so the clock, not the 50 ms limit, is what makes the wait last 1.5 seconds.
    clock.start();
    while (clock.elapsed() < 1500) QApplication::processEvents(QEventLoop::AllEvents, 50);

    EXPECT_EQ(editor->CurrentPage, 2);
    EXPECT_EQ(strip->Item(2)->Caption, "2 + 3");
    EXPECT_EQ(designer->GetPageDef(), book.Pages[2]);
    // This one is an assertion because the lines below read the entries 0 and 4; there is one
    // entry for each page step.
    ASSERT_EQ(combo->count(), 5);
    EXPECT_EQ(combo->itemText(0).toStdString(), "24 Seiten");
    EXPECT_EQ(combo->itemText(4).toStdString(), "96 Seiten");
    EXPECT_EQ(combo->currentText().toStdString(), "24 Seiten");
    EXPECT_EQ(strip->Item(3)->OverlayIndex, 1);
    EXPECT_GE(editor->PageWarningIndex(), 0);
    EXPECT_NE(editor->PageThumbViewInfoTip(3).find("Bilder in geringer Qualität"), std::string::npos);
    EXPECT_EQ(strip->Item(2)->OverlayIndex, -1);
    EXPECT_EQ(editor->PageFrameWidth(), 12);

    // The picture is taken even when it is not saved, since the pixel checks below read it. They
    // use widget coordinates as image pixels, which requires a device pixel ratio of 1.
    const QImage shot = window->grab().toImage();
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        fs::create_directories(folder);
        shot.save(QString::fromStdString((fs::path(folder) / "page-strip.png").string()));
    }
    // The spine at the page's middle (darkened by the binding's shade), the frame around it.
    const QRect page(designer->PageArea()->mapTo(window.get(), QPoint(0, 0)), designer->PageArea()->size());
    // The sample row lies 6 pixels inside the page, and the colours are compared with each other
    // instead of with fixed values because the binding shades both.
    const int middle = page.left() + page.width() / 2, y = page.top() + 6;
    const QColor spine = shot.pixelColor(middle, y), beside = shot.pixelColor(middle + 1, y);
    EXPECT_LT(spine.lightness(), beside.lightness());
    // The frame is 12 pixels wide, so 6 pixels left of the page is the middle of its left border.
    EXPECT_LT(shot.pixelColor(page.left() - 6, page.top() + page.height() / 2).lightness(), 140) << "the frame";
}

}  // namespace
