#include "platform/base/Error.h"
#include "platform/files/Files.h"
#include "tests/common/TestSupport.h"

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

}  // namespace

TEST(AtomicFile, TheTemporaryFileOfAKilledSaveGoesAtTheNextStart) {
    const fs::path journal = SandboxFolder() / "journal";
    const fs::path file = SandboxFolder() / "cart.psc";
    WriteFile(file, "the old cart");
    SetTempFileJournal(journal);
    std::fflush(nullptr);
    const pid_t child = ::fork();
    if (child == 0) {
        AtomicFile writer(file);
        writer.Write("half a ca");
        ::_exit(0);  // killed half-way: nothing is cleaned up
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_EQ(TempFilesOf(file).size(), 1u);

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
    // A child rewrites the file as fast as it can and is killed at a random moment,
    // again and again: the file always holds one whole text the child wrote.
    const fs::path file = SandboxFolder() / "resume.dat";
    auto textOf = [](long n) {
        return "<order_resume done=\"" + std::to_string(n) + "\">" + std::string(n % 500, 'x') + "</order_resume>";
    };
    WriteFileAtomically(file, textOf(0), Durability::ToDisk);
    const unsigned seed = std::random_device{}();
    std::mt19937 random(seed);
    SCOPED_TRACE("seed " + std::to_string(seed));
    long last = 0;
    // Twenty rounds, and more while the child has not yet written once: on a loaded machine one
    // write that reaches the system may take longer than the first rounds wait, so each further
    // round waits twice as long.
    for (int round = 0; round < 20 || (last == 0 && round < 32); ++round) {
        const int longest = round < 20 ? 5000 : 5000 << (round - 19);
        std::fflush(nullptr);
        int started[2];
        ASSERT_EQ(::pipe(started), 0);
        const pid_t child = ::fork();
        if (child == 0) {
            ::close(started[0]);
            const char ready = 1;
            if (::write(started[1], &ready, 1) != 1)
                ::_exit(1);
            try {
                for (long n = last + 1;; ++n)
                    WriteFileAtomically(file, textOf(n), Durability::ToSystem);
            } catch (...) {
                ::_exit(1);
            }
        }
        ::close(started[1]);
        // The random moment counts from the child's start, not from the fork.
        char ready = 0;
        ASSERT_EQ(::read(started[0], &ready, 1), 1);
        ::close(started[0]);
        std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, longest)(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        const std::string text = ReadFile(file);
        const size_t quote = text.find('"', 20);
        ASSERT_EQ(text.rfind("<order_resume done=\"", 0), 0u) << text;
        ASSERT_NE(quote, std::string::npos) << text;
        const long n = std::stol(text.substr(20, quote - 20));
        EXPECT_EQ(text, textOf(n)) << "round " << round;
        EXPECT_GE(n, last);
        last = n;
    }
    EXPECT_GT(last, 0) << "the child wrote at all";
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
