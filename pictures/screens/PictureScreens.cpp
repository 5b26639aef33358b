#include "pictures/screens/PictureScreens.h"

#include "app/Commands.h"
#include "app/MainWindow.h"
#include "pictures/screens/FrameOrganizing.h"

void RegisterPictureScreens() {
    RegisterPageFactory(pages::Organizing, [](QWidget* owner) -> TFrame* { return new TFrameOrganizing(owner); });
}
