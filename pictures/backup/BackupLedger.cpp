/*
 * Keeps a map from canonical path to file stamp and decides from it whether a file has changed
 * since it was recorded. Load replaces the map with the file's entries, Record changes it in
 * memory only, and Save writes the whole map back. Load therefore has to come before Record, and a
 * Save without a prior Load drops what the file held. Each entry is one line of size, time and
 * escaped path, separated by tabs.
 */
#include "pictures/backup/BackupLedger.h"

#include "core/SysUtils.h"
#include "platform/files/Files.h"
#include "platform/files/SpecialFolders.h"

#include <sys/stat.h>

#include <charconv>
#include <sstream>

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeader = "albaro-backup-ledger 1";

// Tabs, line ends and "%" inside a path are written as %XX so that a line holds one entry.
std::string Escape(const std::string& path) {
    // "%" itself has to be escaped, or Unescape would misread a path that contains "%09"
    // literally. "a%b" is stored as "a%25b".
    std::string out;
    out.reserve(path.size());
    for (unsigned char c : path) {
        if (c == '%' || c == '\t' || c == '\n' || c == '\r') {
            static const char digits[] = "0123456789ABCDEF";
            out += '%';
            out += digits[c >> 4];
            out += digits[c & 15];
        } else {
            out += char(c);
        }
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

bool Unescape(const std::string& text, std::string& path) {
    path.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            path += text[i];
            continue;
        }
        // Both hex digits must be present: "%2" at the end of the text is rejected, "%25" passes.
        if (i + 2 >= text.size())
            return false;
        const int high = HexValue(text[i + 1]), low = HexValue(text[i + 2]);
        if (high < 0 || low < 0)
            return false;
        path += char(high * 16 + low);
        i += 2;
    }
    // An empty path counts as a failure, so it never becomes a key.
    return !path.empty();
}

bool ParseInt(std::string_view text, int64_t& value) {
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The whole text must be a number that fits; "12x", an empty field or an overflow fails.
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

TBackupLedger::TBackupLedger() : TBackupLedger(DefaultFile()) {}

TBackupLedger::TBackupLedger(fs::path file) : file_(std::move(file)) {}

fs::path TBackupLedger::DefaultFile() {
    const fs::path data = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Data);
    // An empty result means the data folder is unknown. Load then gives an empty ledger, while
    // Save raises.
    return data.empty() ? fs::path() : data / "albaro" / "backup-ledger.txt";
}

std::optional<TFileStamp> TBackupLedger::Stamp(const std::string& file) {
    struct stat info {};
    // stat follows symbolic links, so a link to a regular file gets its target's stamp; folders
    // and devices get none.
    if (file.empty() || ::stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return std::nullopt;
    return TFileStamp{int64_t(info.st_size), int64_t(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

std::string TBackupLedger::CanonicalPath(const std::string& file) {
    std::error_code ec;
    const fs::path canonical = fs::canonical(file, ec);
    // Links and differing spellings of one file share a key. A file that is gone cannot be
    // resolved and is looked up under the spelling given.
    return ec ? file : canonical.string();
}

void TBackupLedger::Load() {
    // Cleared before reading, so the ledger is empty if the read raises.
    entries_.clear();
    std::error_code ec;
    if (file_.empty() || !fs::exists(file_, ec))
        return;
    std::string content;
    try {
        content = platform::files::ReadWholeFile(file_);
    } catch (const std::exception& e) {
        throw EInOutError("Cannot read the backup ledger \"" + file_.string() + "\": " + e.what());
    }
    std::istringstream lines(content);
    std::string line;
    bool first = true;
    while (std::getline(lines, line)) {
        if (first) {
            first = false;
            // A first line other than the header is not refused but parsed like an entry.
            if (line == kHeader)
                continue;
        }
        // In "120", tab, "5", tab, "/a.jpg" the tabs are at 3 and 5; everything after the second
        // is the path.
        const size_t tab1 = line.find('\t');
        const size_t tab2 = tab1 == std::string::npos ? tab1 : line.find('\t', tab1 + 1);
        if (tab2 == std::string::npos)
            continue;
        TFileStamp stamp;
        std::string path;
        if (!ParseInt(std::string_view(line).substr(0, tab1), stamp.Size) ||
            !ParseInt(std::string_view(line).substr(tab1 + 1, tab2 - tab1 - 1), stamp.ModifiedNs) ||
            !Unescape(line.substr(tab2 + 1), path))
            continue;
        // When a path occurs twice, the later line wins.
        entries_[path] = stamp;
    }
}

void TBackupLedger::Save() const {
    if (file_.empty())
        throw EInOutError("The user's data folder is unknown: the backup ledger cannot be written");
    std::string content = std::string(kHeader) + "\n";
    for (const auto& [path, stamp] : entries_)
        content += std::to_string(stamp.Size) + "\t" + std::to_string(stamp.ModifiedNs) + "\t" + Escape(path) + "\n";
    try {
        // A failure to create the folder is ignored at this point; the write that follows decides
        // whether Save succeeds.
        std::error_code ec;
        fs::create_directories(file_.parent_path(), ec);
        platform::files::WriteFileAtomically(file_, content);
    } catch (const std::exception& e) {
        throw EInOutError("Cannot write the backup ledger \"" + file_.string() + "\": " + e.what());
    }
}

bool TBackupLedger::NeedsBackup(const std::string& file) const {
    const auto it = entries_.find(CanonicalPath(file));
    if (it == entries_.end())
        return true;
    const std::optional<TFileStamp> now = Stamp(file);
    // Any difference counts, also an older time or a smaller size. A recorded file that can no
    // longer be read needs a backup too.
    return !now || !(*now == it->second);
}

void TBackupLedger::Record(const std::string& file, const TFileStamp& stamp) {
    // The caller passes the stamp taken when the file was laid out, so a change made after that
    // still shows up in NeedsBackup. An earlier entry is replaced.
    entries_[CanonicalPath(file)] = stamp;
}
