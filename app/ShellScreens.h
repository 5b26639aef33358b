#pragma once
// Registers the application's own screens with the page switcher: the XNF page
// screen (page 2) and the help (page 9). The program entry calls it once before
// the main window is made.
void RegisterShellScreens();
