#pragma once
// The two ways into the picture editor. The print list of the cart, the
// photo-book editor and the product screen edit the picture of an area
// (EditPhotoDefPicture); the organising screen edits a picture of its view
// (EditViewPicture). Both open the editor only when the start page is in the
// page set (bits 2 effects, 4 text, 8 crop; 16 all) and return true after OK.
#include <cstdint>

class TImageInfo;
class TImageView;
class TPhotoDef;

// undoLevels 0 or less takes the registry value "UndoLevels". After OK the area
// shows the edited file: a saved copy or the overwritten original as picture
// and original, else a temporary copy for the order, placed anew only when its
// size changed. The image server forgets the original and the view (when
// given) repaints it.
bool EditPhotoDefPicture(TPhotoDef* photoDef, int32_t undoLevels, TImageView* imageView, uint8_t pages,
                         int32_t startPage);

// The view item's file is both the file shown and the original; there is no
// temporary copy ("Als Kopie" is preselected). False for no item.
bool EditViewPicture(TImageInfo* imageInfo, TImageView* imageView, uint8_t pages, int32_t startPage);

// Gives the editor the program's modal-window stack, resource link and help
// page (done by both entry points; hooks set before are kept).
void InstallPictureEditorHost();
