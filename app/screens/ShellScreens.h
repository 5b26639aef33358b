#pragma once
// Registers the application's own screens with the page switcher: the XNF page
// screen and the document browser (page 2), the help (page 9) and the settings
// (page 10). The program entry calls it once before the main window is made.
void RegisterShellScreens();
