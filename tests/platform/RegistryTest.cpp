/*
 * Exercises the registry layer against hives kept as XML files in a sandbox: typed values,
 * concurrent writers, damaged files, an unwritable place and batches. Most tests write through one
 * key object and check through a second one opened later, so that the answer has to come from the
 * hive file and not from the first object's state. The damage tests put a file in place first and
 * then open a key, because damage is discovered by reading. The damage report has to be asked for
 * after that read, and asking for it clears it.
 */
#include "platform/registry/Registry.h"
#include "platform/registry/SecretStore.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
namespace reg = platform::registry;
using reg::Hive;
using reg::RegistryKey;

namespace {

// The hive path is state of the whole process and outlasts a test object, so SetUp points the
// machine hive into the sandbox and TearDown takes that path away again. A test may therefore
// redirect the machine hive itself without restoring it.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override { reg::SetHiveFile(Hive::LocalMachine, testsupport::SandboxFolder() / "prog" / "MachineRegistry.xml"); }
    void TearDown() override { reg::SetHiveFile(Hive::LocalMachine, {}); }
};

TEST_F(RegistryTest, UserHiveLivesInTheSandboxedHomeWithPrivateMode) {
    EXPECT_EQ(reg::HiveFile(Hive::CurrentUser), testsupport::HomeFolder() / "Registry.xml");
    // The last argument asks for missing keys to be created. With false, as in the final check of
    // this test, a missing key gives an empty result and no exception.
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true);
    ASSERT_TRUE(key);
    key->WriteString("StdFormat", "10x15");
    struct stat st {};
    ASSERT_EQ(::stat(reg::HiveFile(Hive::CurrentUser).c_str(), &st), 0);
    // The mask drops the file type bits of st_mode; 0600 leaves reading and writing to the owner
    // and nothing to group or others.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_FALSE(RegistryKey::Open(Hive::CurrentUser, "\\Software\\Missing", false));
}

// The writing key lives in an inner block, so it is destroyed before the second key is opened.
TEST_F(RegistryTest, TypedValuesRoundTripThroughTheFile) {
    {
        auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Main", true);
        key->WriteInteger("Left", -8);
        // The lowest 32-bit number is the edge case for parsing: its magnitude, 2147483648, does
        // not fit into a positive int32_t.
        key->WriteInteger("Big", INT32_MIN);
        key->WriteBool("AutoLogin", true);
        // The ampersand and angle brackets are markup in XML and have to be escaped in the file;
        // the umlauts take two bytes each in UTF-8.
        key->WriteString("Name", "Müller & <Söhne>");
        key->WriteString("Empty", "");
        // The length is given because the text holds a zero byte: built from the bare literal, the
        // string would end after one byte. Control bytes and the blank at the end must survive the
        // file too.
        key->WriteString("Scrambled", std::string("\x01\x00\xff\x7f z ", 7));
        key->WriteBinary("Blob", std::string("\x00\x10\xfe", 3));
        key->WriteString("Gone", "x");
        // Deletes the value written as "Gone" just above; names ignore case for values as they do
        // for keys.
        key->DeleteValue("gone");
    }
    // The path also does without its leading separator and uses forward slashes, and still reaches
    // the same key.
    auto key = RegistryKey::Open(Hive::CurrentUser, "software/ALBARO/main", false);  // names ignore case
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadInteger("left"), -8);
    EXPECT_EQ(key->ReadInteger("Big"), INT32_MIN);
    EXPECT_TRUE(key->ReadBool("AutoLogin"));
    EXPECT_EQ(key->ReadString("Name"), "Müller & <Söhne>");
    EXPECT_EQ(key->ReadString("Empty"), "");
    EXPECT_EQ(key->ReadString("Scrambled"), std::string("\x01\x00\xff\x7f z ", 7));
    EXPECT_EQ(key->ReadBinary("Blob"), std::string("\x00\x10\xfe", 3));
    EXPECT_FALSE(key->ValueExists("Gone"));
    EXPECT_EQ(key->GetDataType("Left"), reg::ValueType::Integer);
    // A read does not convert between types: asking for an integer as a string throws, just as a
    // missing name does. Callers that are unsure ask ValueExists or GetDataType first.
    EXPECT_THROW(key->ReadString("Left"), reg::RegistryError);  // another type
    EXPECT_THROW(key->ReadInteger("Missing"), reg::RegistryError);

    auto parent = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    // The name comes back spelled as it was created, "Main", although the key was last opened as
    // "main".
    EXPECT_EQ(parent->GetKeyNames(), std::vector<std::string>{"Main"});
    EXPECT_TRUE(reg::DeleteKey(Hive::CurrentUser, "\\Software\\Albaro\\Main"));
    EXPECT_FALSE(RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Main", false));
}

// args: the user's hive, the writer's number (then those of StartTogether). Writes 40 values
// of its own into the hive.
ALBARO_CHILD_ROLE(WriteFortyValues) {
    // The role runs in a process of its own, which has to be told the parent's hive before it
    // opens a key.
    reg::SetHiveFile(Hive::CurrentUser, args.at(0));
    const std::string prefix = "P" + args.at(1) + "_";
    // Holds the writer back until its partner is there as well. The separate exit code 2 shows the
    // parent that the start failed and not the writing.
    if (!testsupport::ReadyThenGo(args))
        return 2;
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true);
    // The values are written one by one without a batch, which gives the two processes many
    // chances to get between each other's writes.
    for (int i = 0; i < 40; ++i)
        key->WriteInteger(prefix + std::to_string(i), i);
    return 0;
}

// A writer that put back a stale copy of the hive would wipe out values of the other. Two writers
// with 40 values each must leave 80, and the prefixes P0_ and P1_ keep their names apart.
TEST_F(RegistryTest, TwoProcessesWritingAtOnceKeepEachOthersValues) {
    // Creates the key beforehand, so that the count at the end concerns a key that held no values
    // when the writers started.
    RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true);
    // Both start writing together, once both are there.
    bool ready = false;
    std::vector<testsupport::TChild> children = testsupport::StartTogether(
        "WriteFortyValues", 2,
        [](int child) { return std::vector<std::string>{reg::HiveFile(Hive::CurrentUser).string(), std::to_string(child)}; },
        ready);
    ASSERT_TRUE(ready) << testsupport::Awaited("both writers to be ready");
    // An exit code exists once a child has ended, so the hive is complete when it is read below.
    for (testsupport::TChild& child : children)
        EXPECT_EQ(child.ExitCode(), 0);
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    EXPECT_EQ(key->GetValueNames().size(), 80u);
    EXPECT_EQ(key->ReadInteger("P0_39"), 39);
    EXPECT_EQ(key->ReadInteger("P1_39"), 39);
}

TEST_F(RegistryTest, DamagedHiveIsKeptAsideAndAWriteGoesOnWithoutIt) {
    const fs::path file = reg::HiveFile(Hive::CurrentUser);
    // The text breaks off inside a tag, so there is nothing in it that could be recovered as a
    // key.
    testsupport::WriteFile(file, "<registry><key name=\"Software\"");
    EXPECT_FALSE(RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false));
    // The first call reports the damage and clears the report, hence the opposite answer from the
    // second.
    EXPECT_TRUE(reg::TakeHiveDamage(Hive::CurrentUser));
    EXPECT_FALSE(reg::TakeHiveDamage(Hive::CurrentUser));
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true);
    key->WriteString("A", "b");
    // The copy set aside holds the broken bytes unchanged, even after the write has made a new
    // hive.
    EXPECT_EQ(testsupport::ReadFile(file.string() + ".damaged"), "<registry><key name=\"Software\"");
    EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false)->ReadString("A"), "b");
    EXPECT_FALSE(reg::TakeHiveDamage(Hive::CurrentUser));
}

// One byte changed in the hive file, so that it no longer parses: the file is set
// aside as ".damaged" when it is first read, which is told once, and the hive goes
// on with what could still be read of it. A damaged value line loses that value, a
// damaged line that opened a key the values below it; the rest stays.
TEST_F(RegistryTest, ADamagedHiveKeepsWhatCanStillBeReadOfIt) {
    const fs::path file = reg::HiveFile(Hive::CurrentUser);
    // Builds the same hive for each case. The texts the cases search for must occur in what this
    // writes, or the case stops at its ASSERT_NE.
    auto fill = [] {
        auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true);
        key->WriteString("LoginName", "anna@example.org");
        key->WriteInteger("ShowPhotobookWizard", 0);
        key->WriteString("PendingOrderDirs", "tmp_order_20261201100000");
        key->WriteString("MyPicturesPath", "/home/anna/Bilder");
        auto account = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Account", true);
        account->WriteString("City", "Kiel");
        account->WriteString("Zip", "24103");
        auto other = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Other", true);
        other->WriteString("Name", "x");
        // The program's main key may be the hive's root itself.
        auto root = RegistryKey::Open(Hive::CurrentUser, "", true);
        root->WriteString("StdFormat", "10x15");
        root->WriteInteger("Width", 1024);
    };
    // Turns integers into text so that all values can be compared as strings; a missing key and a
    // missing value both read as "(none)".
    auto read = [](const std::string& path, const std::string& name) -> std::string {
        auto key = RegistryKey::Open(Hive::CurrentUser, path, false);
        if (!key || !key->ValueExists(name))
            return "(none)";
        return key->GetDataType(name) == reg::ValueType::Integer ? std::to_string(key->ReadInteger(name))
                                                                  : key->ReadString(name);
    };
    // The value names must differ across all keys, since the map of earlier readings is filled by
    // name alone, without the path.
    const std::vector<std::pair<std::string, std::string>> all = {
        {"\\Software\\Albaro", "LoginName"},      {"\\Software\\Albaro", "ShowPhotobookWizard"},
        {"\\Software\\Albaro", "PendingOrderDirs"}, {"\\Software\\Albaro", "MyPicturesPath"},
        {"\\Software\\Albaro\\Account", "City"},  {"\\Software\\Albaro\\Account", "Zip"},
        {"\\Software\\Other", "Name"},       {"", "StdFormat"},
        {"", "Width"},
    };
    struct Case {
        const char* changed;  // the text whose first byte is changed
        std::vector<std::string> lost;
    };
    // Changing the "<" of the Account line loses City and Zip, the values below that key, while
    // LoginName in the parent stays. A damaged closing tag or root tag loses no value.
    const Case cases[] = {
        {"<value name=\"PendingOrderDirs\"", {"PendingOrderDirs"}},
        {"<key name=\"Account\">", {"City", "Zip"}},
        {"</key>", {}},
        {"<registry>", {}},
        {"name=\"ShowPhotobookWizard\"", {"ShowPhotobookWizard"}},
        {"<value name=\"StdFormat\"", {"StdFormat"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.changed);
        // Starts from no hive, so that neither the repaired file nor the "Format" value of the
        // previous case is carried over.
        fs::remove(file);
        fill();
        ASSERT_FALSE(reg::TakeHiveDamage(Hive::CurrentUser));
        std::map<std::string, std::string> before;
        for (const auto& [path, name] : all)
            before[name] = read(path, name);
        std::string text = testsupport::ReadFile(file);
        // Finds the first occurrence; for "</key>", which stands in the file several times, that
        // is the first key to be closed.
        const size_t at = text.find(c.changed);
        ASSERT_NE(at, std::string::npos) << text;
        text[at] = '?';
        testsupport::WriteFile(file, text);

        // The first of these reads meets the damage and sets the file aside, so they have to come
        // before the report is taken.
        for (const auto& [path, name] : all) {
            const bool lost = std::find(c.lost.begin(), c.lost.end(), name) != c.lost.end();
            EXPECT_EQ(read(path, name), lost ? "(none)" : before[name]) << name;
        }
        EXPECT_TRUE(reg::TakeHiveDamage(Hive::CurrentUser));
        // Holds in each round, so a later damaged hive replaces the copy left by an earlier one.
        EXPECT_EQ(testsupport::ReadFile(file.string() + ".damaged"), text);
        // What was kept is the hive now: read again, nothing is damaged, and it takes writes.
        read("\\Software\\Albaro", "LoginName");
        EXPECT_FALSE(reg::TakeHiveDamage(Hive::CurrentUser));
        RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", true)->WriteString("Format", "13x18");
        EXPECT_EQ(read("\\Software\\Albaro", "Format"), "13x18");
        EXPECT_EQ(read("\\Software\\Albaro", "LoginName"), before["LoginName"]);
    }
}

TEST_F(RegistryTest, ADamagedValueLeavesTheOtherValuesOfItsKeyReadableAndWritable) {
    const fs::path file = reg::HiveFile(Hive::CurrentUser);
    // The tags are in order here and the content is at fault: two bytes that are no hex digits in
    // one value, "zz" after a good "41" in the other.
    const std::string damaged = "<value name=\"Blob\" type=\"binary\">00\xfe\xff</value>";
    const std::string hexText = "<value name=\"Login\" type=\"string\" encoding=\"hex\">41zz</value>";
    testsupport::WriteFile(file, "<registry><key name=\"Software\"><key name=\"Albaro\">"
                                 "<value name=\"StdFormat\" type=\"string\">10x15</value>" +
                                     damaged + hexText + "</key></key></registry>");
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("StdFormat"), "10x15");
    // The type comes from the attribute and is known even where the content cannot be decoded.
    EXPECT_EQ(key->GetDataType("Blob"), reg::ValueType::Binary);
    EXPECT_THROW(key->ReadBinary("Blob"), reg::RegistryError);
    EXPECT_THROW(key->ReadString("Login"), reg::RegistryError);
    // A write keeps the damaged values in the file as they stood; one written anew reads again.
    key->WriteString("StdFormat", "13x18");
    key->WriteString("Login", "Anna");
    const std::string text = testsupport::ReadFile(file);
    EXPECT_NE(text.find("00\xfe\xff"), std::string::npos) << text;
    auto again = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    EXPECT_EQ(again->ReadString("StdFormat"), "13x18");
    EXPECT_EQ(again->ReadString("Login"), "Anna");
    EXPECT_THROW(again->ReadBinary("Blob"), reg::RegistryError);
}

// An attribute given twice is not well-formed XML, yet the values stay readable and the first
// mention counts: "string" wins over "integer". The hex pairs 41 6e 6e 61 give "Anna".
TEST_F(RegistryTest, AWrittenValueReadsBackWhenTheHiveGaveItsTypeTwice) {
    const fs::path file = reg::HiveFile(Hive::CurrentUser);
    testsupport::WriteFile(file, "<registry><key name=\"Software\"><key name=\"Albaro\">"
                                 "<value name=\"StdFormat\" type=\"string\" type=\"integer\">10x15</value>"
                                 "<value name=\"Login\" type=\"string\" encoding=\"hex\" encoding=\"hex\">416e6e61</value>"
                                 "</key></key></registry>");
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    ASSERT_TRUE(key);
    EXPECT_EQ(key->ReadString("StdFormat"), "10x15");
    EXPECT_EQ(key->ReadString("Login"), "Anna");
    key->WriteString("StdFormat", "13x18");
    // Plain text must not keep a leftover hex marking: "Bert" would then be taken for hex digits,
    // which "r" and "t" are not.
    key->WriteString("Login", "Bert");
    auto again = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro", false);
    EXPECT_EQ(again->ReadString("StdFormat"), "13x18");
    EXPECT_EQ(again->ReadString("Login"), "Bert");
}

TEST_F(RegistryTest, MachineHiveInAnUnwritablePlaceIsReadOnly) {
    EXPECT_TRUE(reg::HiveWritable(Hive::LocalMachine));
    // A plain file where a folder is needed blocks the path even for root, whom permission bits
    // would not stop.
    testsupport::WriteFile(testsupport::SandboxFolder() / "blocked", "a file, not a folder");
    reg::SetHiveFile(Hive::LocalMachine, testsupport::SandboxFolder() / "blocked" / "MachineRegistry.xml");
    EXPECT_FALSE(reg::HiveWritable(Hive::LocalMachine));
    EXPECT_THROW(RegistryKey::Open(Hive::LocalMachine, "\\Software\\Albaro", true), reg::RegistryError);
    EXPECT_FALSE(RegistryKey::Open(Hive::LocalMachine, "\\Software\\Albaro", false));
}

TEST_F(RegistryTest, NoDesktopSecretStoreInTheSandbox) {
    // The result may be null, so callers have to check it before use.
    EXPECT_EQ(reg::CreateDesktopSecretStore(), nullptr);
}

}  // namespace

namespace {

TEST_F(RegistryTest, ABatchReachesTheHiveInOneReplacementAndOnlyWhenCommitted) {
    auto key = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Batch", true);
    key->WriteString("Kept", "before");
    key->BeginBatch();
    key->WriteString("StdFormat", "13x18");
    key->WriteInteger("StdQuantity", 3);
    // Deletions wait for the commit like writes do: the other reader below still finds "before".
    key->DeleteValue("Kept");
    EXPECT_TRUE(key->InBatch());
    EXPECT_EQ(key->ReadString("StdFormat"), "13x18");  // the key sees its own writes
    {
        // Another reader still sees the hive as it was.
        auto other = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Batch", false);
        EXPECT_FALSE(other->ValueExists("StdFormat"));
        EXPECT_EQ(other->ReadString("Kept"), "before");
        // A write of someone else meanwhile is kept by the commit.
        other->WriteString("Other", "x");
    }
    // The commit applies the batch's own changes to the hive as it stands now. Writing back the
    // state from BeginBatch would lose "Other".
    key->CommitBatch();
    EXPECT_FALSE(key->InBatch());
    auto after = RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Batch", false);
    EXPECT_EQ(after->ReadString("StdFormat"), "13x18");
    EXPECT_EQ(after->ReadInteger("StdQuantity"), 3);
    EXPECT_FALSE(after->ValueExists("Kept"));
    EXPECT_EQ(after->ReadString("Other"), "x");

    // A key dropped with its batch open writes nothing.
    key->BeginBatch();
    // Destroying the key discards this write, so the hive keeps 13x18 from the commit.
    key->WriteString("StdFormat", "9x13");
    key.reset();
    EXPECT_EQ(RegistryKey::Open(Hive::CurrentUser, "\\Software\\Albaro\\Batch", false)->ReadString("StdFormat"),
              "13x18");
}

}  // namespace
