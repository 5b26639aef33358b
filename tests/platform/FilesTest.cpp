#include "platform/base/Error.h"
#include "platform/files/Files.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

namespace fs = std::filesystem;
using namespace platform::files;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

TEST(PrivateTempRoot, IsAPrivateFolderUnderTmpdir) {
    fs::path root = PrivateTempRoot();
    EXPECT_EQ(root.parent_path(), testsupport::TempFolder());
    struct stat st {};
    ASSERT_EQ(::lstat(root.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(PrivateTempRoot(), root);  // a second call finds it again
}

TEST(PrivateTempRoot, RefusesAPlantedLink) {
    fs::path elsewhere = SandboxFolder() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, testsupport::TempFolder() / ("albaro-" + std::to_string(::getuid())));
    EXPECT_THROW(PrivateTempRoot(), platform::FileError);
}

TEST(PrivateTempRoot, TightensAnOpenMode) {
    fs::path root = testsupport::TempFolder() / ("albaro-" + std::to_string(::getuid()));
    fs::create_directory(root);
    ::chmod(root.c_str(), 0777);
    PrivateTempRoot();
    struct stat st {};
    ::lstat(root.c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

TEST(AtomicFile, ReplacesTheWholeFile) {
    fs::path file = SandboxFolder() / "book.pbf";
    WriteFile(file, "old content");
    WriteFileAtomically(file, "new content");
    EXPECT_EQ(ReadFile(file), "new content");
    // no temporary file is left behind
    int entries = 0;
    for (auto& e : fs::directory_iterator(SandboxFolder()))
        entries += e.path().filename().string().find(".tmp") != std::string::npos;
    EXPECT_EQ(entries, 0);
}

TEST(AtomicFile, LeavesTheOldFileWholeWhenTheWriteFails) {
    fs::path file = SandboxFolder() / "cart.psc";
    WriteFile(file, "the old cart");
    fs::path temp;
    try {
        AtomicFile writer(file);
        temp = writer.TempPath();
        writer.Write("half of the new ");
        throw std::runtime_error("disk full");  // the writer dies before Commit
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ(ReadFile(file), "the old cart");
    EXPECT_FALSE(fs::exists(temp));
}

TEST(AtomicFile, FailsClearlyInAMissingFolder) {
    EXPECT_THROW(WriteFileAtomically(SandboxFolder() / "no" / "such" / "file", "x"), platform::FileError);
}

TEST(AppendToFile, RefusesALinkInTheFilesPlace) {
    fs::path target = SandboxFolder() / "target.txt";
    WriteFile(target, "keep");
    fs::create_symlink(target, SandboxFolder() / "Reports.log");
    EXPECT_THROW(AppendToFile(SandboxFolder() / "Reports.log", "line\r\n"), platform::FileError);
    EXPECT_EQ(ReadFile(target), "keep");
}

TEST(DataPaths, BackslashesBecomeFolderSeparators) {
    EXPECT_EQ(FromDataPath("Layouts\\Book\\Default.pbd"), "Layouts/Book/Default.pbd");
    EXPECT_EQ(FromDataPath("a/b\\c"), "a/b/c");
}

TEST(DataPaths, MissingPartsAreFoundIgnoringCase) {
    fs::path data = testsupport::DataFolder();
    WriteFile(data / "Layouts" / "Default.PBD", "x");
    EXPECT_EQ(ResolveCaseInsensitive(data / "layouts" / "default.pbd"), data / "Layouts" / "Default.PBD");
    EXPECT_EQ(ResolveCaseInsensitive(data / "Layouts" / "Default.PBD"), data / "Layouts" / "Default.PBD");
    // a part that matches nothing stays as given
    EXPECT_EQ(ResolveCaseInsensitive(data / "LAYOUTS" / "missing.pbd"), data / "Layouts" / "missing.pbd");
}

namespace {

std::vector<fs::path> TempFilesOf(const fs::path& file) {
    std::vector<fs::path> found;
    for (auto& e : fs::directory_iterator(file.parent_path()))
        if (e.path().filename().string().rfind("." + file.filename().string() + ".tmp", 0) == 0)
            found.push_back(e.path());
    return found;
}

// args: the journal folder, the file. A run whose save is killed half-way: nothing is cleaned up.
ALBARO_CHILD_ROLE(SaveHalfAndVanish) {
    SetTempFileJournal(args.at(0));
    AtomicFile writer(args.at(1));
    writer.Write("half a ca");
    ::_exit(0);
}

std::string ResumeTextOf(long n) {
    return "<order_resume done=\"" + std::to_string(n) + "\">" + std::string(n % 500, 'x') + "</order_resume>";
}

// args: the file, the number of the last text in it, the file that tells the child has started.
// Rewrites the file with the texts after the last as fast as it can, until it is killed (or
// the test that started it is gone).
ALBARO_CHILD_ROLE(RewriteUntilKilled) {
    const fs::path file = args.at(0);
    long n = std::stol(args.at(1)) + 1;
    WriteFileAtomically(file, ResumeTextOf(n), Durability::ToSystem);
    WriteFile(args.at(2), "started");
    for (const pid_t starter = ::getppid(); ::getppid() == starter;)
        WriteFileAtomically(file, ResumeTextOf(++n), Durability::ToSystem);
    return 1;
}

}  // namespace

TEST(AtomicFile, TheTemporaryFileOfAKilledSaveGoesAtTheNextStart) {
    const fs::path journal = SandboxFolder() / "journal";
    const fs::path file = SandboxFolder() / "cart.psc";
    WriteFile(file, "the old cart");
    testsupport::TChild child = testsupport::StartChild("SaveHalfAndVanish", {journal.string(), file.string()});
    ASSERT_TRUE(child.Started());
    ASSERT_EQ(child.ExitCode(), 0);
    ASSERT_EQ(TempFilesOf(file).size(), 1u);
    ASSERT_FALSE(fs::is_empty(journal)) << "the killed save noted its temporary file";

    // The next start: a new run. A save of its own, under way, is not touched;
    // a note naming a file that no save made removes nothing.
    SetTempFileJournal(journal);
    WriteFile(SandboxFolder() / "precious.txt", "mine");
    WriteFile(journal / "forged", (SandboxFolder() / "precious.txt").string());
    AtomicFile running(SandboxFolder() / "book.pbf");
    EXPECT_EQ(RemoveStaleTempFiles(), 1u);
    EXPECT_TRUE(TempFilesOf(file).empty());
    EXPECT_EQ(ReadFile(file), "the old cart");
    EXPECT_EQ(ReadFile(SandboxFolder() / "precious.txt"), "mine");
    EXPECT_TRUE(fs::exists(running.TempPath()));
    running.Write("whole");
    running.Commit();
    EXPECT_EQ(ReadFile(SandboxFolder() / "book.pbf"), "whole");
    EXPECT_TRUE(fs::is_empty(journal)) << "every note is gone once its save is done";
    SetTempFileJournal({});
}

TEST(AtomicFile, ARewriteThatOnlyASystemCrashCouldLoseGoesThroughItsSpare) {
    const fs::path file = SandboxFolder() / "resume.dat";
    const fs::path spare = SandboxFolder() / ".resume.dat.spare";
    // The first write makes the file; later ones trade it with its spare, the
    // old content (longer or shorter) never shows through.
    WriteFileAtomically(file, "files done 9 of 10, and more words", Durability::ToSystem);
    ::chmod(file.c_str(), 0600);
    for (const std::string text : {"files done 10 of 10", "files done 1 of 10, a longer text than before", "x"}) {
        WriteFileAtomically(file, text, Durability::ToSystem);
        EXPECT_EQ(ReadFile(file), text);
        struct stat st {};
        ASSERT_EQ(::stat(file.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "the file keeps its mode";
    }
    EXPECT_TRUE(fs::is_regular_file(spare));
    EXPECT_TRUE(TempFilesOf(file).empty());

    // Something else in the spare's place is never written through: the file is
    // then replaced as every other save does it.
    const fs::path other = SandboxFolder() / "other.txt";
    WriteFile(other, "someone else's");
    fs::remove(spare);
    fs::create_symlink(other, spare);
    WriteFileAtomically(file, "through a link?", Durability::ToSystem);
    fs::remove(spare);
    fs::create_hard_link(other, spare);
    WriteFileAtomically(file, "through a second name?", Durability::ToSystem);
    EXPECT_EQ(ReadFile(other), "someone else's");
    EXPECT_EQ(ReadFile(file), "through a second name?");
}

TEST(AtomicFile, AKilledRewriteLeavesTheLastOrTheOneBefore) {
    // Another process rewrites the file as fast as it can and is killed at a random moment,
    // again and again: the file always holds one whole text it wrote.
    const fs::path file = SandboxFolder() / "resume.dat";
    WriteFileAtomically(file, ResumeTextOf(0), Durability::ToDisk);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    long last = 0;
    for (int round = 0; round < 20; ++round) {
        const fs::path started = SandboxFolder() / ("started" + std::to_string(round));
        testsupport::TChild child =
            testsupport::StartChild("RewriteUntilKilled", {file.string(), std::to_string(last), started.string()});
        ASSERT_TRUE(child.Started());
        // The random moment counts from the child's first whole write, not from its start.
        ASSERT_TRUE(testsupport::WaitUntil([&] { return fs::exists(started) || !child.Running(); }))
            << testsupport::Awaited("the first write of round " + std::to_string(round));
        ASSERT_TRUE(fs::exists(started)) << "the child ended with " << child.ExitCode();
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 5000)(random)));
        const int status = child.Kill(SIGKILL);
        ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended before it was killed: " << status;
        const std::string text = ReadFile(file);
        const size_t quote = text.find('"', 20);
        ASSERT_EQ(text.rfind("<order_resume done=\"", 0), 0u) << text;
        ASSERT_NE(quote, std::string::npos) << text;
        const long n = std::stol(text.substr(20, quote - 20));
        EXPECT_EQ(text, ResumeTextOf(n)) << "round " << round;
        EXPECT_GT(n, last) << "the child wrote at least once";
        last = n;
    }
}

TEST(PlainFolder, WorksInsideTheFolderAndNeverThroughALink) {
    const fs::path folder = SandboxFolder() / "Urlaub-Dateien";
    const fs::path elsewhere = SandboxFolder() / "elsewhere";
    fs::create_directories(folder / "sub");
    fs::create_directories(elsewhere);
    WriteFile(folder / "a.jpg", "a");
    WriteFile(elsewhere / "mine.jpg", "mine");
    fs::create_symlink(elsewhere / "mine.jpg", folder / "link.jpg");
    const PlainFolder plain(folder);
    EXPECT_TRUE(plain.HasRegularFile("a.jpg"));
    EXPECT_FALSE(plain.HasRegularFile("link.jpg"));
    EXPECT_FALSE(plain.HasRegularFile("sub"));
    EXPECT_FALSE(plain.RemoveFile("sub")) << "a folder stays";
    EXPECT_FALSE(plain.RemoveFile("../elsewhere/mine.jpg"));
    EXPECT_TRUE(plain.RemoveFile("link.jpg"));
    EXPECT_EQ(ReadFile(elsewhere / "mine.jpg"), "mine") << "only the link went";
    EXPECT_TRUE(plain.RemoveFile("a.jpg"));
    EXPECT_FALSE(plain.IsEmpty());
    fs::remove(folder / "sub");
    EXPECT_TRUE(plain.IsEmpty());

    const fs::path linked = SandboxFolder() / "Linked-Dateien";
    fs::create_directory_symlink(elsewhere, linked);
    EXPECT_THROW(PlainFolder{linked}, platform::FileError);
    EXPECT_THROW(PlainFolder{linked.string() + "/"}, platform::FileError) << "a trailing slash changes nothing";
    EXPECT_FALSE(IsPlainFolder(linked));
    EXPECT_FALSE(IsPlainFolder(linked.string() + "/"));
    EXPECT_TRUE(IsPlainFolder(folder));
    EXPECT_THROW(MakeFolderNoFollow(linked.string() + "/"), platform::FileError);
}
