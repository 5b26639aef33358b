/*
 * Turns data-file bytes into XML documents and back, and works on the trees once they are loaded.
 * Reading runs from path expansion through the raw bytes and DecodeXMLStream, which recognises the
 * container by its first bytes, to the parser; saving runs the other way through EncodeXMLDocument
 * and ends in an atomic file replacement. Both directions take the passphrase from one
 * mutex-guarded variable, so it has to be the same when a scrambled or encrypted file is written
 * and when it is read. The attribute helpers, link expansion, pruning and ini reading need only a
 * parsed document and never touch the passphrase themselves.
 */
#include "core/DataFiles.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/UserCopies.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "platform/files/Files.h"
#include "platform/zip/Zip.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <unordered_map>
#include <algorithm>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

const char* const BuiltInScramblerKey = "Lichtbild";

namespace {

// Guards both variables below. Key and flag have separate accessors that each take the lock once,
// so another thread can see the new key while the flag is still false.
std::mutex keyMutex;
std::string scramblerKey = BuiltInScramblerKey;
bool scramblerKeySet = false;

constexpr char MagicScrambled[4] = {'Z', 'Q', 'C', 'r'};
constexpr char MagicZipped[4] = {'Z', 'Q', 'C', 'z'};
// These second magics count only at offset 4, directly behind MagicScrambled.
constexpr unsigned char LongScrambled[4] = {0x8C, 0xA2, 0xF7, 0x89};
constexpr unsigned char LongZipped[4] = {0x3E, 0xA9, 0x68, 0xF4};
constexpr unsigned char LongEncrypted[4] = {0x3E, 0xA9, 0x68, 0xF5};
// Put back over the magic before unzipping: all eight bytes for the long form, just the first four
// for the short one, whose remaining header bytes are still in the file.
constexpr unsigned char ZipHeader[8] = {0x50, 0x4B, 0x03, 0x04, 0x14, 0x00, 0x00, 0x00};

// The size is compared first, so memcmp never reads past the end of a short input.
bool Matches(std::string_view data, size_t at, const void* bytes, size_t count) {
    return data.size() >= at + count && std::memcmp(data.data() + at, bytes, count) == 0;
}

// headerLength is 4 or 8, and the caller must already have matched that many bytes, because the
// memcpy checks neither the data nor ZipHeader. It works on a copy since the input is a read-only
// view.
std::string UnzipFirstEntry(std::string_view data, size_t headerLength) {
    std::string archive(data);
    std::memcpy(archive.data(), ZipHeader, headerLength);
    try {
        auto zip = platform::zip::Archive::FromBytes(archive);
        if (zip.EntryCount() == 0)
            throw Exception("Invalid file format");
        return zip.Read(0);
    } catch (const platform::zip::TooLargeError&) {
        // The shift by 20 turns bytes into MB: 1048576 >> 20 is 1.
        throw Exception("Invalid file format: the packed text inflates to more than " +
                        std::to_string(platform::zip::Archive::MaxEntrySize >> 20) + " MB");
    } catch (const platform::zip::FormatError&) {
        throw Exception("Invalid file format");
    }
}

// The path with a leading placeholder such as "{Data}" expanded.
std::string ExpandedPath(const std::string& fileName) {
    return platform::files::FromDataPath(ExpandPathPlaceholder(fileName));
}

std::string ReadFileBytes(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        throw EFOpenError("Cannot open file \"" + path + "\". " + std::strerror(errno));
    std::string data;
    struct stat st {};
    // The size only serves to reserve memory. The loop below reads until read returns 0, so a file
    // that grows meanwhile, or one that is not a regular file, is still read to its end.
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
        data.reserve(static_cast<size_t>(st.st_size));
    char chunk[65536];
    for (;;) {
        ssize_t n = ::read(fd, chunk, sizeof chunk);
        // A signal interrupted the call before it delivered data; it is simply repeated.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            // Kept before close, which may itself change errno and so spoil the message.
            int err = errno;
            ::close(fd);
            throw EInOutError("Cannot read file \"" + path + "\". " + std::strerror(err));
        }
        if (n == 0)
            break;
        data.append(chunk, static_cast<size_t>(n));
    }
    ::close(fd);
    return data;
}

// The document's text; what XML 1.0 forbids in it was mended by the writer,
// and a report line says so.
std::string MendedXml(const XMLDocument& doc, bool indent, const char* place) {
    // Filled by the serialiser. Only when something was changed is a report line written, with
    // place telling which operation it was.
    platform::xml::TextRepairs repairs;
    std::string text = doc.Xml(indent, &repairs);
    if (repairs.Any())
        WriteReport(std::string(place) + ": " + std::to_string(repairs.DroppedCharacters) +
                    " characters that XML does not allow dropped, " + std::to_string(repairs.ReplacedBytes) +
                    " bytes that are no UTF-8 replaced, " + std::to_string(repairs.BlankedCharacters) +
                    " vertical tabs or form feeds written as blanks, " + std::to_string(repairs.NulCharacters) +
                    " NUL characters left out of the values");
    return text;
}

bool NameIsCI(const XMLNode& node, std::string_view name) {
    return node.IsElement() && SameText(node.Name(), name);
}

}  // namespace

std::string GetScramblerKey() {
    std::lock_guard lock(keyMutex);
    return scramblerKey;
}

void SetScramblerKey(std::string key) {
    std::lock_guard lock(keyMutex);
    scramblerKey = std::move(key);
}

bool ScramblerKeySet() {
    std::lock_guard lock(keyMutex);
    return scramblerKeySet;
}

void SetScramblerKeySet(bool set) {
    std::lock_guard lock(keyMutex);
    scramblerKeySet = set;
}

// The result may point into data or buffer, so both must stay alive and unchanged while it is
// used. The eight-byte magics are tested before the short one because they begin with the same
// four bytes; in the reverse order a long magic would be descrambled as if it were text.
std::string_view DecodeXMLStream(std::string_view data, std::string& buffer) {
    // Too short for any magic, so it counts as plain; this includes empty input.
    if (data.size() < 4)
        return data;
    // Long magics only when all eight bytes are there; otherwise the short ones.
    if (Matches(data, 0, MagicScrambled, 4) && data.size() >= 8) {
        if (Matches(data, 4, LongScrambled, 4)) {
            buffer.assign(data.substr(8));
            XorScrambleBuffer(GetScramblerKey(), buffer.data(), buffer.size(), 0);
            return buffer;
        }
        if (Matches(data, 4, LongZipped, 4)) {
            buffer = UnzipFirstEntry(data, 8);
            return buffer;
        }
        if (Matches(data, 4, LongEncrypted, 4)) {
            buffer.assign(data.substr(8));
            // The last argument must match the one EncodeXMLDocument passes to DESEncryptBuffer.
            DESDecryptBuffer(GetScramblerKey(), buffer.data(), buffer.size(), 1);
            return buffer;
        }
    }
    // Reached with fewer than eight bytes or with no known second magic; everything after the four
    // bytes is body. Six bytes of input thus give two bytes of text.
    if (Matches(data, 0, MagicScrambled, 4)) {
        buffer.assign(data.substr(4));
        XorScrambleBuffer(GetScramblerKey(), buffer.data(), buffer.size(), 0);
        return buffer;
    }
    if (Matches(data, 0, MagicZipped, 4)) {
        buffer = UnzipFirstEntry(data, 4);
        return buffer;
    }
    return data;
}

void ReadXMLDocumentFromStream(std::string_view data, XMLDocument& doc) {
    // Must outlive text, which is a view on it whenever the data was not plain.
    std::string buffer;
    auto text = DecodeXMLStream(data, buffer);
    try {
        doc = XMLDocument::Parse(text);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XMLUTils2.ReadXMLDocument");
    }
}

void ReadXMLDocument(const std::string& fileName, XMLDocument& doc) {
    auto path = ExpandedPath(fileName);
    // Read outside the try block, so open and read errors reach the caller with their own type. A
    // parse failure, in contrast, is wrapped twice: once by ReadXMLDocumentFromStream and once
    // here.
    auto bytes = ReadFileBytes(path);
    try {
        ReadXMLDocumentFromStream(bytes, doc);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XMLUtils2.ReadXMLDocument");
    }
}

XMLDocument ReadXMLDocument(const std::string& fileName) {
    XMLDocument doc;
    ReadXMLDocument(fileName, doc);
    return doc;
}

std::string GetXMLText(const XMLDocument& doc) {
    // No repair record is requested here, so unlike MendedXml this writes no report line.
    return doc.Xml(false);
}

std::string SetXMLDeclarationEncoding(std::string_view text, std::string_view encoding) {
    const std::string quoted = "\"" + std::string(encoding) + "\"";
    if (text.substr(0, 2) == "<?") {
        auto end = text.find("?>", 1);
        // A declaration that never ends cannot be edited; the text goes back unchanged.
        if (end == std::string_view::npos)
            return std::string(text);
        std::string decl(text.substr(0, end + 2));
        auto rest = text.substr(end + 2);
        auto pos = decl.find("encoding=\"");
        if (pos != std::string::npos) {
            // The 10 is the length of encoding=" with its quote, so the search starts at the first
            // character of the old name. Everything behind the closing quote, such as a standalone
            // entry, is kept; if that quote is missing, the declaration is closed with ?> instead.
            auto close = decl.find('"', pos + 10);
            std::string after = close == std::string::npos ? std::string("?>") : decl.substr(close + 1);
            decl = decl.substr(0, pos) + "encoding=" + quoted + after;
        } else {
            // Cuts the two characters ?> and writes them again behind the new entry: <?xml
            // version="1.0"?> becomes <?xml version="1.0" encoding="UTF-8" ?>.
            decl = decl.substr(0, decl.size() - 2) + " encoding=" + quoted + " ?>";
        }
        return decl + std::string(rest);
    }
    // A text without declaration (an empty document): a complete declaration
    // goes first, so the file reads back.
    return "<?xml version=\"1.0\" encoding=" + quoted + "?>" + std::string(text);
}

std::string FormatXMLText(std::string_view text) {
    if (text.empty())
        return {};
    // The encoding name to restore at the end. It stays empty when the declaration has none or is
    // not terminated; then the text is parsed as it stands and the result is not touched again.
    std::string declared;
    if (text.substr(0, 2) == "<?") {
        const auto end = text.find("?>", 1);
        // A missing ?> gives a length of 0, so the search below finds nothing.
        const auto declaration = text.substr(0, end == std::string_view::npos ? 0 : end);
        const auto pos = declaration.find("encoding=\"");
        if (pos != std::string_view::npos) {
            const auto close = declaration.find('"', pos + 10);
            if (close != std::string_view::npos)
                declared = std::string(declaration.substr(pos + 10, close - pos - 10));
        }
    }
    // Parsed as the UTF-8 it is; the declaration gets its own encoding back afterwards.
    const XMLDocument doc =
        XMLDocument::Parse(declared.empty() ? std::string(text) : SetXMLDeclarationEncoding(text, "UTF-8"));
    const std::string indented = MendedXml(doc, true, "XMLUtils2.FormatXMLText");
    return declared.empty() ? indented : SetXMLDeclarationEncoding(indented, declared);
}

// Changes the caller's document too: its version and encoding are set before it is serialised. The
// encoding steps work in place on the text and come last, after all changes to the XML.
std::string EncodeXMLDocument(XMLDocument& doc, bool encrypt, bool reformat, uint8_t method) {
    // An empty document gets no declaration here; SetXMLDeclarationEncoding below puts a complete
    // one before its empty text.
    if (!doc.IsEmpty()) {
        doc.SetVersion("1.0");
        doc.SetEncoding("UTF-8");
    }
    std::string text = MendedXml(doc, false, "XMLUtils2.SaveXMLDocument");
    if (reformat)
        text = FormatXMLText(text);
    text = SetXMLDeclarationEncoding(text, "UTF-8");
    if (!encrypt)
        return text;
    // Both forms start with the same magic. Method 1 adds the second one, by which DecodeXMLStream
    // tells them apart; without it the body is read as XOR-scrambled.
    std::string out(MagicScrambled, 4);
    if (method == 1) {
        out.append(reinterpret_cast<const char*>(LongEncrypted), 4);
        DESEncryptBuffer(GetScramblerKey(), text.data(), text.size(), 1);
    } else {
        XorScrambleBuffer(GetScramblerKey(), text.data(), text.size(), 0);
    }
    out += text;
    return out;
}

void SaveXMLDocument(XMLDocument& doc, const std::string& fileName, bool encrypt, bool reformat, uint8_t method,
                     bool toDisk) {
    try {
        // All bytes are ready before the file is touched, so a failure in serialising or encoding
        // leaves nothing written.
        auto bytes = EncodeXMLDocument(doc, encrypt, reformat, method);
        // A data file of the shipped folders goes into the user's copy.
        platform::files::WriteFileAtomically(WritablePath(ExpandedPath(fileName)), bytes,
                                             toDisk ? platform::files::Durability::ToDisk
                                                    : platform::files::Durability::ToSystem);
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "XMLUtils2.SaveXMLDocument");
    }
}

// TXMLDoc

TXMLDoc::TXMLDoc() = default;

// Splits the indented text at line feeds. A line feed at the very end adds no empty last line,
// while an empty line in the middle is kept: "a\n\nb\n" gives "a", "" and "b".
std::vector<std::string> TXMLDoc::GetXML() const {
    std::vector<std::string> lines;
    auto text = MendedXml(Doc, true, "XMLUtils2.TXMLDoc.GetXML");
    size_t p = 0;
    while (p < text.size()) {
        auto e = text.find('\n', p);
        if (e == std::string::npos)
            e = text.size();
        lines.push_back(text.substr(p, e - p));
        p = e + 1;
    }
    return lines;
}

// A null node gives a null child, so lookups can be chained and tested once at the end.
XMLNode TXMLDoc::FindChild(const XMLNode& node, std::string_view name) const {
    return node ? node.ChildElement(name) : XMLNode();
}

std::string TXMLDoc::GetChildText(const XMLNode& node, std::string_view name) const {
    auto child = FindChild(node, name);
    return child && child.IsTextElement() ? child.Text() : std::string();
}

bool TXMLDoc::GetChildBool(const XMLNode& node, std::string_view name) const {
    return IsTrueText(GetChildText(node, name));
}

XMLNode TXMLDoc::AddChild(XMLNode parent, std::string_view name, std::string_view text) {
    if (!parent)
        return {};
    auto child = parent.AppendElement(name);
    if (!text.empty())
        child.AppendText(text);
    return child;
}

void TXMLDoc::SetAttribute(XMLNode node, std::string_view name, std::string_view value) {
    node.SetAttribute(name, value);
}

bool TXMLDoc::FindAttribute(const XMLNode& node, std::string_view name) const {
    return node && node.HasAttribute(name);
}

std::string TXMLDoc::GetAttribute(const XMLNode& node, std::string_view name) const {
    return node ? node.Attribute(name).value_or(std::string()) : std::string();
}

int32_t TXMLDoc::GetAttributeInt(const XMLNode& node, std::string_view name) const {
    // Decimals are not rounded here as they are in GetXMLAttrInt.
    auto value = node ? node.Attribute(name) : std::nullopt;
    return value ? StrToInt(*value) : 0;
}

// Typed attributes

int32_t GetXMLAttrInt(const XMLNode& node, std::string_view name, int32_t def) {
    auto value = node.Attribute(name);
    if (!value)
        return def;
    int32_t result = 0;
    if (TryStrToInt(*value, result))
        return result;
    // A number with decimals converts as the variant does: rounded.
    double number = 0;
    // The limit keeps the cast within int32_t. nearbyint follows the current rounding mode, by
    // default half to even: 2.5 gives 2 and 3.5 gives 4.
    if (TryStrToFloat(*value, number) && std::fabs(number) < 2147483647.0)
        return static_cast<int32_t>(std::nearbyint(number));
    throw EConvertError("'" + *value + "' ist kein gültiger Integerwert");
}

// Since 0 is left out, it reads back as 0 only if GetXMLAttrInt is called with the default 0. The
// same pairing holds for the float, string and bool setters below.
void SetXMLAttrInt(XMLNode node, std::string_view name, int32_t value) {
    if (value != 0)
        node.SetAttribute(name, std::to_string(value));
}

double GetXMLAttrFloat(const XMLNode& node, std::string_view name, double def) {
    auto value = node.Attribute(name);
    // An empty value counts as absent, so it gives the default without an error report.
    if (!value || value->empty())
        return def;
    return StrToFloatDefAllSep(*value, def);
}

std::string FormatXMLFloat(double value) {
    // Two decimals, rounding half away from zero: a negative number rounded toward
    // zero would move by 0.01 at every save (-10 saved as -9.99, then -9.98).
    const long double magnitude = std::trunc(std::fabs(static_cast<long double>(value)) / 0.01L + 0.5L);
    long double hundredths = value < 0 ? -magnitude : magnitude;
    // Below this bound the hundredths fit an int64_t and the digits come from integer arithmetic.
    // Larger values, infinities and NaN fail the comparison and go to snprintf below.
    if (std::fabs(hundredths) < 9e15L) {
        auto k = static_cast<int64_t>(hundredths);
        bool negative = k < 0;
        uint64_t m = negative ? uint64_t(0) - uint64_t(k) : uint64_t(k);
        std::string text = std::to_string(m / 100);
        unsigned frac = static_cast<unsigned>(m % 100);
        if (frac) {
            char digits[4];
            // The leading zero matters: 5 hundredths must give "05", not "5", which would read as
            // 50.
            std::snprintf(digits, sizeof digits, "%02u", frac);
            // Only the second digit can be dropped, so "50" becomes "5" while "05" stays.
            if (digits[1] == '0')
                digits[1] = 0;
            text += '.';
            text += digits;
        }
        return negative && m ? "-" + text : text;
    }
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", static_cast<double>(hundredths * 0.01L));
    return buf;
}

void SetXMLAttrFloat(XMLNode node, std::string_view name, double value) {
    // The test is on the unrounded value, so 0.004 is written, as "0".
    if (value != 0)
        node.SetAttribute(name, FormatXMLFloat(value));
}

std::string GetXMLAttrStr(const XMLNode& node, std::string_view name, std::string_view def) {
    auto value = node.Attribute(name);
    return value ? *value : std::string(def);
}

void SetXMLAttrStr(XMLNode node, std::string_view name, std::string_view value) {
    if (!value.empty())
        node.SetAttribute(name, value);
}

bool GetXMLAttrBool(const XMLNode& node, std::string_view name, bool def) {
    auto value = node.Attribute(name);
    return value ? StrToBool(*value) : def;
}

void SetXMLAttrBool(XMLNode node, std::string_view name, bool value) {
    if (value)
        node.SetAttribute(name, "True");
}

// Tries the point first and the comma second: "1,5" fails with the point and gives 1.5 with the
// comma. Bad text does not throw; the error record is local, so a caller sees just the default.
double StrToFloatDefAllSep(std::string_view text, double def) {
    double value = 0;
    if (TryStrToFloat(text, value, '.') && value <= 1e25)
        return value;
    if (TryStrToFloat(text, value, ',') && value <= 1e25)
        return value;
    TUVOError error;
    SetError(1, "XMLUtils.StrToFloatDefAllSep", "'" + std::string(text) + "' is no number", "", error);
    return def;
}

// Links and pruning

namespace {

// A link copies its master, and the copy may hold links again: expansion is
// bounded so that a file cannot make it loop or explode.
constexpr size_t MaxExpandedElements = 100000;
constexpr size_t MaxLinkWork = 20000000;  // elements looked at while searching masters

// The masters whose content a node stands in (and the master definitions that
// enclose it); a link to one of them would copy it into itself.
using TMasterChain = std::vector<const void*>;

// State of one ExpandXMLLinks run, shared by all levels of the recursion. The keys identify nodes
// inside the tree, so an entry is valid only as long as its node exists.
struct TLinkExpansion {
    // The chain of a node made by the expansion (a copy and its direct children);
    // deeper nodes have the chain of their parent.
    std::unordered_map<const void*, TMasterChain> chains;
    size_t created = 0;
    size_t work = 0;

    // Adds first and then compares, so a counter may reach its limit exactly but not pass it.
    // created is charged before the copying, which stops an oversized expansion before the tree
    // grows.
    void Spend(size_t elements, size_t& counter, size_t limit) {
        counter += elements;
        if (counter > limit)
            throw Exception("links expand to more than " + std::to_string(MaxExpandedElements) + " elements");
    }
};

// Counts top itself and all elements below it; text and other nodes cost nothing.
size_t CountElements(const XMLNode& top) {
    size_t count = 0;
    // Iterative: the copied subtree may be deep.
    std::vector<XMLNode> open{top};
    while (!open.empty()) {
        XMLNode n = open.back();
        open.pop_back();
        if (!n.IsElement())
            continue;
        ++count;
        for (auto c = n.FirstChild(); c; c = c.NextSibling())
            open.push_back(c);
    }
    return count;
}

// Looks through the children of scope, then those of its parent, and so on up to the document's
// top, even above the node given to ExpandXMLLinks. The nearest level wins, and within a level the
// first match. Each sibling passed is charged as work: a master in third place costs 3.
XMLNode FindMaster(XMLNode scope, const std::string& mref, TLinkExpansion& expansion) {
    for (; scope; scope = scope.Parent()) {
        size_t looked = 0;
        for (auto c = scope.FirstChild(); c; c = c.NextSibling(), ++looked)
            if (NameIsCI(c, "master") && SameText(c.Attribute("mid").value_or(""), mref)) {
                expansion.Spend(looked + 1, expansion.work, MaxLinkWork);
                return c;
            }
        expansion.Spend(looked, expansion.work, MaxLinkWork);
    }
    return {};
}

// Leaves out the two attributes that belong to the master's definition. ExpandLinks calls it for
// the master and then for the link, so the link's values win: a master with mid="a" orgname="row"
// x="1" and a link with mref="a" x="2" give a row element with x="2" and mref="a".
void CopyAttributesExcept(const XMLNode& from, XMLNode to) {
    for (const auto& [name, value] : from.Attributes())
        if (name != "orgname" && name != "mid")
            to.SetAttribute(name, value);
}

// The reference points into the map or at inherited. Both uses copy it, as entries are erased when
// links are removed.
const TMasterChain& ChainOf(const XMLNode& node, const TMasterChain& inherited, const TLinkExpansion& expansion) {
    auto it = expansion.chains.find(node.Key());
    return it == expansion.chains.end() ? inherited : it->second;
}

// Walks the children of node and replaces each link in place. Copies are appended to the same
// node, so this loop reaches them later and expands the links they contain. chain lists the
// masters that node stands in and is what ends a circular reference.
void ExpandLinks(XMLNode node, const TMasterChain& chain, TLinkExpansion& expansion, size_t depth) {
    if (depth > platform::xml::MaxNestingDepth)
        throw Exception("links nested deeper than " + std::to_string(platform::xml::MaxNestingDepth) + " levels");
    auto child = node.FirstChild();
    while (child) {
        if (!NameIsCI(child, "link")) {
            if (child.IsElement()) {
                // A copy, because the key added below holds for this branch only. With it, a link
                // inside a master to that same master is refused even if nothing outside uses the
                // master.
                TMasterChain inner = ChainOf(child, chain, expansion);
                if (NameIsCI(child, "master"))
                    inner.push_back(child.Key());
                ExpandLinks(child, inner, expansion, depth + 1);
            }
            child = child.NextSibling();
            continue;
        }
        const std::string mref = child.Attribute("mref").value_or("");
        auto master = FindMaster(node, mref, expansion);
        if (!master)
            throw Exception("master " + child.Attribute("master").value_or("") + " not found");
        const TMasterChain linkChain = ChainOf(child, chain, expansion);
        // Catches detours too. If master a links to b and b links to a, the content of b copied
        // inside a carries the chain a, b, and its link to a is found there.
        if (std::find(linkChain.begin(), linkChain.end(), master.Key()) != linkChain.end())
            throw Exception("master " + mref + " links to itself");
        // The copy replaces the link, hence the minus 1: a master of 4 elements and a link of 2
        // create 4 + 2 - 1 = 5.
        expansion.Spend(CountElements(master) + CountElements(child) - 1, expansion.created, MaxExpandedElements);

        TMasterChain masterChain = linkChain;
        masterChain.push_back(master.Key());
        auto copy = node.AppendElement(master.Attribute("orgname").value_or(""));
        CopyAttributesExcept(master, copy);
        // Content taken from the master must not link to it again, so these nodes get the longer
        // chain.
        for (auto c = master.FirstChild(); c; c = c.NextSibling())
            expansion.chains[copy.AppendCopy(c).Key()] = masterChain;
        CopyAttributesExcept(child, copy);
        // The link's own children follow the master's. They do not come from the master, so they
        // keep the link's chain and may name the same master again.
        for (auto c = child.FirstChild(); c; c = c.NextSibling())
            expansion.chains[copy.AppendCopy(c).Key()] = linkChain;
        expansion.chains[copy.Key()] = linkChain;

        // Read after the append and before the removal: even a link that was the last child has
        // its copy still ahead, and the sibling is no longer reachable once the link is gone.
        auto next = child.NextSibling();
        // The removed nodes' places may be taken by new ones: forget them.
        expansion.chains.erase(child.Key());
        for (auto c = child.FirstChild(); c; c = c.NextSibling())
            expansion.chains.erase(c.Key());
        node.RemoveChild(child);
        child = next;
    }
}

}  // namespace

// Works directly on the tree, so if an exception ends it, the links replaced up to then stay
// replaced. The master elements remain in the document, with the links inside them expanded as
// well.
void ExpandXMLLinks(XMLNode node) {
    TLinkExpansion expansion;
    ExpandLinks(node, {}, expansion, 0);
}

// Children are handled before their parent is tested: in <a><b/></a> first b goes, then a, which
// is now empty. The node passed in is never removed itself.
void RemoveEmptyXMLElements(XMLNode node) {
    auto child = node.LastChild();
    while (child) {
        // Fetched before the child may be removed, since a removed node no longer leads to its
        // siblings.
        auto previous = child.PreviousSibling();
        if (child.IsElement()) {
            RemoveEmptyXMLElements(child);
            if (!child.HasChildNodes() && child.AttributeCount() == 0)
                node.RemoveChild(child);
        }
        child = previous;
    }
}

// Ini documents

void IniDocumentToStrings(TStringList& list, const XMLDocument& doc) {
    auto ini = doc.DocumentElement();
    // Any other document element leaves the list as it is. The list is not cleared either, so
    // names that the document does not mention keep their values.
    if (!ini || ini.Name() != "ini")
        return;
    for (auto c = ini.FirstChild(); c; c = c.NextSibling())
        if (c.IsElement())
            list.SetValue(c.Name(), c.Text());
}

// Creates a missing list even if the document then adds nothing, so the caller has one in any
// case.
void IniDocumentToStrings(std::unique_ptr<TStringList>& list, const XMLDocument& doc) {
    if (!list)
        list = std::make_unique<TStringList>();
    IniDocumentToStrings(*list, doc);
}

void ReadIniFile(TStringList& list, const std::string& fileName) {
    // A missing file is no error and leaves the list unchanged; a file that exists but cannot be
    // read or parsed still throws.
    if (!std::filesystem::exists(ExpandedPath(fileName)))
        return;
    XMLDocument doc;
    // Gets the name unexpanded, because ReadXMLDocument expands the placeholder itself.
    ReadXMLDocument(fileName, doc);
    IniDocumentToStrings(list, doc);
}

// The list is created before the file is looked for, so it is there afterwards even without a
// file.
void ReadIniFile(std::unique_ptr<TStringList>& list, const std::string& fileName) {
    if (!list)
        list = std::make_unique<TStringList>();
    ReadIniFile(*list, fileName);
}
