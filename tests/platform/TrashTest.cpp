// The desktop trash: items go to the user's trash with an info file that
// names where they came from.
#include "platform/shell/Trash.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace fs = std::filesystem;
using namespace platform::shell;
using testsupport::ReadFile;
using testsupport::SandboxFolder;
using testsupport::WriteFile;

// The same path is trashed twice. The second item gets its number in front of the extension, "a
// b.2.jpg", so it keeps its file type.
TEST(TrashTest, AnItemGoesToTheHomeTrashWithItsInfoAndTakenNamesAreNumbered) {
    const fs::path trash = HomeTrashFolder();
    EXPECT_EQ(trash, testsupport::HomeFolder() / ".local" / "share" / "Trash");
    const fs::path file = SandboxFolder() / "Bilder 2024" / "a b.jpg";
    for (int round = 0; round < 2; ++round) {
        // The first round moved the file away, so it is written anew; its text tells the rounds
        // apart.
        WriteFile(file, "round " + std::to_string(round));
        const TrashResult result = MoveToTrash(file.string());
        ASSERT_EQ(result.Status, TrashStatus::Trashed) << result.Error;
        EXPECT_FALSE(fs::exists(file));
    }
    EXPECT_EQ(ReadFile(trash / "files" / "a b.jpg"), "round 0");
    EXPECT_EQ(ReadFile(trash / "files" / "a b.2.jpg"), "round 1");
    const std::string info = ReadFile(trash / "info" / "a b.jpg.trashinfo");
    // Searching backwards from position 0 can match at the very start alone, which makes this a
    // test for the beginning.
    EXPECT_EQ(info.rfind("[Trash Info]\nPath=", 0), 0u);
    // Blanks become %20 in folder and file name while slashes stay. The sandbox path is joined in
    // as it is, so it must need no encoding itself.
    const std::string encoded = (SandboxFolder() / "Bilder%202024" / "a%20b.jpg").string();
    EXPECT_NE(info.find("Path=" + encoded + "\n"), std::string::npos) << info;
    EXPECT_NE(info.find("\nDeletionDate="), std::string::npos);
}

TEST(TrashTest, ALinkIsTrashedItselfAndAMissingItemFails) {
    WriteFile(SandboxFolder() / "target.jpg", "kept");
    fs::create_symlink(SandboxFolder() / "target.jpg", SandboxFolder() / "link.jpg");
    EXPECT_EQ(MoveToTrash((SandboxFolder() / "link.jpg").string()).Status, TrashStatus::Trashed);
    EXPECT_EQ(ReadFile(SandboxFolder() / "target.jpg"), "kept");
    EXPECT_TRUE(fs::is_symlink(fs::path(HomeTrashFolder()) / "files" / "link.jpg"));

    // Failure comes back as a status with a text, not as an exception.
    const TrashResult missing = MoveToTrash((SandboxFolder() / "nothing.jpg").string());
    EXPECT_EQ(missing.Status, TrashStatus::Failed);
    EXPECT_FALSE(missing.Error.empty());
    EXPECT_EQ(MoveToTrash("relative.jpg").Status, TrashStatus::Failed);
}
