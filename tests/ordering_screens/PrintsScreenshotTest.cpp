// The prints screen drawn with the sample design: a folder of a dozen pictures
// in the tree and the grid, six prints in two columns (one to be cropped, one of
// poor quality), the apply panel and the total. With ALBARO_SCREENSHOT_DIR set
// the picture is kept there as "prints-screen.png".
#include "tests/ordering_screens/PrintsScreenSupport.h"
#include "tests/ordering_screens/ScreenFixture.h"

#include "pictures/views/XVImageView.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QElapsedTimer>
#include <QLinearGradient>
#include <QPainterPath>

#include <cstdlib>
#include <set>

using namespace printstest;

namespace {

class PrintsScreenshotTest : public screentest::ScreenFixture, public PrintsScreenTest {
protected:
    // A photo-like picture: a sky, hills and a sun in the colours of the index.
    static std::string Landscape(const fs::path& folder, int index, int width, int height) {
        QImage image(width, height, QImage::Format_RGB888);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, height);
        sky.setColorAt(0, QColor::fromHsv((index * 29) % 360, 110, 235));
        sky.setColorAt(1, QColor::fromHsv((index * 29 + 40) % 360, 60, 255));
        p.fillRect(image.rect(), sky);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(250, 220, 120));
        p.drawEllipse(QPointF(width * (0.2 + 0.05 * (index % 7)), height * 0.3), height * 0.1, height * 0.1);
        p.setBrush(QColor::fromHsv((90 + index * 13) % 360, 150, 120 + index * 7 % 60));
        QPainterPath hills;
        hills.moveTo(0, height);
        hills.cubicTo(width * 0.3, height * (0.45 + 0.02 * (index % 5)), width * 0.6, height * 0.8, width, height * 0.55);
        hills.lineTo(width, height);
        hills.closeSubpath();
        p.drawPath(hills);
        p.end();
        const fs::path file = folder / ("Foto " + std::to_string(index + 1) + ".jpg");
        EXPECT_TRUE(platform::graphics::SaveJpeg(image, file.string(), 88));
        return file.string();
    }
};

TEST_F(PrintsScreenshotTest, TheScreenWithSixPrintsAndTheirWarnings) {
    const fs::path folder = testsupport::TempFolder() / "Urlaub";
    fs::create_directories(folder);
    std::vector<std::string> files;
    for (int i = 0; i < 12; ++i)
        files.push_back(Landscape(folder, i, i == 4 ? 800 : i == 2 ? 360 : 900, i == 4 ? 600 : i == 2 ? 240 : 600));
    // Six prints: the third of poor quality, the fifth in 3:4.
    app->quality = {{360, 3}};
    AddPrints({files[0], files[1], files[2], files[3], files[4], files[5]});
    app->cart.GetItem(1)->Lines[0].Quantity = 2;

    TFrameSetupPrints& s = Screen();
    s.resize(1000, 640);
    s.TreeView->SetRoot(testsupport::TempFolder().string());
    s.SelectFolder(folder.string());
    QElapsedTimer timer;
    timer.start();
    while (timer.elapsed() < 8000 && s.ThumbImageView->Count() < 12)
        Pump(1);
    EXPECT_EQ(s.ThumbImageView->Count(), 12);
    timer.restart();
    while (timer.elapsed() < 1500)
        Pump(1);

    const std::vector<TFrameItemPrints*> rows = Rows();
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_TRUE(rows[2]->QualityWarningButton->isVisible());
    EXPECT_TRUE(rows[4]->FormatWarningButton->isVisible());
    EXPECT_EQ(s.PriceLabel->Caption(), "Summe: 7 Abzüge  1.33 €");
    EXPECT_EQ(rows[0]->x(), 0);
    EXPECT_EQ(rows[0]->width(), 203);
    EXPECT_EQ(rows[1]->x(), rows[0]->width());
    EXPECT_EQ(rows[2]->y(), rows[0]->height());

    const QImage image = s.grab().toImage();
    std::set<QRgb> colours;
    for (int y = 0; y < image.height(); y += 7)
        for (int x = 0; x < image.width(); x += 7)
            colours.insert(image.pixel(x, y));
    EXPECT_GT(colours.size(), 50u);
    if (const char* target = std::getenv("ALBARO_SCREENSHOT_DIR"))
        image.save(QString::fromStdString(std::string(target) + "/prints-screen.png"));
}

}  // namespace
