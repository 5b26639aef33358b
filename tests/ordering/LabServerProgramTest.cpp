// The labserver program as the run command starts it (over https, with a fresh test
// authority): what it publishes is served at /files, and no file of its own data
// folder ever is (the accounts, the orders, the authority and the server's private key).
#include "ordering/HttpClient.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "ordering/xtci/XTCIRequest.h"
#include "ordering/xtci/XTCIResponse.h"
#include "labserver/xtci/XtciEndpoint.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <httplib.h>

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

#ifdef ALBARO_BIN_FROM_TESTS

// The labserver program, started with these arguments; stopped when it goes.
class LabProgram {
public:
    explicit LabProgram(const std::vector<std::string>& arguments) {
        log_ = testsupport::SandboxFolder() / "labserver.log";
        const fs::path program = fs::read_symlink("/proc/self/exe").parent_path() / ALBARO_BIN_FROM_TESTS / "labserver";
        std::vector<std::string> args{program.string()};
        args.insert(args.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, log_.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        if (posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ) != 0)
            pid_ = 0;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~LabProgram() {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
    }
    // The port it listens on, once it says so; 0 when it ended or never did.
    int WaitForPort() {
        const std::regex listening("listening on https://127\\.0\\.0\\.1:([0-9]+)");
        const auto until = std::chrono::steady_clock::now() + testsupport::WaitBound();
        while (pid_ > 0 && std::chrono::steady_clock::now() < until) {
            std::smatch match;
            const std::string text = fs::exists(log_) ? testsupport::ReadFile(log_) : std::string();
            if (std::regex_search(text, match, listening))
                return std::stoi(match[1]);
            if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
                pid_ = 0;
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return 0;
    }
    std::string Log() const { return fs::exists(log_) ? testsupport::ReadFile(log_) : std::string(); }

private:
    pid_t pid_ = 0;
    fs::path log_;
};

// Every regular file below the folder, as a path relative to it.
std::vector<std::string> FilesBelow(const fs::path& folder) {
    std::vector<std::string> files;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        if (entry.is_regular_file() && !entry.is_symlink())
            files.push_back(fs::relative(entry.path(), folder).generic_string());
    std::sort(files.begin(), files.end());
    return files;
}

TEST(LabServerProgram, ServesWhatItPublishesAndNoFileOfItsDataFolder) {
    const fs::path data = testsupport::SandboxFolder() / "lab-data";
    const fs::path published = testsupport::SandboxFolder() / "lab-files";
    testsupport::WriteFile(published / "teaser" / "Teaser.html", "<html><body>Neu im Labor</body></html>");
    testsupport::WriteFile(published / "info.html", "<html>Info</html>");
    // An order the lab holds, and a link in the published folder to the key it will make.
    testsupport::WriteFile(data / "lab-orders" / "7001" / "File_1.jpg", "picture");
    fs::create_symlink(data / "tls" / "server.key", published / "key.pem");

    LabProgram lab({"--port", "0", "--data", data.string(), "--files", published.string(), "--prices",
                    (testsupport::SourceFolder() / "labserver" / "data").string(), "--https"});
    const int port = lab.WaitForPort();
    ASSERT_GT(port, 0) << lab.Log();
    const fs::path trust = data / "tls" / "ca.pem";
    ASSERT_TRUE(fs::exists(data / "tls" / "server.key"));

    // A customer registers, so that the lab keeps its accounts.
    TINA ina;
    ina.SetTrustFile(trust.string());
    const std::string url = "https://127.0.0.1:" + std::to_string(port);
    auto send = [&](const TXTCIRequest& request) {
        return TXTCIResponse(
            ina.SendHTTPRequest(url + labserver::XtciControllerPath, request.GetText(), {}, XTCIMaxAnswerBytes));
    };
    TXTCISessionRequest open(url + "/xtci/dtd/");
    open.SetKeyaccId("1");
    open.SetClientName("Albaro");
    open.SetClientVersion("1.0");
    open.SetClientId(1001);
    open.SetServerProtocol("2.0");
    const std::string session = send(open).GetSession();
    ASSERT_FALSE(session.empty());
    TXTCIUseraddRequest add(url + "/xtci/dtd/");
    add.SetOcsid(session);
    add.SetEmail("ida@example.org");
    add.SetPwd("Kennwort-1");
    add.SetSecQuestion("Farbe?");
    add.SetSecAnswer("Blau");
    for (auto setter : {&TXTCIUseraddRequest::SetSalutation, &TXTCIUseraddRequest::SetTitle,
                        &TXTCIUseraddRequest::SetFirstname, &TXTCIUseraddRequest::SetLastname,
                        &TXTCIUseraddRequest::SetStreet, &TXTCIUseraddRequest::SetZip, &TXTCIUseraddRequest::SetCity,
                        &TXTCIUseraddRequest::SetCityPart, &TXTCIUseraddRequest::SetCountry,
                        &TXTCIUseraddRequest::SetIsoCountry, &TXTCIUseraddRequest::SetPhone,
                        &TXTCIUseraddRequest::SetCellularphone, &TXTCIUseraddRequest::SetCompanyName,
                        &TXTCIUseraddRequest::SetStateProvince, &TXTCIUseraddRequest::SetCustomerCard,
                        &TXTCIUseraddRequest::SetFax, &TXTCIUseraddRequest::SetImei,
                        &TXTCIUseraddRequest::SetFavoriteLocId})
        (add.*setter)("");
    add.SetAcceptNewsLetter(false);
    ASSERT_EQ(send(add).GetError(), ErrorNone);

    httplib::SSLClient client("127.0.0.1", port);
    client.set_ca_cert_path(trust.c_str());
    client.enable_server_certificate_verification(true);
    const std::vector<std::string> own = FilesBelow(data);
    for (const char* expected : {"accounts.xml", "lab-orders/7001/File_1.jpg", "tls/ca.pem", "tls/server.key",
                                 "tls/server.pem"})
        EXPECT_NE(std::find(own.begin(), own.end(), expected), own.end()) << expected;
    for (const std::string& file : own) {
        const std::string content = testsupport::ReadFile(data / file);
        for (const std::string& path : {"/files/" + file, "/files//" + file, "/files/../" + file,
                                        "/files/%2e%2e/" + file, "/files/../lab-data/" + file,
                                        "/files/../../" + data.filename().string() + "/" + file}) {
            SCOPED_TRACE(path);
            const auto answer = client.Get(path);
            ASSERT_TRUE(answer) << "no answer";
            EXPECT_NE(answer->status, 200);
            EXPECT_EQ(answer->body.find(content), std::string::npos);
        }
    }
    const auto link = client.Get("/files/key.pem");
    ASSERT_TRUE(link);
    EXPECT_EQ(link->status, 404) << "a link out of the published folder";
    EXPECT_EQ(link->body.find("PRIVATE KEY"), std::string::npos);
    for (const std::string& file : FilesBelow(published)) {
        SCOPED_TRACE(file);
        const auto answer = client.Get("/files/" + file);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->status, 200);
        EXPECT_EQ(answer->body, testsupport::ReadFile(published / file));
    }
}

TEST(LabServerProgram, NeverPublishesTheFolderThatHoldsItsData) {
    const fs::path data = testsupport::SandboxFolder() / "lab";
    fs::create_directories(data);
    for (const fs::path& files : {data, testsupport::SandboxFolder()}) {
        SCOPED_TRACE(files.string());
        LabProgram lab({"--port", "0", "--data", data.string(), "--files", files.string(), "--https"});
        EXPECT_EQ(lab.WaitForPort(), 0) << lab.Log();
        EXPECT_FALSE(fs::exists(data / "tls" / "server.key")) << "no key where it would be served";
    }
}

// The bound of a picture's declared size is the program's own setting: a number of
// bytes above 0, or the program does not start.
TEST(LabServerProgram, TakesTheBoundOfAPicturesSizeOnlyAsAPositiveNumberOfBytes) {
    const fs::path data = testsupport::SandboxFolder() / "lab";
    for (const char* bound : {"0", "-5", "viel", "12x", ""}) {
        SCOPED_TRACE(bound);
        LabProgram lab({"--port", "0", "--data", data.string(), "--max-file-size", bound, "--https"});
        EXPECT_EQ(lab.WaitForPort(), 0) << lab.Log();
        EXPECT_NE(lab.Log().find("usage: labserver"), std::string::npos) << lab.Log();
    }
    LabProgram lab({"--port", "0", "--data", data.string(), "--max-file-size", "5000000", "--https"});
    EXPECT_GT(lab.WaitForPort(), 0) << lab.Log();
}

#endif

}  // namespace
