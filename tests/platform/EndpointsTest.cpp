#include "platform/messages/Endpoints.h"
#include "platform/messages/Messages.h"

#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace msg = platform::messages;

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
    bool RunLoopUntil(const std::function<bool()>& done) {
        const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound();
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

// A frame as another process of the endpoint sends it; false when it cannot connect.
bool SendRawFrame(const std::string& socketPath, uint32_t target, uint32_t message) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return false;
    }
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
    return true;
}

// args: the exported window. Posts to it, then sends it 300 bytes.
ALBARO_CHILD_ROLE(PostAndSendBytes) {
    const platform::WindowHandle exported = std::stoull(args.at(0));
    const bool posted = msg::PostForeignMessage(exported, 0x40D, 42, 0);
    std::string bytes(300, 'x');
    bytes[0] = 'a';
    // Sent as the frame a foreign sender makes (the child's own pid differs).
    const bool sent = msg::SendCopyData(exported, 99, 0, bytes.data(), bytes.size());
    return posted && sent ? 0 : 1;
}

// args: the user to become (0: stay), the endpoint's socket, the window's number, the message.
ALBARO_CHILD_ROLE(SendFrameAsUser) {
    const uid_t uid = static_cast<uid_t>(std::stoul(args.at(0)));
    if (uid != 0 && (::setgid(uid) != 0 || ::setuid(uid) != 0))
        return 2;
    return SendRawFrame(args.at(1), static_cast<uint32_t>(std::stoul(args.at(2))),
                        static_cast<uint32_t>(std::stoul(args.at(3))))
               ? 0
               : 3;
}

// args: the file to report to. Names a window, reports its handle and the endpoint's socket,
// and ends without a word: its name file and socket stay behind.
ALBARO_CHILD_ROLE(NameAWindowAndVanish) {
    const platform::WindowHandle window = msg::RegisterWindow([](uint32_t, uintptr_t, intptr_t) { return 0; });
    msg::NameWindow(window, "Gone");
    testsupport::WriteFile(args.at(0), std::to_string(msg::ExportWindow(window)) + "\n" + msg::EndpointPath());
    ::_exit(0);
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

    // Another process posts, then sends 300 bytes.
    testsupport::TChild child = testsupport::StartChild("PostAndSendBytes", {std::to_string(exported)});
    ASSERT_TRUE(child.Started());
    EXPECT_EQ(child.ExitCode(), 0);
    ASSERT_TRUE(RunLoopUntil([&] { return got.Count >= 2; })) << testsupport::Awaited("the post and the bytes");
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
        GTEST_SKIP() << "needs root to start a peer of another user";
    Received got;
    const platform::WindowHandle window = Window(got);
    msg::ExportWindow(window);
    const std::string path = msg::EndpointPath();
    ASSERT_FALSE(path.empty());
    // Let the other user reach the socket at all: only the credential check keeps it out.
    ::chmod(path.c_str(), 0777);
    for (auto folder = fs::path(path).parent_path(); folder != testsupport::SandboxFolder().parent_path();
         folder = folder.parent_path())
        ::chmod(folder.c_str(), 0755);
    auto run = [&](uid_t uid, uint32_t message) {
        testsupport::TChild child = testsupport::StartChild(
            "SendFrameAsUser", {std::to_string(uid), path, std::to_string(static_cast<uint32_t>(window)),
                                std::to_string(message)});
        return child.ExitCode();
    };
    EXPECT_EQ(run(65534, 0x40D), 0);  // it connected and wrote
    EXPECT_EQ(run(0, 0x40E), 0);      // then the same user
    // The endpoint takes its peers one after the other, as they came: had the other user's
    // frame been heard, it would come first.
    ASSERT_TRUE(RunLoopUntil([&] { return got.Count > 0; })) << testsupport::Awaited("the frame of the same user");
    EXPECT_EQ(got.Count, 1) << "the frame of the other user was heard";
    EXPECT_EQ(got.Message, 0x40Eu);
    msg::UnregisterWindow(window);
}

TEST_F(EndpointsTest, ANameOfAnEndedProcessIsNotFound) {
    const fs::path report = testsupport::SandboxFolder() / "gone.txt";
    testsupport::TChild child = testsupport::StartChild("NameAWindowAndVanish", {report.string()});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ExitCode(), 0);
    std::istringstream reported(testsupport::ReadFile(report));
    platform::WindowHandle gone = 0;
    std::string socket;
    ASSERT_TRUE(reported >> gone >> socket);
    // The handle names the ended process, whose name file and socket are still there.
    EXPECT_EQ(gone >> 32, static_cast<platform::WindowHandle>(child.Pid()));
    EXPECT_TRUE(fs::exists(socket)) << socket;
    EXPECT_EQ(msg::FindWindowByName("Gone"), 0u);
    EXPECT_FALSE(msg::PostMessage(gone, 0x40D));
}
