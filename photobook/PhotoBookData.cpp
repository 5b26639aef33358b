/*
 * Holds the process's one hand-over record and remembers, in a small file beside an auto-saved
 * book, which user file that book came from. Writer and reader take the path from the same
 * function, so they meet at the same place.
 */
#include "photobook/PhotoBookData.h"

#include "platform/files/Files.h"

#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;

TPhotoBookData& PhotoBookData() {
    static TPhotoBookData data;
    return data;
}

std::string AutoSaveOwnerRecord(const std::string& autoSaveBook) {
    return (fs::path(autoSaveBook).parent_path() / (fs::path(autoSaveBook).stem().string() + ".owner")).string();
}

void WriteAutoSaveOwner(const std::string& autoSaveBook, const std::string& bookFile) {
    const fs::path record = AutoSaveOwnerRecord(autoSaveBook);
    // A book without a file must not inherit the name an older record holds.
    if (bookFile.empty()) {
        std::error_code ec;
        fs::remove(record, ec);
        return;
    }
    platform::files::WriteFileAtomically(record, bookFile);
}

std::string ReadAutoSaveOwner(const std::string& autoSaveBook) {
    std::error_code ec;
    const fs::path record = AutoSaveOwnerRecord(autoSaveBook);
    // symlink_status does not follow a link, so a link counts as no record.
    if (!fs::is_regular_file(fs::symlink_status(record, ec)))
        return {};
    try {
        std::string file = platform::files::ReadWholeFile(record);
        while (!file.empty() && (file.back() == '\n' || file.back() == '\r'))
            file.pop_back();
        return file;
    } catch (const std::exception&) {
        return {};
    }
}
