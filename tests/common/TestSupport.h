#pragma once
// Per-test sandbox: the test main gives every test a fresh folder with its own
// $ALBARO_HOME, $TMPDIR and data folder, removed again when the test ends.
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

class QApplication;

namespace testsupport {

std::filesystem::path SandboxFolder();  // the current test's folder
std::filesystem::path HomeFolder();     // $ALBARO_HOME
std::filesystem::path TempFolder();     // $TMPDIR
std::filesystem::path DataFolder();     // an empty data folder for the test to fill
std::filesystem::path SourceFolder();   // the checkout, for tests/fixtures/
std::filesystem::path FixturesFolder();

// A path in the current test's folder; its parent folders are made.
std::string InSandbox(const std::string& relative);

void WriteFile(const std::filesystem::path& file, const std::string& content);
std::string ReadFile(const std::filesystem::path& file);

// Takes the write access of a folder while it lives: no file can be made, renamed or
// removed in it. Permission bits do not stop root, so for root the folder is made
// immutable instead; Taken() is false where the system allows neither (then the
// folder is as it was).
class TWriteAccessTaken {
public:
    explicit TWriteAccessTaken(std::filesystem::path folder);
    ~TWriteAccessTaken();
    TWriteAccessTaken(const TWriteAccessTaken&) = delete;
    TWriteAccessTaken& operator=(const TWriteAccessTaken&) = delete;
    bool Taken() const { return taken_; }

private:
    std::filesystem::path folder_;
    unsigned mode_ = 0755;
    bool immutable_ = false;
    bool taken_ = false;
};

// Runs before every test, once its sandbox is made: a test program puts its
// process-wide state (managers, caches, switches) back to a fresh start here.
// Returns true, so that it can initialise a static.
bool AddStateReset(std::function<void()> reset);

// The Qt test main makes its application object through this factory when a test
// program sets one (from a static initialiser), so that the program's own
// application class dispatches the events; else a plain QApplication.
using TApplicationFactory = std::function<std::unique_ptr<QApplication>(int& argc, char** argv)>;
bool SetApplicationFactory(TApplicationFactory factory);
TApplicationFactory& ApplicationFactory();

// Installs the listener that makes the sandbox; called by the test mains.
void InstallSandbox();

// What the listener does around each test. A death test's child hears no test
// events: a statement that needs a sandbox of its own makes one (and removes it
// before the child ends).
void EnterFreshSandbox();
void LeaveSandbox();
// A child process of a test (tests/common/ChildProcess.h) works in its test's sandbox.
void AdoptSandbox(const std::filesystem::path& folder);

}  // namespace testsupport
