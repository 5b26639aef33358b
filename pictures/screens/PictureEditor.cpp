/*
 * Runs the picture editor as a modal dialog and carries its result back to the caller. Both entry
 * points check their arguments, install the host hooks, build the dialog over the window in front,
 * and go through Prepare before showing it. Only a modal result of 1 counts as OK; then the image
 * server drops the cached file and the view redraws it. A photo area additionally gets a new
 * source built from the file names the dialog leaves behind, while a view item needs nothing more
 * because its file name stays the same.
 */
#include "pictures/screens/PictureEditor.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/RegConfiguration.h"
#include "pictures/ImageUtils.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditorHost.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/ImageView.h"
#include "photobook/ProductDef.h"
#include "ui/XVForms.h"

#include <QApplication>

#include <algorithm>

namespace {

constexpr int32_t kHelpPage = 9;

// Without an application or its settings the dialog gets the default-constructed settings.
TEditPictureSettings EditorSettings() {
    TEditPictureSettings settings;
    if (TUVOApp* app = GetApp(); app && app->Settings)
        settings.ActiveZoomSlider = app->Settings->IsOn(AppIni::ActiveZoomSlider);
    return settings;
}

// Falls back to 5 levels when there is no application or no configuration to ask.
int32_t RegistryUndoLevels() {
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        return app->Configuration->GetInteger("UndoLevels");
    return 5;
}

// The editor stands over the window in front: the top modal window, the active
// window, or the main window (which has no activation without a window manager).
QWidget* DialogParent() {
    // The modal form comes first: a dialog placed over a window behind it would be covered by that
    // form.
    if (QWidget* top = TopModalForm())
        return top;
    if (QWidget* active = QApplication::activeWindow())
        return active;
    if (TUVOApp* app = GetApp())
        return app->MainForm();
    return nullptr;
}

// The editor set up for a picture; nothing when the page set refuses the start page.
void Prepare(TEditPictureDialog_2& dialog, const std::string& file, const std::string& original, uint8_t pages,
             int32_t startPage, int32_t undoLevels) {
    dialog.LoadPicture(file, original);
    dialog.SetPage(startPage);
    dialog.SetAllowedPages(pages);
    // A positive count is taken as it is, so 3 gives 3 levels, while 0 or -1 reads the registry
    // value.
    dialog.SetUndoLevels(undoLevels > 0 ? undoLevels : RegistryUndoLevels());
    CentreOnOwner(&dialog, dialog.parentWidget());
}

// The server forgets the file before the view is invalidated, so that the redraw does not pick up
// the picture from before the edit.
void Repaint(const std::string& file, TImageView* view) {
    if (TImageServer* server = GetImageServer())
        server->Forget(file);
    if (view)
        view->InvalidateFile(file);
}

}  // namespace

// Fills only the hooks that are still empty, so it can run before every editor call and keeps a
// hook that a test has set.
void InstallPictureEditorHost() {
    TPictureEditorHost& host = PictureEditorHost();
    if (!host.ShowModal)
        host.ShowModal = [](QDialog* dialog) { return ShowModalForm(dialog); };
    if (!host.LinkForm)
        host.LinkForm = [](QWidget* form) { LinkToResources(form); };
    if (!host.ShowHelp)
        host.ShowHelp = [] { AppNavigation().Navigate(kHelpPage, "4"); };
}

bool EditPhotoDefPicture(TPhotoDef* photoDef, int32_t undoLevels, TImageView* imageView, uint8_t pages,
                         int32_t startPage) {
    if (!photoDef || !EditorPageAllowed(pages, startPage))
        return false;
    InstallPictureEditorHost();
    // These are copies taken before the dialog runs; SetPhoto below works on the same photoDef
    // they come from.
    const std::string shown = photoDef->FileName;
    const std::string original = photoDef->OriginalFileName.empty() ? shown : photoDef->OriginalFileName;
    const int32_t recordedWidth = photoDef->PixelWidth, recordedHeight = photoDef->PixelHeight;

    TEditPictureDialog_2 dialog(DialogParent(), EditorSettings());
    Prepare(dialog, shown, original, pages, startPage, undoLevels);
    // After a cancel the area keeps its source, and neither server nor view is touched.
    if (ShowEditorModal(&dialog) != 1)
        return false;
    Repaint(original, imageView);

    TPhotoDef::TPhotoSource source;
    // A saved file takes precedence over a temporary one; the temporary branch runs only when
    // SavedFile is empty.
    if (!dialog.SavedFile.empty()) {
        // A copy or the overwritten original: a picture of its own, placed anew.
        source.FileName = dialog.SavedFile;
        source.OriginalFileName = dialog.SavedFile;
        source.IsTemp = false;
        source.PosAlign = paOutsideDefault;
    } else if (!dialog.TemporaryFile.empty()) {
        int width = 0, height = 0, bitDepth = 0;
        GetImageUtils()->GetPictureInfo(dialog.TemporaryFile, width, height, bitDepth);
        source.FileName = dialog.TemporaryFile;
        source.OriginalFileName = original;
        source.IsTemp = true;
        // An unedited name already recorded is passed on. On a second edit "shown" may be the
        // first edit's temporary file, which must not take the place of the real starting picture.
        source.UneditedFileName = photoDef->UneditedFileName.empty() ? shown : photoDef->UneditedFileName;
        // The placement stays while the size does; a crop or a turn places it anew.
        source.PosAlign = width == recordedWidth && height == recordedHeight ? paNone : paOutsideDefault;
    } else {
        // OK without any file from the dialog: the area keeps its source, but the caller still
        // gets true.
        return true;
    }
    photoDef->SetPhoto(source);
    return true;
}

bool EditViewPicture(TImageInfo* imageInfo, TImageView* imageView, uint8_t pages, int32_t startPage) {
    if (!imageInfo || !EditorPageAllowed(pages, startPage))
        return false;
    const std::string file = imageInfo->FileName();
    if (file.empty())
        return false;
    InstallPictureEditorHost();
    TEditPictureDialog_2 dialog(DialogParent(), EditorSettings());
    dialog.SetForViewPicture();
    // The 0 makes Prepare take the undo levels from the registry.
    Prepare(dialog, file, file, pages, startPage, 0);
    if (ShowEditorModal(&dialog) != 1)
        return false;
    Repaint(file, imageView);
    return true;
}
