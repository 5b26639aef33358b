/*
 * Ties four page numbers to factories, two as pages and two as dialog frames. No screen is built
 * here: each lambda makes a new one for the owner passed when it is called.
 */
#include "app/ShellScreens.h"

#include "app/Commands.h"
#include "app/FrameBrowser.h"
#include "app/HelpFrame.h"
#include "app/ImportXNFFileFrame.h"
#include "app/MainWindow.h"
#include "app/SettingsFrame.h"

void RegisterShellScreens() {
    RegisterPageFactory(pages::Browse, [](QWidget* owner) { return new TImportXNFFileFrame(owner); });
    RegisterDialogFrameFactory(pages::Help, [](QWidget* owner) { return new THelpFrame(owner); });
    RegisterPageFactory(screens::DocumentBrowser, [](QWidget* owner) { return new TFrameBrowser(owner); });
    RegisterDialogFrameFactory(pages::Settings, [](QWidget* owner) { return new TSettingsFrame(owner); });
}
