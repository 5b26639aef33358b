#include "platform/files/Files.h"

#include "platform/base/Error.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace platform::files {

namespace {

std::string SysError(const std::string& what, const fs::path& path, int err) {
    return what + " \"" + path.string() + "\": " + std::strerror(err);
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
    return a.size() == b.size() &&
           std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
               return std::tolower(x) == std::tolower(y);
           });
}

void FsyncFolder(const fs::path& folder) {
    int dfd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd >= 0) {
        ::fsync(dfd);
        ::close(dfd);
    }
}

}  // namespace

void MakeFolderNoFollow(const fs::path& folder, unsigned mode) {
    if (::mkdir(folder.c_str(), mode) != 0 && errno != EEXIST)
        throw FileError(SysError("Cannot create folder", folder, errno));
    struct stat st {};
    if (::lstat(folder.c_str(), &st) != 0)
        throw FileError(SysError("Cannot read folder", folder, errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode))
        throw FileError("Refusing folder \"" + folder.string() + "\": it is not a plain folder");
}

fs::path PrivateTempRoot() {
    fs::path base = "/tmp";
    if (const char* env = std::getenv("TMPDIR"); env && *env == '/')
        base = env;
    const uid_t uid = ::getuid();
    fs::path root = base / ("albaro-" + std::to_string(uid));
    if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
        throw FileError(SysError("Cannot create the temporary folder", root, errno));
    struct stat st {};
    if (::lstat(root.c_str(), &st) != 0)
        throw FileError(SysError("Cannot read the temporary folder", root, errno));
    if (S_ISLNK(st.st_mode) || !S_ISDIR(st.st_mode) || st.st_uid != uid)
        throw FileError("The temporary folder \"" + root.string() +
                        "\" is not a private folder of this user");
    if ((st.st_mode & 077) != 0 && ::chmod(root.c_str(), 0700) != 0)
        throw FileError(SysError("Cannot protect the temporary folder", root, errno));
    return root;
}

AtomicFile::AtomicFile(const fs::path& target) : target_(target) {
    fs::path folder = target.parent_path();
    std::string pattern = (folder / ("." + target.filename().string() + ".tmpXXXXXX")).string();
    std::vector<char> buf(pattern.begin(), pattern.end());
    buf.push_back('\0');
    fd_ = ::mkstemp(buf.data());
    if (fd_ < 0)
        throw FileError(SysError("Cannot write", target, errno));
    tempPath_ = buf.data();
    // Keep the mode of the file being replaced; a new file gets the usual 0644.
    struct stat st {};
    mode_t mode = 0644;
    if (::stat(target.c_str(), &st) == 0)
        mode = st.st_mode & 07777;
    ::fchmod(fd_, mode);
}

AtomicFile::~AtomicFile() {
    if (fd_ >= 0)
        ::close(fd_);
    if (!committed_ && !tempPath_.empty())
        ::unlink(tempPath_.c_str());
}

void AtomicFile::Write(std::string_view data) {
    if (fd_ < 0)
        throw FileError("Cannot write \"" + target_.string() + "\": the file is closed");
    while (!data.empty()) {
        ssize_t n = ::write(fd_, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            throw FileError(SysError("Cannot write", target_, errno));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
}

void AtomicFile::Commit() {
    if (fd_ < 0)
        throw FileError("Cannot write \"" + target_.string() + "\": the file is closed");
    if (::fsync(fd_) != 0)
        throw FileError(SysError("Cannot write", target_, errno));
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        throw FileError(SysError("Cannot write", target_, errno));
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0)
        throw FileError(SysError("Cannot replace", target_, errno));
    committed_ = true;
    FsyncFolder(target_.parent_path());
}

void WriteFileAtomically(const fs::path& target, std::string_view data) {
    AtomicFile file(target);
    file.Write(data);
    file.Commit();
}

std::string ReadWholeFile(const fs::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw FileError(SysError("Cannot open", file, errno));
    std::string out;
    char buf[65536];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw FileError(SysError("Cannot read", file, err));
        }
        if (n == 0)
            break;
        out.append(buf, static_cast<size_t>(n));
    }
    ::close(fd);
    return out;
}

void AppendToFile(const fs::path& file, std::string_view data) {
    int fd = ::open(file.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        throw FileError(SysError("Cannot open", file, errno));
    while (!data.empty()) {
        ssize_t n = ::write(fd, data.data(), data.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            int err = errno;
            ::close(fd);
            throw FileError(SysError("Cannot write", file, err));
        }
        data.remove_prefix(static_cast<size_t>(n));
    }
    if (::close(fd) != 0)
        throw FileError(SysError("Cannot write", file, errno));
}

std::string FromDataPath(std::string_view path) {
    std::string out(path);
    std::replace(out.begin(), out.end(), '\\', '/');
    return out;
}

fs::path ResolveCaseInsensitive(const fs::path& path) {
    std::error_code ec;
    if (fs::exists(fs::symlink_status(path, ec)))
        return path;
    fs::path result;
    bool lost = false;  // once a part matched nothing, the rest cannot be looked up
    for (const auto& part : path) {
        fs::path next = result / part;
        if (lost || part == "/" || part == "." || part == ".." ||
            fs::exists(fs::symlink_status(next, ec))) {
            result = next;
            continue;
        }
        std::vector<fs::path> matches;
        fs::path folder = result.empty() ? fs::path(".") : result;
        for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
            if (EqualsIgnoringCase(it->path().filename().string(), part.string()))
                matches.push_back(it->path().filename());
        if (matches.empty()) {
            lost = true;
            result = next;
        } else {
            std::sort(matches.begin(), matches.end());
            result /= matches.front();
        }
    }
    return result;
}

}  // namespace platform::files
