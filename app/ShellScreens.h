#pragma once
// Registers the application's own screens with the page switcher: the XNF page
// screen (page 2). The program entry calls it once before
// the main window is made.
void RegisterShellScreens();
