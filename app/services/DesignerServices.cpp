// The application object's services for a product designer: a page given to
// it with the frames and picture drags that suit the page, pictures put into
// its picture areas, and the small preview of what it shows.
#include "app/Application.h"

#include "core/UVOErrors.h"
#include "photobook/ProductDef.h"
#include "photobook/designer/ProductDesigner.h"
#include "platform/graphics/Color.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The print area that holds the area, its index among the page's prints; -1 when none does.
int PrintIndexOf(const TPageArea& page, const TPictureArea* picture) {
    const auto& prints = page.PrintAreas();
    for (size_t i = 0; i < prints.size(); ++i)
        if (picture && picture->PrintArea() == prints[i])
            return static_cast<int>(i);
    return -1;
}

bool IsEmptyArea(const TPictureArea* picture) {
    const TPictureDef* def = picture ? picture->GetGraphicDef() : nullptr;
    return def && def->Photo && def->Photo->FileName.empty();
}

// The picture area a picture goes into: with a selection only the selected
// picture area may take it; otherwise the first from the start print on.
TPictureArea* FindTarget(TProductDesigner& designer, int startIndex, bool emptyOnly) {
    QObject* selected = designer.GetSelected();
    if (selected) {
        auto* picture = dynamic_cast<TPictureArea*>(selected);
        if (!picture || !picture->GetGraphicDef())
            return nullptr;
        return !emptyOnly || IsEmptyArea(picture) ? picture : nullptr;
    }
    TPageArea* page = designer.PageArea();
    if (!page)
        return nullptr;
    const auto& prints = page->PrintAreas();
    for (size_t i = static_cast<size_t>(std::max(startIndex, 0)); i < prints.size(); ++i)
        for (TPictureArea* picture : prints[i]->PictureAreas())
            if (picture->GetGraphicDef() && (!emptyOnly || IsEmptyArea(picture)))
                return picture;
    return nullptr;
}

}  // namespace

void TUVOApp::InsertPicturesIntoDesigner(const std::vector<std::string>& fileList, TProductDesigner* designer,
                                         bool replaceFirst) {
    for (size_t i = 0; i < fileList.size(); ++i)
        InsertPictureIntoDesigner(fileList[i], designer, replaceFirst && i == 0);
}

bool TUVOApp::InsertPictureIntoDesigner(const std::string& file, TProductDesigner* designer, bool replace) {
    if (!designer || !designer->PageArea())
        return false;
    int startIndex = 0;
    if (auto* picture = dynamic_cast<TPictureArea*>(designer->GetSelected()))
        startIndex = std::max(PrintIndexOf(*designer->PageArea(), picture), 0);
    TPictureArea* target = FindTarget(*designer, startIndex, true);
    if (!target && replace)
        target = FindTarget(*designer, startIndex, false);
    if (!target)
        return false;
    TPhotoDef::TPhotoSource source;
    source.FileName = file;
    source.OriginalFileName = file;
    source.PosAlign = paOutsideDefault;
    target->GetGraphicDef()->Photo->SetPhoto(source);
    return true;
}

void TUVOApp::RenderDesignerThumbnail(QImage& bitmap, TProductDesigner* designer) {
    if (!designer || !designer->GetPageDef() || !designer->PageArea())
        return;
    TPageArea* pageArea = designer->PageArea();
    QWidget* source = pageArea;
    if (pageArea->PrintAreas().size() >= 2)
        source = pageArea->PrintAreas().front();
    // Nothing to scale from a control without a size (it is not laid out yet).
    if (source->width() <= 0 || source->height() <= 0)
        return;

    QImage shot(source->width() + 1, source->height() + 1, QImage::Format_RGB888);
    shot.fill(Qt::white);
    {
        // The page as it will be made: no frames and no texts in empty picture areas.
        const std::string emptyText = designer->PictureArea_EmptyText;
        const bool hideOverlays = designer->HideOverlays;
        designer->PictureArea_EmptyText.clear();
        designer->HideOverlays = true;
        try {
            QPainter painter(&shot);
            source->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        } catch (const std::exception& e) {
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.RenderDesignerThumbnail", error);
        }
        designer->PictureArea_EmptyText = emptyText;
        designer->HideOverlays = hideOverlays;
    }
    const double scale = std::min(500.0 / shot.width(), 80.0 / shot.height());
    const int width = std::max(1, static_cast<int>(std::nearbyint(shot.width() * scale)));
    const int height = std::max(1, static_cast<int>(std::nearbyint(shot.height() * scale)));
    bitmap = shot.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                 .convertToFormat(QImage::Format_RGB888);
}

void TUVOApp::SetDesignerPageDef(TProductDesigner* designer, TPageDef* pageDef) {
    if (!designer)
        return;
    designer->SetPageDef(pageDef);
    int pictureAreas = 0;
    TPictureArea* first = nullptr;
    if (TPageArea* page = designer->PageArea())
        for (TPrintArea* print : page->PrintAreas()) {
            if (!first && !print->PictureAreas().empty())
                first = print->PictureAreas().front();
            pictureAreas += static_cast<int>(print->PictureAreas().size());
        }
    if (first)
        designer->SetSelected(first);
    if (!DesignerBorderSaved) {
        DesignerBorderSaved = true;
        DesignerBorderColor = designer->Frame_BorderColor;
    }
    // A single picture needs no frame to be told apart, nor a drag to move it elsewhere.
    if (pictureAreas < 2) {
        designer->Frame_BorderColor = platform::graphics::clNone;
        designer->PictureArea_AutoStartDrag = false;
    } else {
        designer->Frame_BorderColor = DesignerBorderColor;
        designer->PictureArea_AutoStartDrag = true;
    }
    // Frames made before the colour changed follow it.
    if (first)
        first->UpdateFrame();
    designer->update();
    if (designer->OnChange)
        designer->OnChange(nullptr);
}
