#pragma once
// Which files of a folder the picture folder tree and the folder thumbnail list
// take as pictures: JPEG alone, or with allTypes also BMP, PNG and TIFF. The
// extension decides, compared in upper case ("a.JPG" and "a.jpg" alike).
#include <string>
#include <vector>

// The extensions without the dot, upper case: "JPG", "JPEG" (and with allTypes
// "BMP", "PNG", "TIF", "TIFF").
const std::vector<std::string>& ListedPictureExtensions(bool allTypes);

// True when a file name (or path) carries one of those extensions.
bool IsListedPictureFile(const std::string& name, bool allTypes);

// Adds the picture files of a folder, hidden names and sub-folders left out,
// in the order the file system gives them: full paths, or with fullNames off
// the names inside the folder. A folder that cannot be read adds nothing.
void ListPictureFiles(const std::string& folder, bool allTypes, std::vector<std::string>& list,
                      bool fullNames = true);
