// The file-operation engine on real files: conflicts, cancel, folders with
// links, moves within and across file systems, trash and delete.
#include "platform/shell/FileOperations.h"
#include "platform/shell/Trash.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace platform::shell;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

namespace {

// Answers conflicts from a script and can cancel after some progress reports.
class ScriptedObserver : public FileOperationObserver {
public:
    // Used up from the front, one per question. An empty list means every further question is
    // answered with Skip.
    std::vector<ConflictAnswer> Answers;
    // Each question is kept here, even one that found no scripted answer, so the size is the
    // number of times the engine asked.
    std::vector<FileConflict> Conflicts;
    // Left empty, the operation is never cancelled: CancelRequested tests the function before it
    // calls it.
    std::function<bool()> Cancel;
    // The answer ConfirmDeleteWithoutTrash gives. It starts as a refusal, so a test has to opt in
    // to deleting for good.
    bool DeleteWithoutTrash = false;
    std::vector<std::string> AskedWithoutTrash;
    int ProgressCalls = 0;
    FileOperationTotals Totals;
    // A copy of the newest report. A Cancel function can read it to stop at a chosen number of
    // bytes.
    FileOperationProgress Last;
    bool Ended = false;

    // Records the question before looking for an answer. The fallback Skip covers one item only,
    // so a script that is too short shows up as extra entries in Conflicts.
    ConflictAnswer AskConflict(const FileConflict& conflict) override {
        Conflicts.push_back(conflict);
        if (Answers.empty())
            return {ConflictAction::Skip, false};
        ConflictAnswer answer = Answers.front();
        Answers.erase(Answers.begin());
        return answer;
    }
    bool CancelRequested() override { return Cancel && Cancel(); }
    void Started(const FileOperation&, const FileOperationTotals& totals) override { Totals = totals; }
    void Progress(const FileOperationProgress& progress) override {
        ++ProgressCalls;
        Last = progress;
    }
    bool ConfirmDeleteWithoutTrash(const std::vector<std::string>& items) override {
        AskedWithoutTrash = items;
        return DeleteWithoutTrash;
    }
    void Finished(const FileOperation&, const FileOperationResult&) override { Ended = true; }
};

// Trash and Delete pass no target, which leaves TargetFolder empty. Confirm is not set here; a
// test that wants the confirmation question sets it on the result.
FileOperation Op(FileOperationKind kind, std::vector<fs::path> sources, const fs::path& target = {},
                 ConflictPolicy policy = ConflictPolicy::Ask) {
    FileOperation op;
    op.Kind = kind;
    for (const fs::path& source : sources)
        op.Sources.push_back(source.string());
    op.TargetFolder = target.string();
    op.Conflicts = policy;
    return op;
}

// The same seed gives the same bytes in each run, because the standard fixes the sequence of
// mt19937. Different seeds keep files of equal size apart by content.
std::string RandomBytes(size_t size, unsigned seed) {
    std::mt19937 random(seed);
    std::string data(size, '\0');
    for (char& c : data)
        c = static_cast<char>(random());
    return data;
}

// Lists one level only, with subfolders and hidden files included, so a forgotten temporary file
// makes a comparison fail. The sort is needed because directory_iterator promises no order. A
// missing folder throws.
std::vector<std::string> Names(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

// A folder on another file system than the sandbox, removed again at the end.
struct OtherFileSystem {
    // Empty when there is no second file system to use; a test checks this before building paths
    // on it.
    fs::path Folder;
    OtherFileSystem() {
        // Two paths lie on the same file system when their st_dev is equal. In that case, or when
        // either stat fails, the constructor returns early and Folder stays empty.
        struct stat shm {}, sandbox {};
        if (::stat("/dev/shm", &shm) != 0 || ::stat(SandboxFolder().c_str(), &sandbox) != 0 ||
            shm.st_dev == sandbox.st_dev)
            return;
        // mkdtemp writes the chosen name over the six X in place, so it needs a writable buffer,
        // and the string holds the real path afterwards.
        std::string pattern = "/dev/shm/albaro-fileops-XXXXXX";
        if (::mkdtemp(pattern.data()))
            Folder = pattern;
    }
    // The overload with an error code keeps remove_all from throwing on a file system error, which
    // would end the program if it left a destructor.
    ~OtherFileSystem() {
        std::error_code ec;
        if (!Folder.empty())
            fs::remove_all(Folder, ec);
    }
};

}  // namespace

// Each row copies a "new" a.jpg onto an "old" one. The first four rows settle the conflict through
// the observer, the last three through the policy alone.
TEST(FileOperationsTest, ConflictsAreSettledByPolicyOrAnswer) {
    struct Case {
        const char* name;
        ConflictPolicy policy;
        std::vector<ConflictAnswer> answers;
        std::string kept;       // content of the existing name afterwards
        std::string numbered;   // content of "a (2).jpg" ("" = none)
        bool succeeded;
        // The number of questions expected: 1 under Ask, 0 when the policy already decides.
        size_t asked;
    } cases[] = {
        {"keep both", ConflictPolicy::Ask, {{ConflictAction::KeepBoth, false}}, "old", "new", true, 1},
        {"replace", ConflictPolicy::Ask, {{ConflictAction::Replace, false}}, "new", "", true, 1},
        {"skip", ConflictPolicy::Ask, {{ConflictAction::Skip, false}}, "old", "", true, 1},
        {"cancel", ConflictPolicy::Ask, {{ConflictAction::Cancel, false}}, "old", "", false, 1},
        {"policy keep both", ConflictPolicy::KeepBoth, {}, "old", "new", true, 0},
        {"policy replace", ConflictPolicy::Replace, {}, "new", "", true, 0},
        {"policy fail", ConflictPolicy::Fail, {}, "old", "", false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A folder for each row, named after it, keeps the files of one row from becoming
        // conflicts in the next.
        const fs::path root = SandboxFolder() / c.name;
        WriteFile(root / "src" / "a.jpg", "new");
        WriteFile(root / "dst" / "a.jpg", "old");
        ScriptedObserver observer;
        // Policy rows have no answers. If the engine asked all the same, it would get Skip, and
        // the count of Conflicts would give it away.
        observer.Answers = c.answers;
        const FileOperationResult result =
            ExecuteFileOperation(Op(FileOperationKind::Copy, {root / "src" / "a.jpg"}, root / "dst", c.policy), &observer);
        // A skipped file still counts as success; of these rows only the cancel and the failing
        // policy do not.
        EXPECT_EQ(result.Succeeded(), c.succeeded);
        EXPECT_EQ(observer.Conflicts.size(), c.asked);
        EXPECT_EQ(ReadFile(root / "dst" / "a.jpg"), c.kept);
        // An empty text stands for no file at all, so absence is checked here and not an empty
        // content.
        if (c.numbered.empty())
            EXPECT_FALSE(fs::exists(root / "dst" / "a (2).jpg"));
        else
            EXPECT_EQ(ReadFile(root / "dst" / "a (2).jpg"), c.numbered);
        // A copy leaves its source as it was, whichever way the conflict was settled.
        EXPECT_EQ(ReadFile(root / "src" / "a.jpg"), "new");
        EXPECT_TRUE(observer.Ended);
    }
}

TEST(FileOperationsTest, AnAnswerForAllIsNotAskedAgainAndTheQuestionNamesBothItems) {
    const fs::path root = SandboxFolder();
    for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
        WriteFile(root / "src" / name, std::string("new ") + name);
        WriteFile(root / "dst" / name, "old");
    }
    ScriptedObserver observer;
    // One answer for three conflicts. Were the second one asked, the script would be empty, the
    // reply would be Skip, and c.jpg would still read "old" below.
    observer.Answers = {{ConflictAction::Replace, true}};
    const FileOperationResult result = ExecuteFileOperation(
        Op(FileOperationKind::Copy, {root / "src" / "a.jpg", root / "src" / "b.jpg", root / "src" / "c.jpg"}, root / "dst"),
        &observer);
    EXPECT_TRUE(result.Succeeded());
    ASSERT_EQ(observer.Conflicts.size(), 1u);
    EXPECT_EQ(observer.Conflicts[0].Source, (root / "src" / "a.jpg").string());
    EXPECT_EQ(observer.Conflicts[0].Target, (root / "dst" / "a.jpg").string());
    // The question already carries the free name that keeping both would use, although the answer
    // here is Replace.
    EXPECT_EQ(observer.Conflicts[0].KeepBothPath, (root / "dst" / "a (2).jpg").string());
    EXPECT_EQ(ReadFile(root / "dst" / "c.jpg"), "new c.jpg");
    EXPECT_EQ(Names(root / "dst"), (std::vector<std::string>{"a.jpg", "b.jpg", "c.jpg"}));
}

TEST(FileOperationsTest, WithoutAnObserverConflictsKeepBoth) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "src" / "a.jpg", "new");
    WriteFile(root / "dst" / "a.jpg", "old");
    // Takes the first free number, so the search has to go on: "a (2).jpg" exists, and the copy
    // becomes "a (3).jpg".
    WriteFile(root / "dst" / "a (2).jpg", "older");
    const FileOperationResult result =
        ExecuteFileOperation(Op(FileOperationKind::Copy, {root / "src" / "a.jpg"}, root / "dst"), nullptr);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(ReadFile(root / "dst" / "a (3).jpg"), "new");
    // Placed gives the name the file really got, not the one asked for.
    EXPECT_EQ(result.Placed, (std::vector<std::string>{(root / "dst" / "a (3).jpg").string()}));
}

TEST(FileOperationsTest, CancelMidwayLeavesOnlyWholeFiles) {
    const fs::path root = SandboxFolder();
    std::vector<fs::path> sources;
    for (int i = 0; i < 4; ++i) {
        const fs::path file = root / "src" / ("big" + std::to_string(i) + ".jpg");
        WriteFile(file, RandomBytes(20 << 20, i));
        sources.push_back(file);
    }
    // The copy must come first: it leaves all four sources in place, while the move takes big0 and
    // big1 away from them.
    for (FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        const fs::path target = root / (kind == FileOperationKind::Copy ? "copy" : "move");
        fs::create_directories(target);
        // A new observer for each round, since Last from the finished copy would already be past
        // the limit and cancel the move at its start.
        ScriptedObserver observer;
        // Cancels in the middle of the third file (20 MB files, 8 MB steps).
        observer.Cancel = [&] { return observer.Last.BytesDone > (40 << 20) + (4 << 20); };
        OtherFileSystem other;  // a move across file systems copies, so it can stop in a file
        const fs::path dst = kind == FileOperationKind::Move && !other.Folder.empty() ? other.Folder : target;
        // The limit is 44 MB. Two whole files make 40 MB, which is not enough; the next 8 MB step
        // brings 48 MB, so the cancel falls inside big2 with 8 of its 20 MB done.
        const FileOperationResult result = ExecuteFileOperation(Op(kind, sources, dst), &observer);
        // A cancel is reported by its own flag and is not listed as a failure.
        EXPECT_TRUE(result.Cancelled);
        EXPECT_TRUE(result.Failures.empty());
        // A half-written big2.jpg or a temporary file would appear in this list, so the comparison
        // also proves that the engine tidied up.
        const std::vector<std::string> names = Names(dst);
        EXPECT_EQ(names, (std::vector<std::string>{"big0.jpg", "big1.jpg"}));
        for (const std::string& name : names)
            EXPECT_EQ(fs::file_size(dst / name), 20u << 20);
        // The file at work when the cancel came is still at its source.
        EXPECT_TRUE(fs::exists(root / "src" / "big2.jpg"));
    }
}

TEST(FileOperationsTest, FoldersAreCopiedWithTheirLinksAsLinks) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "album" / "a.jpg", "a");
    WriteFile(root / "album" / "sub" / "b.jpg", "b");
    WriteFile(root / "outside.jpg", "outside");
    fs::create_symlink("../outside.jpg", root / "album" / "link.jpg");
    // Following this link would copy b.jpg a second time, below sublink.
    fs::create_directory_symlink(root / "album" / "sub", root / "album" / "sublink");
    fs::create_directories(root / "dst");
    ScriptedObserver observer;
    const FileOperationResult result =
        ExecuteFileOperation(Op(FileOperationKind::Copy, {root / "album"}, root / "dst"), &observer);
    EXPECT_TRUE(result.Succeeded());
    EXPECT_EQ(ReadFile(root / "dst" / "album" / "sub" / "b.jpg"), "b");
    EXPECT_TRUE(fs::is_symlink(root / "dst" / "album" / "link.jpg"));
    // The text of the link is kept as it stands. From dst/album it points to dst/outside.jpg,
    // which does not exist; is_symlink and read_symlink do not follow the link, so that does not
    // matter.
    EXPECT_EQ(fs::read_symlink(root / "dst" / "album" / "link.jpg"), "../outside.jpg");
    EXPECT_TRUE(fs::is_symlink(root / "dst" / "album" / "sublink"));
    // Items counts the sources named in the operation, here the one album, while Files counts what
    // lies inside it.
    EXPECT_EQ(observer.Totals.Items, 1);
    EXPECT_EQ(observer.Totals.Files, 4);  // a, b and the two links
    // One byte each for a.jpg and b.jpg. Links add nothing; following link.jpg would have added
    // the 7 bytes of "outside".
    EXPECT_EQ(observer.Totals.Bytes, 2);
    EXPECT_EQ(result.FilesDone, 4);
}

TEST(FileOperationsTest, AFolderNeverGoesIntoItselfAndAFileIntoItsOwnFolderGetsANumberedCopy) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "album" / "sub" / "b.jpg", "b");
    WriteFile(root / "album" / "a.jpg", "a");
    for (FileOperationKind kind : {FileOperationKind::Copy, FileOperationKind::Move}) {
        // Both the folder itself and a folder below it are tried, as copy and as move: four runs,
        // each with exactly one failure.
        for (const fs::path& target : {root / "album", root / "album" / "sub"}) {
            const FileOperationResult result = ExecuteFileOperation(Op(kind, {root / "album"}, target), nullptr);
            ASSERT_EQ(result.Failures.size(), 1u);
            EXPECT_EQ(result.Failures[0].Reason, FailureReason::IntoItself);
        }
    }
    // None of the refused runs left a partial album inside the album.
    EXPECT_EQ(Names(root / "album"), (std::vector<std::string>{"a.jpg", "sub"}));

    ScriptedObserver observer;
    FileOperationResult copied =
        ExecuteFileOperation(Op(FileOperationKind::Copy, {root / "album" / "a.jpg"}, root / "album"), &observer);
    EXPECT_TRUE(copied.Succeeded());
    EXPECT_TRUE(observer.Conflicts.empty());  // nothing to ask: it never lands on itself
    EXPECT_EQ(ReadFile(root / "album" / "a (2).jpg"), "a");
    // Unlike the copy, a move into the folder where the file already lies makes no numbered file
    // and still succeeds.
    FileOperationResult moved =
        ExecuteFileOperation(Op(FileOperationKind::Move, {root / "album" / "a.jpg"}, root / "album"), &observer);
    EXPECT_TRUE(moved.Succeeded());
    // "a (2).jpg" sorts before "a.jpg" because a space comes before a dot.
    EXPECT_EQ(Names(root / "album"), (std::vector<std::string>{"a (2).jpg", "a.jpg", "sub"}));
}

TEST(FileOperationsTest, AReplacedFolderIsMergedAndAFileNeverReplacesAFolder) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "src" / "album" / "new.jpg", "new");
    WriteFile(root / "src" / "album" / "same.jpg", "fresh");
    WriteFile(root / "dst" / "album" / "old.jpg", "old");
    WriteFile(root / "dst" / "album" / "same.jpg", "stale");
    WriteFile(root / "src" / "thing", "a file");
    // A folder with the name of the file that is to be moved: even under Replace the folder stays,
    // and the file gets a number. Having no extension, it becomes "thing (2)".
    fs::create_directories(root / "dst" / "thing");
    const FileOperationResult result = ExecuteFileOperation(
        Op(FileOperationKind::Move, {root / "src" / "album", root / "src" / "thing"}, root / "dst", ConflictPolicy::Replace),
        nullptr);
    EXPECT_TRUE(result.Succeeded());
    // The merge keeps old.jpg, which only the target had, adds new.jpg, and replaces same.jpg.
    EXPECT_EQ(Names(root / "dst" / "album"), (std::vector<std::string>{"new.jpg", "old.jpg", "same.jpg"}));
    EXPECT_EQ(ReadFile(root / "dst" / "album" / "same.jpg"), "fresh");
    EXPECT_TRUE(fs::is_directory(root / "dst" / "thing"));
    EXPECT_EQ(ReadFile(root / "dst" / "thing (2)"), "a file");
    // The source folder itself goes too, not just the files in it.
    EXPECT_FALSE(fs::exists(root / "src" / "album"));
}

TEST(FileOperationsTest, AMoveBetweenTmpfsAndDiskCopiesChecksAndThenRemovesTheSource) {
    OtherFileSystem other;
    if (other.Folder.empty())
        GTEST_SKIP() << "no second file system here";
    const std::string picture = RandomBytes(3 << 20, 7);
    WriteFile(other.Folder / "shm" / "a.jpg", picture);
    WriteFile(other.Folder / "shm" / "album" / "b.jpg", "b");
    // Points to album/a.jpg, which does not exist, since a.jpg lies one level higher. The move
    // must therefore carry the link itself and not what it points to.
    fs::create_symlink("a.jpg", other.Folder / "shm" / "album" / "link.jpg");
    const fs::path disk = SandboxFolder() / "disk";
    fs::create_directories(disk);
    const FileOperationResult there = ExecuteFileOperation(
        Op(FileOperationKind::Move, {other.Folder / "shm" / "a.jpg", other.Folder / "shm" / "album"}, disk), nullptr);
    EXPECT_TRUE(there.Succeeded());
    EXPECT_EQ(ReadFile(disk / "a.jpg"), picture);
    EXPECT_EQ(ReadFile(disk / "album" / "b.jpg"), "b");
    EXPECT_EQ(fs::read_symlink(disk / "album" / "link.jpg"), "a.jpg");
    // Both sources are gone, the album with its folder. The extra level "shm" leaves a folder to
    // list after that.
    EXPECT_TRUE(Names(other.Folder / "shm").empty());

    // And back, onto a file of the same name there: replaced in one step.
    WriteFile(other.Folder / "shm" / "a.jpg", "in the way");
    const FileOperationResult back = ExecuteFileOperation(
        Op(FileOperationKind::Move, {disk / "a.jpg"}, other.Folder / "shm", ConflictPolicy::Replace), nullptr);
    EXPECT_TRUE(back.Succeeded());
    EXPECT_EQ(ReadFile(other.Folder / "shm" / "a.jpg"), picture);
    // Neither a numbered file nor a temporary one remains beside the replaced file.
    EXPECT_EQ(Names(other.Folder / "shm"), (std::vector<std::string>{"a.jpg"}));
    EXPECT_FALSE(fs::exists(disk / "a.jpg"));
}

TEST(FileOperationsTest, FailuresAreReportedNeverShownAsDone) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "src" / "a.jpg", "a");
    // Nobody, not even the administrator, makes files in this folder.
    const fs::path unwritable = "/proc/self";
    const FileOperationResult result = ExecuteFileOperation(
        Op(FileOperationKind::Move, {root / "src" / "a.jpg", root / "src" / "missing.jpg"}, unwritable), nullptr);
    EXPECT_FALSE(result.Succeeded());
    // One failure for each source, in the order given: the first cannot be written, the second
    // does not exist. The first failure does not stop the operation.
    ASSERT_EQ(result.Failures.size(), 2u);
    EXPECT_EQ(result.Failures[0].Reason, FailureReason::Write);
    EXPECT_FALSE(result.Failures[0].Error.empty());
    EXPECT_EQ(result.Failures[1].Reason, FailureReason::Missing);
    // A move that failed leaves its source whole.
    EXPECT_EQ(ReadFile(root / "src" / "a.jpg"), "a");
    EXPECT_TRUE(result.Placed.empty());

    // A missing target folder is an error and is not created on the way.
    const FileOperationResult noFolder =
        ExecuteFileOperation(Op(FileOperationKind::Copy, {root / "src" / "a.jpg"}, root / "nowhere"), nullptr);
    ASSERT_EQ(noFolder.Failures.size(), 1u);
    EXPECT_EQ(noFolder.Failures[0].Reason, FailureReason::NotAFolder);
}

TEST(FileOperationsTest, TrashGoesToTheTestHomesTrashAndDeleteRemovesForGood) {
    const fs::path root = SandboxFolder();
    WriteFile(root / "pics" / "a.jpg", "a");
    WriteFile(root / "pics" / "album" / "b.jpg", "b");
    const FileOperationResult trashed = ExecuteFileOperation(
        Op(FileOperationKind::Trash, {root / "pics" / "a.jpg", root / "pics" / "album"}), nullptr);
    EXPECT_TRUE(trashed.Succeeded());
    EXPECT_TRUE(Names(root / "pics").empty());
    const fs::path trash = HomeTrashFolder();
    // rfind with position 0 matches only at the start, so this checks that the trash path begins
    // with the test's home folder.
    EXPECT_EQ(trash.string().rfind(testsupport::HomeFolder().string(), 0), 0u);
    EXPECT_EQ(ReadFile(trash / "files" / "a.jpg"), "a");
    EXPECT_EQ(ReadFile(trash / "files" / "album" / "b.jpg"), "b");

    WriteFile(root / "pics" / "c.jpg", "c");
    const FileOperationResult deleted =
        ExecuteFileOperation(Op(FileOperationKind::Delete, {root / "pics" / "c.jpg"}), nullptr);
    EXPECT_TRUE(deleted.Succeeded());
    EXPECT_FALSE(fs::exists(root / "pics" / "c.jpg"));
    // Delete does not pass through the trash.
    EXPECT_FALSE(fs::exists(trash / "files" / "c.jpg"));
}

TEST(FileOperationsTest, AConfirmationAnsweredNoChangesNothing) {
    // Overrides the one question this test is about and leaves the rest to the base class.
    struct Refusing : FileOperationObserver {
        bool ConfirmDelete(const FileOperation&, bool) override { return false; }
    } refusing;
    const fs::path root = SandboxFolder();
    WriteFile(root / "a.jpg", "a");
    FileOperation op = Op(FileOperationKind::Trash, {root / "a.jpg"});
    // Op leaves this field alone, so the test has to ask for the confirmation itself.
    op.Confirm = true;
    const FileOperationResult result = ExecuteFileOperation(op, &refusing);
    EXPECT_TRUE(result.Declined);
    EXPECT_FALSE(result.Succeeded());
    EXPECT_TRUE(fs::exists(root / "a.jpg"));
}

TEST(FileOperationsTest, WithoutATrashTheObserverIsAskedAgainBeforeDeletingForGood) {
    // /proc has no trash and never will.
    const fs::path item = "/proc/self/status";
    ScriptedObserver declining;
    const FileOperationResult declined = ExecuteFileOperation(Op(FileOperationKind::Trash, {item}), &declining);
    EXPECT_EQ(declining.AskedWithoutTrash, (std::vector<std::string>{item.string()}));
    EXPECT_TRUE(declined.Declined);
    // An item the user declined is listed as skipped, not as a failure.
    EXPECT_EQ(declined.Skipped, (std::vector<std::string>{item.string()}));
    EXPECT_TRUE(declined.Failures.empty());

    const FileOperationResult unasked = ExecuteFileOperation(Op(FileOperationKind::Trash, {item}), nullptr);
    EXPECT_TRUE(unasked.Declined);  // nobody to ask: nothing is deleted for good

    // After a yes, the engine really tries to delete. The Delete failure below is the proof, as
    // the item itself cannot be removed.
    ScriptedObserver agreeing;
    agreeing.DeleteWithoutTrash = true;
    const FileOperationResult agreed = ExecuteFileOperation(Op(FileOperationKind::Trash, {item}), &agreeing);
    ASSERT_EQ(agreed.Failures.size(), 1u);  // and /proc refuses that too
    EXPECT_EQ(agreed.Failures[0].Reason, FailureReason::Delete);
}

TEST(FileOperationsTest, AMovedFileThatNoLongerMatchesItsSourceStaysAtTheSource) {
    OtherFileSystem other;
    if (other.Folder.empty())
        GTEST_SKIP() << "no second file system here";
    WriteFile(other.Folder / "a.jpg", std::string(1 << 20, 'a'));
    WriteFile(other.Folder / "b.jpg", std::string(1 << 20, 'b'));
    const fs::path disk = SandboxFolder() / "disk";
    fs::create_directories(disk);
    // While b is copied, a's source changes after a was written: the check before
    // a's source goes must see it.
    struct Meddling : ScriptedObserver {
        fs::path Victim;
        bool Done = false;
        // Replaces the base version without calling it, so ProgressCalls and Last stay untouched
        // in this test.
        void Progress(const FileOperationProgress& progress) override {
            // The first report that names b.jpg as its source is the moment to change a. Done
            // limits this to one rewrite, however many reports follow.
            if (!Done && progress.Source.find("b.jpg") != std::string::npos) {
                // The new content has the same 1 MB size as the old, so comparing sizes alone
                // would not notice the change.
                WriteFile(Victim, std::string(1 << 20, 'x'));
                Done = true;
            }
        }
    } meddling;
    meddling.Victim = other.Folder / "a.jpg";
    const FileOperationResult result =
        ExecuteFileOperation(Op(FileOperationKind::Move, {other.Folder / "a.jpg", other.Folder / "b.jpg"}, disk), &meddling);
    // Only a.jpg fails; the move of b.jpg is completed all the same.
    ASSERT_EQ(result.Failures.size(), 1u);
    EXPECT_EQ(result.Failures[0].Reason, FailureReason::Verify);
    EXPECT_EQ(result.Failures[0].Source, (other.Folder / "a.jpg").string());
    // The changed content survives at the source, and the outdated copy is gone from the target,
    // so nothing written in the meantime is lost.
    EXPECT_EQ(ReadFile(other.Folder / "a.jpg"), std::string(1 << 20, 'x'));
    EXPECT_FALSE(fs::exists(disk / "a.jpg"));
    EXPECT_EQ(ReadFile(disk / "b.jpg"), std::string(1 << 20, 'b'));
    EXPECT_FALSE(fs::exists(other.Folder / "b.jpg"));
    EXPECT_EQ(result.Placed, (std::vector<std::string>{(disk / "b.jpg").string()}));
    EXPECT_EQ(Names(disk), (std::vector<std::string>{"b.jpg"}));
}
