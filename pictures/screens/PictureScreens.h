#pragma once
// Registers the picture screens with the main window's page switcher: the
// organising screen for page 48 and its disc backup for page 49.
void RegisterPictureScreens();
