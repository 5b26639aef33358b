// The order records' codes and the resume file of an interrupted upload.
#include "ordering/OrderRecords.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "core/DataFiles.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>

#include <csignal>
#include <clocale>
#include <cmath>
#include <limits>
#include <set>

namespace fs = std::filesystem;
using testsupport::ReadFile;
using testsupport::WriteFile;

namespace {

// Each test works in folder_, which ends in a slash because paths are built by plain
// concatenation: folder_ + "resume.dat". Tests that need special contents call WriteResume; the
// others let Save produce the file.
class ResumeFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The switches are copied, changed in one place and set again as a whole, so the other
        // switches keep their values.
        auto switches = GetDebugSwitches();
        switches.DisableEncrypting = true;  // readable files for the checks below
        SetDebugSwitches(switches);
        folder_ = (testsupport::TempFolder() / "order").string() + "/";
        fs::create_directories(folder_);
    }

    // The numbers 12, 5, 9 and 3 all differ, so a reader or writer that swaps two fields is
    // noticed. LastFileName, the delivery type and the order number are left at their defaults.
    TUVOOrderResume Sample() const {
        TUVOOrderResume resume;
        resume.OrderFolder = folder_;
        resume.SessionId = "ocs-4711";
        resume.NumberOfFiles = 12;
        resume.FilesDone = 5;
        resume.OrderDate = "15.12.2026";
        resume.OrderTotal = 47.11f;
        resume.ItemQuantity = 9;
        resume.PaymentType = 3;
        return resume;
    }

    // Writes the file by hand instead of through Save, so that a test can offer versions, totals
    // and payment texts that Save would not produce. The arguments go into the XML unescaped and
    // must not hold quotes or markup. There is no delivery type, order number, customer or store
    // in it, which makes it the short form the reader must still accept.
    void WriteResume(const std::string& version, const std::string& totalPrice, const std::string& payment) {
        WriteFile(folder_ + "resume.dat",
                  "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<order_resume version=\"" + version +
                      "\"><session id=\"s1\"/><files total_qnty=\"3\" done_qnty=\"1\" last_name=\"\"/>"
                      "<order date=\"01.02.2026\" total_price=\"" + totalPrice + "\" item_qnty=\"2\" payment_type=\"" +
                      payment + "\"/></order_resume>");
    }

    std::string folder_;
};

TEST(PaymentTypeText, MapsEachTypeBothWays) {
    // The texts run one ahead of the types and wrap at the end: 0 gives "1", 2 gives "3", and 3
    // gives "0".
    const std::vector<std::pair<TPaymentType, std::string>> table{{0, "1"}, {1, "2"}, {2, "3"}, {3, "0"}};
    for (const auto& [type, text] : table) {
        EXPECT_EQ(PaymentTypeToText(type), text);
        EXPECT_EQ(TextToPaymentType(text), type);
    }
    try {
        PaymentTypeToText(4);
        // FAIL is reached when nothing was thrown. It leaves the test by returning, not by
        // throwing, so the handler below cannot swallow it.
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "unknown PaymentType");
    }
    try {
        TextToPaymentType("4");
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "unknown ResumePayment: 4");
    }
}

TEST_F(ResumeFileTest, RoundTripsEveryValue) {
    Sample().Save();

    const std::string text = ReadFile(folder_ + "resume.dat");
    // The raw text is checked as well as the values read back: a writer and reader that shared the
    // same wrong mapping would still agree with each other. Payment type 3 has to appear as "0".
    EXPECT_NE(text.find("payment_type=\"0\""), std::string::npos) << text;
    EXPECT_NE(text.find("total_price=\"47.11\""), std::string::npos) << text;

    const auto back = TUVOOrderResume::CreateFromFolder(folder_);
    EXPECT_EQ(back->OrderFolder, folder_);
    EXPECT_EQ(back->SessionId, "ocs-4711");
    EXPECT_EQ(back->NumberOfFiles, 12);
    EXPECT_EQ(back->FilesDone, 5);
    EXPECT_EQ(back->LastFileName, "");
    EXPECT_EQ(back->OrderDate, "15.12.2026");
    // 47.11 has no exact binary form, yet the comparison is exact: the short decimal text in the
    // file must lead back to the very same float.
    EXPECT_EQ(back->OrderTotal, 47.11f);
    EXPECT_EQ(back->ItemQuantity, 9);
    EXPECT_EQ(back->PaymentType, 3);
    EXPECT_FALSE(back->Resuming);
}

// Compares the complete set of element/attribute names, so an attribute added to the file fails
// here until it is entered in the list below. The customer and store fields are never filled, so
// their attributes have to be written even for empty values.
TEST_F(ResumeFileTest, HoldsOnlyItsOwnValues) {
    // A finished pickup order writes everything the file can hold: still no payment data.
    TUVOOrderResume resume = Sample();
    resume.DeliveryType = TDeliveryType::dtPickupAtStore;
    resume.OrderNumber = "L4711";
    resume.Save();
    const auto doc = ReadXMLDocument(folder_ + "resume.dat");
    std::set<std::string> names;
    std::vector<platform::xml::Node> pending{doc.DocumentElement()};
    // Walks the tree with a stack of its own instead of recursion. The order of the visits does
    // not matter because the names end up in a set, which also folds repeated elements into one
    // entry.
    while (!pending.empty()) {
        auto node = pending.back();
        pending.pop_back();
        for (const auto& [name, value] : node.Attributes())
            names.insert(node.Name() + "/" + name);
        for (const auto& child : node.ChildElements())
            pending.push_back(child);
    }
    const std::set<std::string> expected{
        "order_resume/version", "session/id",         "files/total_qnty",      "files/done_qnty",
        "files/last_name",      "order/date",         "order/total_price",     "order/item_qnty",
        "order/payment_type",   "order/delivery_type", "order/ord_id",         "customer/email",
        "customer/salutation",  "customer/firstname", "customer/lastname",     "customer/company_name",
        "customer/street",      "customer/zip",       "customer/city",         "customer/country",
        "store/loc_id",         "store/name",         "store/street",          "store/zip",
        "store/city"};
    EXPECT_EQ(names, expected);
}

TEST_F(ResumeFileTest, KeepsWhatTheConfirmationShowsAndTheLabsOrderNumber) {
    TUVOOrder order;
    order.Customer.Email = "erika@example.org";
    order.Customer.Addresses.resize(2);
    order.Customer.Addresses[0].Firstname = "Erika";
    order.Customer.Addresses[0].Lastname = "Muster";
    order.Customer.Addresses[0].Street = "Hauptstraße 5a";
    order.Customer.Addresses[0].Zip = "10115";
    order.Customer.Addresses[0].City = "Berlin";
    // A second address that must not turn up again: the street and city checked below belong to
    // the first one.
    order.Customer.Addresses[1].Lastname = "elsewhere";
    // The store is filled by position, so a field inserted in the middle of its type would shift
    // these values without a compile error.
    order.PickupStore = {"17", "Foto am Markt", "Markt 1", "10117", "Berlin", "", "030 1", "", "", ""};
    struct Case {
        TDeliveryType delivery;
        const char* number;
    };
    // One order with a pickup and a lab number, one by post without a number. The store stays
    // filled in the order for both, so the postal case shows that a store is given back for a
    // pickup only.
    for (const Case& c : {Case{TDeliveryType::dtPickupAtStore, "L77"}, Case{TDeliveryType::dtPostalDelivery, ""}}) {
        order.DeliveryType = c.delivery;
        TUVOOrderResume resume = Sample();
        resume.TakeConfirmationData(order);
        resume.OrderNumber = c.number;
        resume.Save();

        const auto back = TUVOOrderResume::CreateFromFolder(folder_);
        EXPECT_EQ(back->OrderNumber, c.number);
        // A fresh order receives the data, so whatever it shows afterwards can only have come
        // through the file.
        TUVOOrder shown;
        back->GiveConfirmationData(shown);
        EXPECT_EQ(shown.DeliveryType, c.delivery);
        EXPECT_EQ(shown.Customer.Email, "erika@example.org");
        ASSERT_FALSE(shown.Customer.Addresses.empty());
        EXPECT_EQ(shown.Customer.Addresses[0].Street, "Hauptstraße 5a");
        EXPECT_EQ(shown.Customer.Addresses[0].City, "Berlin");
        EXPECT_EQ(shown.PickupStore.Name, c.delivery == TDeliveryType::dtPickupAtStore ? "Foto am Markt" : "");
        EXPECT_EQ(shown.PickupStore.Phone, "") << "only what the confirmation shows is kept";
        // The total, quantity and payment type were set by Sample and never in the order, so
        // TakeConfirmationData has to leave them as they are in the resume record.
        EXPECT_EQ(shown.OrderTotal, 47.11f);
        EXPECT_EQ(shown.ItemQuantity, 9);
        EXPECT_EQ(shown.Payment.PaymentType, 3);
    }

    // A file of an earlier run has none of it: no number, and the order keeps its own delivery.
    WriteResume("1.0", "12.5", "1");
    const auto old = TUVOOrderResume::CreateFromFolder(folder_);
    EXPECT_EQ(old->OrderNumber, "");
    TUVOOrder kept;
    // Both values are set beforehand so that overwriting them with blanks from the short file
    // would be noticed.
    kept.DeliveryType = TDeliveryType::dtPostalDelivery;
    kept.Customer.Email = "own@example.org";
    old->GiveConfirmationData(kept);
    EXPECT_EQ(kept.DeliveryType, TDeliveryType::dtPostalDelivery);
    EXPECT_EQ(kept.Customer.Email, "own@example.org");
    // The total is part of the short file too, so it is handed over although delivery and customer
    // stay untouched.
    EXPECT_EQ(kept.OrderTotal, 12.5f);
}

TEST_F(ResumeFileTest, TotalIsWrittenWithAPointUnderAnyLocale) {
    const char* locales[] = {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"};
    // The name is copied into a string because setlocale returns a pointer to storage that the
    // next setlocale call may overwrite.
    std::string old = std::setlocale(LC_ALL, nullptr);
    bool switched = false;
    // setlocale returns null and changes nothing when a locale is not installed, so the first one
    // present is taken. All of these write 12.5 as "12,5", which would show up in the file if the
    // number were formatted by the locale.
    for (const char* name : locales)
        if (std::setlocale(LC_ALL, name)) {
            switched = true;
            break;
        }
    auto resume = Sample();
    resume.OrderTotal = 12.5f;
    resume.Save();
    // Reading happens under the same locale as writing, so a parser that expects a comma would
    // also be caught. The old locale is set again before anything is checked.
    const auto back = TUVOOrderResume::CreateFromFolder(folder_);
    std::setlocale(LC_ALL, old.c_str());
    if (!switched)
        std::printf("no locale with a decimal comma here: checked under the C locale only\n");
    EXPECT_NE(ReadFile(folder_ + "resume.dat").find("total_price=\"12.5\""), std::string::npos);
    EXPECT_EQ(back->OrderTotal, 12.5f);
}

TEST_F(ResumeFileTest, ReadsATotalWithEitherSeparator) {
    // 12.75 is exact in binary, so the comparison needs no tolerance. A parser that stopped at the
    // comma would return 12 for the second text.
    for (const std::string text : {"12.75", "12,75"}) {
        WriteResume("1.0", text, "1");
        EXPECT_EQ(TUVOOrderResume::CreateFromFolder(folder_)->OrderTotal, 12.75f) << text;
    }
}

TEST_F(ResumeFileTest, WritesOnlyFiniteTotalsAndReadsBackAllItWrites) {
    struct Case {
        float total;
        float back;
    };
    const float inf = std::numeric_limits<float>::infinity();
    // Infinities and NaN are stored as 0. The finite limits, the smallest denormal and 0.1 must
    // come back bit for bit, which needs enough digits in the text and a reader that accepts the
    // extremes.
    const Case cases[] = {
        {inf, 0},
        {-inf, 0},
        {std::numeric_limits<float>::quiet_NaN(), 0},
        {std::numeric_limits<float>::max(), std::numeric_limits<float>::max()},
        {std::numeric_limits<float>::lowest(), std::numeric_limits<float>::lowest()},
        {std::numeric_limits<float>::denorm_min(), std::numeric_limits<float>::denorm_min()},
        {-0.0f, -0.0f},
        {0.1f, 0.1f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.total);
        auto resume = Sample();
        resume.OrderTotal = c.total;
        resume.Save();
        const std::string text = ReadFile(folder_ + "resume.dat");
        // The search covers the whole file, so no value in Sample may contain the letters "inf" or
        // "nan".
        EXPECT_EQ(text.find("inf"), std::string::npos) << text;
        EXPECT_EQ(text.find("nan"), std::string::npos) << text;
        const auto back = TUVOOrderResume::CreateFromFolder(folder_);
        EXPECT_EQ(back->OrderTotal, c.back);
        // -0.0f and 0.0f compare equal, so the sign is checked separately. It also shows that
        // negative infinity becomes a positive zero.
        EXPECT_EQ(std::signbit(back->OrderTotal), std::signbit(c.back));
    }
}

TEST_F(ResumeFileTest, ATotalPastTheRangeOfAFloatIsRefused) {
    // The largest float is about 3.4028e38, so "-3.5e38" is just past the range and "1e39" well
    // past it, while "1e999999" is too large even for a double. The words "inf" and "nan" are
    // refused as well, although number parsers commonly accept them.
    for (const std::string text : {"1e39", "-3.5e38", "inf", "nan", "1e999999"}) {
        WriteResume("1.0", text, "1");
        EXPECT_THROW(TUVOOrderResume::CreateFromFolder(folder_), Exception) << text;
    }
    // Too small is not an error: 1e-50 lies below the smallest denormal, about 1.4e-45, and is
    // read as 0.
    WriteResume("1.0", "1e-50", "1");
    EXPECT_EQ(TUVOOrderResume::CreateFromFolder(folder_)->OrderTotal, 0.0f);
}

TEST_F(ResumeFileTest, OtherVersionsAreIncompatible) {
    // The version is compared as text: "1.00" is refused although it equals 1.0 as a number, and
    // an empty version is no wildcard.
    for (const std::string version : {"2.0", "1.00", ""}) {
        WriteResume(version, "1", "1");
        EXPECT_THROW(TUVOOrderResume::CreateFromFolder(folder_), EIncompatibleResumeFile) << version;
    }
    // The loop above already proves that "2.0" throws, so this part needs no FAIL and only looks
    // at the message.
    try {
        WriteResume("2.0", "1", "1");
        TUVOOrderResume::CreateFromFolder(folder_);
    } catch (const EIncompatibleResumeFile& e) {
        EXPECT_EQ(e.Message, "order resume file not compatible.");
    }
}

TEST_F(ResumeFileTest, UnknownPaymentTextFails) {
    // The payment code is converted while the file is loaded, and the error of TextToPaymentType
    // reaches the caller with its text unchanged.
    WriteResume("1.0", "1", "9");
    try {
        TUVOOrderResume::CreateFromFolder(folder_);
        FAIL();
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "unknown ResumePayment: 9");
    }
}

TEST_F(ResumeFileTest, MissingValuesAndFilesFail) {
    // The version is right and the session is there, but the files and order elements are missing:
    // a partial file is an error and is not filled up with defaults.
    WriteFile(folder_ + "resume.dat", "<order_resume version=\"1.0\"><session id=\"s\"/></order_resume>");
    EXPECT_THROW(TUVOOrderResume::CreateFromFolder(folder_), EUVOException);
    fs::remove(folder_ + "resume.dat");
    EXPECT_ANY_THROW(TUVOOrderResume::CreateFromFolder(folder_));
}

// Save must not write over the existing file in place. The new contents may only take its place
// once they are complete, otherwise this failed write would leave a cut-off file and the upload
// could not be resumed.
TEST_F(ResumeFileTest, AnInterruptedWriteLeavesTheOldFileReadable) {
    Sample().Save();
    auto next = Sample();
    next.FilesDone = 6;
    next.SessionId = std::string(65536, 's');  // more than the write may put on disk

    // The disk "fills up" in the middle of the write.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    getrlimit(RLIMIT_FSIZE, &old);
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again without special rights.
    rlimit small = old;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    bool failed = false;
    try {
        next.Save();
    } catch (const std::exception&) {
        failed = true;
    }
    // The limit applies to the whole process, so it is lifted before any check can write output of
    // its own.
    setrlimit(RLIMIT_FSIZE, &old);
    EXPECT_TRUE(failed);

    const auto back = TUVOOrderResume::CreateFromFolder(folder_);
    // 5 and not 6: the file is still the one from the first Save, with its session id.
    EXPECT_EQ(back->FilesDone, 5);
    EXPECT_EQ(back->SessionId, "ocs-4711");
}

TEST_F(ResumeFileTest, IsScrambledUnlessEncryptingIsDisabled) {
    // Turns the scrambling that SetUp switched off back on, for this test alone, since SetUp runs
    // again before each test of the fixture. The raw bytes must not show the session id, while
    // loading still returns it.
    auto switches = GetDebugSwitches();
    switches.DisableEncrypting = false;
    SetDebugSwitches(switches);
    Sample().Save();
    EXPECT_EQ(ReadFile(folder_ + "resume.dat").find("ocs-4711"), std::string::npos);
    EXPECT_EQ(TUVOOrderResume::CreateFromFolder(folder_)->SessionId, "ocs-4711");
}

TEST(OrderFolder, LivesInTheUsersDataFolderNotInTheTemporaryFolder) {
    std::tm when{};
    // tm_year counts from 1900 and tm_mon from 0, so 11 is December. With tm_isdst at -1, mktime
    // works out daylight saving itself. Local 09:05:07 on that day gives the digits 20261215090507
    // in the folder name.
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 15;
    when.tm_hour = 9;
    when.tm_min = 5;
    when.tm_sec = 7;
    when.tm_isdst = -1;
    const std::time_t t = std::mktime(&when);
    const std::string folder = CreateOrderFolder(t);
    // $ALBARO_HOME stands for the user's home: the data folder is ~/.local/share there.
    const std::string orders = (testsupport::HomeFolder() / ".local/share/albaro/orders").string() + "/";
    EXPECT_EQ(folder, orders + "tmp_order_20261215090507/");
    EXPECT_EQ(OrderFolderFor(t), folder);
    // rfind with position 0 can match at the very start only, so a result other than 0 means the
    // folder does not begin with the temporary path.
    EXPECT_NE(folder.rfind(GetTempFolder(), 0), 0u);
    for (const std::string& made : {orders, folder}) {
        struct stat st {};
        // lstat does not follow links, so a link to a directory would fail the S_ISDIR check. Mode
        // 0700 keeps other users out of the order folder and of the folder above it.
        ASSERT_EQ(lstat(made.c_str(), &st), 0) << made;
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u) << made;
    }

    // Its resume file is found again after a restart that emptied the temporary folder.
    TUVOOrderResume resume;
    resume.OrderFolder = folder;
    resume.SessionId = "s-1";
    resume.Save();
    fs::remove_all(GetTempFolder());
    EXPECT_EQ(TUVOOrderResume::CreateFromFolder(folder)->SessionId, "s-1");
}

// Folder names resolve to one second, so two orders started within the same second would otherwise
// share one folder and one resume file.
TEST(OrderFolder, ASecondOrderInTheSameSecondGetsAFolderOfItsOwn) {
    const std::time_t t = std::time(nullptr);
    const std::string first = CreateOrderFolder(t);
    EXPECT_EQ(FreeOrderFolderFor(t - 1), OrderFolderFor(t - 1));
    // The folder of the second is there: the next second's, and past the one still to account for.
    EXPECT_EQ(FreeOrderFolderFor(t), OrderFolderFor(t + 1));
    // The second argument names a folder that counts as taken. The one for t exists and the one
    // for t + 1 is excluded here, so t + 2 is the first one left.
    EXPECT_EQ(FreeOrderFolderFor(t, OrderFolderFor(t + 1)), OrderFolderFor(t + 2));
    EXPECT_TRUE(fs::is_directory(first));
}

TEST(OrderFolder, OurFoldersOnTheWayAreNeverLinks) {
    const auto albaro = testsupport::HomeFolder() / ".local/share/albaro";
    // Creating a link does not create the directories above it, so the parent has to be there
    // first.
    fs::create_directories(albaro.parent_path());
    const auto elsewhere = testsupport::TempFolder() / "elsewhere";
    fs::create_directories(elsewhere);
    fs::create_directory_symlink(elsewhere, albaro);
    EXPECT_THROW(CreateOrderFolder(std::time(nullptr)), EInOutError);
    // The target must still be empty: the link has to be refused before a folder is created
    // through it, not afterwards.
    EXPECT_TRUE(fs::is_empty(elsewhere));
}

}  // namespace
