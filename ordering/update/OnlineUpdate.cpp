/*
 * Runs a pass of an online update: it sends an XML inventory of installed files with their MD5s,
 * reads lists of packages from the answer, then downloads, checks and unpacks them. StartUpdate
 * drives the pass. Direct packages go straight to their folders; indirect and optional ones first
 * need the verification step, the user's consent and MachineKeyWritable. Indirect packages are
 * unpacked into a staging folder, where patches are then turned into new files. The steps share
 * Confirmed, VerificationState, UpdateURL and Failures, so their order matters, and a cancel is
 * polled between them.
 */
#include "ordering/update/OnlineUpdate.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "ordering/update/BDiff.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Files.h"
#include "platform/xml/Xml.h"
#include "platform/zip/Zip.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::xml::Document;
using platform::xml::Node;

namespace {

// Unwinds all levels of the Inventory recursion at once. It does not derive from std::exception,
// so BuildRequest can tell a cancel from a failure and end without a message.
struct CancelledError {};

std::string FirstNonEmpty(const std::string& a, const std::string& b) { return a.empty() ? b : a; }

// UTF-8 to ISO-8859-1; characters beyond it become character references. A byte
// that is no part of valid UTF-8 is taken as the ISO-8859-1 character it names.
std::string ToLatin1(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the length of the sequence. 0 marks a byte that cannot start a
        // character, such as the continuation byte 0x80.
        int length = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        uint32_t cp = length == 1 ? c : length == 2 ? (c & 0x1F) : length == 3 ? (c & 0x0F) : (c & 0x07);
        bool valid = length > 0 && i + length <= text.size();
        for (int k = 1; valid && k < length; ++k) {
            const unsigned char cc = static_cast<unsigned char>(text[i + k]);
            if ((cc & 0xC0) != 0x80) {
                valid = false;
            } else {
                cp = (cp << 6) | (cc & 0x3F);
            }
        }
        if (valid && length > 1) {
            // The smallest code point of each length exposes overlong forms: C0 AF decodes to
            // 0x2F, below the 0x80 that two bytes need, so both bytes are passed on one by one.
            // Surrogates and values past 0x10FFFF go the same way.
            static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= minimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valid) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
        // C3 A9 decodes to 0xE9 and becomes that single byte; E2 82 AC decodes to 8364 and becomes
        // "&#8364;".
        if (cp < 0x100) {
            out += static_cast<char>(cp);
        } else {
            out += "&#" + std::to_string(cp) + ";";
        }
        i += length;
    }
    return out;
}

// A regular file's MD5 (after links); anything else gives the digest of no bytes.
std::string FileMd5(const fs::path& file) {
    platform::crypto::Md5Stream md5;
    // Without O_NONBLOCK, opening a FIFO that has no writer would hang the whole inventory. fstat
    // on the open descriptor then lets only regular files be read.
    const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd >= 0) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
            std::vector<char> buffer(256 * 1024);
            for (;;) {
                const ssize_t n = ::read(fd, buffer.data(), buffer.size());
                if (n < 0 && errno == EINTR) continue;
                if (n <= 0) break;
                md5.Update(buffer.data(), static_cast<size_t>(n));
            }
        }
        ::close(fd);
    }
    return platform::crypto::ToHex(md5.Final());
}

// Entries in a fixed order: names ignoring ASCII case, then as they are.
std::vector<std::string> SortedEntries(const fs::path& folder) {
    // A folder's files are those the program reads: its own and its user's copy's.
    std::vector<std::string> names = NamesWithUserCopy(folder.string());
    auto folded = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
    // Names that differ only in case compare equal when folded. The exact comparison then gives
    // them a fixed order, so the same set of names is listed the same way each time.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        const auto fa = folded(a);
        const auto fb = folded(b);
        return fa != fb ? fa < fb : a < b;
    });
    return names;
}

// One folder of the inventory: a "dir" element (before its first file) with one
// "file" per file; sub folders, when walked, as "dir" elements of their own.
// Linked folders are files here and never walked.
void Inventory(Node root, const std::string& rootName, const fs::path& folder, const std::string& subPath, bool walk,
               const std::function<bool()>& cancelled) {
    Node dir;
    for (const auto& name : SortedEntries(folder)) {
        if (cancelled()) throw CancelledError{};
        const fs::path shipped = folder / name;
        const fs::path copy = UserCopyOf(shipped.string());
        struct stat st {};
        // A name counts as a folder when either the shipped place or the user's copy holds a real
        // directory. lstat does not follow links, which also keeps the recursion out of link
        // cycles.
        const bool isFolder = (::lstat(shipped.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) ||
                              (!copy.empty() && ::lstat(copy.c_str(), &st) == 0 && S_ISDIR(st.st_mode));
        const fs::path entry = ReadablePath(shipped.string());
        if (isFolder) {
            // The recursion gets the shipped path, not the copy's, so each level looks up the
            // user's copy afresh. Names are joined with a backslash: "b" inside "a" is listed as
            // "a\b".
            if (walk) Inventory(root, rootName, shipped, subPath.empty() ? name : subPath + "\\" + name, walk, cancelled);
            continue;
        }
        // A folder that holds only sub folders adds no element of its own. A sub folder that sorts
        // before the first file is written ahead of its parent's element.
        if (!dir) {
            dir = root.AppendElement("dir");
            dir.SetAttribute("root", rootName);
            if (!subPath.empty()) dir.SetAttribute("name", subPath);
        }
        Node file = dir.AppendElement("file");
        file.SetAttribute("name", name);
        file.SetAttribute("md5", FileMd5(entry));
    }
}

// The answer's last top-level element.
Node AnswerElement(const Document& doc) {
    Node last;
    for (const auto& child : doc.Root().Children()) {
        // Each element replaces the one before. With no element at all the node stays empty, which
        // the callers test before they look for a "result" in it.
        if (child.IsElement()) last = child;
    }
    return last;
}

int32_t IntAttribute(const Node& node, const char* name) {
    const auto value = node.Attribute(name);
    if (!value) throw Exception(std::string("missing attribute ") + name);
    size_t used = 0;
    // stoll stops at the first character that is not part of the number, so "12ab" gives used = 2
    // against a size of 4 and is refused. Text without a number, or too large for long long, makes
    // stoll itself throw. The range check keeps the cast below from changing the value.
    const long long n = std::stoll(*value, &used);
    if (used != value->size() || n < INT32_MIN || n > INT32_MAX) throw Exception(std::string("bad number in ") + name);
    return static_cast<int32_t>(n);
}

std::string TextAttribute(const Node& node, const char* name) {
    const auto value = node.Attribute(name);
    if (!value) throw Exception(std::string("missing attribute ") + name);
    return *value;
}

std::string AnswerCodeText(bool haveResult, int32_t code) {
    if (!haveResult) return "False server response.";
    switch (code) {
        case 1: return "Operator unknown.";
        case 1000: return "Internal server error.";
        case 1002: return "XML not correct.";
        default: return "General Error";
    }
}

// "dd.mm.yyyy" (one or two digits for day and month, two-digit years are 20yy)
// or "yyyy-mm-dd", blanks around it allowed; false when unreadable: anything
// else in the text, a day the month does not have or a year past 9999. An
// unreadable date never postpones the verification.
bool ParseDate(const std::string& text, std::tm& date) {
    size_t begin = text.find_first_not_of(" \t");
    size_t end = text.find_last_not_of(" \t");
    if (begin == std::string::npos) return false;
    const std::string t = text.substr(begin, end - begin + 1);
    std::vector<std::string> fields;
    char separator = 0;
    std::string field;
    for (char c : t) {
        if (c >= '0' && c <= '9') {
            field += c;
        } else if ((c == '.' || c == '-') && (separator == 0 || separator == c)) {
            // The first separator met fixes the one that must follow, so "1.2-2024" is refused.
            separator = c;
            fields.push_back(field);
            field.clear();
        } else {
            return false;
        }
    }
    fields.push_back(field);
    if (fields.size() != 3) return false;
    std::string dayText = fields[0], monthText = fields[1], yearText = fields[2];
    // With '-' the year stands first, so the outer fields change places: "2024-02-29" then has 29
    // as its day and 2024 as its year.
    if (separator == '-') std::swap(dayText, yearText);
    // These length limits also protect the std::stoi calls below, which would throw on an empty
    // field or on a number too long for an int.
    if (dayText.empty() || dayText.size() > 2 || monthText.empty() || monthText.size() > 2) return false;
    if (yearText.size() != 2 && yearText.size() != 4) return false;
    const int d = std::stoi(dayText), m = std::stoi(monthText);
    int y = std::stoi(yearText);
    if (yearText.size() == 2) y += 2000;
    if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    // February gets its 29th day only in a leap year: 29 February passes for 2024 and 2000, but
    // not for 2023 or 1900.
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    date = {};
    date.tm_year = y - 1900;
    date.tm_mon = m - 1;
    date.tm_mday = d;
    // -1 lets mktime work out for itself whether summer time applies on that date.
    date.tm_isdst = -1;
    return true;
}

// The location is written between double quotes in the DOCTYPE line, where a quote of its own
// would end it early.
std::string QuotedLocation(std::string location) {
    std::string out;
    for (char c : location) out += c == '"' ? std::string("%22") : std::string(1, c);
    return out;
}

}  // namespace

TUpdateSettings ReadUpdateSettings(const std::function<std::string(const std::string& name)>& setting,
                                   const std::string& programVersion, const std::string& locale) {
    TUpdateSettings s;
    s.UpdateUrl = setting("updateurl");
    s.UpdateDtd = setting("updatedtd");
    s.VerifyDtd = setting("update_verify_dtd");
    // An entry made for the update wins over the general one, for operator and software alike; the
    // version falls back to the running program's in the same way.
    s.Operator = FirstNonEmpty(setting("updateoperator"), setting("operator"));
    s.Software = FirstNonEmpty(setting("updatesoftware"), setting("software"));
    s.Version = FirstNonEmpty(setting("updateversion"), programVersion);
    s.VerificationUrl = setting("update_verification_url");
    s.VerificationStartDate = setting("update_verification_start_date");
    s.Locale = locale;
    return s;
}

// Takes the text from the first "Data." on, or all of it when there is none, and drops the last
// character whatever it is. The folder is therefore expected with its closing separator:
// "/x/Data.de/" gives "Data.de". The early return for an empty folder keeps size() - 1 from
// wrapping around.
std::string TUpdateApplication::LanguageKeyOf(const std::string& languageFolder) {
    if (languageFolder.empty()) return {};
    const auto at = languageFolder.find("Data.");
    const std::string tail = at == std::string::npos ? languageFolder : languageFolder.substr(at);
    return tail.substr(0, tail.size() - 1);
}

TUpdateApplication::TUpdateApplication(TUpdateSettings settings, const std::string& appFolder,
                                       const std::string& languageFolder, const std::string& dataFolder)
    : settings_(std::move(settings)) {
    UpdateURL = settings_.UpdateUrl;
    // Package and DTD names are appended directly to this address, so it has to end in a slash.
    if (!UpdateURL.empty() && UpdateURL.back() != '/') UpdateURL += '/';
    LanguageKey = LanguageKeyOf(languageFolder);
    // These keys are the "root" names written to the inventory, and a package in the answer names
    // its folder by the same keys. Look-ups take the first match.
    Folders.emplace_back("app", appFolder);
    if (!LanguageKey.empty()) Folders.emplace_back(LanguageKey, languageFolder);
    Folders.emplace_back("data", dataFolder);
}

// A Client that has been set replaces GetINA() for all requests of this class, downloads included.
TINA& TUpdateApplication::Http() { return Client ? *Client : GetINA(); }

// Returns false with an empty text both after a cancel and after a failure, but calls ShowMessage
// only for a failure; StartUpdate relies on this to tell them apart. A verify request carries the
// operator, software, version and locale without any inventory.
bool TUpdateApplication::BuildRequest(bool verify, std::string& text) {
    text.clear();
    if (Cancelled()) return false;
    try {
        const std::string rootName = verify ? "verify_request" : "update_request";
        const std::string dtd = verify ? FirstNonEmpty(settings_.VerifyDtd, UpdateURL + "verify_request.dtd")
                                       : FirstNonEmpty(settings_.UpdateDtd, UpdateURL + "update_request.dtd");
        Document doc;
        Node root = doc.CreateDocumentElement(rootName);
        root.SetAttribute("version", "1.0");
        if (!settings_.Locale.empty()) root.SetAttribute("locale", settings_.Locale);
        root.AppendElement("operator").SetText(settings_.Operator);
        root.AppendElement("software").SetText(settings_.Software);
        root.AppendElement("version").SetText(settings_.Version);
        if (!verify) {
            auto cancelled = [this] { return Cancelled(); };
            auto folderOf = [this](const std::string& key) {
                for (const auto& [name, path] : Folders) {
                    if (name == key) return path;
                }
                return std::string();
            };
            // The walk names each file by the folder it was found in, never by the working folder.
            auto walk = [&](const std::string& key, bool subFolders) {
                const std::string path = folderOf(key);
                if (path.empty()) return;
                const fs::path folder = fs::absolute(path);
                if (fs::is_directory(folder)) Inventory(root, key, folder, {}, subFolders, cancelled);
            };
            // The "app" folder is taken without its sub folders, so what lies deeper in it is not
            // listed under that key.
            if (!LanguageKey.empty()) walk(LanguageKey, true);
            walk("data", true);
            walk("app", false);
        }
        // The declaration and the DOCTYPE line come before the root element.
        const std::string utf8 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE " + rootName +
                                 " SYSTEM \"" + QuotedLocation(dtd) + "\">\n" + root.Xml(true);
        // The conversion comes last, over the finished text, so that the bytes sent agree with the
        // ISO-8859-1 named in the declaration.
        text = ToLatin1(utf8);
        return true;
    } catch (const CancelledError&) {
        text.clear();
        return false;
    } catch (const std::exception& e) {
        WriteReport("OnlineUpdate.TUpdateApplication.BuildRequest: " + std::string(e.what()));
        text.clear();
        if (ShowMessage) ShowMessage("Could not prepare the update-request!");
        return false;
    }
}

std::optional<std::string> TUpdateApplication::SendRequest(const std::string& text) {
    // An empty text is what BuildRequest leaves behind when it fails. No request goes out then,
    // and ParseResponse turns the missing answer into empty lists.
    if (text.empty() || Cancelled()) return std::nullopt;
    try {
        return Http().SendHTTPRequest(UpdateURL, text, {}, MaxUpdateAnswerBytes);
    } catch (const std::exception& e) {
        // The failure is passed on as an Exception whose text is already formatted; StartUpdate
        // puts that text into its box and into Failures.
        TUVOError error;
        SetError(46, "OnlineUpdate.TUpdateApplication.SendRequest", e.what(), ExceptionClassName(e), error);
        throw Exception(FormatErrorMessage(error, false));
    }
}

// There are three outcomes: filled lists; empty lists with LastAnswerText set, when the server
// gave no result or a code other than 0; or an exception, when the answer cannot be read. A
// missing answer or a cancel leaves both empty. The lists are cleared first, so nothing from an
// earlier answer survives.
void TUpdateApplication::ParseResponse(const std::optional<std::string>& answer, TUpdateFiles& files) {
    files = {};
    LastAnswerText.clear();
    if (!answer || answer->empty() || Cancelled()) return;
    try {
        const Document doc = Document::Parse(*answer);
        const Node top = AnswerElement(doc);
        const Node result = top ? top.ChildElement("result") : Node();
        const int32_t code = result ? IntAttribute(result, "code") : -1;
        if (!result || code != 0) {
            // Nothing is installed; the reason goes to the report only.
            LastAnswerText = AnswerCodeText(bool(result), code);
            WriteReport("OnlineUpdate-> " + LastAnswerText);
            return;
        }
        auto readList = [&](const char* name, TUpdateFileList& list) {
            const Node node = top.ChildElement(name);
            if (!node) return;
            for (const auto& item : node.ChildElements()) {
                // Each of these attributes is required. One that is missing, or a size that is no
                // number, throws, and the handler below drops the lists read so far, so a damaged
                // answer never leads to a partial installation.
                TUpdateFileBase file;
                file.Root = TextAttribute(item, "root");
                file.Name = TextAttribute(item, "name");
                file.Size = IntAttribute(item, "size");
                file.Md5 = TextAttribute(item, "md5");
                file.Type = TextAttribute(item, "type");
                list.push_back(std::move(file));
            }
        };
        readList("indirect", files.Indirect);
        readList("direct", files.Direct);
        readList("optional", files.Optional);
    } catch (const std::exception& e) {
        files = {};
        WriteReport("OnlineUpdate.TUpdateApplication.ParseResponse: " + std::string(e.what()));
        throw Exception("Could not parse Update-Repsonse!");
    }
}

// Leaves its finding in VerificationState, which StartUpdate reads straight afterwards. A request
// is sent only in the state VerifyProceed and with a verification address set. A code other than
// 1, 2 or 3 leaves the state as it was.
void TUpdateApplication::VerifyUpdate() {
    std::tm start{};
    // Before local midnight of the start date no verification takes place. mktime gives -1 for a
    // date it cannot represent, and such a date postpones nothing.
    if (ParseDate(settings_.VerificationStartDate, start)) {
        const std::time_t begin = std::mktime(&start);
        if (begin != -1 && std::time(nullptr) < begin) return;
    }
    // The redirect is used up here without another request. Otherwise the second pass would stay
    // in this state and never reach the offer.
    if (VerificationState == VerifyRedirected) {
        // The second pass, at the address the first one was sent to.
        VerificationState = VerifyProceed;
        return;
    }
    if (VerificationState != VerifyProceed || settings_.VerificationUrl.empty()) return;
    std::string text;
    if (!BuildRequest(true, text)) return;
    const std::string answer = Http().SendHTTPRequest(settings_.VerificationUrl, text, {}, MaxUpdateAnswerBytes);
    const Document doc = Document::Parse(answer);
    const Node top = AnswerElement(doc);
    const Node result = top ? top.ChildElement("result") : Node();
    if (!result) return;
    switch (IntAttribute(result, "code")) {
        case 1: VerificationState = VerifyNotAllowed; break;
        case 2: VerificationState = VerifyNotNow; break;
        case 3: {
            const std::string target = result.Attribute("text").value_or("");
            // The update server is only ever changed to an https address.
            std::string scheme = target.substr(0, 8);
            std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
            if (scheme == "https://") {
                VerificationState = VerifyRedirected;
                // From here on requests and package downloads use the new address. StartUpdate
                // ends the current pass on VerifyRedirected, because the lists it holds came from
                // the old one.
                UpdateURL = target;
            } else {
                WriteReport("OnlineUpdate-> verification redirect refused, not https: " + target);
            }
            break;
        }
        default: break;
    }
}

// Returns a page only when its MD5 differs from the one stored under valueName, so an unchanged
// page is not shown again. An empty result can mean unchanged, not available or failed; callers
// cannot tell these apart.
std::string TUpdateApplication::FetchInfoText(const std::string& url, const std::string& valueName) {
    try {
        auto page = Http().DownloadToStream(url);
        if (!page) return {};
        const std::string text = page->str();
        const fs::path temp = fs::path(GetTempFolder()) / "tmp.html";
        platform::files::WriteFileAtomically(temp, text);
        const std::string md5 = platform::crypto::ToHex(platform::crypto::Md5(platform::files::ReadWholeFile(temp)));
        std::error_code ec;
        fs::remove(temp, ec);
        // Without a ReadConfigValue callback the known digest is empty and never equals a hex
        // digest, so the page counts as new each time.
        const std::string known = ReadConfigValue ? ReadConfigValue(valueName) : std::string();
        if (md5 == known) return {};
        // The digest is stored before the caller has shown the page. A caller that drops the text
        // does not get it again until the page changes.
        if (WriteConfigValue) WriteConfigValue(valueName, md5);
        return text;
    } catch (const std::exception& e) {
        WriteReport("OnlineUpdate.TUpdateApplication.FetchInfoText: " + std::string(e.what()));
        return {};
    }
}

// ---- installing packages, patches and one pass

namespace {

const char* const ExtractFailedText =
    "Das Schreiben ins Verzeichnis \"%s\" ist fehlgeschlagen. Bitte stellen Sie sicher, dass Sie dort "
    "Schreibrechte besitzen oder kontaktieren Sie Ihren Systemadministrator.";
const char* const NotAllowedText = "Update nicht erlaubt";
const char* const OfferText = "Es liegen Programm-Updates vor. Wollen Sie diese nun herunterladen?";
const char* const PriceListDoneText = "Das Aktualisieren der Preisliste wurde erfolgreich abgeschlossen.";
const char* const NoRightsText =
    "Sie haben nicht die nötigen Rechte, um die Aktualisierung vorzunehmen. Bitte wenden Sie sich an Ihren "
    "System-Administrator.";

// The bounds check makes a range that runs past the end simply false. Capitals are refused because
// the digests are later compared as plain text.
bool IsLowerHex(const std::string& text, size_t from, size_t count) {
    if (from + count > text.size()) return false;
    for (size_t i = from; i < from + count; ++i) {
        const char c = text[i];
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    }
    return true;
}

// A fresh, empty file in the private temporary root whose name ends in `tail`.
fs::path FreshTempFile(const std::string& tail) {
    const fs::path root = platform::files::PrivateTempRoot();
    std::random_device random;
    for (int attempt = 0; attempt < 100; ++attempt) {
        const fs::path candidate = root / ("update-" + std::to_string(random()) + "-" + tail);
        // O_EXCL fails when the name already exists, and O_NOFOLLOW refuses a link in its place,
        // so the file is certain to be new. Mode 0600 keeps it to its owner.
        const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
        if (fd >= 0) {
            ::close(fd);
            return candidate;
        }
        // Only a name already taken is worth another random number; a missing folder or a full
        // disk would fail the same way each time.
        if (errno != EEXIST) break;
    }
    throw EInOutError("no temporary file can be made in " + root.string());
}

// Removes a file when the scope ends, on early exits and exceptions too. An empty Path means there
// is nothing to remove. The error_code form is used because a destructor must not throw.
struct RemoveOnExit {
    fs::path Path;
    ~RemoveOnExit() {
        std::error_code ec;
        if (!Path.empty()) fs::remove(Path, ec);
    }
};

// Only the first occurrence is replaced and the inserted text is not searched again, so a folder
// name containing "%s" is shown as it is.
std::string Replace(std::string text, const std::string& what, const std::string& with) {
    const auto at = text.find(what);
    if (at != std::string::npos) text.replace(at, what.size(), with);
    return text;
}

}  // namespace

// "InfoWndWidth=" and "InfoWndHeight=" of a page (500 x 440 when missing).
void ReadInfoWindowSize(const std::string& page, int32_t& width, int32_t& height) {
    auto read = [&](const char* key, int32_t fallback) {
        const auto at = page.find(key);
        if (at == std::string::npos) return fallback;
        size_t i = at + std::strlen(key);
        int32_t value = 0;
        bool any = false;
        // The limit is tested before each digit, so at most six digits are taken and the value
        // cannot overflow: "1234567" gives 123456. A key followed by no digit gives the fallback,
        // whereas an explicit 0 is kept.
        while (i < page.size() && page[i] >= '0' && page[i] <= '9' && value < 100000) {
            value = value * 10 + (page[i++] - '0');
            any = true;
        }
        return any ? value : fallback;
    };
    width = read("InfoWndWidth=", 500);
    height = read("InfoWndHeight=", 440);
}

std::string NeutralisePageResources(const std::string& page) {
    // The view fetches nothing remote; "file:" addresses would read local files into it.
    std::string out = page;
    for (size_t at = 0; at + 5 <= out.size(); ++at) {
        // Setting bit 0x20 folds capitals, so "FILE:" matches as well. The replacement is just as
        // long as the match, which keeps the rest of the page in place while the scan goes on.
        if ((out[at] | 0x20) == 'f' && (out[at + 1] | 0x20) == 'i' && (out[at + 2] | 0x20) == 'l' &&
            (out[at + 3] | 0x20) == 'e' && out[at + 4] == ':') {
            out.replace(at, 5, "none:");
        }
    }
    return out;
}

// Tries a real write, since permission bits alone do not show a read-only mount. The random name
// and O_EXCL keep the probe from touching a file that is already there, and it is removed at once.
bool TUpdateApplication::ProbeProgramFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::random_device random;
    const fs::path probe = fs::path(folder) / (".write-probe-" + std::to_string(random()));
    const int fd = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return false;
    ::close(fd);
    ::unlink(probe.c_str());
    return true;
}

// Checks the name part by part between the slashes: "a/b-1.zip" passes, while "a//b", "../b", "/b"
// and "a b" do not. The name is later appended to the update address, and its last part to the
// name of a temporary file.
bool TUpdateApplication::IsSafePackageName(const std::string& name) {
    if (name.empty() || name.size() > 400 || name.front() == '/' || name.back() == '/') return false;
    size_t start = 0;
    while (start <= name.size()) {
        size_t end = name.find('/', start);
        if (end == std::string::npos) end = name.size();
        const std::string part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == "..") return false;
        for (char c : part) {
            const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                            c == '_' || c == '-' || c == '+';
            if (!ok) return false;
        }
        start = end + 1;
    }
    return true;
}

// An unknown key gives an empty path, which InstallFiles takes as a folder the program does not
// have.
std::string TUpdateApplication::FolderOf(const std::string& key) const {
    for (const auto& [name, path] : Folders) {
        if (name == key) return path;
    }
    return {};
}

// ApplyStagedPatches builds the same "new" folder for itself, so the two must change together.
std::string TUpdateApplication::StagingFolder() const {
    const std::string app = AppFolder();
    if (app.empty()) return {};
    return (fs::path(app) / "new").string() + "/";
}

// RunAside has to finish the work before it returns: callers pass lambdas that refer to their
// local variables and read the results on the next line.
void TUpdateApplication::Aside(const std::function<void()>& work) {
    if (RunAside) {
        RunAside(work);
    } else {
        work();
    }
}

// In silent mode the text goes to the report, cut to 300 bytes, and the answer is 0, just as when
// no MessageBox is set. Callers must be able to go on with that answer.
int TUpdateApplication::Box(const TUpdateMessage& message) {
    if (Silent) {
        WriteReport("OnlineUpdate-> " + message.Text.substr(0, 300));
        return 0;
    }
    return MessageBox ? MessageBox(message) : 0;
}

void TUpdateApplication::Fail(const std::string& line) {
    WriteReport("OnlineUpdate-> " + line);
    Failures.push_back(line);
}

// Takes the packages one by one through folder look-up, name check, download, digest, signature
// and extraction. A package that fails before extraction puts the result back to what earlier ones
// had reached, and the loop goes on; a cancel ends it. With an empty targetFolder each package is
// unpacked into the folder its root names. Otherwise they all go into targetFolder, and the staged
// patches are applied at the end.
bool TUpdateApplication::InstallFiles(const TUpdateFileList& list, const std::string& targetFolder) {
    bool result = false;
    for (const auto& package : list) {
        if (Cancelled()) break;
        // A package the cancel stops counts as never processed.
        const bool before = result;
        // 1. Only packages of a folder the program has.
        const std::string rootFolder = FolderOf(package.Root);
        std::error_code ec;
        // A package for a folder that is unknown or absent is passed over without an entry in
        // Failures, and the result stays as it was.
        if (rootFolder.empty() || !fs::is_directory(rootFolder, ec)) continue;
        result = true;
        // A package that is refused before its extraction counts as not installed.
        if (!IsSafePackageName(package.Name)) {
            Fail("package name refused: " + package.Name);
            result = before;
            continue;
        }
        // 2. Into a fresh file of the private temporary root; nothing is deleted before it is checked.
        RemoveOnExit local;
        bool downloaded = false;
        try {
            const std::string lastPart = package.Name.substr(package.Name.rfind('/') + 1);
            local.Path = FreshTempFile(lastPart);
            const std::string url = UpdateURL + package.Name;
            Aside([&] {
                std::fstream stream(local.Path, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
                downloaded = stream && Http().DownloadFile(url, stream, MaxPackageBytes, [this] { return Cancelled(); });
                // Flushing brings out late write errors, such as a full disk, while the stream's
                // state can still be tested; the package then counts as not downloaded.
                stream.flush();
                downloaded = downloaded && bool(stream);
            });
        } catch (const std::exception& e) {
            WriteReport("OnlineUpdate.TUpdateApplication.InstallFiles: " + std::string(e.what()));
            downloaded = false;
        }
        // The cancel is tested before the download's outcome, so that a transfer broken off by the
        // user is not listed as a failure.
        if (Cancelled()) {
            result = before;
            break;
        }
        if (!downloaded) {
            Fail("the package could not be downloaded: " + package.Name);
            result = before;
            continue;
        }
        // 3. The digest must match exactly (lower-case hex).
        if (FileMd5(local.Path) != package.Md5) {
            // The report gets the local path and Failures the package's name, which is why Fail,
            // with its single text for both, is not used here.
            WriteReport("OnlineUpdate-> MD5 does not fit for " + local.Path.string());
            Failures.push_back("MD5 does not fit for " + package.Name);
            result = before;
            continue;
        }
        if (VerifyPackage && !VerifyPackage(package, local.Path.string())) {
            Fail("the package's signature does not fit: " + package.Name);
            result = before;
            continue;
        }
        // 4. Extracted: checked entry by entry, staged, then put into place file by file.
        // Data goes into the user's copy of its folder: the program folder may be read-only.
        std::string folder = targetFolder.empty() ? rootFolder : targetFolder;
        if (const std::string copy = UserCopyOf(folder); !copy.empty()) {
            fs::create_directories(copy, ec);
            folder = copy;
        }
        bool extracted = false;
        std::string why;
        bool cancelledNow = false;
        // The exception is caught inside the work and only its text is carried out. A cancel is
        // reported through its own flag, since it ends the loop quietly, whereas a failure brings
        // up a box.
        Aside([&] {
            try {
                const auto archive = platform::zip::Archive::FromFile(local.Path);
                const auto done = platform::zip::ExtractAll(archive, folder, {}, [this] { return Cancelled(); });
                cancelledNow = done.Cancelled;
                extracted = !done.Cancelled;
            } catch (const std::exception& e) {
                why = e.what();
            }
        });
        if (cancelledNow) {
            result = before;
            break;
        }
        if (!extracted) {
            // 5.
            Fail("Unzip Error! " + package.Name + ": " + why);
            TUpdateMessage box;
            box.Text = Replace(ExtractFailedText, "%s", folder);
            box.Height = 320;
            box.Width = 420;
            box.Kind = 1;
            Box(box);
            // Withdrawing Confirmed reaches beyond this loop: when a direct package fails here,
            // StartUpdate no longer offers the program files.
            Confirmed = false;
            result = false;
            continue;
        }
        result = true;
    }
    // 6.
    if (!targetFolder.empty() && !Cancelled()) ApplyStagedPatches();
    return result;
}

// Turns each ".diff" in the staging tree into the new file beside it; the installed file is only
// read. The first patch that does not fit throws, which leaves the remaining ones unapplied, and
// StartUpdate reports it. A staging folder that is itself a link is ignored.
void TUpdateApplication::ApplyStagedPatches() {
    const std::string app = AppFolder();
    if (app.empty()) return;
    const fs::path staging = fs::path(app) / "new";
    struct stat st {};
    if (::lstat(staging.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return;
    // The patches are collected before the first one is applied, because the work adds and removes
    // files in the folders being walked. Sorting makes their order repeatable.
    std::vector<fs::path> patches;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(staging, ec), end; !ec && it != end; it.increment(ec)) {
        if (it->is_symlink(ec)) {
            it.disable_recursion_pending();
            continue;
        }
        if (it->is_regular_file(ec) && it->path().extension().string() == ".diff") patches.push_back(it->path());
    }
    std::sort(patches.begin(), patches.end());
    for (const auto& patch : patches) {
        // The patch is removed however its turn ends, even when its name is refused just below.
        RemoveOnExit cleanup{patch};
        // "<target name>-<md5 installed>-<md5 new>.diff", read from the right.
        const std::string stem = patch.filename().string().substr(0, patch.filename().string().size() - 5);
        // 67 is the least length: one character of name, two dashes and two digests of 32. With a
        // stem of 70 characters the dashes stand at 4 and 37, the digests start at 5 and 38, and
        // the first 4 characters are the target's name.
        if (stem.size() < 67 || stem[stem.size() - 66] != '-' || stem[stem.size() - 33] != '-' ||
            !IsLowerHex(stem, stem.size() - 65, 32) || !IsLowerHex(stem, stem.size() - 32, 32))
            throw Exception("Error in diff file name " + patch.filename().string());
        const std::string target = stem.substr(0, stem.size() - 66);
        const std::string oldMd5 = stem.substr(stem.size() - 65, 32);
        const std::string newMd5 = stem.substr(stem.size() - 32);
        // The place within the staging folder mirrors the place below the program folder: a patch
        // in "new/sub" is meant for a file in "sub". For a patch directly in "new" the relative
        // path is ".", which lexically_normal takes out again.
        const fs::path relative = fs::relative(patch.parent_path(), staging);
        const fs::path installed = (fs::path(app) / relative / target).lexically_normal();
        const fs::path result = patch.parent_path() / target;
        RemoveOnExit leftOver{patch.parent_path() / (target + ".tmp")};
        // Both digests in the file name are checked in addition to those inside the patch: the old
        // one before any work, the new one on the finished file. A missing installed file hashes
        // as no bytes and so does not match the digest of a file with content.
        if (FileMd5(installed) != oldMd5) throw Exception("Wrong source file");
        ApplyBinaryPatch(installed.string(), patch.string(), result.string());
        if (FileMd5(result) != newMd5) {
            fs::remove(result, ec);
            throw Exception("File corrupted!");
        }
    }
}

// Returns whether anything counts as installed. VerificationState and UpdateURL outlive the call,
// which lets a second call carry on at the address a redirect gave. mode matters only for the
// closing price-list message, and showInfo only for the information page.
bool TUpdateApplication::StartUpdate(uint8_t mode, bool showInfo) {
    // 1.
    InfoText.clear();
    Confirmed = true;
    TUpdateFiles files;
    bool proceed = true;
    // 2.
    try {
        std::string text;
        bool prepareFailed = false;
        // The request may be built on another thread, so BuildRequest's message is replaced by one
        // that merely sets a flag, and the box is shown later from here. An exception is held back
        // as well, so that the real callback is back in place before it is thrown on.
        auto show = std::move(ShowMessage);
        ShowMessage = [&](const std::string&) { prepareFailed = true; };
        std::optional<std::string> answer;
        std::exception_ptr error;
        Aside([&] {
            try {
                if (BuildRequest(false, text)) answer = SendRequest(text);
            } catch (...) {
                error = std::current_exception();
            }
        });
        ShowMessage = std::move(show);
        // After this box the pass goes on without an answer, so ParseResponse gives empty lists
        // and nothing is installed.
        if (prepareFailed) {
            Fail("Could not prepare the update-request!");
            TUpdateMessage box;
            box.Text = "Could not prepare the update-request!";
            box.Height = 300;
            box.Width = 300;
            box.Kind = 1;
            Box(box);
        }
        if (error) std::rethrow_exception(error);
        if (Cancelled()) {
            proceed = false;
        } else {
            ParseResponse(answer, files);
            if (!LastAnswerText.empty()) Failures.push_back("the update server answers: " + LastAnswerText);
        }
    } catch (const std::exception& e) {
        Fail(e.what());
        TUpdateMessage box;
        box.Text = e.what();
        box.Height = 260;
        box.Width = 340;
        box.Kind = 1;
        Box(box);
        proceed = false;
    }
    bool secondPassWanted = false;
    if (proceed) {
        // 3.
        if (!files.Direct.empty()) DirectInstalled = InstallFiles(files.Direct, {});
        const bool programFiles = !files.Indirect.empty() || !files.Optional.empty();
        // 4.
        if (!Cancelled() && (DirectInstalled || programFiles)) {
            // Confirmed is still true here unless a direct package failed to unpack, so program
            // files are not offered on top of a broken installation.
            if (Confirmed && programFiles) {
                // 5.
                VerifyUpdate();
                switch (VerificationState) {
                    case VerifyNotAllowed: {
                        DirectInstalled = IndirectInstalled = false;
                        TUpdateMessage box;
                        box.Text = NotAllowedText;
                        box.Height = 260;
                        box.Width = 310;
                        box.Kind = 3;
                        Box(box);
                        proceed = false;
                        break;
                    }
                    case VerifyNotNow:
                        DirectInstalled = IndirectInstalled = false;
                        proceed = false;
                        break;
                    case VerifyRedirected:
                        secondPassWanted = true;
                        proceed = false;
                        break;
                    default: {
                        if (Progress) Progress(1);
                        std::string page;
                        // FetchInfoText gives nothing for a page already seen, so a repeated offer
                        // falls back to the plain text below.
                        if (IsHttpsUrl(OfferPageUrl)) Aside([&] { page = FetchInfoText(OfferPageUrl, "MD5Update"); });
                        TUpdateMessage box;
                        box.YesNo = true;
                        box.Kind = 3;
                        if (!page.empty()) {
                            box.Text = NeutralisePageResources(page);
                            ReadInfoWindowSize(page, box.Width, box.Height);
                            box.TextMode = 3;
                        } else {
                            box.Text = OfferText;
                            box.Height = 260;
                            box.Width = 310;
                        }
                        // From here Confirmed holds the user's answer, and the installation below
                        // depends on it.
                        Confirmed = Box(box) == UpdateAnswerYes;
                        if (Progress) Progress(3);
                        break;
                    }
                }
            } else {
                // 6.
                if (mode == 1 && !files.Direct.empty() && !Silent && !Cancelled() && Confirmed) {
                    TUpdateMessage box;
                    box.Text = PriceListDoneText;
                    box.Height = 260;
                    box.Width = 310;
                    box.Kind = 3;
                    box.TextMode = 3;
                    Box(box);
                }
                // Either no program files are waiting or unpacking has failed, so the installation
                // step below must not run.
                Confirmed = false;
            }
            // 7.
            if (proceed && Confirmed && !Cancelled()) {
                // Asked only after consent, and only for program files; direct packages were
                // installed earlier without this condition.
                if (MachineKeyWritable) {
                    try {
                        // Each call has its own variable, so a success with the staged packages
                        // cannot short-circuit the optional ones. An exception while patches are
                        // applied skips the optional packages and leaves IndirectInstalled
                        // unchanged.
                        const bool staged = InstallFiles(files.Indirect, StagingFolder());
                        const bool optional = InstallFiles(files.Optional, {});
                        IndirectInstalled = staged || optional;
                    } catch (const std::exception& e) {
                        TUVOError error;
                        SetError(51, "OnlineUpdate.TUpdateApplication.StartUpdate", e.what(), ExceptionClassName(e),
                                 error);
                        Failures.push_back(e.what());
                        if (ShowError && !Silent) ShowError(error);
                    }
                } else {
                    TUpdateMessage box;
                    RefusedForRights = true;
                    box.Text = NoRightsText;
                    box.Height = 295;
                    box.Width = 340;
                    box.Kind = 0;
                    Box(box);
                }
            }
        }
    }
    // 8.
    InfoText.clear();
    // Comes last and does not depend on proceed, so the page is fetched even after a failed
    // request. A refused, postponed or redirected verification suppresses it.
    if (showInfo && VerificationState == VerifyProceed && !secondPassWanted && IsHttpsUrl(InfoPageUrl))
        Aside([&] { InfoText = FetchInfoText(InfoPageUrl, "MD5Info"); });
    return DirectInstalled || IndirectInstalled;
}

bool IsHttpsUrl(const std::string& url) {
    std::string scheme = url.substr(0, 8);
    std::transform(scheme.begin(), scheme.end(), scheme.begin(), [](unsigned char c) { return std::tolower(c); });
    return scheme == "https://" && url.size() > 8;
}
