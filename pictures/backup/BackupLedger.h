#pragma once
// Which picture files have been backed up to disc. Linux files have no archive
// attribute, so the ledger keeps, per file written to a disc, its canonical path
// with the size and modification time it had when it was laid out. A file
// "needs a backup" (its archive flag is set) when the ledger does not hold it
// or when it has changed since.
//
// The ledger is one text file in the user's data folder, written atomically.
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>

struct TFileStamp {
    int64_t Size = 0;
    int64_t ModifiedNs = 0;  // last write time, nanoseconds of the file clock
    bool operator==(const TFileStamp&) const = default;
};

class TBackupLedger {
public:
    // The default ledger: "albaro/backup-ledger.txt" in the user's data folder.
    TBackupLedger();
    explicit TBackupLedger(std::filesystem::path file);

    static std::filesystem::path DefaultFile();
    // The file's size and time now; none when it cannot be read (gone, no access).
    static std::optional<TFileStamp> Stamp(const std::string& file);
    // The canonical form the ledger keys files by (the path itself when it cannot be resolved).
    static std::string CanonicalPath(const std::string& file);

    // Reads the ledger; a missing file is an empty ledger, lines that do not parse are skipped.
    void Load();
    // Writes it atomically (the folder is made when missing). Raises EInOutError on failure.
    void Save() const;

    // The file is not in the ledger or differs from the stamp recorded for it.
    bool NeedsBackup(const std::string& file) const;
    // The file was written to a disc as it was at stamp.
    void Record(const std::string& file, const TFileStamp& stamp);
    int32_t Count() const { return static_cast<int32_t>(entries_.size()); }
    const std::filesystem::path& File() const { return file_; }

private:
    std::filesystem::path file_;
    std::map<std::string, TFileStamp> entries_;
};
