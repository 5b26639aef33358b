#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

namespace msg = platform::messages;
using namespace std::chrono_literals;

namespace {

const bool resetEndpoints = testsupport::AddStateReset([] { msg::CloseEndpoint(); });

class EndpointsTest : public ::testing::Test {
protected:
    void SetUp() override { app_ = std::make_unique<QCoreApplication>(argc_, argv_); }
    void TearDown() override {
        msg::CloseEndpoint();
        msg::ProcessPendingCalls();
        app_.reset();
    }
    bool RunLoopUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 5s) {
        const auto deadline = std::chrono::steady_clock::now() + limit;
        while (!done() && std::chrono::steady_clock::now() < deadline)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        return done();
    }

    int argc_ = 1;
    char name_[8] = "test";
    char* argv_[2] = {name_, nullptr};
    std::unique_ptr<QCoreApplication> app_;
};

struct Received {
    uint32_t Message = 0;
    uintptr_t WParam = 0;
    std::string Data;
    int Count = 0;
};

platform::WindowHandle Window(Received& into) {
    return msg::RegisterWindow([&into](uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
        into.Message = message;
        into.WParam = wParam;
        if (message == msg::WM_COPYDATA) {
            const auto* copy = reinterpret_cast<const msg::TCopyDataStruct*>(lParam);
            into.Data.assign(static_cast<const char*>(copy->lpData), copy->cbData);
        }
        ++into.Count;
        return 0;
    });
}

// A frame as another process of the endpoint sends it, written from a child.
void SendRawFrame(const std::string& socketPath, uint32_t target, uint32_t message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        _exit(3);
    struct __attribute__((packed)) {
        uint32_t Magic = 0x4D424C41, Target, Message, DataSize = 0;
        uint64_t WParam = 7;
        int64_t LParam = 0;
        uint64_t DwData = 0;
    } frame;
    frame.Target = target;
    frame.Message = message;
    // The receiver may close at once (a peer it does not hear): no SIGPIPE for the writer then.
    (void)!::send(fd, &frame, sizeof frame, MSG_NOSIGNAL);
    ::close(fd);
}

}  // namespace

TEST_F(EndpointsTest, AnotherProcessOfTheUserPostsAndSendsBytesToAnExportedNamedWindow) {
    Received got;
    const platform::WindowHandle window = Window(got);
    msg::NameWindow(window, "Device Check");
    const platform::WindowHandle exported = msg::FindWindowByName("Device Check");
    ASSERT_NE(exported, 0u);
    EXPECT_EQ(exported, msg::ExportWindow(window));
    EXPECT_FALSE(msg::IsForeignWindow(exported));  // our own
    EXPECT_EQ(msg::FindWindowByName("Nobody"), 0u);

    // A child process is another process: it posts, then sends 300 bytes.
    const pid_t child = ::fork();
    if (child == 0) {
        const bool posted = msg::PostForeignMessage(exported, 0x40D, 42, 0);
        std::string bytes(300, 'x');
        bytes[0] = 'a';
        // Sent as the frame a foreign sender makes (the child's own pid differs).
        const bool sent = msg::SendCopyData(exported, 99, 0, bytes.data(), bytes.size());
        _exit(posted && sent ? 0 : 1);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    ASSERT_TRUE(RunLoopUntil([&] { return got.Count >= 2; }));
    EXPECT_EQ(got.Message, msg::WM_COPYDATA);
    EXPECT_EQ(got.Data.size(), 300u);
    EXPECT_EQ(got.Data[0], 'a');
    EXPECT_EQ(got.WParam, 99u);
    // Too many bytes are refused before anything is sent.
    std::string tooMany(msg::MaxCopyData + 1, 'y');
    EXPECT_FALSE(msg::SendCopyData(exported, 0, 0, tooMany.data(), tooMany.size()));
    msg::UnregisterWindow(window);
}

TEST_F(EndpointsTest, APeerOfAnotherUserIsNotHeard) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to fork a peer of another user";
    Received got;
    const platform::WindowHandle window = Window(got);
    msg::ExportWindow(window);
    const std::string path = msg::EndpointPath();
    ASSERT_FALSE(path.empty());
    // Let the other user reach the socket at all: only the credential check keeps it out.
    ::chmod(path.c_str(), 0777);
    for (auto folder = std::filesystem::path(path).parent_path(); folder != testsupport::SandboxFolder().parent_path();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    auto run = [&](uid_t uid) {
        const pid_t child = ::fork();
        if (child == 0) {
            if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
                _exit(2);
            SendRawFrame(path, static_cast<uint32_t>(window), 0x40D);
            _exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    };
    EXPECT_EQ(run(65534), 0);  // it connected and wrote
    EXPECT_FALSE(RunLoopUntil([&] { return got.Count > 0; }, 600ms));
    EXPECT_EQ(run(0), 0);  // the same user is heard
    EXPECT_TRUE(RunLoopUntil([&] { return got.Count > 0; }));
    msg::UnregisterWindow(window);
}

TEST_F(EndpointsTest, ANameOfAnEndedProcessIsNotFound) {
    const pid_t child = ::fork();
    if (child == 0) {
        const platform::WindowHandle window = msg::RegisterWindow([](uint32_t, uintptr_t, intptr_t) { return 0; });
        msg::NameWindow(window, "Gone");
        _exit(0);  // leaves its name file and socket behind
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_EQ(msg::FindWindowByName("Gone"), 0u);
    EXPECT_FALSE(msg::PostMessage((static_cast<platform::WindowHandle>(child) << 32) | 0x10000, 0x40D));
}
