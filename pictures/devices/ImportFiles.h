#pragma once
// Writing imported pictures into a target folder: names from a card or a
// camera are made safe, nothing already there is replaced (a taken name gets
// the next "name (n).ext"), and a file appears under its name only once it is
// whole, so a cancel or a failure never leaves half a picture behind. New files
// get their mode from the umask, as the user's other files do.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// A camera's name for a picture, made into one safe file-name part: its last
// path component (after "/" or "\"), without control characters. "" when
// nothing usable is left, or for "." and "..".
std::string SafeImportName(const std::string& name);

// base + ext cut so that base + " (99999)" + ext stays within 255 bytes,
// never inside a UTF-8 character.
std::string FitImportName(const std::string& base, const std::string& ext);

// The name of the file whose base and extension are base and ext in folder:
// base + ext when free, else base + " (n)" + ext for the first free n from
// firstNumber on. Only for display and tests: publishing decides atomically.
std::string NextFreeName(const std::string& folder, const std::string& base, const std::string& ext,
                         int firstNumber);

// Writes data as a new file of folder, named as NextFreeName says at the
// moment it is published. Returns its path. Throws platform::FileError
// when the file cannot be written (nothing is left behind then).
std::string WriteNewFile(const std::string& folder, const std::string& base, const std::string& ext, const void* data,
                         size_t size, int firstNumber);

// Copies the regular file source (never through a link) as a new file of
// folder under its own name, with the source's access and modification times. cancelled is asked between blocks: when it says
// stop, nothing is left and "" is returned. Throws platform::FileError when
// the source cannot be read or the copy cannot be written.
std::string CopyNewFile(const std::string& folder, const std::string& source, int firstNumber,
                        const std::function<bool()>& cancelled = {});

// A new file of a folder that another writer fills through its descriptor
// (a camera): it has a hidden temporary name until Publish names it as
// WriteNewFile does; one never published is removed.
class TImportFile {
public:
    explicit TImportFile(const std::string& folder);  // throws platform::FileError
    ~TImportFile();
    TImportFile(const TImportFile&) = delete;
    TImportFile& operator=(const TImportFile&) = delete;
    int Fd() const;
    // The first bytes written so far (for telling what the file is).
    std::string Head(size_t count) const;
    std::string Publish(const std::string& base, const std::string& ext, int firstNumber);

private:
    struct TState;
    std::unique_ptr<TState> state_;
    std::string folder_;
};

// "a.JPG" has the extension "jpg" in any case.
bool HasExtension(const std::string& name, const std::string& ext);
