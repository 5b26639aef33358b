/*
 * Starts an application on an empty data folder and answers its message boxes from a prepared
 * list, so that routines under test run without a user.
 */
#include "tests/app/TestApp.h"

#include "core/FileUtils.h"
#include "app/Application.h"
#include "tests/common/TestSupport.h"

#include <filesystem>

namespace fs = std::filesystem;

struct TTestApp::TImpl {
    std::unique_ptr<TUVOApp> App;
};

TTestApp::TTestApp() : impl_(std::make_unique<TImpl>()) {
    const fs::path programFolder = testsupport::SandboxFolder() / "program";
    fs::create_directories(programFolder / "Data");
    TUVOAppArgs args;
    args.ShortName = "qmv";
    args.ProgramFolder = programFolder;
    impl_->App = std::make_unique<TUVOApp>(args);
    impl_->App->MessageBoxCallback = [this](const std::string& title, const std::string& text, uint8_t, uint8_t kind,
                                            const std::vector<TAppMsgDlgBtn>&, int32_t width, int32_t height, int32_t,
                                            bool) {
        Boxes.push_back({title, text, kind, width, height});
        // Counted after the push, so the first box takes Answers[0]; with one answer given, the
        // second box has asked = 2 and gets 0.
        const size_t asked = Boxes.size();
        return asked <= Answers.size() ? Answers[asked - 1] : 0;
    };
}

// The placeholders are not part of this object, so they are cleared separately, once the
// application is gone.
TTestApp::~TTestApp() {
    impl_->App.reset();
    ClearPathPlaceholders();
}

void TTestApp::SetSetting(const std::string& name, const std::string& value) {
    impl_->App->Settings->SetValue(name, value);
}

void TTestApp::SetRegistryBool(const std::string& name, bool value) {
    impl_->App->Configuration->WriteElement(name, value);
}
