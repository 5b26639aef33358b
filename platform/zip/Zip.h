#pragma once
// Zip archives held in memory or read from a file. No temporary files.
#include "platform/base/Error.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform::zip {

// The bytes are no zip archive, or an entry cannot be read back.
class FormatError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "EZipFormatError"; }
};

// An entry inflates to more than the reader takes.
class TooLargeError : public FormatError {
public:
    using FormatError::FormatError;
};

class Archive {
public:
    // What Read takes at most from one entry: a packed bomb is refused before it inflates.
    static constexpr uint64_t MaxEntrySize = uint64_t(256) << 20;

    // Opens an archive from its bytes (copied); archives written as a stream,
    // with the sizes after the data, are read too. Throws FormatError.
    static Archive FromBytes(std::string_view bytes);
    // Opens an archive file. Throws FileError when it cannot be read, FormatError when it is no zip.
    static Archive FromFile(const std::filesystem::path& file);

    Archive(Archive&&) noexcept;
    Archive& operator=(Archive&&) noexcept;
    ~Archive();

    size_t EntryCount() const;
    // Entry names as stored (folders end with "/").
    std::string EntryName(size_t index) const;
    uint64_t EntrySize(size_t index) const;
    // The entry's index by name; "\" and "/" are the same, case is ignored when asked.
    std::optional<size_t> Find(std::string_view name, bool ignoreCase = false) const;
    // The uncompressed content. Throws FormatError, TooLargeError for an entry
    // larger than maxSize.
    std::string Read(size_t index, uint64_t maxSize = MaxEntrySize) const;
    // The entry is a symbolic link (its Unix mode says so) or some other kind of
    // special file: anything but a plain file or folder.
    bool IsSpecialEntry(size_t index) const;
    // Streams the uncompressed content to sink in pieces; the same checks as Read.
    void ReadTo(size_t index, uint64_t maxSize, const std::function<void(std::string_view)>& sink) const;

private:
    struct Impl;
    explicit Archive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// What an extraction takes at most.
struct ExtractLimits {
    uint64_t MaxEntrySize = Archive::MaxEntrySize;
    uint64_t MaxTotalSize = uint64_t(1) << 30;
    size_t MaxEntries = 20000;
};

// An entry that an extraction refuses: a name that would leave the target, a
// link or device entry, an entry past the limits. Nothing has been written then.
class UnsafeEntryError : public FormatError {
public:
    using FormatError::FormatError;
};

// The relative path an entry name stands for, with "/" between its parts; empty
// for a name that would leave the folder it is extracted into: absolute names,
// drive letters, "..", parts that end in a blank or a dot, control characters.
// "\" counts as "/"; "." parts and doubled separators are dropped.
std::string SafeEntryPath(std::string_view name);

// Extracts every entry below target (created when missing) and returns the
// relative paths of the files written. Every name, kind and size is checked
// before anything is written (UnsafeEntryError); the files are inflated into a
// fresh staging folder in the private temporary root, then put into place one by
// one, each replaced atomically. No link below target is followed: a folder on
// the way that is a link is refused. cancelled, when set, is asked between
// entries; true ends the extraction before the first file is placed (nothing
// written, Cancelled set). A failure while placing leaves the files placed
// before it (each whole) and throws.
struct ExtractResult {
    std::vector<std::string> Files;
    bool Cancelled = false;
};
ExtractResult ExtractAll(const Archive& archive, const std::filesystem::path& target,
                         const ExtractLimits& limits = {}, const std::function<bool()>& cancelled = {});

// An entry of BuildEntries: a Unix mode of 0 makes a plain file; a mode with
// the link type stores a symbolic link whose content is the link's target.
struct BuildEntry {
    std::string Name;
    std::string Content;
    uint32_t UnixMode = 0;
};
std::string BuildEntries(const std::vector<BuildEntry>& entries);

// Builds a deflated archive of the entries in the given order (name, content).
// No entries make a valid empty archive; a name given twice ("\\" and "/" being
// the same) throws Error and builds nothing.
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace platform::zip
