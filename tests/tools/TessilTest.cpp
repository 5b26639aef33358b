// Tessil runs as its own program here, on a tree in the test's sandbox.
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// The exact text acl_to_text gives for a list of just three entries. Comparing whole strings means
// that a leftover named entry or mask makes a check fail.
const std::string kFull = "user::rwx\ngroup::rwx\nother::rwx\n";
const std::string kFullNoExec = "user::rw-\ngroup::rw-\nother::rw-\n";

// Finds the tool relative to the running test binary, so the result does not depend on the current
// folder.
fs::path TessilProgram() {
    return fs::read_symlink("/proc/self/exe").parent_path() / ALBARO_TOOLS_FROM_TESTS / "tessil";
}

struct TRun {
    int exitCode;
    std::string output;  // stdout and stderr together
};

// Starts the tool without a shell, waits for it and returns its exit code with what it printed. An
// exit code of -1 means that it did not end normally, for example through a signal.
TRun RunTessil(const std::vector<std::string>& arguments) {
    const fs::path program = TessilProgram();
    const fs::path outFile = SandboxFolder() / "tessil.out";
    std::vector<std::string> args{program.string()};
    args.insert(args.end(), arguments.begin(), arguments.end());
    // These pointers lead into the strings of "args", which therefore has to stay alive and
    // unchanged until the program has been started.
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(a.data());
    // The argument list has to end with a null pointer, because no count is passed along.
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The actions run in the order they are added: descriptor 1 is opened on the file first, then
    // copied to 2. Turned around, error output would go to the test's own standard output.
    // Truncation keeps an earlier run's text out.
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = 0;
    int rc = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    // Released before the result is looked at, so the path that throws frees it too.
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0)
        throw std::runtime_error("cannot start " + program.string());
    int status = 0;
    // The output file is complete only once the program has ended, so the wait has to come before
    // the read.
    waitpid(pid, &status, 0);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, ReadFile(outFile)};
}

std::string AclText(const fs::path& path, acl_type_t type) {
    acl_t acl = acl_get_file(path.c_str(), type);
    // A failed read returns the error text in angle brackets. It matches no expected list, so the
    // comparison fails and shows the reason.
    if (!acl)
        return "<" + std::string(strerror(errno)) + ">";
    char* text = acl_to_text(acl, nullptr);
    std::string result = text ? text : "";
    acl_free(text);
    acl_free(acl);
    return result;
}

mode_t Mode(const fs::path& path) {
    // Zeroed first, so a path that cannot be read reports mode 0. lstat looks at a link itself and
    // not at what it points to.
    struct stat st {};
    lstat(path.c_str(), &st);
    return st.st_mode & 07777;
}

void MakeFolder(const fs::path& path, mode_t mode) {
    fs::create_directories(path);
    // The mode is set separately because the umask would cut down the rights given at creation.
    // Parent folders created on the way keep their default mode.
    chmod(path.c_str(), mode);
}

void MakeFile(const fs::path& path, mode_t mode) {
    WriteFile(path, "content");
    // The rights change after writing, so even a file meant to be read-only (0400) gets its
    // content.
    chmod(path.c_str(), mode);
}

// Whether the sandbox's file system keeps default access lists.
bool AclsSupported() {
    const fs::path probe = SandboxFolder() / "acl-probe";
    fs::create_directories(probe);
    acl_t acl = acl_from_text("u::rwx,g::rwx,o::rwx");
    // Only "not supported" counts as missing support. Another error leaves the lists switched on,
    // so the real problem shows up in the tests instead of quietly weakening them. errno is
    // consulted only after the call has failed.
    const bool ok = acl_set_file(probe.c_str(), ACL_TYPE_DEFAULT, acl) == 0 || (errno != ENOTSUP && errno != EOPNOTSUPP);
    acl_free(acl);
    fs::remove_all(probe);
    return ok;
}

class TessilTest : public ::testing::Test {
protected:
    void SetUp() override {
        acls_ = AclsSupported();
        if (!acls_)
            std::printf("No access-list support in %s: checking the permission bits instead\n",
                        SandboxFolder().c_str());
        tree_ = SandboxFolder() / "tree";
        MakeFolder(tree_, 0700);
    }

    // Every entry ends with full rights for all, and every folder with the same default list.
    void ExpectFullAccess(const fs::path& path) {
        SCOPED_TRACE(path.string());
        const bool folder = fs::is_directory(fs::symlink_status(path));
        // Whether execution is expected is read from the file as it is after the run. A file that
        // wrongly lost or gained its execute bits would pass here, so tests that care compare the
        // mode directly.
        const bool exec = folder || (Mode(path) & 0111) != 0;
        if (acls_) {
            EXPECT_EQ(AclText(path, ACL_TYPE_ACCESS), exec ? kFull : kFullNoExec);
            if (folder) {
                EXPECT_EQ(AclText(path, ACL_TYPE_DEFAULT), kFull);
            }
        } else {
            EXPECT_EQ(Mode(path) & 0777, exec ? 0777u : 0666u);
        }
    }

    bool acls_ = true;
    fs::path tree_;
};

TEST_F(TessilTest, GivesEveryFileAndFolderFullAccessQuietly) {
    MakeFolder(tree_ / "a" / "b", 0700);
    MakeFolder(tree_ / ".hidden", 0700);
    MakeFile(tree_ / "top.txt", 0600);
    MakeFile(tree_ / "a" / "run.sh", 0700);
    MakeFile(tree_ / "a" / "b" / "deep.jpg", 0400);
    MakeFile(tree_ / ".hidden" / "inside.txt", 0600);
    MakeFolder(tree_ / "readonly", 0700);
    MakeFile(tree_ / "readonly" / "kept.txt", 0600);
    // Write permission goes last, since without it an ordinary user could not have created
    // "kept.txt" inside.
    chmod((tree_ / "readonly").c_str(), 0500);
    // A named entry of the old list does not survive: the new list replaces it.
    acl_t named = acl_from_text("u::rw-,u:nobody:r--,g::r--,m::r--,o::---");
    ASSERT_TRUE(named);
    if (acls_) {
        ASSERT_EQ(acl_set_file((tree_ / "top.txt").c_str(), ACL_TYPE_ACCESS, named), 0);
    }
    acl_free(named);

    const TRun run = RunTessil({tree_.string()});
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_EQ(run.output, "");

    ExpectFullAccess(tree_);
    // The iterator includes names that start with a dot, so ".hidden" and its file are checked as
    // well.
    for (const auto& entry : fs::recursive_directory_iterator(tree_))
        ExpectFullAccess(entry.path());
    // These two pin down the execute rule: 0700 becomes 0777, while 0400 gains read and write
    // rights but no execution.
    EXPECT_EQ(Mode(tree_ / "a" / "run.sh") & 0777, 0777u);
    EXPECT_EQ(Mode(tree_ / "a" / "b" / "deep.jpg") & 0777, 0666u);
}

TEST_F(TessilTest, WhatIsCreatedLaterInheritsFullAccess) {
    MakeFolder(tree_ / "sub", 0700);
    // The slash at the end of the argument must make no difference.
    ASSERT_EQ(RunTessil({tree_.string() + "/"}).exitCode, 0);

    // A mask this strict would normally strip group and others of their rights. A default access
    // list on the parent folder makes the system ignore the mask, so full rights afterwards prove
    // the inheritance.
    const mode_t oldMask = umask(077);
    const fs::path file = tree_ / "sub" / "new.txt";
    // Created without execute bits, so the inherited list is reduced to read and write, while the
    // folder made with 0777 below keeps all three rights.
    int fd = open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0666);
    ASSERT_GE(fd, 0);
    close(fd);
    const fs::path folder = tree_ / "sub" / "newfolder";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    umask(oldMask);

    // The skip comes after the mask has been restored, so later tests do not run with it.
    if (!acls_) {
        GTEST_SKIP() << "no access-list support: nothing is inherited on this file system";
    }
    ExpectFullAccess(file);
    ExpectFullAccess(folder);
}

TEST_F(TessilTest, LinksAreNeitherFollowedNorChanged) {
    const fs::path outside = SandboxFolder() / "outside";
    MakeFolder(outside / "folder", 0700);
    MakeFile(outside / "secret.txt", 0600);
    MakeFile(outside / "folder" / "private.txt", 0600);
    fs::create_symlink(outside / "secret.txt", tree_ / "file-link");
    fs::create_symlink(outside / "folder", tree_ / "folder-link");
    fs::create_symlink(tree_, SandboxFolder() / "tree-link");

    const std::string before = acls_ ? AclText(outside / "folder", ACL_TYPE_DEFAULT) : "";
    // The link as the argument itself changes nothing either.
    ASSERT_EQ(RunTessil({(SandboxFolder() / "tree-link").string()}).exitCode, 0);
    // Read from the real folder, which shows that the run on the link did not reach through it.
    EXPECT_EQ(Mode(tree_), 0700u);

    ASSERT_EQ(RunTessil({tree_.string()}).exitCode, 0);
    ExpectFullAccess(tree_);
    EXPECT_EQ(Mode(outside / "secret.txt"), 0600u);
    EXPECT_EQ(Mode(outside / "folder"), 0700u);
    EXPECT_EQ(Mode(outside / "folder" / "private.txt"), 0600u);
    if (acls_) {
        EXPECT_EQ(AclText(outside / "folder", ACL_TYPE_DEFAULT), before);
        // The text of a plain 0600 file, so not even an added list entry would go unnoticed.
        EXPECT_EQ(AclText(outside / "secret.txt", ACL_TYPE_ACCESS), "user::rw-\ngroup::---\nother::---\n");
    }
    EXPECT_TRUE(fs::is_symlink(tree_ / "file-link"));
}

TEST_F(TessilTest, WithoutAUsableArgumentDoesNothingAndEndsWithZero) {
    MakeFile(tree_ / "file.txt", 0600);
    struct Case {
        std::vector<std::string> arguments;
    };
    // No argument at all, an empty one, and a path that does not exist. Each has to end quietly
    // with 0.
    const std::vector<Case> cases{{{}}, {{""}}, {{(SandboxFolder() / "missing").string()}}};
    for (const auto& c : cases) {
        const TRun run = RunTessil(c.arguments);
        EXPECT_EQ(run.exitCode, 0);
        EXPECT_EQ(run.output, "");
    }
    EXPECT_EQ(Mode(tree_), 0700u);
    EXPECT_EQ(Mode(tree_ / "file.txt"), 0600u);
}

}  // namespace

TEST_F(TessilTest, ATreeFiveHundredLevelsDeepIsGrantedWithFewDescriptors) {
    fs::path deepest = tree_;
    std::vector<fs::path> files;
    for (int level = 1; level <= 500; ++level) {
        deepest /= "d";
        MakeFolder(deepest, 0700);
        // Places files at levels 100, 200, 300, 400 and 500, so a walk that gives up halfway is
        // caught at the first level it missed.
        if (level % 100 == 0) {
            files.push_back(deepest / "f.txt");
            MakeFile(files.back(), 0600);
        }
    }
    // Far fewer descriptors than levels: a walk holding one per level stops early.
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &old), 0);
    rlimit few = old;
    // Only the soft limit is lowered. The hard limit stays, which lets the test raise it again
    // afterwards without special rights.
    few.rlim_cur = 64;
    // The started program inherits the limit of this process. It is put back right after the run,
    // before the checks open files of their own.
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &few), 0);
    const TRun run = RunTessil({tree_.string()});
    setrlimit(RLIMIT_NOFILE, &old);
    EXPECT_EQ(run.exitCode, 0);

    ExpectFullAccess(tree_);
    ExpectFullAccess(tree_ / "d");
    ExpectFullAccess(deepest);
    for (const fs::path& file : files)
        ExpectFullAccess(file);
}
