/*
 * Carries window messages between processes over Unix stream sockets, one connection for each
 * message. The sender finds the socket by the pid in the target handle and writes a FrameHeader
 * and any data; the receiver's thread, in Endpoint::Serve, checks and reads the frame, and Deliver
 * hands it to the main thread. Window names are small files in the same folder, each holding an
 * exported handle as text. The thread reads the descriptors in Endpoint without its lock, so they
 * are set before the thread starts and closed only after it has been joined.
 */
#include "platform/messages/Endpoints.h"

#include "platform/base/Error.h"
#include "platform/messages/Messages.h"
#include "platform/process/Process.h"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <poll.h>
#include <set>
#include <sstream>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace platform::messages {

namespace {

constexpr uint32_t kMagic = 0x4D424C41;  // "ALBM"

#pragma pack(push, 1)
// Crosses the socket as raw bytes, so both processes must agree on the order and size of the
// fields: four of 4 bytes and three of 8 make 40, with DataSize bytes of data after them.
struct FrameHeader {
    uint32_t Magic;
    uint32_t Target;  // the window's number in the receiving process
    uint32_t Message;
    uint32_t DataSize;
    uint64_t WParam;
    int64_t LParam;
    uint64_t DwData;
};
#pragma pack(pop)

// An exported handle has the pid in its upper 32 bits and the window's number in the lower 32: pid
// 2 and number 0x10000 give 0x200010000. A plain local handle has 0 in the upper half.
uint32_t ProcessOf(WindowHandle handle) { return static_cast<uint32_t>(static_cast<uint64_t>(handle) >> 32); }
uint32_t NumberOf(WindowHandle handle) { return static_cast<uint32_t>(handle & 0xFFFFFFFFu); }
uint32_t OwnPid() { return static_cast<uint32_t>(::getpid()); }

std::string SocketPathOf(uint32_t pid) {
    return (platform::process::RuntimeFolder() / ("p" + std::to_string(pid) + ".sock")).string();
}

// Hex coding lets a name hold any byte, even a slash, without changing the path: "a/b" becomes
// n-612f62.
std::string NameFileOf(const std::string& name) {
    static const char* hex = "0123456789abcdef";
    std::string coded = "n-";
    for (unsigned char c : name) {
        coded += hex[c >> 4];
        coded += hex[c & 15];
    }
    return (platform::process::RuntimeFolder() / coded).string();
}

// A path as long as sun_path is refused too, because one byte must remain for the closing zero
// that memset has put there.
bool FillAddress(const std::string& path, sockaddr_un& address) {
    std::memset(&address, 0, sizeof address);
    address.sun_family = AF_UNIX;
    if (path.size() >= sizeof address.sun_path)
        return false;
    std::memcpy(address.sun_path, path.c_str(), path.size());
    return true;
}

// recv may return fewer bytes than asked for, so this loops until the whole size is there. A
// closed connection, a time-out or an error gives false, and what was read so far is of no use.
bool ReadAll(int fd, void* data, size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::recv(fd, p, size, 0);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// With MSG_NOSIGNAL a peer that has gone away shows up as an error here; otherwise SIGPIPE would
// by default end this process.
bool WriteAll(int fd, const void* data, size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = ::send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        p += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

// Called on the endpoint's thread or by a local sender. The queued call shares ownership of the
// bytes, so they live until the handler has returned. Whether the window exists is decided on the
// main thread, when the call runs.
void Deliver(const FrameHeader& header, std::shared_ptr<std::vector<unsigned char>> data) {
    const WindowHandle target = header.Target;
    PostToMainThread([header, data, target] {
        if (!IsWindow(target))
            return;
        if (header.Message == WM_COPYDATA) {
            TCopyDataStruct copy;
            copy.dwData = static_cast<uintptr_t>(header.DwData);
            copy.cbData = static_cast<uint32_t>(data->size());
            copy.lpData = data->data();
            // On the main thread SendMessage runs the handler before it returns, which is why a
            // pointer to the local copy can be passed.
            SendMessage(target, WM_COPYDATA, static_cast<uintptr_t>(header.WParam), reinterpret_cast<intptr_t>(&copy));
        } else {
            SendMessage(target, header.Message, static_cast<uintptr_t>(header.WParam),
                        static_cast<intptr_t>(header.LParam));
        }
    });
}

struct Endpoint {
    std::mutex lock;
    int listenFd = -1;
    // A pipe whose one purpose is to get Serve out of its poll: a byte written to the second end
    // makes the first readable.
    int wakeFds[2] = {-1, -1};
    std::string path;
    std::thread thread;
    std::set<std::string> names;  // name files this process wrote

    void Serve() {
        for (;;) {
            pollfd fds[2] = {{listenFd, POLLIN, 0}, {wakeFds[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                return;
            }
            // Looked at before the socket, so connections still waiting cannot put off the end of
            // the thread.
            if (fds[1].revents)
                return;
            if (!(fds[0].revents & POLLIN))
                continue;
            const int peer = ::accept4(listenFd, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0)
                continue;
            Receive(peer);
            ::close(peer);
        }
    }

    static void Receive(int peer) {
        // Only this user's processes are heard.
        ucred credentials{};
        socklen_t length = sizeof credentials;
        if (::getsockopt(peer, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
            credentials.uid != ::getuid())
            return;
        // Limits each recv to one second. One thread serves all peers in turn, so a silent one
        // would otherwise block the others, and CloseEndpoint's join as well.
        timeval timeout{1, 0};
        ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        FrameHeader header{};
        // The size is checked before the buffer is allocated: 65536 bytes still pass, 65537 drop
        // the frame.
        if (!ReadAll(peer, &header, sizeof header) || header.Magic != kMagic || header.DataSize > MaxCopyData)
            return;
        auto data = std::make_shared<std::vector<unsigned char>>(header.DataSize);
        if (header.DataSize > 0 && !ReadAll(peer, data->data(), data->size()))
            return;
        if (header.Message == WM_COPYDATA ? false : header.DataSize != 0)
            return;
        Deliver(header, std::move(data));
    }
};

Endpoint& TheEndpoint() {
    static Endpoint* endpoint = new Endpoint;
    return *endpoint;
}

// Does nothing when the endpoint is already open. listenFd is set only after the socket and the
// pipe are ready, so a failure with either leaves it at -1 and the next call can try again.
void OpenEndpoint() {
    Endpoint& e = TheEndpoint();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.listenFd >= 0)
        return;
    const std::string path = SocketPathOf(OwnPid());
    sockaddr_un address;
    if (!FillAddress(path, address))
        throw Error("The runtime folder's path is too long for a socket: " + path);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw Error(std::string("Cannot open a socket: ") + std::strerror(errno));
    ::unlink(path.c_str());  // a leftover of an ended process with our number
    // The mode is set before listen, and until listen nobody can connect.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::chmod(path.c_str(), 0600) != 0 ||
        ::listen(fd, 16) != 0) {
        const int error = errno;
        ::close(fd);
        throw Error("Cannot open the message endpoint " + path + ": " + std::strerror(error));
    }
    if (::pipe2(e.wakeFds, O_CLOEXEC) != 0) {
        ::close(fd);
        throw Error(std::string("Cannot open a pipe: ") + std::strerror(errno));
    }
    e.listenFd = fd;
    e.path = path;
    e.thread = std::thread([&e] { e.Serve(); });
    // The thread ends before anything that is destroyed at exit could go from
    // under a message it passes on; the name files go with it.
    static const bool closedAtExit = std::atexit(CloseEndpoint) == 0;
    (void)closedAtExit;
}

// Signal 0 sends nothing and only asks whether the process exists; EPERM means that it does but
// belongs to another user. Pid 0 is ruled out because kill would take it as the caller's own
// process group.
bool ProcessAlive(uint32_t pid) { return pid != 0 && (::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM); }

// True means that the whole frame was handed to the socket, not that the window exists or has
// handled it. A handle without a pid is refused, since it names no socket.
bool SendFrame(WindowHandle target, uint32_t message, uint64_t wParam, int64_t lParam, uint64_t dwData,
               const void* data, size_t size) {
    if (size > MaxCopyData)
        return false;
    const uint32_t pid = ProcessOf(target);
    if (pid == 0)
        return false;
    sockaddr_un address;
    if (!FillAddress(SocketPathOf(pid), address))
        return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    // Set before connect, because it limits the wait for a place in a full backlog as well as each
    // send.
    timeval timeout{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (ok) {
        FrameHeader header{kMagic, NumberOf(target), message, static_cast<uint32_t>(size), wParam, lParam, dwData};
        ok = WriteAll(fd, &header, sizeof header) && (size == 0 || WriteAll(fd, data, size));
    }
    ::close(fd);
    return ok;
}

}  // namespace

// An exported handle of one of this process's own windows counts as local, just like a plain
// handle.
bool IsForeignWindow(WindowHandle handle) {
    const uint32_t pid = ProcessOf(handle);
    return pid != 0 && pid != OwnPid();
}

// A handle that already carries a pid comes back unchanged, without an endpoint being opened.
WindowHandle ExportWindow(WindowHandle local) {
    if (ProcessOf(local) != 0)
        return local;
    OpenEndpoint();
    return (static_cast<WindowHandle>(OwnPid()) << 32) | NumberOf(local);
}

// The handle is written to a temporary file and renamed over the final one, so a reader finds the
// old handle or the new one, not half of either. The pid in the temporary name keeps two processes
// that claim the same name apart.
void NameWindow(WindowHandle local, const std::string& name) {
    const WindowHandle exported = ExportWindow(local);
    const std::string file = NameFileOf(name);
    const std::string temp = file + ".new" + std::to_string(OwnPid());
    {
        // The block closes the stream, and so flushes it, before the rename makes the file visible
        // under its final name.
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << exported;
        if (!out)
            throw Error("Cannot write the window name file " + temp);
    }
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        ::unlink(temp.c_str());
        throw Error("Cannot write the window name file " + file);
    }
    Endpoint& e = TheEndpoint();
    std::lock_guard<std::mutex> guard(e.lock);
    e.names.insert(file);
}

void UnnameWindow(const std::string& name) {
    const std::string file = NameFileOf(name);
    Endpoint& e = TheEndpoint();
    std::lock_guard<std::mutex> guard(e.lock);
    if (e.names.erase(file))
        ::unlink(file.c_str());
}

WindowHandle FindWindowByName(const std::string& name) {
    const std::string file = NameFileOf(name);
    struct stat st {};
    // lstat does not follow links, so a symbolic link fails the test for a regular file, and
    // another user's file is ignored.
    if (::lstat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::getuid())
        return 0;
    std::ifstream in(file, std::ios::binary);
    WindowHandle handle = 0;
    if (!(in >> handle))
        return 0;
    const uint32_t pid = ProcessOf(handle);
    // A pid may have passed to an unrelated program in the meantime, so the endpoint's socket must
    // exist as well.
    if (!ProcessAlive(pid) || ::access(SocketPathOf(pid).c_str(), F_OK) != 0) {
        ::unlink(file.c_str());  // its process has ended
        return 0;
    }
    return handle;
}

// A local target goes through Deliver too, so its handler also runs later. The bytes are copied
// before this returns, and the caller may then reuse its buffer; sender reaches the handler as
// wParam.
bool SendCopyData(WindowHandle target, WindowHandle sender, uintptr_t dwData, const void* data, size_t size) {
    if (size > MaxCopyData)
        return false;
    if (!IsForeignWindow(target)) {
        const WindowHandle local = NumberOf(target);
        if (!IsWindow(local))
            return false;
        FrameHeader header{kMagic, NumberOf(target), WM_COPYDATA, static_cast<uint32_t>(size), sender, 0, dwData};
        auto bytes = std::make_shared<std::vector<unsigned char>>(static_cast<const unsigned char*>(data),
                                                                  static_cast<const unsigned char*>(data) + size);
        Deliver(header, std::move(bytes));
        return true;
    }
    return SendFrame(target, WM_COPYDATA, sender, 0, dwData, data, size);
}

// Both parameters travel as plain numbers, so a pointer in them would mean nothing to the
// receiving process.
bool PostForeignMessage(WindowHandle handle, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    return SendFrame(handle, message, wParam, lParam, 0, nullptr, 0);
}

void CloseEndpoint() {
    Endpoint& e = TheEndpoint();
    std::thread thread;
    {
        std::lock_guard<std::mutex> guard(e.lock);
        for (const std::string& file : e.names)
            ::unlink(file.c_str());
        e.names.clear();
        if (e.listenFd < 0)
            return;
        const char wake = 1;
        (void)!::write(e.wakeFds[1], &wake, 1);
        thread = std::move(e.thread);
    }
    // The descriptors may be closed only after the join: Serve could otherwise poll a number that
    // the system has already given to another file.
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> guard(e.lock);
    ::close(e.listenFd);
    ::close(e.wakeFds[0]);
    ::close(e.wakeFds[1]);
    // With listenFd back at -1, a later ExportWindow of a plain handle opens the endpoint anew.
    e.listenFd = e.wakeFds[0] = e.wakeFds[1] = -1;
    ::unlink(e.path.c_str());
    e.path.clear();
}

std::string EndpointPath() {
    Endpoint& e = TheEndpoint();
    std::lock_guard<std::mutex> guard(e.lock);
    return e.path;
}

}  // namespace platform::messages
