/*
 * Turns failures into error records, keeps the newest for the whole process, and words them for
 * the customer or the log. SetError and the EUVOException constructors end in Record, which stores
 * the record and then writes its verbose text to the report log; ExceptionToError and
 * CurrentExceptionToError get there through SetError. FormatErrorMessage builds the texts from
 * code, detail and extra. One mutex guards the last error and its serial, another the dialog
 * window and sender, which must both be set before ShowErrorDialog can show anything.
 */
#include "core/UVOErrors.h"

#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "platform/base/Error.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>

const TUVOError ErrorNone{0, {}, {}, {}};
const TUVOError ErrorPending{-1, {}, {}, {}};
const TUVOError ErrorGeneral{1, {}, {}, {}};

namespace {

// Resource numbers of the error texts: this base plus the code.
constexpr int ErrorTextResBase = 61000;

// The built-in German texts; "%s" stands for the value filled in by
// FormatErrorMessage. A constant table: workers record failures until the
// program's last moment, and it has no destructor that could run before.
struct TErrorText {
    int32_t Code;
    const char* Text;
};

// The resource number of an entry is 61000 plus its code, so 211 goes with 61211. ErrorText takes
// the first match, so a second entry for a code would never be found.
constexpr TErrorText ErrorTexts[] = {
    {0, "Kein Fehler"},
    {40, "Kommunikationsproblem mit dem Server (Code %s). Bitte versuchen Sie es später noch einmal."},
    {45, "Es konnte keine Verbindung zu dem eingetragenen Proxy-Server aufgebaut werden. Bitte überprüfen Sie Ihre Netzwerkverbindung."},
    {46, "Die Verbindung ins Internet ist nicht zustande gekommen. Bitte überprüfen Sie Ihre Netzwerkverbindung. "},
    {47, "Es konnte keine Session mit dem Server hergestellt werden."},
    {50, "Die von Ihnen ausgewählte Versandart ist zur Zahlungsart nicht kompatibel. Bitte passen Sie Ihre Eingabe an."},
    {51, "Probleme bei der Internetverbindung verhindern die korrekte Datenübertragung. Bitte stellen Sie die Verbindung wieder her und versuchen Sie es erneut."},
    {100, "Interner Server-Fehler bei der Single Sign-On Autorisierung."},
    {101, "Die eingegebene Nummer Ihrer Bonuskarte ist ungültig. Bitte wiederholen Sie Ihre Eingabe."},
    {103, "Login fehlgeschlagen. Bitte überprüfen Sie Ihre Eingaben."},
    {104, "Es existiert bereits ein Benutzer mit dieser eMail-Adresse. Bitte verwenden Sie eine andere."},
    {106, "Die angegebene Postleitzahl ist ungültig"},
    {109, "Unbekannte Gutschein-Nummer."},
    {110, "Unbekannter Benutzer. Bitte überprüfen Sie Ihre eMail-Adresse."},
    {111, "Ihre Antwort ist nicht korrekt. Bitte überprüfen Sie Ihre Eingabe und achten Sie dabei auf die korrekte Schreibweise."},
    {112, "Abbruch durch Benutzer"},
    {113, "Die angegebene E-Mail-Adresse ist ungültig"},
    {114, "Fehler bei der Auswahl der Lieblingsfiliale."},
    {115, "Gutschein wurde bereits verwendet."},
    {116, "Diese Client-Version ist veraltet. Bitte aktualisieren Sie Ihre Software."},
    {132, "Die KreditkartenDaten sind ungültig."},
    {133, "Dieser Kreditkartendatentyp wird nicht mehr unterstützt."},
    {150, "Die Kreditkartennummer ist zu kurz"},
    {151, "Die Kreditkartendaten sind ungültig"},
    {152, "Die CVV-/CVC-Nummer ist zu kurz"},
    {153, "Bitte geben Sie Ihre Kreditkartendaten ein."},
    {154, "Die angegebene Kontonummer ist ungültig"},
    {155, "Die angegebene Bankleitzahl ist ungültig"},
    {179, "Diese Zahlart steht Ihnen nicht zur Verfügung - begleichen Sie bitte Ihre offenen Rechnungen!"},
    {201, "Funktion \"PopulateFields\" schlägt fehl: "},
    {202, "Funktion \"DeleteFormat\" schlägt fehl: "},
    {205, "Interner Fehler beim Einfügen des Produkts."},
    {206, "Funktion \"CartHandling\" schlägt fehl: "},
    {207, "Beim Aktualisieren der Preisliste ist ein Fehler aufgetreten. Es werden weiterhin die alten Preise angezeigt. Um aktuelle Preise zu erhalten müssen Sie den Vorgang wiederholen."},
    {208, "XML-Datei korrupt: "},
    {209, "Der Warenkorb konnte nicht berechnet werden. Bitte versuchen Sie es später noch mal."},
    {210, "Die Bestellübersicht konnte nicht geladen werden. Bitte versuchen Sie es später noch mal."},
    {211, "Datei konnte nicht geöffnet werden"},
    {212, "Es steht nicht mehr genügend Arbeitsspeicher zur Verfügung"},
    {213, "Der verfügbare Arbeitsspeicher wird knapp. Bitte schließen Sie ihre Bestellung ab"},
    {214, "Die Preisinformationen sind möglicherweise veraltet. Möchten Sie die Preise jetzt online aktualisieren?"},
    {215, "Der Warenkorb konnte nicht gespeichert werden!"},
    {300, "Die Zahlungsart wird nicht unterstützt."},
    {400, "Das Bild konnte nicht geöffnet werden."},
    {401, "Das Bild \"%s\" kann nicht gelesen werden. Bitte ersetzen oder entfernen Sie es und senden Sie die Bestellung noch einmal."},
    {402, "Diese Bilder der Bestellung gibt es nicht mehr an ihrem Platz: %s. Bitte legen Sie sie dorthin zurück oder entfernen Sie sie aus dem Warenkorb und senden Sie die Bestellung noch einmal."},
    {403, "Das Labor nimmt das Bild \"%s\" nicht an. Dasselbe Bild noch einmal zu senden hilft nicht: Bitte ersetzen Sie es oder entfernen Sie es aus dem Warenkorb."},
    {404, "Das Fotobuch \"%s\" kann nicht bestellt werden."},
};

// Null for a code without an entry; FormatErrorMessage relies on that to go on to the lab
// refusals, code 118 and the unknown codes.
const char* ErrorText(int32_t code) {
    for (const TErrorText& entry : ErrorTexts)
        if (entry.Code == code)
            return entry.Text;
    return nullptr;
}

constexpr const char* UnknownCodeText = "Fehler (Code %s)";
constexpr int UnknownCodeRes = ErrorTextResBase - 1;

// Replaces the first "%s" only and does not look at the value again, so a "%s" within a file name
// stays as it is.
std::string FillIn(std::string text, const std::string& value) {
    if (auto pos = text.find("%s"); pos != std::string::npos)
        text.replace(pos, 2, value);
    return text;
}

// What a customer reads for each kind of network failure (the kinds of
// platform::CommunicationFailure, in their order), and for a refusal of the lab
// that has no text of its own. The failure's own words go to the report log.
constexpr int NetworkTextRes = 61600;
// Indexed by the numeric value of the failure kind, which is also added to 61600 for the resource:
// kind 3 takes "Das Labor antwortet nicht" and 61603. A change to the kinds needs the same change
// here, or the index picks a wrong text or runs past the end.
constexpr const char* NetworkTexts[] = {
    nullptr,  // any other failure: the general text of code 40
    "Das Labor ist nicht erreichbar: Zu seinem Server konnte keine Verbindung aufgebaut werden. Bitte prüfen Sie "
    "Ihre Internetverbindung und versuchen Sie es dann noch einmal.",
    "Die Verbindung zum Labor ist unterbrochen worden. Bitte prüfen Sie Ihre Internetverbindung und versuchen Sie "
    "es noch einmal.",
    "Das Labor antwortet nicht. Bitte versuchen Sie es in einigen Minuten noch einmal.",
    "Die Verbindung zum Labor wurde nicht aufgebaut, weil das Sicherheitszertifikat seines Servers nicht bestätigt "
    "werden konnte. Bitte prüfen Sie Datum und Uhrzeit Ihres Computers. Besteht der Fehler weiter, wenden Sie sich "
    "bitte an das Labor.",
    "Eine sichere Verbindung zum Labor konnte nicht aufgebaut werden. Bitte versuchen Sie es später noch einmal.",
    "Der eingetragene Proxy-Server ist nicht erreichbar oder hat die Verbindung zum Labor abgelehnt. Bitte prüfen "
    "Sie die Proxy-Einstellungen (Adresse, Port, Benutzername und Kennwort).",
    "Der Server des Labors hat einen Fehler gemeldet. Bitte versuchen Sie es später noch einmal.",
    "Die Antwort des Labors ist unvollständig oder fehlerhaft angekommen. Bitte versuchen Sie es später noch "
    "einmal.",
};
// 61620; reason and advice follow as 61621 and 61622. The numbers of the network texts count up
// from 61600 and must stay below it.
constexpr int LabRefusalRes = NetworkTextRes + 20;
constexpr const char* LabRefusalText = "Das Labor hat die Anfrage abgelehnt (Code %s).";
constexpr const char* LabReasonText = " Begründung des Labors: ";
constexpr const char* LabAdviceText = " Bitte versuchen Sie es später noch einmal. Lehnt das Labor die Anfrage wieder "
                                      "ab, wenden Sie sich bitte unter Angabe des Codes an das Labor.";

// The program codes that the lab's error codes map to without a text of their own.
bool IsCodeOfLabRefusal(int32_t code) {
    // None of these has an entry in ErrorTexts, which is asked first. Code 1 is ErrorGeneral as
    // well, so the caller also wants a numeric detail; without any detail it reads "Fehler (Code
    // 1)".
    for (int32_t refusal : {1, 102, 105, 107, 108, 119, 130, 131})
        if (refusal == code)
            return true;
    return false;
}

// One to nine ASCII digits, no sign or blanks: "503" passes, "" and "-5" do not. It tells a
// server's code from an exception's message, as Detail may hold either.
bool IsNumber(const std::string& text) {
    return !text.empty() && text.size() <= 9 &&
           std::all_of(text.begin(), text.end(), [](unsigned char c) { return c >= '0' && c <= '9'; });
}

std::mutex lastErrorMutex;
TUVOError lastError;
// Goes up with each stored error, even an equal one, so a caller comparing two readings can tell
// whether anything was recorded in between.
uint64_t lastErrorSerial = 0;

void StoreLastError(const TUVOError& error) {
    std::lock_guard lock(lastErrorMutex);
    lastError = error;
    ++lastErrorSerial;
}

std::mutex dialogMutex;
platform::WindowHandle dialogWindow = 0;
TErrorDialogSender dialogSender;

// The error is stored first, so it is the last error even when the log cannot be written.
// StoreLastError has released its mutex before WriteReport runs, so a slow log holds up no thread
// asking for the last error.
void Record(const TUVOError& error) {
    StoreLastError(error);
    try {
        WriteReport(FormatErrorMessage(error, true), "");
    } catch (const std::exception&) {
        // A log that cannot be written must not replace the error being reported.
    }
}

}  // namespace

// Picks the text by code in a fixed order: codes with rules of their own, the table, lab refusals,
// code 118, then unknown codes. Verbose appends detail, extra and location for the log.
std::string FormatErrorMessage(const TUVOError& error, bool verbose) {
    std::string text;
    bool known = true;
    const int32_t code = error.Code;
    // These two have no entry in the table and borrow the text of code 40 with the fixed number
    // 2000.
    if (code == 48 || code == 49) {
        text = FillIn(ResString(ErrorTextResBase + 40, ErrorText(40)), "2000");
    } else if (code == 40) {
        // A failure of the line is told by its kind; its own words (English, with the
        // address) stay in the detail, which only the report log gets.
        const auto failure = platform::CommunicationFailureFromClassName(error.Extra);
        // Extra holds the exception's class name when the record was made from one. The kind Other
        // has a null entry in NetworkTexts, so it must be kept out here and take the general text.
        if (failure && *failure != platform::CommunicationFailure::Other) {
            const auto kind = static_cast<int>(*failure);
            text = ResString(NetworkTextRes + kind, NetworkTexts[kind]);
        } else {
            // Detail "503" gives "Code 503"; a message in words gives "Code 2099".
            text = FillIn(ResString(ErrorTextResBase + 40, ErrorText(40)), IsNumber(error.Detail) ? error.Detail : "2099");
        }
    } else if (const char* builtIn = ErrorText(code)) {
        // A text that names something (a picture) takes it from the detail.
        text = ResString(ErrorTextResBase + code, builtIn);
        // The built-in text decides, whatever ResString returned, so a new entry that names
        // something needs its "%s" in the table.
        if (std::strstr(builtIn, "%s"))
            text = FillIn(text, error.Detail);
        // A picture the lab refuses: the lab's reason, with the customer's names in it.
        if (code == 403 && !error.Extra.empty())
            text += ResString(LabRefusalRes + 1, LabReasonText) + error.Extra;
        // A book that cannot be read: why, in the program's words.
        if (code == 404 && !error.Extra.empty())
            text += " " + error.Extra;
    } else if (IsCodeOfLabRefusal(code) && IsNumber(error.Detail)) {
        // The lab's refusal: its code as detail, its own explanation as extra text.
        text = FillIn(ResString(LabRefusalRes, LabRefusalText), error.Detail) +
               ResString(LabRefusalRes + 2, LabAdviceText);
        if (!error.Extra.empty())
            text += ResString(LabRefusalRes + 1, LabReasonText) + error.Extra;
    } else if (code == 118) {
        // The server's own code, as its answer gave it; anything longer is no code but
        // words of the program's own, which only the report log gets.
        const bool serverCode = !error.Detail.empty() && error.Detail.size() <= 10;
        // Letters pass here, unlike in IsNumber: "E-17" is shown as it is, while an empty detail
        // or one over ten bytes gives "2099".
        text = FillIn(ResString(ErrorTextResBase + 40, ErrorText(40)), serverCode ? error.Detail : "2099");
    } else {
        // The detail goes into the text itself here, verbose or not, and known keeps the verbose
        // part from adding it again. Code 2 with detail "disk full" reads "Fehler (Code 2): disk
        // full".
        known = false;
        text = FillIn(ResString(UnknownCodeRes, UnknownCodeText), std::to_string(code));
        if (!error.Detail.empty())
            text += ": " + error.Detail;
    }
    // Code 211 with detail "a.jpg", extra "E" and location "L" becomes "Datei konnte nicht
    // geöffnet werden (a.jpg) [E] @L"; an empty field leaves out its part.
    if (verbose) {
        if (known && !error.Detail.empty())
            text += " (" + error.Detail + ")";
        if (!error.Extra.empty())
            text += " [" + error.Extra + "]";
        if (!error.Location.empty())
            text += " @" + error.Location;
    }
    return text;
}

std::string ErrorCodeToText(int32_t code) {
    TUVOError error;
    error.Code = code;
    return FormatErrorMessage(error, false);
}

std::string ErrorToText(const TUVOError& error) { return FormatErrorMessage(error, false); }

// Reads the class name that ExceptionToError leaves in Extra, so it suits records made from an
// exception. A name that stands for no file failure gives the text for a damaged file.
std::string FileReadFailureText(const TUVOError& error) {
    if (const auto failure = platform::FileFailureFromClassName(error.Extra)) {
        if (*failure == platform::FileFailure::NoAccess)
            return ResString(61651, "Sie haben keine Berechtigung, die Datei zu lesen.");
        return ResString(61652, "Die Datei kann nicht gelesen werden.");
    }
    return ResString(61650, "Die Datei ist beschädigt und kann nicht gelesen werden.");
}

// Only fills the record; nothing is stored or logged, unlike in SetError. The strings come by
// reference and are assigned in turn, so none may refer to a field of error that is overwritten
// before it is read.
void MakeError(int32_t code, const std::string& location, const std::string& detail,
               const std::string& extra, TUVOError& error) {
    error.Code = code;
    error.Location = location;
    error.Detail = detail;
    error.Extra = extra;
}

// Every code but 0 counts, so ErrorPending with its -1 is an error here too.
bool IsError(const TUVOError& error) { return error.Code != 0; }

void SetError(int32_t code, const std::string& location, const std::string& detail,
              const std::string& extra, TUVOError& error) {
    MakeError(code, location, detail, extra, error);
    Record(error);
}

// One of our own exceptions keeps its code, detail and extra; only the location becomes the
// catcher's. It was recorded when it was built, so this records it again under the new place. Any
// other exception becomes code 2 with its message as detail and its class name as extra.
void ExceptionToError(const std::exception& e, const std::string& location, TUVOError& error) {
    if (auto* own = dynamic_cast<const EUVOException*>(&e)) {
        TUVOError copy = own->Error;  // e may alias nothing of error, but copy first all the same
        SetError(copy.Code, location, copy.Detail, copy.Extra, error);
    } else {
        SetError(2, location, e.what(), ExceptionClassName(e), error);
    }
}

// Call it only while an exception is being handled: the rethrow that finds its type ends the
// program through std::terminate when there is none.
void CurrentExceptionToError(const std::string& location, TUVOError& error) {
    try {
        throw;
    } catch (const std::exception& e) {
        ExceptionToError(e, location, error);
    } catch (...) {
        SetError(2, location, "unknown exception", "", error);
    }
}

void GetLastErrorRecord(TUVOError& error) {
    std::lock_guard lock(lastErrorMutex);
    error = lastError;
}

uint64_t LastErrorSerial() {
    std::lock_guard lock(lastErrorMutex);
    return lastErrorSerial;
}

TUVOError GetLastErrorRecord() {
    TUVOError error;
    GetLastErrorRecord(error);
    return error;
}

// Building the exception already records it, so a throw needs no SetError beside it. The
// exception's message is the verbose text, location included.
EUVOException::EUVOException(const TUVOError& error)
    : Exception(FormatErrorMessage(error, true)), Error(error) {
    Record(Error);
}

EUVOException::EUVOException(int32_t code, const std::string& location, const std::string& detail,
                             const std::string& extra)
    : EUVOException(TUVOError{code, location, detail, extra}) {}

EUVOException EUVOException::CreateFromError(const TUVOError& error) { return EUVOException(error); }

// Returns the exception for the caller to throw; it is recorded by then, whichever way is taken.
// An EUVOException is copied with the new location in place of its old one.
EUVOException EUVOException::CreateFromException(const std::exception& e, const std::string& location) {
    if (auto* own = dynamic_cast<const EUVOException*>(&e))
        return EUVOException(TUVOError{own->Error.Code, location, own->Error.Detail, own->Error.Extra});
    // Must come before the general case: code 40 with the class name as extra lets
    // FormatErrorMessage name the kind of network failure.
    if (dynamic_cast<const platform::CommunicationError*>(&e))
        return EUVOException(TUVOError{40, location, e.what(), ExceptionClassName(e)});
    return EUVOException(TUVOError{2, location, e.what(), ExceptionClassName(e)});
}

// Handle 0 turns the dialogs off: ShowErrorDialog then returns 0 without calling the sender.
void SetErrorDialogWindow(platform::WindowHandle handle) {
    std::lock_guard lock(dialogMutex);
    dialogWindow = handle;
}

void SetErrorDialogSender(TErrorDialogSender sender) {
    std::lock_guard lock(dialogMutex);
    dialogSender = std::move(sender);
}

// Window and sender are copied under the lock and the sender is called without it, so a dialog
// that waits for the user blocks neither the setters nor another thread's request. A result of 0
// also comes back when no window or sender is set.
int ShowErrorDialog(const TUVOError& error, const std::string& text,
                    const std::vector<TAppMsgDlgBtn>& buttons) {
    platform::WindowHandle window;
    TErrorDialogSender sender;
    {
        std::lock_guard lock(dialogMutex);
        window = dialogWindow;
        sender = dialogSender;
    }
    if (window == 0 || !sender)
        return 0;
    // Each request carries its own parameters, so two threads asking at once
    // cannot overwrite each other's text or buttons.
    TErrorMsgParams params{buttons, text};
    return sender(window, error.Code, params);
}

// Lets callers write the buttons in braces; the vector built here selects the overload above.
int ShowErrorDialog(const TUVOError& error, const std::string& text,
                    std::initializer_list<TAppMsgDlgBtn> buttons) {
    return ShowErrorDialog(error, text, std::vector<TAppMsgDlgBtn>(buttons));
}

// Shows the customer's text with an OK button; recording the error is left to SetError or
// EUVOException.
int ShowError(const TUVOError& error) {
    return ShowErrorDialog(error, ErrorToText(error), {TAppMsgDlgBtn::bOK});
}
