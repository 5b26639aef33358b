#pragma once
// Registers the picture screens with the main window's page switcher: the
// organising screen for page 48.
void RegisterPictureScreens();
