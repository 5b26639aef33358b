// designerview [options] [book file [page]]: shows one page of a photo book in
// the product designer, with everything a user may do there switched on
// (select, move, resize and turn elements, pan, zoom and drop pictures, the
// grid on the selected print). Without a book the sample A4 book of the data
// folder is shown, page 2. Empty picture fields are filled with generated
// pictures unless --empty is given.
//
//   --collage         the page is a collage page (free editing with edit frames)
//   --demo            a collage spread with a turned picture selected in its
//                     edit frame, a text field whose text does not fit hovered,
//                     and the grid on the selected print
//   --size WxH        the window's size (1200 x 860)
//   --screenshot F    saves the window as F once shown, then ends
//
// Pictures dropped from the file manager go into the field under the mouse.
#include "core/DebugUtils.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductDef.h"
#include "photobook/designer/ProductDesigner.h"

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QLinearGradient>
#include <QMainWindow>
#include <QPainter>
#include <QTimer>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A few colourful landscape and portrait pictures to fill the fields with.
std::vector<std::string> MakePictures(const fs::path& folder) {
    fs::create_directories(folder);
    const QColor tops[] = {QColor(70, 130, 200), QColor(240, 170, 60), QColor(90, 170, 110), QColor(190, 80, 120)};
    const QColor bottoms[] = {QColor(230, 220, 160), QColor(120, 40, 30), QColor(20, 60, 40), QColor(250, 220, 230)};
    std::vector<std::string> files;
    for (int i = 0; i < 4; ++i) {
        const bool portrait = i % 2 == 1;
        QImage image(portrait ? 900 : 1200, portrait ? 1200 : 900, QImage::Format_RGB888);
        QPainter p(&image);
        QLinearGradient sky(0, 0, 0, image.height());
        sky.setColorAt(0, tops[i]);
        sky.setColorAt(1, bottoms[i]);
        p.fillRect(image.rect(), sky);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(255, 255, 255, 150));
        p.drawEllipse(QPointF(image.width() * 0.7, image.height() * 0.3), image.width() / 8.0, image.width() / 8.0);
        p.setBrush(bottoms[(i + 1) % 4].darker(140));
        QPolygonF hills;
        hills << QPointF(0, image.height());
        for (int x = 0; x <= image.width(); x += 20)
            hills << QPointF(x, image.height() * (0.72 + 0.08 * std::sin(x / 90.0 + i)));
        hills << QPointF(image.width(), image.height());
        p.drawPolygon(hills);
        p.end();
        const fs::path file = folder / ("picture" + std::to_string(i + 1) + ".jpg");
        if (image.save(QString::fromStdString(file.string()), "JPG", 90)) files.push_back(file.string());
    }
    return files;
}

void PutPicture(TGraphicDef& def, const std::string& file) {
    TPhotoDef::TPhotoSource source;
    source.FileName = file;
    source.OriginalFileName = file;
    source.PosAlign = paOutsideDefault;
    def.Photo->SetPhoto(source);
}

fs::path SourceFolder() {
    if (const char* dir = std::getenv("ALBARO_SOURCE_DIR")) return dir;
    // build/bin/designerview: the source tree two levels up.
    return fs::path(QCoreApplication::applicationDirPath().toStdString()).parent_path().parent_path();
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The render engine's report entries stay out of the terminal.
    TDebugSwitches switches = GetDebugSwitches();
    switches.EnableReportMsg = false;
    switches.EnableReportLog = false;
    SetDebugSwitches(switches);
    std::string bookFile, screenshot;
    int pageIndex = 2;
    bool collage = false, demo = false, empty = false;
    int width = 1200, height = 860;
    std::vector<std::string> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--collage") {
            collage = true;
        } else if (a == "--demo") {
            demo = collage = true;
        } else if (a == "--empty") {
            empty = true;
        } else if (a == "--size" && i + 1 < argc) {
            std::sscanf(argv[++i], "%dx%d", &width, &height);
        } else if (a == "--screenshot" && i + 1 < argc) {
            screenshot = argv[++i];
        } else {
            positional.push_back(a);
        }
    }
    if (!positional.empty()) bookFile = positional[0];
    if (positional.size() > 1) pageIndex = std::atoi(positional[1].c_str());
    if (bookFile.empty()) bookFile = (SourceFolder() / "data/Products/Books/A4/Default.pbd").string();

    std::unique_ptr<TPhotoBookDef> book;
    try {
        book = LoadPhotoBookDef(bookFile);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "designerview: %s: %s\n", bookFile.c_str(), e.what());
        return 1;
    }
    if (!book || pageIndex < 0 || pageIndex >= book->Pages.Count()) {
        std::fprintf(stderr, "designerview: %s has no page %d\n", bookFile.c_str(), pageIndex);
        return 1;
    }
    // As the photo-book editor sets it: a picture dropped on an inner page covers its field.
    book->DefaultPosAlign = paOutsideDefault;
    TPageDef* page = book->Pages[pageIndex];
    page->Collage = page->Collage || collage;

    const std::vector<std::string> pictures =
        empty ? std::vector<std::string>{} : MakePictures(fs::temp_directory_path() / "albaro-designerview");
    size_t next = 0;
    if (!pictures.empty())
        for (const auto& print : page->Prints)
            for (const auto& picture : print->Pictures)
                if (!picture->Photo->HasFile) PutPicture(*picture, pictures[next++ % pictures.size()]);

    if (demo && page->Prints.Count() > 0) {
        // A turned picture over the left print and a text that does not fit on the right one.
        TPrintDef* left = page->Prints[0];
        TPrintDef* right = page->Prints[page->Prints.Count() - 1];
        auto turned = std::make_unique<TPictureDef>(left);
        turned->ClientHCenter = left->ClientHSize * 0.62;
        turned->ClientVCenter = left->ClientVSize * 0.66;
        turned->ClientHSize = left->ClientHSize * 0.42;
        turned->ClientVSize = left->ClientHSize * 0.3;
        turned->SetAngle(12 * M_PI / 180);
        TPictureDef* turnedDef = turned.get();
        left->AddPicture(std::move(turned), -1);
        if (!pictures.empty()) PutPicture(*turnedDef, pictures[1 % pictures.size()]);
        auto label = std::make_unique<TLabelDef>(right);
        label->ClientHCenter = right->ClientHSize * 0.5;
        label->ClientVCenter = right->ClientVSize - 12;
        label->ClientHSize = right->ClientHSize * 0.7;
        label->ClientVSize = 12;
        label->Font.SetSize(20);
        right->AddLabel(std::move(label), -1);
        right->Labels[right->Labels.Count() - 1]->Paragraphs.Add(
            "Summer by the lake, with the whole family and far too many words for this field");
    }

    QMainWindow window;
    window.setWindowTitle(QString::fromStdString("designerview: " + fs::path(bookFile).filename().string() +
                                                 ", page " + std::to_string(pageIndex)));
    auto* designer = new TProductDesigner(&window);
    designer->SetExtraSpace(20);
    designer->setAutoFillBackground(true);
    QPalette palette = designer->palette();
    palette.setColor(QPalette::Window, QColor(0x5a, 0x5e, 0x66));
    designer->setPalette(palette);
    designer->PictureArea_CanSelect = true;
    designer->PictureArea_CanRotate = true;
    designer->LabelArea_CanSelect = true;
    designer->LabelArea_CanRotate = true;
    designer->Frame_Color = 0x00A0FF;        // orange hatch
    designer->Frame_CornerColor = 0x0060E0;  // handles
    designer->Frame_BorderColor = 0x303030;
    designer->PictureArea_Color = 0xF0F0F0;
    designer->PictureArea_EmptyText = "Drop a picture here";
    designer->LabelArea_EmptyText = "Click to write";
    designer->LabelArea_WarningHint = "The text does not fit into its field";
    designer->SetGridColor(0xD8D8D8);
    designer->SetGridDistance(20);
    designer->SetPaintGrid(true);
    const QImage warning((SourceFolder() / "data/Resources/Dialog/MsgDlgWarning.png").string().c_str());
    if (!warning.isNull())
        designer->LabelArea_WarningPng = warning.scaled(20, 20, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    window.setCentralWidget(designer);
    window.resize(width, height);
    window.show();
    designer->SetPageDef(page);

    if (demo) {
        TPrintArea* left = designer->PageArea()->PrintArea(0);
        TPrintArea* right = designer->PageArea()->PrintArea(designer->PageArea()->PrintAreas().size() - 1);
        left->PictureArea(static_cast<int>(left->PictureAreas().size()) - 1)->Select(true);
        if (!right->LabelAreas().empty()) right->LabelAreas().back()->Hover(true);
    }
    if (!screenshot.empty()) {
        QTimer::singleShot(500, [&] {
            window.grab().save(QString::fromStdString(screenshot));
            app.quit();
        });
    }
    const int rc = app.exec();
    designer->SetPageDef(nullptr);
    return rc;
}
