/*
 * Gives each test a folder of its own through a listener that makes it when the test starts and
 * removes it when the test ends. The current folder is one process-wide path: the folder functions
 * read it, and the environment variables set on entry point into it. Registered state resets run
 * as the last step of entering. The file helpers create missing parent folders on writing and
 * throw when a file cannot be opened.
 */
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace testsupport {

namespace {

fs::path currentSandbox;

// A static inside the function, because static initialisers in other source files register resets,
// possibly before the globals of this file are constructed.
std::vector<std::function<void()>>& StateResets() {
    static std::vector<std::function<void()>> resets;
    return resets;
}

class SandboxListener : public ::testing::EmptyTestEventListener {
    void OnTestStart(const ::testing::TestInfo&) override {
        EnterFreshSandbox();
        // A suite whose set-up failed would have its tests skipped without a word: each fails.
        const ::testing::TestSuite* suite = ::testing::UnitTest::GetInstance()->current_test_suite();
        if (suite && suite->ad_hoc_test_result().Failed())
            ADD_FAILURE() << "the set-up of " << suite->name() << " failed, so this test could not run";
    }
    void OnTestEnd(const ::testing::TestInfo&) override { LeaveSandbox(); }
};

}  // namespace

void EnterFreshSandbox() {
    const char* base = std::getenv("ALBARO_TEST_ROOT");
    // An unset or empty variable falls back to /tmp. mkdtemp replaces the six X in place, so
    // afterwards the string holds the real folder name.
    std::string pattern = (fs::path(base && *base ? base : "/tmp") / "albaro-test-XXXXXX").string();
    if (!mkdtemp(pattern.data()))
        throw std::runtime_error("cannot make the test sandbox");
    currentSandbox = pattern;
    fs::create_directories(currentSandbox / "home");
    fs::create_directories(currentSandbox / "tmp");
    fs::create_directories(currentSandbox / "data");
    setenv("ALBARO_HOME", (currentSandbox / "home").c_str(), 1);
    setenv("TMPDIR", (currentSandbox / "tmp").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (currentSandbox / "tmp").c_str(), 1);
    // Resets run in the order of registration, and only now, so that each sees the new folder and
    // variables.
    for (const auto& reset : StateResets())
        reset();
}

// Only the path is taken over: no folder is made, no variable set and no reset run.
void AdoptSandbox(const fs::path& folder) { currentSandbox = folder; }

void LeaveSandbox() {
    if (!currentSandbox.empty() && !std::getenv("ALBARO_KEEP_SANDBOX")) {
        // With an error code, a failed removal does not throw into the test framework.
        std::error_code ec;
        fs::remove_all(currentSandbox, ec);
    }
    // Cleared even when the folder is kept, so a second call removes nothing.
    currentSandbox.clear();
}

namespace {

bool SetImmutable(const fs::path& folder, bool on) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done) {
        // Only the immutable bit changes; the flags read before carry the folder's other
        // attributes through.
        flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}

// Whether a new file can be made in the folder (and is removed again).
bool CanMakeFileIn(const fs::path& folder) {
    const fs::path probe = folder / ".write-probe";
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

}  // namespace

TWriteAccessTaken::TWriteAccessTaken(fs::path folder) : folder_(std::move(folder)) {
    struct stat st {};
    if (::stat(folder_.c_str(), &st) != 0)
        return;
    // The mask keeps the permission, setuid, setgid and sticky bits and drops the file type,
    // leaving what chmod needs to restore the mode.
    mode_ = st.st_mode & 07777;
    if (::geteuid() == 0)
        immutable_ = SetImmutable(folder_, true);
    else
        ::chmod(folder_.c_str(), 0555);
    // A real attempt to make a file decides, not the results of the calls above. If it succeeds,
    // the changes are undone and the destructor has nothing to do.
    taken_ = !CanMakeFileIn(folder_);
    if (!taken_) {
        if (immutable_)
            SetImmutable(folder_, false);
        ::chmod(folder_.c_str(), mode_);
        immutable_ = false;
    }
}

TWriteAccessTaken::~TWriteAccessTaken() {
    if (!taken_)
        return;
    // The immutable flag has to go first, since the mode of an immutable folder cannot be changed.
    if (immutable_)
        SetImmutable(folder_, false);
    ::chmod(folder_.c_str(), mode_);
}

fs::path SandboxFolder() { return currentSandbox; }
fs::path HomeFolder() { return currentSandbox / "home"; }
fs::path TempFolder() { return currentSandbox / "tmp"; }
fs::path DataFolder() { return currentSandbox / "data"; }

fs::path SourceFolder() {
    const char* env = std::getenv("ALBARO_SOURCE_DIR");
    // Without the variable, the tests must be started from the top of the checkout.
    return env ? fs::path(env) : fs::current_path();
}

fs::path FixturesFolder() { return SourceFolder() / "tests" / "fixtures"; }

std::string InSandbox(const std::string& relative) {
    const std::filesystem::path path = SandboxFolder() / relative;
    std::filesystem::create_directories(path.parent_path());
    return path.string();
}

void WriteFile(const fs::path& file, const std::string& content) {
    if (file.has_parent_path())
        fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << content;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw std::runtime_error("cannot read " + file.string());
    std::ostringstream s;
    // An empty file inserts nothing and sets the fail bit of s, yet the text returned is still
    // correctly empty.
    s << in.rdbuf();
    return s.str();
}

bool AddStateReset(std::function<void()> reset) {
    StateResets().push_back(std::move(reset));
    return true;
}

TApplicationFactory& ApplicationFactory() {
    static TApplicationFactory factory;
    return factory;
}

bool SetApplicationFactory(TApplicationFactory factory) {
    ApplicationFactory() = std::move(factory);
    return true;
}

void InstallSandbox() {
    ::testing::UnitTest::GetInstance()->listeners().Append(new SandboxListener);
}

}  // namespace testsupport
