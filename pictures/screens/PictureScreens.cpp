/*
 * Ties the picture frames to their page numbers by handing factories to the main window's code,
 * and hooks the organising context into the application's teardown.
 */
#include "pictures/screens/PictureScreens.h"

#include "app/Application.h"
#include "app/Commands.h"
#include "app/MainWindow.h"
#include "pictures/screens/CtxOrganizing.h"
#include "pictures/screens/FrameCDBackup.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/screens/ImageImport.h"

void RegisterPictureScreens() {
    // Nothing is created here: a frame comes into being when its lambda is called, and it receives
    // that call's owner widget as its parent.
    RegisterPageFactory(pages::Organizing, [](QWidget* owner) -> TFrame* { return new TFrameOrganizing(owner); });
    RegisterDialogFrameFactory(pages::DiscBackup, [](QWidget* owner) -> TFrame* { return new TFrameCDBackup(owner); });
    // The application's teardown ends the organising context with it.
    SetOrganizingContextRelease([] { FreeCtxOrganizing(); });
    // Picture import
    RegisterDialogFrameFactory(pages::DeviceImport,
                               [](QWidget* owner) -> TFrame* { return new TImageImportFrame(owner); });
}
