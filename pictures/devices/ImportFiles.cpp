/*
 * Puts new files into a folder by filling a hidden temporary file and renaming it once it is
 * complete. WriteNewFile, CopyNewFile and TImportFile share this path: MakeTemp creates the file,
 * the data goes in through its descriptor, and Publish closes it and gives it the first free name.
 * Until Publish succeeds, TempFile owns the file on disk, so an early return or an exception
 * removes it without further cleanup.
 */
#include "pictures/devices/ImportFiles.h"

#include "platform/base/Error.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <random>
#include <vector>

namespace {

constexpr size_t kMaxName = 255;
// 16 MiB, the most one kernel copy call is asked to move, which also bounds how much is copied
// between two cancel checks.
constexpr size_t kBlock = 16 << 20;

std::string SysText(const std::string& what, const std::string& path, int error) {
    return what + " \"" + path + "\": " + std::strerror(error);
}

// The start of a UTF-8 character at or before at.
size_t CharStart(const std::string& text, size_t at) {
    // Continuation bytes have the form 10xxxxxx. In the bytes 61 C3 A9, position 2 is one, so the
    // result steps back to 1, where the character starts.
    while (at > 0 && at < text.size() && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80)
        --at;
    return at;
}

// Owns both the descriptor and the name on disk; -1 and an empty Path mean there is nothing to
// release. It is passed by reference, since a copy would close and unlink the same file again.
struct TempFile {
    std::string Path;
    int Fd = -1;
    ~TempFile() {
        if (Fd >= 0)
            ::close(Fd);
        if (!Path.empty())
            ::unlink(Path.c_str());
    }
};

// A hidden new file of the folder. Made with the usual mode, so that the umask
// (and a default access list) decide what others may do with the picture, as for
// any file the user copies.
void MakeTemp(const std::string& folder, TempFile& temp) {
    static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
    std::random_device random;
    // Only a name collision is worth another try; other errors end the loop at once.
    for (int attempt = 0; attempt < 100; ++attempt) {
        std::string path = folder + "/.albaro-import-";
        for (int i = 0; i < 8; ++i)
            path += letters[random() % (sizeof letters - 1)];
        // O_EXCL guarantees the file is new, and O_RDWR rather than write-only lets
        // TImportFile::Head read the data back.
        temp.Fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (temp.Fd >= 0) {
            // Stored only after success, so the destructor cannot unlink a file that belongs to
            // someone else.
            temp.Path = path;
            return;
        }
        if (errno != EEXIST)
            break;
    }
    throw platform::FileError(SysText("Cannot write into the folder", folder, errno));
}

void WriteAll(TempFile& temp, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    // write may accept fewer bytes than asked, so the loop goes on with the rest.
    while (size > 0) {
        const ssize_t n = ::write(temp.Fd, p, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw platform::FileError(SysText("Cannot write the file", temp.Path, errno));
        }
        p += n;
        size -= static_cast<size_t>(n);
    }
}

// Gives the finished temporary file its name without replacing anything.
std::string Publish(TempFile& temp, const std::string& folder, const std::string& base, const std::string& ext,
                    int firstNumber) {
    // Closed before the rename because some file systems report a failed write only here.
    if (::close(temp.Fd) != 0) {
        // Linux releases the descriptor even when close fails; a second close in the destructor
        // could hit a reused number.
        temp.Fd = -1;
        throw platform::FileError(SysText("Cannot write the file", temp.Path, errno));
    }
    temp.Fd = -1;
    const std::string fitted = FitImportName(base, ext);
    // The first round, one below firstNumber, stands for the plain name. With firstNumber 1 the
    // order is "a.jpg", "a (1).jpg", "a (2).jpg".
    for (int n = firstNumber - 1; n < 1000000; ++n) {
        const std::string name = n < firstNumber ? fitted + ext : fitted + " (" + std::to_string(n) + ")" + ext;
        const std::string path = folder + "/" + name;
        // Check and rename are one step in the kernel, so a file created meanwhile gives EEXIST
        // and the next number is tried.
        if (::renameat2(AT_FDCWD, temp.Path.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0) {
            // An empty Path ends the ownership; the destructor then has nothing to unlink.
            temp.Path.clear();
            return path;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EINVAL && errno != ENOSYS)
            throw platform::FileError(SysText("Cannot name the file", path, errno));
        // A file system without the no-replace rename: a hard link is just as safe.
        if (::link(temp.Path.c_str(), path.c_str()) == 0) {
            ::unlink(temp.Path.c_str());
            temp.Path.clear();
            return path;
        }
        if (errno == EEXIST)
            continue;
        if (errno != EPERM && errno != EOPNOTSUPP)
            throw platform::FileError(SysText("Cannot name the file", path, errno));
        // Neither (FAT): claim the name, then put the whole file over the claim.
        const int claim = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (claim < 0) {
            if (errno == EEXIST)
                continue;
            throw platform::FileError(SysText("Cannot name the file", path, errno));
        }
        ::close(claim);
        if (::rename(temp.Path.c_str(), path.c_str()) != 0) {
            // Saved first, because the unlink that removes the empty claim may change errno.
            const int error = errno;
            ::unlink(path.c_str());
            throw platform::FileError(SysText("Cannot name the file", path, error));
        }
        temp.Path.clear();
        return path;
    }
    throw platform::FileError("No free name for \"" + base + ext + "\" in \"" + folder + "\"");
}

}  // namespace

std::string SafeImportName(const std::string& name) {
    const size_t slash = name.find_last_of("/\\");
    std::string last = slash == std::string::npos ? name : name.substr(slash + 1);
    std::string clean;
    // The unsigned type matters: as signed char, UTF-8 bytes from 0x80 up would be negative and
    // dropped as control characters.
    for (unsigned char c : last)
        if (c >= 0x20 && c != 0x7F)
            clean += static_cast<char>(c);
    // Tested after the cleaning, since removing control characters can itself leave "." or "..".
    if (clean == "." || clean == "..")
        return {};
    return clean;
}

std::string FitImportName(const std::string& base, const std::string& ext) {
    // For ".jpg" the reserve is 12, so a base of up to 243 bytes stays whole. An extension that
    // uses up all 255 bytes leaves nothing to cut to, and the base is returned unchanged.
    const size_t reserve = ext.size() + 8;  // " (99999)"
    if (base.size() + reserve <= kMaxName || reserve >= kMaxName)
        return base;
    return base.substr(0, CharStart(base, kMaxName - reserve));
}

std::string NextFreeName(const std::string& folder, const std::string& base, const std::string& ext,
                         int firstNumber) {
    const std::string fitted = FitImportName(base, ext);
    // lstat does not follow links, so even a dangling link counts as a taken name.
    struct stat st {};
    if (::lstat((folder + "/" + fitted + ext).c_str(), &st) != 0)
        return fitted + ext;
    for (int n = firstNumber;; ++n) {
        std::string name = fitted + " (" + std::to_string(n) + ")" + ext;
        if (::lstat((folder + "/" + name).c_str(), &st) != 0)
            return name;
    }
}

std::string WriteNewFile(const std::string& folder, const std::string& base, const std::string& ext, const void* data,
                         size_t size, int firstNumber) {
    TempFile temp;
    MakeTemp(folder, temp);
    WriteAll(temp, data, size);
    return Publish(temp, folder, base, ext, firstNumber);
}

std::string CopyNewFile(const std::string& folder, const std::string& source, int firstNumber,
                        const std::function<bool()>& cancelled) {
    const int in = ::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0)
        throw platform::FileError(SysText("Cannot read the file", source, errno));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{in};
    // Asked of the open descriptor, so the check applies to the very file being copied. The times
    // are also taken here, before reading can change the access time.
    struct stat st {};
    if (::fstat(in, &st) != 0 || !S_ISREG(st.st_mode))
        throw platform::FileError("Not a file: \"" + source + "\"");
    TempFile temp;
    MakeTemp(folder, temp);
    // In the kernel where it can: a range copy (as cp does), else sendfile, else read and write.
    int mode = 0;
    std::vector<char> buffer;
    // The null offsets make both calls use and advance the file positions, so a later mode
    // continues exactly where the earlier one stopped.
    for (;;) {
        // Returning here destroys temp, which removes the partial copy.
        if (cancelled && cancelled())
            return {};
        ssize_t n = -1;
        if (mode == 0) {
            n = ::copy_file_range(in, nullptr, temp.Fd, nullptr, kBlock, 0);
            if (n < 0 && (errno == EXDEV || errno == EINVAL || errno == ENOSYS || errno == EOPNOTSUPP)) {
                mode = 1;
                continue;
            }
        } else if (mode == 1) {
            n = ::sendfile(temp.Fd, in, nullptr, kBlock);
            if (n < 0 && (errno == EINVAL || errno == ENOSYS)) {
                mode = 2;
                continue;
            }
        } else {
            buffer.resize(1 << 20);
            n = ::read(in, buffer.data(), buffer.size());
            if (n > 0)
                WriteAll(temp, buffer.data(), static_cast<size_t>(n));
        }
        if (n < 0) {
            // An interrupted call goes back to the top, so cancelled is asked again before the
            // retry.
            if (errno == EINTR)
                continue;
            const int error = errno;
            // ENOSPC and the like are the target's; EIO the card's.
            if (error == ENOSPC || error == EDQUOT || error == EFBIG)
                throw platform::FileError(SysText("Cannot write the file", temp.Path, error));
            throw platform::FileError(SysText("Cannot read the file", source, error));
        }
        if (n == 0)
            break;
    }
    // The copy keeps the picture's times: a picture without a date of its own is
    // dated by its file, and that is when it was taken, not the import day.
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    ::futimens(temp.Fd, times);
    const size_t slash = source.find_last_of('/');
    const std::string name = slash == std::string::npos ? source : source.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    // The extension keeps its dot: "a.b.jpg" gives "a.b" and ".jpg". A leading dot starts no
    // extension, so ".hidden" is all base.
    const std::string base = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
    const std::string ext = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
    // Publish closes the descriptor, so the times have to be set before this call, and after the
    // last write, which would change them.
    return Publish(temp, folder, base, ext, firstNumber);
}

bool HasExtension(const std::string& name, const std::string& ext) {
    const size_t dot = name.find_last_of('.');
    // ext comes without its dot: for "a.JPG" the length is 5 - 1 - 1 = 3, equal to that of "jpg".
    if (dot == std::string::npos || name.size() - dot - 1 != ext.size())
        return false;
    return ::strncasecmp(name.c_str() + dot + 1, ext.c_str(), ext.size()) == 0;
}

struct TImportFile::TState {
    TempFile Temp;
};

TImportFile::TImportFile(const std::string& folder) : state_(std::make_unique<TState>()), folder_(folder) {
    MakeTemp(folder, state_->Temp);
}

// Defined here because destroying state_ needs the complete TState.
TImportFile::~TImportFile() = default;

// The descriptor stays owned by this object, so the caller must not close it; after Publish it is
// -1.
int TImportFile::Fd() const { return state_->Temp.Fd; }

std::string TImportFile::Head(size_t count) const {
    std::string head(count, '\0');
    // pread leaves the file position alone, so looking at the head does not disturb a writer using
    // the same descriptor.
    const ssize_t n = ::pread(state_->Temp.Fd, head.data(), count, 0);
    // Cut to what was really read: a shorter file gives fewer bytes, a failed read an empty
    // string.
    head.resize(n > 0 ? static_cast<size_t>(n) : 0);
    return head;
}

std::string TImportFile::Publish(const std::string& base, const std::string& ext, int firstNumber) {
    // The leading :: reaches the free function, which this method's own name would otherwise hide.
    return ::Publish(state_->Temp, folder_, base, ext, firstNumber);
}
