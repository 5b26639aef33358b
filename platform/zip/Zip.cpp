/*
 * Reads, extracts and builds zip archives through libzip, holding each archive in memory. An
 * opened archive keeps its bytes beside the libzip handle that points into them, and reading goes
 * through that handle by entry index. Extraction makes a plan of checked entries, inflates them
 * into a staging folder and only then copies them into the target, so a refused or damaged entry
 * is met before the target is touched. Building writes into a libzip buffer of which one reference
 * is kept past zip_close, because the finished bytes can be fetched only after it. Unix modes are
 * added by opening the finished archive a second time.
 */
#include "platform/zip/Zip.h"

#include "platform/files/Files.h"

#include <zip.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <random>
#include <set>
#include <cstdlib>
#include <cstring>

namespace platform::zip {

// Lives on the heap behind a unique_ptr, so moving an Archive moves only the pointer and the
// address libzip holds into bytes stays good, even for a string short enough to be stored inside
// the object.
struct Archive::Impl {
    std::string bytes;  // libzip reads from this buffer for the archive's lifetime
    zip_t* za = nullptr;
    // The body runs before the members are destroyed, so the handle is gone before the buffer it
    // reads from. za is still null when opening failed.
    ~Impl() {
        if (za)
            zip_discard(za);
    }
};

namespace {

// Brings a name into the form in which two names are compared; it is not used for the names that
// are stored. Case is folded byte by byte, so letters of several UTF-8 bytes are not folded as
// characters. The cast to unsigned char is needed because tolower is undefined for negative
// values.
std::string Normalise(std::string_view name, bool ignoreCase) {
    std::string out(name);
    for (auto& c : out) {
        if (c == '\\')
            c = '/';
        else if (ignoreCase)
            c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    return out;
}

// Copies the message, since libzip's text belongs to the error object: call this before
// zip_error_fini.
std::string ErrorText(zip_error_t* error) {
    std::string text = zip_error_strerror(error);
    return text;
}

}  // namespace

Archive::Archive(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// The moves and the destructor are defaulted here and not in the header because unique_ptr needs
// the complete Impl to delete it. A moved-from Archive has no Impl, and the reading methods
// dereference it unchecked, so it may only be assigned to or destroyed.
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

Archive Archive::FromBytes(std::string_view bytes) {
    // libzip takes an empty buffer for a new, empty archive.
    if (bytes.empty())
        throw FormatError("no zip archive: no data");
    // The bytes are copied first, because the source made from them does not copy: it refers to
    // impl->bytes, which must not change or move from here on.
    auto impl = std::make_unique<Impl>();
    impl->bytes.assign(bytes);
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* src = zip_source_buffer_create(impl->bytes.data(), impl->bytes.size(), 0, &error);
    if (!src) {
        std::string text = ErrorText(&error);
        zip_error_fini(&error);
        throw FormatError("zip archive cannot be opened: " + text);
    }
    // No ZIP_CHECKCONS: it refuses sound archives written as a stream, whose local
    // headers leave the sizes to a descriptor after the data. A damaged entry still
    // fails when it is read (sizes and checksum are checked then).
    impl->za = zip_open_from_source(src, ZIP_RDONLY, &error);
    if (!impl->za) {
        // zip_open_from_source takes over the source only when it succeeds; after a failure it
        // still has to be freed here.
        zip_source_free(src);
        std::string text = ErrorText(&error);
        zip_error_fini(&error);
        throw FormatError("no zip archive: " + text);
    }
    zip_error_fini(&error);
    return Archive(std::move(impl));
}

Archive Archive::FromFile(const std::filesystem::path& file) {
    return FromBytes(files::ReadWholeFile(file));
}

size_t Archive::EntryCount() const {
    auto n = zip_get_num_entries(impl_->za, 0);
    return n < 0 ? 0 : static_cast<size_t>(n);
}

// Throws where there is no name, while Find passes over such an entry. Both ask for the name with
// the same flag, so a name returned here can be given to Find.
std::string Archive::EntryName(size_t index) const {
    const char* name = zip_get_name(impl_->za, index, ZIP_FL_ENC_GUESS);
    if (!name)
        throw FormatError("zip entry " + std::to_string(index) + " has no name");
    return name;
}

uint64_t Archive::EntrySize(size_t index) const {
    zip_stat_t st;
    zip_stat_init(&st);
    // A successful stat alone is not enough: libzip marks in valid which fields it filled, and
    // st.size means something only when its bit is set.
    if (zip_stat_index(impl_->za, index, 0, &st) != 0 || !(st.valid & ZIP_STAT_SIZE))
        throw FormatError("zip entry " + std::to_string(index) + " cannot be read");
    return st.size;
}

// A linear search that normalises every name it passes, so its cost grows with the archive. When
// several entries match, the one with the lowest index is returned.
std::optional<size_t> Archive::Find(std::string_view name, bool ignoreCase) const {
    auto wanted = Normalise(name, ignoreCase);
    for (size_t i = 0, n = EntryCount(); i < n; ++i) {
        const char* entry = zip_get_name(impl_->za, i, ZIP_FL_ENC_GUESS);
        if (entry && Normalise(entry, ignoreCase) == wanted)
            return i;
    }
    return std::nullopt;
}

std::string Archive::Read(size_t index, uint64_t maxSize) const {
    uint64_t size = EntrySize(index);
    // The stated size is checked before the string is sized to it, so the limit also bounds the
    // memory taken here.
    if (size > maxSize)
        throw TooLargeError("zip entry " + std::to_string(index) + " inflates to " + std::to_string(size) +
                            " bytes, more than the " + std::to_string(maxSize) + " bytes taken");
    zip_file_t* f = zip_fopen_index(impl_->za, index, 0);
    if (!f)
        throw FormatError(std::string("zip entry cannot be opened: ") + zip_strerror(impl_->za));
    std::string out;
    out.resize(static_cast<size_t>(size));
    zip_int64_t got = size ? zip_fread(f, out.data(), size) : 0;
    // One more read meets the end of the entry, where the checksum is checked;
    // an entry that goes on past its stated size is damaged too.
    char beyond = 0;
    // For an entry stated as 5 bytes, the first read must give 5 and this one 0. A result of 1
    // means more data than stated and -1 a failed check; both turn got into -1. An empty entry
    // skips the first read but still comes through here.
    if (got >= 0 && static_cast<uint64_t>(got) == size && zip_fread(f, &beyond, 1) != 0)
        got = -1;
    // The message belongs to the open entry, so it is copied before zip_fclose.
    std::string failure = got < 0 ? zip_file_strerror(f) : "";
    zip_fclose(f);
    if (got < 0 || static_cast<uint64_t>(got) != size)
        throw FormatError("zip entry cannot be read" + (failure.empty() ? std::string() : ": " + failure));
    return out;
}

bool Archive::IsSpecialEntry(size_t index) const {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(impl_->za, index, 0, &system, &attributes) != 0)
        throw FormatError("zip entry " + std::to_string(index) + " cannot be read");
    // The upper 16 bits hold a Unix mode only when the entry says it was made on Unix; for other
    // systems they are not read as one.
    if (system != ZIP_OPSYS_UNIX)
        return false;
    // A link with mode 0120777 is stored as 0120777 << 16; shifting back and masking with S_IFMT
    // leaves 0120000, which is S_IFLNK. A type of 0 means that the mode names no file type, and
    // the entry counts as plain.
    const unsigned type = (attributes >> 16) & S_IFMT;
    return type != 0 && type != S_IFREG && type != S_IFDIR;
}

// Holds at most 64 KiB of content at a time. The checksum is known only at the end of the entry,
// so sink may already have received data when this throws; a caller must treat what it got as
// provisional until the call returns. What sink throws is passed on after the entry is closed.
void Archive::ReadTo(size_t index, uint64_t maxSize, const std::function<void(std::string_view)>& sink) const {
    const uint64_t size = EntrySize(index);
    if (size > maxSize)
        throw TooLargeError("zip entry " + std::to_string(index) + " inflates to " + std::to_string(size) +
                            " bytes, more than the " + std::to_string(maxSize) + " bytes taken");
    zip_file_t* f = zip_fopen_index(impl_->za, index, 0);
    if (!f)
        throw FormatError(std::string("zip entry cannot be opened: ") + zip_strerror(impl_->za));
    std::vector<char> buffer(64 * 1024);
    uint64_t done = 0;
    std::string failure;
    try {
        for (;;) {
            const zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
            if (got < 0) {
                failure = zip_file_strerror(f);
                break;
            }
            if (got == 0)
                break;
            // Counted before the piece is handed on, so sink never receives more than the stated
            // size in total. Leaving the loop here makes done differ from size, which throws
            // below, as does an entry that ends early.
            done += static_cast<uint64_t>(got);
            // An entry that goes on past its stated size is damaged (or a bomb).
            if (done > size)
                break;
            sink(std::string_view(buffer.data(), static_cast<size_t>(got)));
        }
    } catch (...) {
        zip_fclose(f);
        throw;
    }
    zip_fclose(f);
    if (!failure.empty() || done != size)
        throw FormatError("zip entry cannot be read" + (failure.empty() ? std::string() : ": " + failure));
}

// Splits the name at both separators and rebuilds it from the parts that pass: "a\.\b//c" becomes
// "a/b/c" and "dir/" becomes "dir", while "a/../b" gives an empty result. The trailing separator
// is lost, so whether an entry is a folder must be read from the original name.
std::string SafeEntryPath(std::string_view name) {
    if (name.empty() || name.front() == '/' || name.front() == '\\')
        return {};
    std::string out;
    std::string part;
    // Ends the current part and returns false when the name must be refused. The order of the
    // tests matters: back() needs a part that is not empty, and "." has to be dropped before the
    // test that refuses parts ending in a dot.
    auto flush = [&]() -> bool {
        if (part.empty() || part == ".") {
            part.clear();
            return true;
        }
        if (part == ".." || part.back() == ' ' || part.back() == '.')
            return false;
        if (!out.empty())
            out += '/';
        out += part;
        part.clear();
        return true;
    };
    for (char c : name) {
        // Where char is signed, the bytes of UTF-8 letters are negative and would pass for control
        // characters without this cast.
        const auto u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == ':')
            return {};  // control characters; drive letters and streams
        if (c == '/' || c == '\\') {
            if (!flush())
                return {};
        } else {
            part += c;
        }
    }
    // The last part has no separator after it, so it is checked and added here.
    if (!flush())
        return {};
    return out;
}

namespace {

// A fresh folder in the private temporary root; removed with everything in it when it goes.
class StagingFolder {
public:
    // mkdir either makes the folder or fails, so a name that is already taken is never adopted.
    // Only EEXIST is worth another name; other errors end the attempts at once. path_ is set only
    // on success, and when the constructor throws, the destructor does not run, so nothing else is
    // removed.
    StagingFolder() {
        const std::filesystem::path root = files::PrivateTempRoot();
        std::random_device random;
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = root / ("unzip-" + std::to_string(random()) + std::to_string(attempt));
            if (::mkdir(candidate.c_str(), 0700) == 0) {
                path_ = candidate;
                return;
            }
            if (errno != EEXIST)
                break;
        }
        throw FileError("no staging folder can be made in " + root.string());
    }
    ~StagingFolder() {
        // The error_code form keeps a failed removal from throwing out of the destructor, which
        // also runs while another exception is on its way.
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    StagingFolder(const StagingFolder&) = delete;
    StagingFolder& operator=(const StagingFolder&) = delete;
    const std::filesystem::path& Path() const { return path_; }

private:
    std::filesystem::path path_;
};

// Makes the folders of a relative path below base, one level at a time, never
// through a link; a part that exists as anything but a real folder is refused.
void MakeFoldersBelow(const std::filesystem::path& base, const std::string& relative) {
    // For "a/bc" the rounds handle base/a and then base/a/bc; start goes from 0 to 2 to 5 and ends
    // the loop. An empty path does nothing, which is the case for files directly in the target.
    // base itself is not checked.
    std::filesystem::path folder = base;
    size_t start = 0;
    while (start < relative.size()) {
        size_t end = relative.find('/', start);
        if (end == std::string::npos)
            end = relative.size();
        folder /= relative.substr(start, end - start);
        struct stat st {};
        // lstat describes a link itself and not what it points to, so a link to a folder is
        // refused as well.
        if (::lstat(folder.c_str(), &st) == 0) {
            if (!S_ISDIR(st.st_mode))
                throw UnsafeEntryError("\"" + folder.string() + "\" is no folder (or a link); nothing goes through it");
        } else {
            files::MakeFolderNoFollow(folder, 0755);
        }
        start = end + 1;
    }
}

// Applied repeatedly it walks up a path: "a/b/c", "a/b", "a", and then an empty string, which ends
// the loop in ExtractAll.
std::string ParentOf(const std::string& relative) {
    const size_t slash = relative.rfind('/');
    return slash == std::string::npos ? std::string() : relative.substr(0, slash);
}

}  // namespace

ExtractResult ExtractAll(const Archive& archive, const std::filesystem::path& targetIn, const ExtractLimits& limits,
                         const std::function<bool()>& cancelled) {
    ExtractResult result;
    std::filesystem::path target = targetIn;
    // "out/" has no file name and becomes "out"; placing needs the last part by itself to make the
    // target folder.
    if (!target.has_filename())
        target = target.parent_path();
    // 1. Every entry is checked before anything is written.
    struct Planned {
        size_t Index;
        std::string Path;
        bool Folder;
    };
    std::vector<Planned> plan;
    const size_t count = archive.EntryCount();
    if (count > limits.MaxEntries)
        throw UnsafeEntryError("the archive holds " + std::to_string(count) + " entries, more than " +
                               std::to_string(limits.MaxEntries));
    uint64_t total = 0;
    for (size_t i = 0; i < count; ++i) {
        const std::string name = archive.EntryName(i);
        const std::string path = SafeEntryPath(name);
        if (path.empty())
            throw UnsafeEntryError("the entry name \"" + name + "\" would leave the target folder");
        if (archive.IsSpecialEntry(i))
            throw UnsafeEntryError("the entry \"" + name + "\" is a link or a special file");
        // Taken from the stored name, since SafeEntryPath has removed the trailing separator. Data
        // in a folder entry is never inflated, though its stated size counts toward the limits.
        const bool folder = !name.empty() && (name.back() == '/' || name.back() == '\\');
        const uint64_t size = archive.EntrySize(i);
        if (size > limits.MaxEntrySize)
            throw UnsafeEntryError("the entry \"" + name + "\" inflates to " + std::to_string(size) + " bytes");
        // Checked after each addition: with the default limits total never gets beyond 1 GiB plus
        // one entry of 256 MiB, far from wrapping around.
        total += size;
        if (total > limits.MaxTotalSize)
            throw UnsafeEntryError("the archive inflates to more than " + std::to_string(limits.MaxTotalSize) +
                                   " bytes");
        plan.push_back({i, path, folder});
    }
    // Two entries for one file, or a file where another entry needs a folder.
    {
        // Works on the cleaned paths, so "a//b" and "a/b" count as the same file. With the entries
        // "a" and "a/b", the second needs the folder "a", which is also a file, and the archive is
        // refused. A folder may be named or needed repeatedly. Both lists must be sorted for
        // adjacent_find and binary_search to work.
        std::vector<std::string> filesSeen, foldersNeeded;
        for (const auto& p : plan) {
            if (!p.Folder)
                filesSeen.push_back(p.Path);
            for (std::string parent = p.Folder ? p.Path : ParentOf(p.Path); !parent.empty(); parent = ParentOf(parent))
                foldersNeeded.push_back(parent);
        }
        std::sort(filesSeen.begin(), filesSeen.end());
        std::sort(foldersNeeded.begin(), foldersNeeded.end());
        if (std::adjacent_find(filesSeen.begin(), filesSeen.end()) != filesSeen.end())
            throw UnsafeEntryError("the archive holds one file twice");
        for (const auto& file : filesSeen)
            if (std::binary_search(foldersNeeded.begin(), foldersNeeded.end(), file))
                throw UnsafeEntryError("the archive holds \"" + file + "\" as a file and as a folder");
    }
    // 2. Inflated into the staging folder; the real sizes are held to the stated ones.
    StagingFolder staging;
    std::vector<std::pair<std::string, std::filesystem::path>> staged;
    for (const auto& p : plan) {
        if (cancelled && cancelled()) {
            result.Cancelled = true;
            return result;
        }
        if (p.Folder)
            continue;
        // Named by index, so nothing from the archive's own names reaches the staging folder, and
        // each entry has a file of its own.
        const auto file = staging.Path() / ("entry-" + std::to_string(p.Index));
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd < 0)
            throw FileError("the staging file " + file.string() + " cannot be made");
        try {
            // write may take only part of the data or be interrupted, hence the loop. An error
            // thrown in here passes through ReadTo, which closes the entry, and then through the
            // catch below, which closes fd; the staging folder goes with its object.
            archive.ReadTo(p.Index, limits.MaxEntrySize, [&](std::string_view data) {
                size_t done = 0;
                while (done < data.size()) {
                    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
                    if (n < 0 && errno == EINTR)
                        continue;
                    if (n <= 0)
                        throw FileError("the staging file " + file.string() + " cannot be written");
                    done += static_cast<size_t>(n);
                }
            });
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        staged.emplace_back(p.Path, file);
    }
    // The last time cancelled is asked, and it also covers a request made during the last entry.
    // Once placing begins, it runs to the end or throws.
    if (cancelled && cancelled()) {
        result.Cancelled = true;
        return result;
    }
    // 3. Into place, file by file, each replaced atomically.
    MakeFoldersBelow(target.parent_path(), target.filename().string());
    // Folder entries are made explicitly so that empty folders exist as well; folders needed only
    // by files follow in the loop below.
    for (const auto& p : plan)
        if (p.Folder)
            MakeFoldersBelow(target, p.Path);
    for (const auto& [path, file] : staged) {
        MakeFoldersBelow(target, ParentOf(path));
        const auto destination = target / path;
        struct stat st {};
        if (::lstat(destination.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            throw UnsafeEntryError("\"" + destination.string() + "\" is a folder");
        files::AtomicFile out(destination);
        const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0)
            throw FileError("the staging file " + file.string() + " cannot be read");
        std::vector<char> buffer(64 * 1024);
        try {
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR)
                    continue;
                if (n < 0)
                    throw FileError("the staging file " + file.string() + " cannot be read");
                if (n == 0)
                    break;
                out.Write(std::string_view(buffer.data(), static_cast<size_t>(n)));
            }
        } catch (...) {
            ::close(fd);
            throw;
        }
        ::close(fd);
        // Reached only when the whole staging file was copied; an error on the way leaves the loop
        // without Commit. The path is listed after Commit, so Files names only files that are in
        // place.
        out.Commit();
        result.Files.push_back(path);
    }
    return result;
}

// Name checks, compression and order are left to BuildArchive. When no entry has a mode, its bytes
// are returned unchanged.
std::string BuildEntries(const std::vector<BuildEntry>& entries) {
    std::vector<std::pair<std::string, std::string>> plain;
    for (const auto& e : entries)
        plain.emplace_back(e.Name, e.Content);
    std::string bytes = BuildArchive(plain);
    bool anyMode = false;
    for (const auto& e : entries)
        anyMode = anyMode || e.UnixMode != 0;
    if (!anyMode)
        return bytes;
    // The modes go into the archive afterwards, as a Unix zip tool stores them.
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error);
    zip_error_fini(&error);
    if (!buffer)
        throw Error("zip buffer cannot be made");
    // One reference goes to the archive when it is opened, and this second one keeps the buffer
    // readable after zip_close. When opening fails both are still held here, hence the two calls
    // of zip_source_free.
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, 0, nullptr);
    if (!za) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        throw Error("zip archive cannot be reopened");
    }
    // BuildArchive adds the entries in the given order, so position i here is also the index in
    // the archive. The shift is the reverse of the one in IsSpecialEntry.
    for (size_t i = 0; i < entries.size(); ++i)
        if (entries[i].UnixMode != 0)
            zip_file_set_external_attributes(za, i, 0, ZIP_OPSYS_UNIX, zip_uint32_t(entries[i].UnixMode) << 16);
    if (zip_close(za) != 0) {
        zip_discard(za);
        zip_source_free(buffer);
        throw Error("zip archive cannot be written");
    }
    std::string out;
    if (zip_source_open(buffer) == 0) {
        zip_source_seek(buffer, 0, SEEK_END);
        auto size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

std::string BuildArchive(const std::vector<std::pair<std::string, std::string>>& entries) {
    // Readers take "\\" and "/" as the same, so such names would stand for one entry.
    std::set<std::string> names;
    // Case is kept, so "A" and "a" are two entries. This runs before libzip is involved, so
    // throwing leaves nothing to release.
    for (const auto& entry : entries)
        if (!names.insert(Normalise(entry.first, false)).second)
            throw Error("zip entry name repeated: " + entry.first);
    // libzip writes nothing at all for no entries; an empty archive is its end record alone.
    if (entries.empty())
        return std::string("PK\x05\x06", 4) + std::string(18, '\0');
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
    if (!buffer)
        throw Error("zip buffer cannot be made: " + ErrorText(&error));
    zip_source_keep(buffer);
    zip_t* za = zip_open_from_source(buffer, ZIP_TRUNCATE, &error);
    if (!za) {
        zip_source_free(buffer);
        zip_source_free(buffer);
        throw Error("zip archive cannot be made: " + ErrorText(&error));
    }
    zip_error_fini(&error);
    // Always throws, so the code after a call is not reached. The message is fetched first because
    // it belongs to za, which zip_discard destroys along with the archive's own reference to the
    // buffer. A source not yet added belongs to neither and must be freed before the call.
    auto fail = [&](const std::string& what) {
        std::string text = what + ": " + zip_strerror(za);
        zip_discard(za);
        zip_source_free(buffer);
        throw Error(text);
    };
    for (const auto& [name, content] : entries) {
        // libzip frees the copy with the source.
        void* copy = std::malloc(content.size() ? content.size() : 1);
        std::memcpy(copy, content.data(), content.size());
        // The final 1 hands the copy to the source. Ownership moves in steps: until the source
        // exists the copy is freed by hand, then freeing the source frees it too, and after
        // zip_file_add succeeds the archive owns both.
        zip_source_t* src = zip_source_buffer(za, copy, content.size(), 1);
        if (!src) {
            std::free(copy);
            fail("zip entry cannot be added");
        }
        auto index = zip_file_add(za, name.c_str(), src, ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            zip_source_free(src);
            fail("zip entry cannot be added");
        }
        zip_set_file_compression(za, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 0);
    }
    // The entries are compressed and written only here, so errors in that work show up now. A
    // failed zip_close leaves za open, which is why fail can still read its message and discard
    // it.
    if (zip_close(za) != 0)
        fail("zip archive cannot be written");
    std::string out;
    if (zip_source_open(buffer) == 0) {
        // The position at the end gives the size; going back to the start is needed before the
        // read, which would otherwise begin at the end.
        zip_source_seek(buffer, 0, SEEK_END);
        auto size = zip_source_tell(buffer);
        zip_source_seek(buffer, 0, SEEK_SET);
        if (size > 0) {
            out.resize(static_cast<size_t>(size));
            zip_source_read(buffer, out.data(), static_cast<zip_uint64_t>(size));
        }
        zip_source_close(buffer);
    }
    zip_source_free(buffer);
    return out;
}

}  // namespace platform::zip
