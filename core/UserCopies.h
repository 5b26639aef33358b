#pragma once
// The user's copies of the program's shipped folders.
#include <string>
#include <vector>

// The program folder may be installed read-only: what the program writes at run time
// into its data folder, its language data folder or its resource folders (price lists,
// data updates, the form designer's files) goes into the user's copy of that folder,
// below UserDataRoot(), and is read from there first; the shipped folder stays as it
// was installed. A copy older than its shipped file (an installation made later) gives
// way to the shipped one.
// "albaro" in the user's data folder ($XDG_DATA_HOME; below $ALBARO_HOME when set).
std::string UserDataRoot();
// Adds (or moves) the user's copy of a shipped folder; both absolute.
void RegisterUserCopy(const std::string& shippedFolder, const std::string& userFolder);
// ClearPathPlaceholders (core/FileUtils.h) forgets them too.
void ClearUserCopies();
// The path's place in the user's copy; "" for a path outside every shipped folder.
std::string UserCopyOf(const std::string& path);
// The shipped path of a path inside a user's copy; other paths come back unchanged.
std::string ShippedPathOf(const std::string& path);
// The file to read: the user's copy when it is there (and not older than the shipped
// file), else the path itself.
std::string ReadablePath(const std::string& path);
// The file to write: the user's copy (its folders made) for a path inside a shipped
// folder or its copy, else the path itself.
std::string WritablePath(const std::string& path);
// The names (not paths) in a shipped folder and in its user's copy, each once.
std::vector<std::string> NamesWithUserCopy(const std::string& folder);
