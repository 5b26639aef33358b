#include "pictures/screens/PictureScreens.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "pictures/screens/FrameCDBackup.h"
#include "pictures/screens/FrameOrganizing.h"

void RegisterPictureScreens() {
    RegisterPageFactory(pages::Organizing, [](QWidget* owner) -> TFrame* { return new TFrameOrganizing(owner); });
    RegisterDialogFrameFactory(pages::DiscBackup, [](QWidget* owner) -> TFrame* { return new TFrameCDBackup(owner); });
}
