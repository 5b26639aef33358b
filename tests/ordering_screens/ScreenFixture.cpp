/*
 * Builds a working application around a lab server and takes both down again. The constructor
 * starts the server first, because its port goes into the copied settings, then creates the
 * application and hooks its message boxes, page changes and error dialog. Those hooks write to the
 * fixture's lists, so a test acts on a screen, lets RunUntil deliver the queued calls, and then
 * reads the lists or counts the server's requests. The destructor unhooks the global handlers
 * before the application and the server go.
 */
#include "tests/ordering_screens/ScreenFixture.h"
#include "tests/common/Waits.h"

#include "core/FileUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "ordering/xtci/XTCI.h"
#include "ordering/xtci/XTCIAccountRequests.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/ordering/LabFixture.h"

#include <chrono>

namespace fs = std::filesystem;

namespace screentest {

namespace {

// The search resumes behind the inserted text, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at every position and
// the loop would not end.
std::string Replace(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

}  // namespace

ScreenFixture::ScreenFixture() {
    labserver::LabServerOptions options;
    options.Https = true;
    options.Identity = labtest::Pki().Server;
    options.DataFolder = testsupport::DataFolder();
    options.PriceFolder = testsupport::SourceFolder() / "labserver" / "data";
    server_ = std::make_unique<labserver::LabServer>(options);
    server_->Start();

    // The program folder as the run command lays it out.
    ProgramFolder = testsupport::SandboxFolder() / "program";
    fs::create_directories(ProgramFolder);
    fs::copy(testsupport::SourceFolder() / "data", ProgramFolder / "Data", fs::copy_options::recursive);
    // The source tree keeps Resources inside data, while the program folder has it beside Data, so
    // it is moved after the copy.
    fs::rename(ProgramFolder / "Data" / "Resources", ProgramFolder / "Resources");
    // Port() is read after Start(), and the address is rewritten before the application object is
    // created on this folder.
    const std::string exchange = testsupport::ReadFile(ProgramFolder / "Data" / "XChg.dat");
    testsupport::WriteFile(ProgramFolder / "Data" / "XChg.dat",
                           Replace(exchange, "127.0.0.1:8411", "127.0.0.1:" + std::to_string(server_->Port())));
    // The connection check before an order and the update server are the test's server too.
    const fs::path settings = ProgramFolder / "Data" / "AppIni.dat";
    if (fs::exists(settings))
        testsupport::WriteFile(settings, Replace(testsupport::ReadFile(settings), "127.0.0.1:8411",
                                                 "127.0.0.1:" + std::to_string(server_->Port())));

    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = ProgramFolder;
    app_ = std::make_unique<TUVOApp>(args);
    GetINA().SetTrustFile(labtest::TrustFile());
    app_->NextActionAfterLogin = 106;
    app_->MessageBoxCallback = [this](const std::string&, const std::string& text, uint8_t, uint8_t,
                                      const std::vector<TAppMsgDlgBtn>&, int32_t, int32_t, int32_t, bool) {
        Boxes.push_back(text);
        return 1;
    };
    AppNavigation().NavigateCallback = [this](int32_t page, const std::vector<std::string>& arguments) {
        std::string entry = std::to_string(page);
        for (const auto& a : arguments)
            entry += " " + a;
        Pages.push_back(entry);
    };
    SetErrorDialogWindow(1);
    // The current screen is asked synchronously, which keeps the pointer to params valid for the
    // call. An answer above 0 is final; with 0 or less, or without a screen, the error is recorded
    // and ErrorAnswer decides.
    SetErrorDialogSender([this](platform::WindowHandle, int32_t code, const TErrorMsgParams& params) {
        // As the application object does it, without its message box: the current screen first.
        if (TFrame* screen = AppNavigation().CurrentFrame.data()) {
            const intptr_t answer = platform::messages::SendMessage(screen->Handle(), WM_ShowErrorDialog,
                                                                    uintptr_t(code), reinterpret_cast<intptr_t>(&params));
            if (answer > 0)
                return int(answer);
        }
        Errors.push_back({code, params.Text});
        return ErrorAnswer;
    });
    // No message box of the test's own: the dialog above stands in for it.
    app_->Title = "Vantogo";
}

ScreenFixture::~ScreenFixture() {
    // The sender and the navigation callback capture this and live in global objects, so they must
    // be cleared before the fixture's members are destroyed.
    SetErrorDialogSender({});
    SetErrorDialogWindow(0);
    AppNavigation().NavigateCallback = nullptr;
    AppNavigation().CurrentFrame = nullptr;
    app_.reset();
    ClearPathPlaceholders();
    server_->Stop();
}

void ScreenFixture::ConnectOrderInterface() {
    // A second call keeps the existing interface, so a test may connect itself and still use
    // AddAccount.
    if (app_->OrderInterface)
        return;
    RegisterXTCIProtocol();
    app_->OrderInterface = std::make_unique<TUVOOrderInterface>(
        ProtocolTypeXTCI, "de", "de_DE", 0, ResourceFolderReader({ProgramFolder / "Data"}));
}

bool ScreenFixture::RunUntil(const std::function<bool()>& done, int timeoutMs) {
    const auto end = std::chrono::steady_clock::now() + testsupport::WaitBound(std::chrono::milliseconds(timeoutMs));
    // The condition is tested before the clock, so one that already holds succeeds at once. The
    // wait runs in slices of 20 ms so that a condition that depends on time is looked at again
    // without any call arriving.
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, std::chrono::milliseconds(20));
    }
    // Calls still queued when the condition came true are delivered too; RunUntil with a condition
    // that is true from the start therefore just empties the queue.
    platform::messages::ProcessPendingCalls();
    return true;
}

size_t ScreenFixture::Sent(const std::string& root) {
    size_t n = 0;
    for (const auto& request : server_->Xtci().Requests())
        n += request.Root == root;
    return n;
}

void ScreenFixture::MakeCurrent(TFrame* frame) { AppNavigation().CurrentFrame = frame; }

void ScreenFixture::AddAccount(const std::string& email, const std::string& password) {
    ConnectOrderInterface();
    TUVOUser user = labtest::Customer(email);
    user.Password = password;
    app_->OrderInterface->Protocol().UserRegistration(user);
    // The registration is itself a request, so the record is cleared and Sent() counts just what
    // the test causes afterwards. Requests made before this call are forgotten as well.
    server_->Xtci().ClearRequests();
}

}  // namespace screentest
