#pragma once
// Registers the picture screens with the main window's page switcher: the
// organising screen for page 48, its disc backup for page 49 and the picture
// import for page 43.
void RegisterPictureScreens();
