#pragma once
// Deleting a photo book that leaves the cart: the path comes from a cart file,
// so only a photo-book file ("pbf") and its own picture folder beside it go,
// and no link is followed.
#include <string>

// Deletes the book file and its "<name>-Dateien" folder with everything in it.
// False, with the reason, when the path names no photo-book file (another
// extension, a link, a folder) or something could not be deleted.
bool DeleteBookFileAndFolder(const std::string& bookFile, std::string& refused);
