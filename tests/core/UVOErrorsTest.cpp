/*
 * Pins down how error records are built, worded, logged and shown. The table checks turn a record
 * into a short German text for the user and a verbose one for the log. The fixture tests create
 * records by constructing exceptions, converting them or calling SetError, then read back the last
 * error and compare the number of lines in Reports.log before and after. The last error, the debug
 * switches and the dialog's window and sender are global, so the fixture sets up the reporting
 * state before each test and the dialog test puts its own settings back.
 */
#include "core/DebugUtils.h"
#include "core/UVOErrors.h"
#include "platform/base/Error.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// The text fields are in the order detail, extra, location, while TUVOError takes location,
// detail, extra. All are strings, so a mix-up would compile; the test body maps them by name.
struct FormatCase {
    int32_t code;
    std::string detail, extra, location;
    std::string shortForm, verboseForm;
};

// The two halves around the server code, the only part that varies: Comm + "3001" + CommEnd is one
// full message.
const std::string Comm = "Kommunikationsproblem mit dem Server (Code ";
const std::string CommEnd = "). Bitte versuchen Sie es später noch einmal.";

class ErrorFormat : public ::testing::TestWithParam<FormatCase> {};

// The verbose form adds (detail), [extra] and @location, each only if it is not empty. Where the
// short form already shows the detail, as in "Fehler (Code 2): D", it is not repeated in brackets.
TEST_P(ErrorFormat, ShortAndVerbose) {
    const auto& c = GetParam();
    TUVOError e{c.code, c.location, c.detail, c.extra};
    EXPECT_EQ(FormatErrorMessage(e, false), c.shortForm);
    EXPECT_EQ(FormatErrorMessage(e, true), c.verboseForm);
    EXPECT_EQ(ErrorToText(e), c.shortForm);
}

// For codes 40 and 118 a detail that is one plain word, such as "3001" or "abc", takes the place
// of the server code; an empty detail or a sentence gives 2099. Codes 48 and 49 show 2000 whatever
// the detail says. With code 40 the extra "ETimedOut" selects a different message altogether, so
// the extra is more than a note for the log.
INSTANTIATE_TEST_SUITE_P(Codes, ErrorFormat, ::testing::Values(
    FormatCase{0, "", "", "", "Kein Fehler", "Kein Fehler"},
    FormatCase{0, "D", "", "", "Kein Fehler", "Kein Fehler (D)"},
    FormatCase{2, "D", "X", "L", "Fehler (Code 2): D", "Fehler (Code 2): D [X] @L"},
    FormatCase{40, "", "", "", Comm + "2099" + CommEnd, Comm + "2099" + CommEnd},
    FormatCase{40, "3001", "", "U.M", Comm + "3001" + CommEnd, Comm + "3001" + CommEnd + " (3001) @U.M"},
    FormatCase{118, "", "", "", Comm + "2099" + CommEnd, Comm + "2099" + CommEnd},
    FormatCase{118, "abc", "", "", Comm + "abc" + CommEnd, Comm + "abc" + CommEnd + " (abc)"},
    // Words of the program's own in the detail are no server code: the log gets them.
    FormatCase{118, "the order server gave no order number", "", "X.T.M", Comm + "2099" + CommEnd,
               Comm + "2099" + CommEnd + " (the order server gave no order number) @X.T.M"},
    // The transport's own words and the address go to the log only.
    FormatCase{40, "Recv failure: https://lab/upload", "ECommunicationError", "L", Comm + "2099" + CommEnd,
               Comm + "2099" + CommEnd + " (Recv failure: https://lab/upload) [ECommunicationError] @L"},
    FormatCase{40, "too slowly: https://lab/", "ETimedOut", "",
               "Das Labor antwortet nicht. Bitte versuchen Sie es in einigen Minuten noch einmal.",
               "Das Labor antwortet nicht. Bitte versuchen Sie es in einigen Minuten noch einmal. (too slowly: "
               "https://lab/) [ETimedOut]"},
    FormatCase{48, "77", "", "", Comm + "2000" + CommEnd, Comm + "2000" + CommEnd + " (77)"},
    FormatCase{49, "", "", "", Comm + "2000" + CommEnd, Comm + "2000" + CommEnd},
    FormatCase{208, "bad tag", "", "", "XML-Datei korrupt: ", "XML-Datei korrupt:  (bad tag)"},
    FormatCase{105, "", "", "", "Fehler (Code 105)", "Fehler (Code 105)"},
    FormatCase{216, "D", "", "L", "Fehler (Code 216): D", "Fehler (Code 216): D @L"},
    FormatCase{-1, "", "E", "", "Fehler (Code -1)", "Fehler (Code -1) [E]"},
    FormatCase{46, "", "", "",
               "Die Verbindung ins Internet ist nicht zustande gekommen. Bitte überprüfen Sie Ihre Netzwerkverbindung. ",
               "Die Verbindung ins Internet ist nicht zustande gekommen. Bitte überprüfen Sie Ihre Netzwerkverbindung. "},
    FormatCase{201, "", "", "", "Funktion \"PopulateFields\" schlägt fehl: ", "Funktion \"PopulateFields\" schlägt fehl: "}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so the minus
        // sign of -1 has to go: that row becomes Code0_15. The index keeps rows with the same code
        // apart.
        return "Code" + std::to_string(info.param.code < 0 ? 0 : info.param.code) + "_" + std::to_string(info.index);
    });

// These numbers lie between codes that have a text of their own; giving one of them a text means
// taking it out of this list.
TEST(ErrorFormat, EveryCodeOutsideTheTableFallsBack) {
    for (int32_t code : {105, 107, 108, 117, 134, 140, 149, 203, 204, 216})
        EXPECT_EQ(ErrorCodeToText(code), "Fehler (Code " + std::to_string(code) + ")") << code;
}

// Counts line ends, so a report that spans two lines counts twice. A missing log counts as 0, and
// callers compare the difference rather than the total.
int ReportLines() {
    auto log = GetLogFolder() / "Reports.log";
    if (!std::filesystem::exists(log))
        return 0;
    std::string text = testsupport::ReadFile(log);
    return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

class Errors : public ::testing::Test {
protected:
    void SetUp() override {
        TDebugSwitches sw;
        sw.EnableReportMsg = false;
        SetDebugSwitches(sw);
        // The first report of a run also writes a marker. Resetting and then writing one line here
        // gets the marker out of the way, so that a later report adds exactly one line, as the
        // before + 1 checks need.
        ResetFirstReport();
        WriteReport("start");  // the run's marker and one line
    }
};

TEST_F(Errors, AnUnraisedExceptionStillBecomesTheLastErrorAndIsReported) {
    const int before = ReportLines();
    // Nothing is thrown: the constructor alone records the error and writes the report, so
    // building such an exception is never free of side effects.
    EUVOException e(211, "XMLUTils2.ReadXMLDocument", "Books.dat", "EFOpenError");
    TUVOError last = GetLastErrorRecord();
    EXPECT_EQ(last, (TUVOError{211, "XMLUTils2.ReadXMLDocument", "Books.dat", "EFOpenError"}));
    EXPECT_EQ(ReportLines(), before + 1);
    std::string log = testsupport::ReadFile(GetLogFolder() / "Reports.log");
    EXPECT_NE(log.find("Datei konnte nicht geöffnet werden (Books.dat) [EFOpenError] @XMLUTils2.ReadXMLDocument"),
              std::string::npos);
    EXPECT_STREQ(e.what(), "Datei konnte nicht geöffnet werden (Books.dat) [EFOpenError] @XMLUTils2.ReadXMLDocument");
}

TEST_F(Errors, WrappingOurOwnKeepsCodeDetailAndExtra) {
    EUVOException inner(215, "Base_Cart.TCart.Save", "disk full", "EInOutError");
    // Wrapping replaces only the location. Code 215, the detail and the extra come from the inner
    // exception, so the original cause survives several layers.
    EUVOException outer = EUVOException::CreateFromException(inner, "UVOApp.TUVOApp.SaveCart");
    EXPECT_EQ(outer.Error, (TUVOError{215, "UVOApp.TUVOApp.SaveCart", "disk full", "EInOutError"}));
    TUVOError viaRecord;
    ExceptionToError(inner, "Main.TMainForm.OnAppException", viaRecord);
    EXPECT_EQ(viaRecord, (TUVOError{215, "Main.TMainForm.OnAppException", "disk full", "EInOutError"}));
    // ExceptionToError also makes its result the last error, replacing the one recorded before.
    EXPECT_EQ(GetLastErrorRecord(), viaRecord);
}

// The same exception object gives two codes: CreateFromException yields 40, ExceptionToError
// yields 2. Callers that look for 40 depend on which way was taken.
TEST_F(Errors, CommunicationFailuresAreCode40OnlyWhenRaised) {
    platform::CommunicationError comm("Connection refused");
    EXPECT_EQ(EUVOException::CreateFromException(comm, "P.X").Error,
              (TUVOError{40, "P.X", "Connection refused", "ECommunicationError"}));
    TUVOError e;
    ExceptionToError(comm, "P.Y", e);
    EXPECT_EQ(e, (TUVOError{2, "P.Y", "Connection refused", "ECommunicationError"}));
}

TEST_F(Errors, ForeignExceptionsAreCode2WithTheirClassName) {
    std::out_of_range range("index 7");
    EXPECT_EQ(EUVOException::CreateFromException(range, "U.C.M").Error,
              (TUVOError{2, "U.C.M", "index 7", "std::out_of_range"}));
    EInOutError io("I/O error 5");
    EXPECT_EQ(EUVOException::CreateFromException(io, "U.C.M").Error.Extra, "EInOutError");
    TUVOError e;
    try {
        // An int has no message or class to ask for, so this goes through the catch-all path.
        throw 42;
    } catch (...) {
        // Takes no exception as argument, so it must be called while the handler is still active.
        CurrentExceptionToError("U.C.N", e);
    }
    EXPECT_EQ(e.Code, 2);
    EXPECT_EQ(e.Location, "U.C.N");
}

TEST_F(Errors, SetErrorRecordsAndLogs) {
    TUVOError e;
    const int before = ReportLines();
    SetError(1, "FileUtils2.ForceDir", "Can't create Dir", "", e);
    EXPECT_TRUE(IsError(e));
    EXPECT_FALSE(IsError(ErrorNone));
    EXPECT_EQ(GetLastErrorRecord(), e);
    EXPECT_EQ(ReportLines(), before + 1);
    TUVOError plain;
    MakeError(5, "a", "b", "c", plain);
    // The count still stands at one more than before SetError, so filling a record and reporting
    // it stay separate steps.
    EXPECT_EQ(ReportLines(), before + 1);  // MakeError records nothing
}

TEST_F(Errors, ErrorDialogNeedsAWindow) {
    // With window 0 the sender is not called at all, and ShowError returns 0 as if no button had
    // been chosen.
    SetErrorDialogWindow(0);
    int calls = 0;
    SetErrorDialogSender([&](platform::WindowHandle, int32_t, const TErrorMsgParams&) { return ++calls; });
    EXPECT_EQ(ShowError(TUVOError{103, "", "", ""}), 0);
    EXPECT_EQ(calls, 0);

    SetErrorDialogWindow(77);
    TErrorMsgParams seen;
    platform::WindowHandle seenWindow = 0;
    int32_t seenCode = 0;
    // Captures locals by reference, so it must be taken out again before this test returns.
    SetErrorDialogSender([&](platform::WindowHandle w, int32_t code, const TErrorMsgParams& p) {
        seenWindow = w;
        seenCode = code;
        seen = p;
        return 4;  // Retry
    });
    // The caller's text and buttons replace the defaults, and the sender's answer 4 comes back
    // unchanged. ShowError below fills in the error's own text and a single OK button.
    EXPECT_EQ(ShowErrorDialog(TUVOError{46, "", "", ""}, "Nochmal?", {TAppMsgDlgBtn::bAbort, TAppMsgDlgBtn::bRetry}), 4);
    EXPECT_EQ(seenWindow, 77u);
    EXPECT_EQ(seenCode, 46);
    EXPECT_EQ(seen.Text, "Nochmal?");
    EXPECT_EQ(seen.Buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bAbort, TAppMsgDlgBtn::bRetry}));
    ShowError(TUVOError{103, "", "", ""});
    EXPECT_EQ(seen.Text, "Login fehlgeschlagen. Bitte überprüfen Sie Ihre Eingaben.");
    EXPECT_EQ(seen.Buttons, (std::vector<TAppMsgDlgBtn>{TAppMsgDlgBtn::bOK}));
    SetErrorDialogWindow(0);
    SetErrorDialogSender(nullptr);
}

}  // namespace
