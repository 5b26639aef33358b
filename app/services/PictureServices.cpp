// The application object's services for picture views: the picture preview
// window fed from a view's selection, and the "show all picture types" switch.
#include "app/Application.h"

#include "app/Commands.h"
#include "app/Navigation.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"

#include <QWidget>

namespace {

// The file a control offers for the preview: a picture view's first selected
// picture, a thumbnail list's selected item (its first sub-item is the path).
std::string SelectedFileOf(QWidget* control) {
    if (auto* view = dynamic_cast<TImageViewEx*>(control))
        if (!view->Selection().Empty())
            return view->Selection()[0]->FileName();
    if (auto* list = dynamic_cast<TCustomListViewEx*>(control);
        list && (dynamic_cast<TThumbView*>(control) || dynamic_cast<TImgStdListView*>(control)))
        if (const TListItem* item = list->Selected(); item && !item->SubItems.empty())
            return item->SubItems[0];
    return {};
}

// A command argument in bars; a bar inside is written twice, so that any file name passes whole.
std::string BarQuoted(const std::string& text) {
    std::string quoted = "|";
    for (const char c : text) {
        quoted += c;
        if (c == '|')
            quoted += '|';
    }
    return quoted + "|";
}

}  // namespace

void TUVOApp::ShowPicturePreviewPage(int32_t page, QWidget* control, bool force) {
    const std::string file = SelectedFileOf(control);
    if (!file.empty() && (force || (Configuration && Configuration->GetBoolean("ShowPicturePreview"))))
        AppNavigation().Navigate(page, BarQuoted(file) + ";|200|;|200|");
    if (QWidget* main = MainForm()) {
        main->activateWindow();
        main->setFocus();
    }
}

void TUVOApp::OpenPicturePreview(QWidget* control, bool force) {
    ShowPicturePreviewPage(pages::ShowPreview, control, force);
    PreviewOpen = true;
}

void TUVOApp::UpdatePicturePreview(QWidget* control, bool force) {
    if (PreviewOpen)
        ShowPicturePreviewPage(pages::UpdatePreview, control, force);
}

void TUVOApp::ClosePicturePreview() {
    if (!PreviewOpen)
        return;
    AppNavigation().Navigate(pages::ClosePreview);
    PreviewOpen = false;
}

void TUVOApp::PreviewFromView(QWidget* sender, QWidget* imageView, bool force) {
    OpenPicturePreview(sender ? sender : imageView, force);
}

void TUVOApp::UpdatePreviewFromView(QWidget* sender, QWidget* imageView, bool force) {
    UpdatePicturePreview(sender ? sender : imageView, force);
}

void TUVOApp::ApplyExtTypes(TImageViewEx* imageView, bool refresh) {
    if (!imageView || !Configuration)
        return;
    imageView->SetAllImageTypes(Configuration->GetBoolean("ExtTypes"));
    if (refresh)
        imageView->StartScan(false);
}

void TUVOApp::ApplyExtTypes(TThumbView* thumbView, TImageViewEx* imageView, bool refresh) {
    if (!thumbView) {
        ApplyExtTypes(imageView, refresh);
        return;
    }
    if (!Configuration)
        return;
    thumbView->SetExtTypes(Configuration->GetBoolean("ExtTypes"));
    if (refresh)
        thumbView->viewport()->update();
}
