#include "ordering/update/OnlineUpdate.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ordering/HttpClient.h"
#include "platform/crypto/Crypto.h"
#include "platform/files/Files.h"
#include "platform/xml/Xml.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <ctime>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using platform::xml::Document;
using platform::xml::Node;

namespace {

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
            static const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
            valid = cp >= minimum[length] && cp <= 0x10FFFF && !(cp >= 0xD800 && cp <= 0xDFFF);
        }
        if (!valid) {
            out += static_cast<char>(c);
            ++i;
            continue;
        }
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
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        names.push_back(it->path().filename().string());
    }
    auto folded = [](std::string s) {
        std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return std::tolower(c); });
        return s;
    };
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
        const fs::path entry = folder / name;
        struct stat st {};
        if (::lstat(entry.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) {
            if (walk) Inventory(root, rootName, entry, subPath.empty() ? name : subPath + "\\" + name, walk, cancelled);
            continue;
        }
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
        if (child.IsElement()) last = child;
    }
    return last;
}

int32_t IntAttribute(const Node& node, const char* name) {
    const auto value = node.Attribute(name);
    if (!value) throw Exception(std::string("missing attribute ") + name);
    size_t used = 0;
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
    if (separator == '-') std::swap(dayText, yearText);
    if (dayText.empty() || dayText.size() > 2 || monthText.empty() || monthText.size() > 2) return false;
    if (yearText.size() != 2 && yearText.size() != 4) return false;
    const int d = std::stoi(dayText), m = std::stoi(monthText);
    int y = std::stoi(yearText);
    if (yearText.size() == 2) y += 2000;
    if (y < 1900 || m < 1 || m > 12 || d < 1) return false;
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    if (d > days[m - 1] + (m == 2 && leap ? 1 : 0)) return false;
    date = {};
    date.tm_year = y - 1900;
    date.tm_mon = m - 1;
    date.tm_mday = d;
    date.tm_isdst = -1;
    return true;
}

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
    s.Operator = FirstNonEmpty(setting("updateoperator"), setting("operator"));
    s.Software = FirstNonEmpty(setting("updatesoftware"), setting("software"));
    s.Version = FirstNonEmpty(setting("updateversion"), programVersion);
    s.VerificationUrl = setting("update_verification_url");
    s.VerificationStartDate = setting("update_verification_start_date");
    s.Locale = locale;
    return s;
}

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
    if (!UpdateURL.empty() && UpdateURL.back() != '/') UpdateURL += '/';
    LanguageKey = LanguageKeyOf(languageFolder);
    Folders.emplace_back("app", appFolder);
    if (!LanguageKey.empty()) Folders.emplace_back(LanguageKey, languageFolder);
    Folders.emplace_back("data", dataFolder);
}

TINA& TUpdateApplication::Http() { return Client ? *Client : GetINA(); }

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
            if (!LanguageKey.empty()) walk(LanguageKey, true);
            walk("data", true);
            walk("app", false);
        }
        // The declaration and the DOCTYPE line come before the root element.
        const std::string utf8 = "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?>\n<!DOCTYPE " + rootName +
                                 " SYSTEM \"" + QuotedLocation(dtd) + "\">\n" + root.Xml(true);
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
    if (text.empty() || Cancelled()) return std::nullopt;
    try {
        return Http().SendHTTPRequest(UpdateURL, text, {}, MaxUpdateAnswerBytes);
    } catch (const std::exception& e) {
        TUVOError error;
        SetError(46, "OnlineUpdate.TUpdateApplication.SendRequest", e.what(), ExceptionClassName(e), error);
        throw Exception(FormatErrorMessage(error, false));
    }
}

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

void TUpdateApplication::VerifyUpdate() {
    std::tm start{};
    if (ParseDate(settings_.VerificationStartDate, start)) {
        const std::time_t begin = std::mktime(&start);
        if (begin != -1 && std::time(nullptr) < begin) return;
    }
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
                UpdateURL = target;
            } else {
                WriteReport("OnlineUpdate-> verification redirect refused, not https: " + target);
            }
            break;
        }
        default: break;
    }
}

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
        const std::string known = ReadConfigValue ? ReadConfigValue(valueName) : std::string();
        if (md5 == known) return {};
        if (WriteConfigValue) WriteConfigValue(valueName, md5);
        return text;
    } catch (const std::exception& e) {
        WriteReport("OnlineUpdate.TUpdateApplication.FetchInfoText: " + std::string(e.what()));
        return {};
    }
}
