#pragma once
// The order subsystem's screens, registered with the main window's page switcher
// by the program entry.
void RegisterOrderingScreens();
