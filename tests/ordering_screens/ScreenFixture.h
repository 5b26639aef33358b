#pragma once
// An application object on a copy of the sample data folder, with an order
// interface that talks to a lab server of the test's own on 127.0.0.1 and the
// program's error route (1398) to the current screen; the message boxes and
// the pages asked for are recorded.
#include "app/Application.h"
#include "app/Navigation.h"
#include "labserver/LabServer.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace screentest {

struct TShownError {
    int32_t Code = 0;
    std::string Text;
};

class ScreenFixture {
public:
    ScreenFixture();
    ~ScreenFixture();

    TUVOApp& App() { return *app_; }
    labserver::LabServer& Server() { return *server_; }
    // The order interface, made on first use.
    void ConnectOrderInterface();
    // Serves the workers' calls until done() holds (false after the timeout).
    bool RunUntil(const std::function<bool()>& done, int timeoutMs = 60000);
    // Requests of a root that the lab server got.
    size_t Sent(const std::string& root);
    // Makes the frame the current screen (it answers the error requests).
    void MakeCurrent(TFrame* frame);
    // Registers an account with the lab server directly.
    void AddAccount(const std::string& email, const std::string& password);

    std::vector<std::string> Pages;      // "13", "14 AfterLogin", ...
    std::vector<std::string> Boxes;      // message box texts
    std::vector<TShownError> Errors;     // error requests no screen answered
    int ErrorAnswer = 0;                 // what the error dialog answers (4 Retry)
    std::filesystem::path ProgramFolder;

private:
    std::unique_ptr<labserver::LabServer> server_;
    std::unique_ptr<TUVOApp> app_;
};

}  // namespace screentest
