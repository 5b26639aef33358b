/*
 * Checks the version information, the low-memory warning and the two name lists. The memory test
 * replaces both ends of the check: a sandbox file laid out like /proc/meminfo supplies the
 * figures, and a recording sender takes the dialog's place. Both hooks outlast a single call, so
 * the fixture puts them back after its test.
 */
#include "core/AppInfo.h"
#include "core/NameLists.h"
#include "core/MemoryCheck.h"
#include "platform/process/Process.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <regex>

namespace {

TEST(AppInfoTest, VersionTextsComeFromTheProjectVersion) {
    const std::string lists = testsupport::ReadFile(testsupport::SourceFolder() / "CMakeLists.txt");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(lists, m, std::regex(R"(project\(Albaro VERSION ([0-9.]+))")));
    const TAppInfo& info = GetAppInfo();
    // The pattern captures the digits and dots after VERSION, and a fourth part is added: 1.2.3
    // becomes 1.2.3.0.
    EXPECT_EQ(info.ProductVersion, m[1].str() + ".0");
    EXPECT_EQ(info.FileVersion, info.ProductVersion);
    EXPECT_EQ(info.ProductName, "");
    EXPECT_EQ(info.LegalTrademarks, "");
    EXPECT_EQ(info.Comments, "");
    EXPECT_EQ(info.AppFolder, platform::process::ProgramFolder().string() + "/");
    EXPECT_EQ(&GetAppInfo(), &info);
}

class LowMemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        SetErrorDialogWindow(1);
        SetErrorDialogSender([this](platform::WindowHandle, int32_t code, const TErrorMsgParams&) {
            shown_.push_back(code);
            return 1;
        });
    }
    void TearDown() override {
        // The sender captured this fixture, so it must be gone before the fixture is destroyed.
        SetErrorDialogSender(nullptr);
        SetErrorDialogWindow(0);
        GetWindowsMemoryInfo().SetSource("/proc/meminfo");
    }
    // Takes megabytes and writes kilobytes: 60 becomes 61440. MemFree stays at 100 kB, so a
    // reading taken from it instead of MemAvailable fails the checks.
    void Memory(uint64_t physMB, uint64_t swapMB) {
        const auto file = testsupport::SandboxFolder() / "meminfo";
        testsupport::WriteFile(file, "MemTotal:       16000000 kB\nMemFree:          100 kB\nMemAvailable:   " +
                                         std::to_string(physMB * 1024) + " kB\nSwapTotal: 0 kB\nSwapFree:   " +
                                         std::to_string(swapMB * 1024) + " kB\n");
        GetWindowsMemoryInfo().SetSource(file.string());
    }
    std::vector<int32_t> shown_;
};

TEST_F(LowMemoryTest, WarnsBelowAHundredMegabytes) {
    TUVOError lowMemory;
    MakeError(213, "Prints.TPrintsFrame.AddPicture", "", "", lowMemory);

    // Physical memory and swap count together: 60 + 39 = 99 warns, while 61 + 39 = 100 further
    // down does not.
    Memory(60, 39);
    EXPECT_EQ(CheckLowMemory(lowMemory), 1);
    EXPECT_EQ(shown_, std::vector<int32_t>{213});
    // The argument is the power of 1024 to divide the bytes by: 0 gives bytes, 1 kB, 2 MB and 3
    // GB.
    EXPECT_EQ(GetWindowsMemoryInfo().GetAvailPhys(2), 60u);
    EXPECT_EQ(GetWindowsMemoryInfo().GetAvailPhys(1), 60u * 1024);
    EXPECT_EQ(GetWindowsMemoryInfo().GetAvailPageFile(0), 39u * 1048576);

    TUVOError silent;
    EXPECT_EQ(CheckLowMemory(silent), 1);  // code 0: no dialog
    EXPECT_EQ(shown_.size(), 1u);

    Memory(61, 39);
    EXPECT_EQ(CheckLowMemory(lowMemory), 0);
    EXPECT_EQ(shown_.size(), 1u);

    // Large machines do not overflow: 64 GiB free.
    Memory(65536, 0);
    EXPECT_EQ(GetWindowsMemoryInfo().GetAvailPhys(3), 64u);
    // The whole memory, also above 4 GB.
    EXPECT_EQ(GetWindowsMemoryInfo().GetTotalPhys(1), 16000000u);
    // The product, 16384000000, does not fit in 32 bits, hence the ull suffix.
    EXPECT_EQ(GetWindowsMemoryInfo().GetTotalPhys(0), 16000000ull * 1024);
}

TEST(NameListTest, ListsFindNamesIgnoringCase) {
    int alpha = 1, beta = 2;
    TObjList<int*> objects;
    objects.Add("Alpha", &alpha);
    EXPECT_EQ(objects.Find("ALPHA"), &alpha);
    objects.Add("alpha", &beta);  // ignored
    EXPECT_EQ(objects.Find("Alpha"), &alpha);
    EXPECT_EQ(objects.Count(), 1);
    EXPECT_EQ(objects.Find("Gamma"), nullptr);

    TClassList<int> classes;
    classes.Add("XTCI", 1);
    EXPECT_EQ(classes.Find("xtci"), 1);
    // Unlike the object list, which keeps the first entry silently, the class list throws on a
    // name that differs only in case, and also on an unknown one.
    EXPECT_THROW(classes.Add("Xtci", 2), EStringListError);
    try {
        classes.Find("Unknown");
        FAIL() << "no exception";
    } catch (const EAppException& e) {
        EXPECT_EQ(e.Message, "Unknown");
        EXPECT_EQ(e.Code, 1);
        EXPECT_EQ(e.Category, 2);
    }
}

}  // namespace
