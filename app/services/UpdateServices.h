#pragma once
// The application's side of the online update: the host the update runs use,
// and the runs the buttons and the login start.
#include "platform/base/Types.h"

class TUVOApp;

// Installs the application's host of the online update; the application
// object does so at start-up, tests may do it for an object of their own.
void ConnectOnlineUpdate(TUVOApp& app);
void DisconnectOnlineUpdate();

// The manual update (mode 0): the main window's update button and the settings
// screen's "Update starten".
void RunManualOnlineUpdate();
// The price-data update for a window (the prices screen or the main window),
// which gets 1125 when it ends; false when none started.
bool StartPriceListUpdate(platform::WindowHandle window);
