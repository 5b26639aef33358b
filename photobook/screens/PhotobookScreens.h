#pragma once
// Registers the photo-book and product screens with the main window's page
// switcher: the photo-products screen for page 4 on a products group and the
// photo-book editor for page 7.
void RegisterPhotobookScreens();
