/*
 * Gives the page switcher one factory per screen, two as pages and two as dialog frames; a screen
 * is made only when its factory runs, and its constructor receives the owner passed in.
 */
#include "app/screens/ShellScreens.h"

#include "app/Commands.h"
#include "app/screens/FrameBrowser.h"
#include "app/screens/HelpFrame.h"
#include "app/screens/ImportXNFFileFrame.h"
#include "app/MainWindow.h"
#include "app/screens/SettingsFrame.h"

void RegisterShellScreens() {
    RegisterPageFactory(pages::Browse, [](QWidget* owner) { return new TImportXNFFileFrame(owner); });
    RegisterDialogFrameFactory(pages::Help, [](QWidget* owner) { return new THelpFrame(owner); });
    RegisterPageFactory(screens::DocumentBrowser, [](QWidget* owner) { return new TFrameBrowser(owner); });
    RegisterDialogFrameFactory(pages::Settings, [](QWidget* owner) { return new TSettingsFrame(owner); });
}
