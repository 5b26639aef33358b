#include "app/ShellScreens.h"

#include "app/Commands.h"
#include "app/HelpFrame.h"
#include "app/ImportXNFFileFrame.h"
#include "app/MainWindow.h"

void RegisterShellScreens() {
    RegisterPageFactory(pages::Browse, [](QWidget* owner) { return new TImportXNFFileFrame(owner); });
    RegisterDialogFrameFactory(pages::Help, [](QWidget* owner) { return new THelpFrame(owner); });
}
