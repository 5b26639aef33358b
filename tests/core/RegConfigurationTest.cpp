/*
 * Runs TRegConfiguration against registry hives kept as files in a sandbox folder. Most tests
 * write through one configuration object, then read the hive directly through Key() and build a
 * second object, so that cached, stored and reloaded values are checked separately. The proxy
 * environment variables and the path of the machine hive are process-wide state, set before a
 * configuration is built because the constructor already reads and writes through them. Passwords
 * get extra attention: they may reach a SecretStore but no hive file. Other tests cover two
 * processes writing at once, GetDataFolder and the length of the scrambler key in the sample data.
 */
#include "core/AppInfo.h"
#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/Threads.h"
#include "core/RegConfiguration.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/process/Process.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SecretStore.h"
#include "tests/common/ChildProcess.h"
#include "tests/common/MemorySecrets.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <unistd.h>

namespace fs = std::filesystem;
namespace reg = platform::registry;

namespace {

// The three paths go to the constructor in this order. Settings and login names are read back
// below MainKey, address data below AccKey and the program version below VerKey.
const char* const MainKey = "\\Software\\Photolab\\Albaro";
const char* const AccKey = "\\Software\\Photolab\\Albaro\\Account";
const char* const VerKey = "\\Software\\Photolab\\Albaro\\Version";
// Tests scramble with this same key to work out the text they expect, or must not find, in a hive.
// Changing it needs no other edit, since no scrambled text is written out here.
const std::string ScramblerKey = "Kq7#vT2mXz9pL4wR8sN1bY6cF3hJ5dG0aE-uV_iO+t";  // 42 bytes

// A missing scrambler key is filled in with the shared one, so a test that needs a configuration
// without a key has to call the constructor itself.
std::unique_ptr<TRegConfiguration> MakeConfiguration(TRegConfigurationOptions options = {}) {
    if (options.ScramblerKey.empty())
        options.ScramblerKey = ScramblerKey;
    return std::make_unique<TRegConfiguration>(MainKey, AccKey, VerKey, options);
}

// Gives each test its own machine hive file and an environment without proxy settings, so that
// first-run defaults do not depend on the computer running the tests.
class RegConfigurationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Must happen before a configuration is built, because building one writes the version to
        // the machine hive.
        reg::SetHiveFile(reg::Hive::LocalMachine, testsupport::SandboxFolder() / "prog" / "MachineRegistry.xml");
        // Both spellings are cleared, since a proxy set on the developer's computer would
        // otherwise be taken over as a first-run value.
        for (const char* name : {"http_proxy", "https_proxy", "no_proxy", "HTTP_PROXY", "HTTPS_PROXY", "NO_PROXY"})
            unsetenv(name);
    }
    void TearDown() override {
        reg::SetHiveFile(reg::Hive::LocalMachine, {});
        // The tests here set only these two lower-case variables, so the other four need no second
        // clearing.
        for (const char* name : {"http_proxy", "https_proxy"})
            unsetenv(name);
    }
    std::unique_ptr<TRegConfiguration> Make(TRegConfigurationOptions options = {}) {
        return MakeConfiguration(std::move(options));
    }
    // Opens the key with false as last argument, where the tests that write pass true, and may
    // give null, as the ASSERT_TRUE on its result in the first test shows. Reading this way
    // bypasses the configuration's cache and shows what is really stored.
    std::unique_ptr<reg::RegistryKey> Key(const char* path, reg::Hive hive = reg::Hive::CurrentUser) {
        return reg::RegistryKey::Open(hive, path, false);
    }
    // Every hive file and lock file the test left, in one text.
    std::string AllHiveFiles() {
        // The order of the files is unspecified, so the text is good for searching but not for
        // comparing.
        std::string all;
        // Matching on "Registry" anywhere in the path also takes in files named after a hive, such
        // as lock files, where a leaked password would count just as much.
        for (const auto& e : fs::recursive_directory_iterator(testsupport::SandboxFolder()))
            if (e.is_regular_file() && e.path().string().find("Registry") != std::string::npos)
                all += testsupport::ReadFile(e.path());
        return all;
    }
};

// Builds a configuration on empty hives, checks the cached defaults and then the stored proxy
// values, and last that a proxy of the user's own ends the syncing.
TEST_F(RegConfigurationTest, FirstRunGivesEveryDefaultAndFollowsTheSystemProxy) {
    // Set before Make(), because the proxy is taken over while the configuration is built.
    setenv("https_proxy", "http://proxy.example:3128/", 1);
    auto config = Make();
    // Values are compared as text, where true is "-1" and false is "0". Left and Top are not fixed
    // numbers but centre the default window on 1024 x 768: (1024 - 800) / 2 = 112 and (768 - 600)
    // / 2 = 84.
    const std::map<std::string, std::string> defaults = {
        {"StdFormat", "10x15"}, {"StdFormatID", "Prints.10"}, {"StdQuantity", "1"}, {"JPG2000", "0"},
        {"UndoLevels", "5"}, {"AutoLogin", "-1"}, {"AutoDisconnect", "0"}, {"ShowUpselling", "-1"},
        {"ShowPhotobookWizard", "-1"}, {"ProxyLogin", ""}, {"ProxyPassword", ""}, {"SaveCreditCardData", "0"},
        {"AltOrderPath", ""}, {"TimeOut", "120"}, {"CCTimeOut", "300"}, {"Retries", "1"}, {"SaveUserDataB", "0"},
        {"ShowISO", "0"}, {"LastTmpOrderDir", ""}, {"MD5Info", ""}, {"MD5Update", ""},
        {"LastTreeViewPath", "Desktop"}, {"Width", "800"}, {"Height", "600"}, {"Top", "84"}, {"Left", "112"},
        {"WindowState", "0"}, {"LoginName", ""}, {"Password", ""}, {"ExtTypes", "0"},
        {"ShowPicturePreview", "-1"}, {"ShowTour", "-1"}, {"CheckToSaveEditedImage", "-1"},
        {"UseJPG2000Compression", "0"}, {"UseResolutionLimitation", "-1"}, {"SelectedStoreID", ""},
        {"SaveAddressLocally", "0"}, {"DD State", "2"}, {"HasUsedXActionCodes", "0"}, {"DorArithmoi", ""},
        {"ImageImportPath", ""},
        // the system's proxy, taken over on the first run
        {"UseProxyServer", "-1"}, {"ProxyHostname", "proxy.example"}, {"ProxyPort", "3128"}, {"SyncIEProxy", "-1"},
    };
    for (const auto& [name, value] : defaults)
        EXPECT_EQ(config->Values(name), value) << name;
    // Kept out of the table because this default differs between computers.
    EXPECT_EQ(config->Values("MyPicturesPath"), GetMyPicturesFolder());
    EXPECT_TRUE(config->SyncIEProxy);

    // The proxy taken over must be in the hive as well, not just in the cache.
    auto main = Key(MainKey);
    ASSERT_TRUE(main);
    EXPECT_TRUE(main->ReadBool("SyncIEProxy"));
    EXPECT_TRUE(main->ReadBool("UseProxyServer"));
    EXPECT_EQ(main->ReadString("ProxyHostname"), "proxy.example");
    EXPECT_EQ(main->ReadInteger("ProxyPort"), 3128);
    EXPECT_EQ(Key(VerKey, reg::Hive::LocalMachine)->ReadString("Version"), GetAppInfo().ProductVersion);

    // The user sets a proxy of their own: the program stops following the system's.
    config->WriteElement("ProxyHostname", "own.example");
    // The environment still names proxy.example here, so a sync that was still active would
    // overwrite own.example.
    config->SyncProxyNow();
    EXPECT_FALSE(config->SyncIEProxy);
    // A new object goes through start-up again with the same environment, which proves that the
    // decision to stop following was stored.
    EXPECT_EQ(Make()->Values("ProxyHostname"), "own.example");
}

// ParseProxyServer prefers the https entry wherever it stands, falls back to http, skips other
// schemes and also takes a bare host:port. A missing or non-numeric port makes it fail.
TEST_F(RegConfigurationTest, ProxyTextTable) {
    struct {
        const char* text;
        bool ok;
        const char* host;
        int32_t port;
    } cases[] = {
        {"http=a:80;https=b:443", true, "b", 443},
        {"HTTPS=b:443;http=a:80", true, "b", 443},
        {"ftp=c:21;http=a:80;", true, "a", 80},
        {"http=a:80", true, "a", 80},
        {"a:8080", true, "a", 8080},
        {"socks=s:1080;https=b:443", true, "b", 443},
        {"noport", false, "", 0},
        {"a:port", false, "", 0},
    };
    for (const auto& c : cases) {
        // Fresh variables in each round, so a failed parse must leave an empty host and port 0
        // rather than values from the case before.
        std::string host;
        int32_t port = 0;
        EXPECT_EQ(TRegConfiguration::ParseProxyServer(c.text, host, port), c.ok) << c.text;
        EXPECT_EQ(host, c.host) << c.text;
        EXPECT_EQ(port, c.port) << c.text;
    }
    // With both variables set the https one must win. The user:pw part and the scheme make this a
    // full address, unlike the bare host in the next line.
    setenv("http_proxy", "http://user:pw@a.example:8080", 1);
    setenv("https_proxy", "b.example", 1);  // no port: the usual proxy port
    auto config = Make();
    EXPECT_TRUE(config->SysProxyEnabled);
    EXPECT_EQ(config->SysProxyHost, "b.example");
    // b.example has no port, so 1080 is filled in; the 8080 of the http address must not be
    // borrowed.
    EXPECT_EQ(config->SysProxyPort, 1080);
}

// A negative number has to survive four ways of reading: cached text, cached integer, the hive
// itself and a new configuration.
TEST_F(RegConfigurationTest, SignedIntegersRoundTrip) {
    {
        // The inner block destroys the writing object before the hive is read.
        auto config = Make();
        config->WriteElement("Left", int32_t(-5));
        EXPECT_EQ(config->Values("Left"), "-5");
        EXPECT_EQ(config->GetInteger("Left"), -5);
    }
    EXPECT_EQ(Key(MainKey)->ReadInteger("Left"), -5);
    EXPECT_EQ(Make()->GetInteger("Left"), -5);
}

// Left and Top are derived as (1024 - Width) / 2 and (768 - Height) / 2 when the hive has none.
// With the smallest width the difference is 1024 + 2147483648 = 2147484672, which no longer fits
// in 32 bits, so the subtraction needs a wider type; the half, 1073742336, fits again.
TEST_F(RegConfigurationTest, TheCentredPlaceOfAWindowOfAnySizeIsItsArithmeticOne) {
    // A hand-edited or damaged hive may hold any 32-bit size; no place is stored.
    struct Case {
        int32_t width, height;
        std::string left, top;
    };
    // The smallest int32_t is spelled as a subtraction because 2147483648 on its own does not fit
    // in an int. For the largest size the half is -1073741311.5, and the expected text shows
    // rounding towards zero.
    for (const Case& c : {Case{-2147483647 - 1, -2147483647 - 1, "1073742336", "1073742208"},
                          Case{2147483647, 2147483647, "-1073741311", "-1073741439"}, Case{800, 600, "112", "84"}}) {
        // Removes what the previous round stored, so that Left and Top are missing again and must
        // be worked out.
        reg::DeleteKey(reg::Hive::CurrentUser, MainKey);
        {
            // Written past the configuration, the way a hand-edited hive would look to it.
            auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, MainKey, true);
            key->WriteInteger("Width", c.width);
            key->WriteInteger("Height", c.height);
        }
        auto config = Make();
        EXPECT_EQ(config->Values("Left"), c.left) << c.width;
        EXPECT_EQ(config->Values("Top"), c.top) << c.height;
        // Values() gives the raw arithmetic, while LoadWindowPlacement has to turn even these
        // sizes into a window that lies wholly on the one screen.
        const TWindowPlacement p = config->LoadWindowPlacement({{0, 0, 1024, 768}});
        EXPECT_GE(p.Left, 0);
        EXPECT_GE(p.Top, 0);
        EXPECT_LE(p.Left + p.Width, 1024);
        EXPECT_LE(p.Top + p.Height, 768);
    }
}

// Used codes form one list, each followed by a semicolon, with a separate counter in
// HasUsedXActionCodes. The cache holds the plain list and the hive the scrambled one.
TEST_F(RegConfigurationTest, VoucherCodesAreStoredScrambled) {
    {
        auto config = Make();
        EXPECT_TRUE(config->IsActionCodeUnused("X"));
        config->AddUsedActionCode("X");
        // An empty code must add neither a separator nor a count; the next two checks would show
        // "X;" or 1 changed.
        config->AddUsedActionCode("");
        EXPECT_EQ(config->Values("DorArithmoi"), "X;");
        EXPECT_EQ(config->GetInteger("HasUsedXActionCodes"), 1);
        // The lookup ignores case: X was added and x counts as used.
        EXPECT_FALSE(config->IsActionCodeUnused("x"));
        EXPECT_TRUE(config->IsActionCodeUnused("Y"));
        EXPECT_TRUE(config->IsActionCodeUnused(""));
        config->AddUsedActionCode("Y2");
        EXPECT_EQ(config->Values("DorArithmoi"), "Y2;X;");  // the newest first
    }
    // Read from the hive directly, because Values() would hand back the unscrambled list.
    const std::string stored = Key(MainKey)->ReadString("DorArithmoi");
    EXPECT_EQ(stored, XorScrambleString(ScramblerKey, "Y2;X;", 0));
    EXPECT_NE(stored, "Y2;X;");
    auto again = Make();
    EXPECT_EQ(again->Values("DorArithmoi"), "Y2;X;");
    // The counter is stored along with the list, so a new object knows about both codes, X and Y2.
    EXPECT_EQ(again->GetInteger("HasUsedXActionCodes"), 2);
}

// First checks that maximising keeps the normal bounds, then that saved bounds are moved or shrunk
// until they fit the screens available at loading time.
TEST_F(RegConfigurationTest, WindowPlacementKeepsNormalBoundsAndStaysOnTheScreens) {
    // The second screen stands to the left, so valid x positions run from -1280 up to 1920 and a
    // negative Left is no error in itself.
    const std::vector<TScreenArea> screens = {{0, 0, 1920, 1040}, {-1280, 0, 1280, 1024}};
    {
        auto config = Make();
        config->SaveWindowPlacement({100, 50, 900, 700, 0});
        // State 2 may change only WindowState. Were these bounds stored, restoring the window
        // later would give it the full screen size instead of 900 x 700.
        config->SaveWindowPlacement({0, 0, 1920, 1040, 2});  // maximised: the bounds stay
    }
    TWindowPlacement p = Make()->LoadWindowPlacement(screens);
    EXPECT_EQ(p.Left, 100);
    EXPECT_EQ(p.Top, 50);
    EXPECT_EQ(p.Width, 900);
    EXPECT_EQ(p.Height, 700);
    EXPECT_EQ(p.WindowState, 2);

    // In the first case Left becomes 1920 - 800 = 1120. In the third the nearest corner is (-1280,
    // 0). In the last the size is cut to the 1920 x 1040 screen, which leaves (0, 0) as the only
    // place.
    struct {
        TWindowPlacement saved;
        TWindowPlacement loaded;
    } cases[] = {
        {{5000, 50, 800, 600, 0}, {1120, 50, 800, 600, 0}},    // right edge meets the screens' width
        {{-1100, 100, 800, 600, 0}, {-1100, 100, 800, 600, 0}}, // on the left screen
        {{-5000, -300, 800, 600, 0}, {-1280, 0, 800, 600, 0}},  // off every screen: the nearest
        {{10, 10, 3000, 2000, 7}, {0, 0, 1920, 1040, 0}},       // too large; unknown state is normal
    };
    for (const auto& c : cases) {
        auto config = Make();
        // Saved as a normal window first, so that the bounds are certain to be stored whatever
        // state the case asks for.
        TWindowPlacement normal = c.saved;
        normal.WindowState = 0;
        config->SaveWindowPlacement(normal);
        // Written as a plain element, so that the unknown state 7 can be tested on loading without
        // depending on how SaveWindowPlacement treats it.
        config->WriteElement("WindowState", c.saved.WindowState);
        const TWindowPlacement got = Make()->LoadWindowPlacement(screens);
        EXPECT_EQ(got.Left, c.loaded.Left) << c.saved.Left;
        EXPECT_EQ(got.Top, c.loaded.Top) << c.saved.Left;
        EXPECT_EQ(got.Width, c.loaded.Width) << c.saved.Left;
        EXPECT_EQ(got.Height, c.loaded.Height) << c.saved.Left;
        EXPECT_EQ(got.WindowState, c.loaded.WindowState) << c.saved.Left;
    }
}

// A user with each kind of data the account tests compare: flags, card numbers, text outside ASCII
// and two addresses. UseShippingAddress is not set, and the round trip expects it to read back as
// false.
TUVOUser SampleUser() {
    TUVOUser user;
    user.Email = "kunde@example.org";
    user.Password = "Geheim!Passwort42";
    user.AutoLogin = true;
    user.SaveAddressLocally = true;
    user.AcceptNewsletter = true;
    user.CustomerCard = "4711";
    user.Imei = "35-209900-176148-1";
    user.FavoriteStoreId = "S12";
    TUVOUserAddress home;
    home.Firstname = "Erika";
    home.Lastname = "Mustermann";
    home.Street = "Heidestraße 17";
    home.Zip = "51147";
    home.City = "Köln";
    home.IsoCountry = "DE";
    home.Entry = "2";
    // Copied from home, so the two differ only in Kind and Street; mixing up their stored values
    // would show in the street.
    TUVOUserAddress shipping = home;
    shipping.Kind = 1;
    shipping.Street = "Am Markt 1";
    user.Addresses = {home, shipping};
    return user;
}

// No SecretStore is given in the options. Passwords must then work for the rest of the run from
// memory, while the hive receives only the other account data.
TEST_F(RegConfigurationTest, AccountDataRoundTripsAndWithoutAPasswordSafeNoPasswordIsRemembered) {
    const TUVOUser user = SampleUser();
    {
        auto config = Make();
        EXPECT_FALSE(config->CanRememberPasswords());
        config->WriteUserData(user);
        config->WriteElement("ProxyPassword", "Proxy-Geheimnis", true);
        // This run still has them, also after the hive was read again.
        config->ReadRegistry();
        EXPECT_EQ(config->Values("ProxyPassword"), "Proxy-Geheimnis");
        EXPECT_NE(config->Values("Password"), user.Password);  // the cache keeps it scrambled
        TUVOUser now;
        // ReadUserData undoes the scrambling that Values("Password") still shows.
        config->ReadUserData(now);
        EXPECT_EQ(now.Password, user.Password);
    }
    // Nothing of either password is in any hive, in no form.
    EXPECT_FALSE(Key(MainKey)->ValueExists("Password"));
    EXPECT_FALSE(Key(MainKey)->ValueExists("ProxyPassword"));
    const std::string hives = AllHiveFiles();
    // Guards the searches below, which would pass on an empty text without proving anything.
    EXPECT_FALSE(hives.empty());
    // Each password is searched for in three forms: plain, as lower-case hex digits and scrambled
    // with the shared key.
    for (const std::string& secret : {user.Password, std::string("Proxy-Geheimnis")}) {
        EXPECT_EQ(hives.find(secret), std::string::npos) << secret;
        std::string hex;
        // The unsigned type keeps bytes of 128 and more from giving a negative index. The high
        // half comes first: G is 0x47 and becomes "47".
        for (unsigned char c : secret) {
            const char digits[] = "0123456789abcdef";
            hex += digits[c >> 4];
            hex += digits[c & 15];
        }
        EXPECT_EQ(hives.find(hex), std::string::npos) << secret;
        const std::string scrambled = XorScrambleString(ScramblerKey, secret, 0);
        EXPECT_EQ(hives.find(scrambled), std::string::npos) << secret;
    }

    // The next run keeps the e-mail address only.
    auto config = Make();
    // The memory of the first object is gone, so the proxy password is now empty.
    EXPECT_EQ(config->Values("ProxyPassword"), "");
    TUVOUser read;
    config->ReadUserData(read);
    EXPECT_EQ(read.Email, user.Email);
    EXPECT_EQ(read.Password, "");
    EXPECT_TRUE(read.AutoLogin);
    EXPECT_TRUE(read.SaveAddressLocally);
    EXPECT_TRUE(read.AcceptNewsletter);
    EXPECT_FALSE(read.UseShippingAddress);
    EXPECT_EQ(read.CustomerCard, "4711");
    // An ASSERT, because the next lines index both addresses.
    ASSERT_EQ(read.Addresses.size(), 2u);
    EXPECT_EQ(read.Addresses[0], user.Addresses[0]);
    EXPECT_EQ(read.Addresses[1], user.Addresses[1]);
    // The shipping address shares the account key with the home address and is told apart by a
    // prefix in the value name.
    EXPECT_EQ(Key(AccKey)->ReadString("ShippingStreet"), "Am Markt 1");
    // Flags of the account are stored as text, with "-1" for true.
    EXPECT_EQ(Key(AccKey)->ReadString("AcceptNewsletter"), "-1");

    // Auto-login off: the stored login goes.
    TUVOUser off = user;
    // The same user with the flag off: writing has to delete values stored earlier, not merely
    // skip them.
    off.AutoLogin = false;
    config->WriteUserData(off);
    EXPECT_FALSE(Key(MainKey)->ValueExists("LoginName"));
    EXPECT_FALSE(Key(MainKey)->ValueExists("Password"));
    TUVOUser after;
    Make()->ReadUserData(after);
    EXPECT_EQ(after.Email, "");
    EXPECT_EQ(after.Password, "");
    EXPECT_FALSE(after.AutoLogin);
}

// A password an earlier version left scrambled in the hive is not used without a
// password safe, and is gone after the first read.
TEST_F(RegConfigurationTest, AScrambledPasswordLeftInTheHiveIsDroppedWithoutAPasswordSafe) {
    {
        // Prepares the hive before a configuration exists, in the scrambled form that mode 0 with
        // the shared key gives.
        auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, MainKey, true);
        key->WriteString("LoginName", "alt@example.org");
        key->WriteString("Password", XorScrambleString(ScramblerKey, "alt-Passwort", 0));
        key->WriteString("ProxyPassword", XorScrambleString(ScramblerKey, "alt-Proxy", 0));
    }
    auto config = Make();
    EXPECT_EQ(config->Values("ProxyPassword"), "");
    TUVOUser read;
    // The e-mail address is still used; only the passwords are dropped.
    config->ReadUserData(read);
    EXPECT_EQ(read.Email, "alt@example.org");
    EXPECT_EQ(read.Password, "");
    // Checked after the read, since both values existed before Make() and must have been deleted
    // by now.
    EXPECT_FALSE(Key(MainKey)->ValueExists("Password"));
    EXPECT_FALSE(Key(MainKey)->ValueExists("ProxyPassword"));
    EXPECT_TRUE(Key(MainKey)->ValueExists("LoginName"));
}

using testsupport::MemorySecrets;

// With a store the hive still gets no password, but a second configuration using the same store
// finds both again.
TEST_F(RegConfigurationTest, PasswordsGoToTheSecretStoreWhenThereIsOne) {
    // The options hold only a pointer to it, so it is declared first and outlives the
    // configurations.
    MemorySecrets secrets;
    TRegConfigurationOptions options;
    options.Secrets = &secrets;
    {
        auto config = Make(options);
        EXPECT_TRUE(config->CanRememberPasswords());
        config->WriteUserData(SampleUser());
        config->WriteElement("ProxyPassword", "Proxy-Geheimnis", true);
    }
    // Entries are named by key path, a bar and the value name, and hold the password unscrambled.
    EXPECT_EQ(secrets.secrets[std::string(MainKey) + "|Password"], SampleUser().Password);
    EXPECT_EQ(secrets.secrets[std::string(MainKey) + "|ProxyPassword"], "Proxy-Geheimnis");
    EXPECT_FALSE(Key(MainKey)->ValueExists("Password"));
    EXPECT_FALSE(Key(MainKey)->ValueExists("ProxyPassword"));
    auto config = Make(options);
    EXPECT_EQ(config->Values("ProxyPassword"), "Proxy-Geheimnis");
    TUVOUser read;
    config->ReadUserData(read);
    EXPECT_EQ(read.Password, SampleUser().Password);
}

// Keeping passwords out of the hive must not depend on being able to scramble them.
TEST_F(RegConfigurationTest, WithoutAScramblerKeyPasswordsStillStayOutOfTheHive) {
    TRegConfigurationOptions options;
    options.ScramblerKey = "";
    // Built directly, since MakeConfiguration would fill in the shared key.
    auto config = std::make_unique<TRegConfiguration>(MainKey, AccKey, "", options);
    config->WriteUserData(SampleUser());
    EXPECT_FALSE(Key(MainKey)->ValueExists("Password"));
    EXPECT_EQ(AllHiveFiles().find(SampleUser().Password), std::string::npos);
}

TEST_F(RegConfigurationTest, VersionGoesToTheUserHiveWhenTheMachineHiveIsReadOnly) {
    // A plain file stands where the hive's folder would have to be, so creating the hive fails
    // even for a user whom file permissions do not stop.
    testsupport::WriteFile(testsupport::SandboxFolder() / "ro", "a file, not a folder");
    reg::SetHiveFile(reg::Hive::LocalMachine, testsupport::SandboxFolder() / "ro" / "MachineRegistry.xml");
    Make();
    // Key() looks in the user hive by default, which is where the version has to land instead.
    EXPECT_EQ(Key(VerKey)->ReadString("Version"), GetAppInfo().ProductVersion);
}

// args: the machine's hive, the user's hive, the writer's number (then those of StartTogether).
// Writes 15 values of its own through a configuration.
ALBARO_CHILD_ROLE(WriteFifteenElements) {
    // The child is a process of its own and must be pointed at the parent's hive files before it
    // builds a configuration.
    reg::SetHiveFile(reg::Hive::LocalMachine, args.at(0));
    reg::SetHiveFile(reg::Hive::CurrentUser, args.at(1));
    const std::string prefix = "Child" + args.at(2) + "_";
    // Built before the start signal, so each writer has read the hive before the other one writes.
    // Saving that early copy as a whole would lose the other's values.
    auto config = MakeConfiguration();
    // The exit code 2 makes the parent's check for 0 fail if the start signal did not come.
    if (!testsupport::ReadyThenGo(args))
        return 2;
    for (int i = 0; i < 15; ++i)
        config->WriteElement(prefix + std::to_string(i), int32_t(i));
    return 0;
}

// Each child writes under its own prefix, so all 30 values must be present afterwards, along with
// the defaults that were there before.
TEST_F(RegConfigurationTest, TwoProcessesWritingAtOnceBothKeepTheirValues) {
    // Stores the defaults first, so that the children meet an existing hive.
    Make();
    // Both start writing together, once both are there.
    bool ready = false;
    std::vector<testsupport::TChild> children = testsupport::StartTogether(
        "WriteFifteenElements", 2,
        [](int child) {
            // The order must match the child's args: machine hive, user hive, then the number that
            // goes into the prefix.
            return std::vector<std::string>{reg::HiveFile(reg::Hive::LocalMachine).string(),
                                            reg::HiveFile(reg::Hive::CurrentUser).string(), std::to_string(child)};
        },
        ready);
    ASSERT_TRUE(ready) << testsupport::Awaited("both writers to be ready");
    // Both writers must have ended before the hive is read below.
    for (testsupport::TChild& child : children)
        EXPECT_EQ(child.ExitCode(), 0);
    auto config = Make();
    auto main = Key(MainKey);
    for (int child = 0; child < 2; ++child)
        for (int i = 0; i < 15; ++i)
            EXPECT_EQ(main->ReadInteger("Child" + std::to_string(child) + "_" + std::to_string(i)), i);
    // A default from before the children started, which must have survived their writes.
    EXPECT_EQ(config->Values("StdFormat"), "10x15");
}

// GetDataFolder has three outcomes: it leaves the folder alone if the registry has no value, takes
// the value if there is one, and uses the program folder without a key path or in debug mode.
TEST_F(RegConfigurationTest, DataFolderFromTheMachineRegistryOrTheProgramFolder) {
    std::string folder = "/unchanged/";
    GetDataFolder("\\Software\\Photolab\\Data", "Data", folder);
    EXPECT_EQ(folder, "/unchanged/");
    // This value stays in the hive to the end of the test, so the debug case below has something
    // to ignore.
    reg::RegistryKey::Open(reg::Hive::LocalMachine, "\\Software\\Photolab\\Data", true)
        ->WriteString("DataFolder", "/opt/albaro/Data/");
    GetDataFolder("\\Software\\Photolab\\Data", "Data", folder);
    EXPECT_EQ(folder, "/opt/albaro/Data/");
    GetDataFolder("", "Data", folder);
    EXPECT_EQ(folder, platform::process::ProgramFolder().string() + "/Data/");

    // The switches are global. They are saved here and put back before the last check, so a
    // failure cannot leave debug mode on for other tests.
    TDebugSwitches debug = GetDebugSwitches();
    TDebugSwitches on = debug;
    on.DebugMode = true;
    SetDebugSwitches(on);
    // The previous call left exactly the path expected below, so without clearing, a call that did
    // nothing would pass.
    folder.clear();
    GetDataFolder("\\Software\\Photolab\\Data", "Data", folder);
    SetDebugSwitches(debug);
    EXPECT_EQ(folder, platform::process::ProgramFolder().string() + "/Data/");
}

}  // namespace

namespace {

// Counts the bytes between the two tags as they stand in the file, without parsing the XML.
TEST(RegScramblerKeyTest, SampleDataFolderSuppliesTheFortyTwoByteKey) {
    const std::string settings = testsupport::ReadFile(testsupport::SourceFolder() / "data" / "AppIni.dat");
    const auto start = settings.find("<regscramblerkey>");
    const auto end = settings.find("</regscramblerkey>");
    // Both tags must be found before their positions are subtracted, as npos would give a
    // meaningless length.
    ASSERT_NE(start, std::string::npos);
    ASSERT_NE(end, std::string::npos);
    // The opening tag has 17 bytes, so the distance from its start to the closing tag has to be
    // 59.
    EXPECT_EQ(end - start - std::string("<regscramblerkey>").size(), 42u);
}

}  // namespace
