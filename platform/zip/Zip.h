#pragma once
// Zip archives held in memory or read from a file. No temporary files.
#include "platform/base/Error.h"

#include <cstdint>
#include <filesystem>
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

private:
    struct Impl;
    explicit Archive(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

// Builds a deflated archive of the entries in the given order (name, content).
std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries);

}  // namespace platform::zip
