/*
 * Keeps a registry of keys and typed values in one XML file per hive. RegistryKey::Open loads the
 * file and copies one key's values and subkey names into an object; reads are answered from that
 * copy. Writes pass through Change to ChangeHive, which locks the hive, reads it afresh, applies
 * the change and saves the whole file, so changes by other processes to other values survive.
 * Between BeginBatch and CommitBatch changes are queued and then saved together. A file that does
 * not parse is salvaged line by line, moved aside and noted for TakeHiveDamage.
 */
#include "platform/registry/Registry.h"

#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include <pugixml.hpp>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::registry {

namespace {

// Guards the overrides; a hive without an entry uses DefaultHiveFile.
std::mutex overridesLock;
std::map<Hive, fs::path> overrides;

// Compares byte by byte without regard to case, so "Path" finds "PATH". In the C locale only ASCII
// letters are folded; accented letters in UTF-8 must match exactly.
bool SameName(const std::string& a, const std::string& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Both slashes separate, and empty parts are dropped: "\Software\\App/" gives "Software" and
// "App". An empty path gives no parts, which FindKey takes as the hive's root.
std::vector<std::string> SplitKeyPath(const std::string& path) {
    std::vector<std::string> parts;
    std::string part;
    for (char c : path) {
        if (c == '\\' || c == '/') {
            if (!part.empty())
                parts.push_back(part);
            part.clear();
        } else {
            part += c;
        }
    }
    if (!part.empty())
        parts.push_back(part);
    return parts;
}

const char* TypeName(ValueType type) {
    switch (type) {
    case ValueType::String: return "string";
    case ValueType::Integer: return "integer";
    case ValueType::Binary: return "binary";
    default: return "";
    }
}

ValueType TypeFromName(const char* name) {
    const std::string n = name;
    if (n == "string")
        return ValueType::String;
    if (n == "integer")
        return ValueType::Integer;
    if (n == "binary")
        return ValueType::Binary;
    // An unknown type name still yields a listed value, but ValueExists reports it as absent
    // because its type is None.
    return ValueType::None;
}

const char hexDigits[] = "0123456789abcdef";

std::string ToHex(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        // High half first: the byte 0xA7 becomes "a7".
        out += hexDigits[c >> 4];
        out += hexDigits[c & 15];
    }
    return out;
}

int HexValue(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Takes two digits a byte, in either case: "4a6F" gives "Jo". A character that is no hex digit
// raises, which Open turns into a damaged mark on that one value.
std::string FromHex(const std::string& text) {
    std::string out;
    for (size_t i = 0; i + 1 < text.size(); i += 2) {
        const int hi = HexValue(text[i]), lo = HexValue(text[i + 1]);
        if (hi < 0 || lo < 0)
            throw RegistryError("A binary registry value is damaged");
        out += static_cast<char>(hi * 16 + lo);
    }
    return out;
}

// Texts that XML keeps byte for byte are stored as they are; any other text
// (control characters, bytes that are no UTF-8, as scrambled values have) as hex.
bool StoresAsText(const std::string& s) {
    // Empty text needs no hex either; ApplyValue handles it apart and writes neither text nor an
    // encoding.
    if (s.empty())
        return false;
    size_t i = 0;
    while (i < s.size()) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        // Line breaks and tabs count as control characters too. Keeping line breaks out of the
        // text holds each value to one line, which SalvageLines relies on.
        if (c < 0x20 || c == 0x7F)
            return false;
        // The lead byte tells how many continuation bytes follow: 0xC3 asks for one, 0xE2 for two.
        // A stray continuation byte such as 0xA9 gives -1 and the text goes to hex.
        int extra = c < 0x80 ? 0 : (c & 0xE0) == 0xC0 ? 1 : (c & 0xF0) == 0xE0 ? 2 : (c & 0xF8) == 0xF0 ? 3 : -1;
        // 0xC0 and 0xC1 could only begin overlong forms of ASCII characters, which are not valid
        // UTF-8.
        if (extra < 0 || (extra == 1 && c < 0xC2))
            return false;
        for (int k = 1; k <= extra; ++k)
            if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
                return false;
        i += static_cast<size_t>(extra) + 1;
    }
    // Text that begins or ends with a space goes to hex. A value of spaces alone would otherwise
    // be lost, since pugixml's default parsing drops text that is only whitespace.
    return s.front() != ' ' && s.back() != ' ';
}

fs::path DefaultHiveFile(Hive hive) {
    if (hive == Hive::LocalMachine)
        return process::ProgramFolder() / "MachineRegistry.xml";
    // For the user's hive ALBARO_HOME wins, then an absolute XDG_CONFIG_HOME, then .config below
    // HOME. With none of them set the function raises rather than pick a folder.
    if (const char* home = std::getenv("ALBARO_HOME"); home && *home)
        return fs::path(home) / "Registry.xml";
    fs::path config;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg == '/')
        config = xdg;
    else if (const char* home = std::getenv("HOME"); home && *home)
        config = fs::path(home) / ".config";
    else
        throw RegistryError("The user's configuration folder is unknown");
    return config / "albaro" / "Registry.xml";
}

// The exclusive lock of one hive, on a lock file beside it.
class HiveLock {
public:
    // Locks a separate file because the hive file itself is renamed aside when damaged, and a
    // flock would move away with it. Waits as long as another holder has the lock. A folder that
    // could not be created shows up as a failing open.
    explicit HiveLock(const fs::path& hiveFile) {
        std::error_code ec;
        const fs::path folder = hiveFile.parent_path();
        if (!fs::is_directory(folder, ec)) {
            fs::create_directories(folder, ec);
            ::chmod(folder.c_str(), 0700);
        }
        const fs::path lockFile = hiveFile.string() + ".lock";
        fd_ = ::open(lockFile.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd_ < 0)
            throw RegistryError("Cannot write the registry \"" + hiveFile.string() + "\": " + std::strerror(errno));
        while (::flock(fd_, LOCK_EX) != 0) {
            // The destructor does not run when the constructor raises, so the descriptor is closed
            // here.
            if (errno != EINTR) {
                ::close(fd_);
                throw RegistryError("Cannot lock the registry \"" + hiveFile.string() + "\"");
            }
        }
    }
    ~HiveLock() {
        ::flock(fd_, LOCK_UN);
        ::close(fd_);
    }
    HiveLock(const HiveLock&) = delete;
    HiveLock& operator=(const HiveLock&) = delete;

private:
    int fd_ = -1;
};

// The first match wins when a file holds a name twice. A null node comes back when there is none,
// and a null parent simply has no children.
pugi::xml_node FindChild(pugi::xml_node parent, const char* kind, const std::string& name) {
    for (pugi::xml_node n : parent.children(kind))
        if (SameName(n.attribute("name").value(), name))
            return n;
    return {};
}

// Walks down from the root one name at a time; no parts give the root itself. With create, missing
// keys are added on the way: for A and B with only A present, B is appended below A. Without it
// the document stays unchanged and a missing key gives a null node.
pugi::xml_node FindKey(pugi::xml_document& doc, const std::vector<std::string>& parts, bool create) {
    pugi::xml_node node = doc.child("registry");
    for (const std::string& part : parts) {
        pugi::xml_node next = FindChild(node, "key", part);
        if (!next) {
            if (!create)
                return {};
            next = node.append_child("key");
            next.append_attribute("name") = part.c_str();
        }
        node = next;
    }
    return node;
}

// Counts the values of the whole subtree; LoadHive uses the number to see whether the salvaged
// lines hold anything worth keeping.
size_t CountValues(const pugi::xml_node& node) {
    size_t count = 0;
    for (pugi::xml_node n : node.children()) {
        if (std::strcmp(n.name(), "value") == 0)
            ++count;
        else if (std::strcmp(n.name(), "key") == 0)
            count += CountValues(n);
    }
    return count;
}

// What can still be read of a hive file that does not parse, line by line: the
// file is written one key or value a line, indented two spaces a level, so a
// damaged line costs only itself, and the values below it when it opened a key.
void SalvageLines(const std::string& text, pugi::xml_document& out) {
    out.reset();
    out.append_child("registry");
    // The names of the keys open at each level; none where that key's line was damaged.
    std::vector<std::optional<std::string>> open;
    size_t from = 0;
    while (from < text.size()) {
        size_t to = text.find('\n', from);
        if (to == std::string::npos)
            to = text.size();
        std::string line = text.substr(from, to - from);
        from = to + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const size_t indent = line.find_first_not_of(' ');
        if (indent == std::string::npos)
            continue;
        const std::string item = line.substr(indent);
        // Two spaces make a level: an item indented by four is at level 2, and its parent key's
        // name is in open[0].
        const size_t level = indent / 2;
        if (level == 0 || item == "</key>")
            continue;  // the declaration, the document element, the end of a key
        // An opening key line lacks its end tag and would not parse alone, so one is added below.
        // A key closed with "/>" is complete already.
        const bool opensKey = item.rfind("<key ", 0) == 0 && item.size() > 2 && item.compare(item.size() - 2, 2, "/>") != 0;
        pugi::xml_document piece;
        const std::string xml = opensKey ? item + "</key>" : item;
        // An odd indentation cannot come from SaveHive, so such a line counts as damaged.
        const bool read = indent % 2 == 0 && piece.load_buffer(xml.data(), xml.size(), pugi::parse_default,
                                                               pugi::encoding_utf8);
        const pugi::xml_node node = piece.first_child();
        // Drops the names of deeper keys that have ended and fills skipped levels with unknown
        // ones. After a line at level 3, one at level 1 leaves a single entry.
        open.resize(level);
        if (read && std::strcmp(node.name(), "key") == 0 && node.attribute("name") && !node.first_child()) {
            open[level - 1] = node.attribute("name").value();
            std::vector<std::string> parts;
            bool known = true;
            // The key is placed only when each name above it is known; with a gap in the chain its
            // position would be a guess.
            for (const auto& name : open) {
                known = known && name.has_value();
                if (known)
                    parts.push_back(*name);
            }
            if (known)
                FindKey(out, parts, true);
            continue;
        }
        open[level - 1].reset();  // a key this line might have opened is unknown: what is below it goes
        if (!read || std::strcmp(node.name(), "value") != 0 || !node.attribute("name"))
            continue;  // a value at the first level belongs to the hive's root (an empty key path)
        std::vector<std::string> parts;
        bool known = true;
        // Stops before the value's own level: a value at level 3 belongs to the key named by
        // open[0] and open[1].
        for (size_t i = 0; i + 1 < level; ++i) {
            known = known && open[i].has_value();
            if (known)
                parts.push_back(*open[i]);
        }
        // The first of several values with the same name is kept, as FindChild would pick it in an
        // intact file.
        if (known && !FindChild(FindKey(out, parts, true), "value", node.attribute("name").value()))
            FindKey(out, parts, true).append_copy(node);
    }
}

// Hives found damaged by this process, each with the file it was found in.
std::mutex damageLock;
std::map<Hive, fs::path> damageFound;

// Reads the hive; a missing file is an empty hive. damaged tells a file that does
// not parse: doc then holds what could still be read of it.
void LoadHive(const fs::path& file, pugi::xml_document& doc, bool& damaged) {
    damaged = false;
    std::error_code ec;
    if (fs::exists(file, ec)) {
        std::string text;
        try {
            text = files::ReadWholeFile(file);
        } catch (const FileError& e) {
            throw RegistryError(std::string("Cannot read the registry: ") + e.what());
        }
        // A file that parses but has no registry element counts as damaged too.
        if (!doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8) ||
            !doc.child("registry")) {
            damaged = true;
            // The lines keep every key in its place. What the parser kept before the damage
            // serves only a file of another layout: past a damaged tag it may put keys elsewhere.
            pugi::xml_document lines;
            SalvageLines(text, lines);
            // The salvaged lines win when they hold at least one value, or when the parser kept no
            // registry element. Otherwise its partial tree stays, as for a file written all on one
            // line.
            if (!doc.child("registry") || CountValues(lines.child("registry")) > 0)
                doc.reset(lines);
        }
    }
    // Callers can rely on the root element: without it FindKey would have nothing to append to.
    if (!doc.child("registry"))
        doc.append_child("registry");
}

// Replaces the whole file, so the caller must hold the hive's lock from before its read until this
// returns; ChangeHive does.
void SaveHive(const fs::path& file, const pugi::xml_document& doc) {
    std::ostringstream out;
    // The two-space indentation is part of the format: SalvageLines derives the levels from it.
    doc.save(out, "  ", pugi::format_default, pugi::encoding_utf8);
    try {
        // The mode is narrowed to the owner before any content is written to the temporary file.
        files::AtomicFile writer(file);
        ::chmod(writer.TempPath().c_str(), 0600);
        writer.Write(out.str());
        writer.Commit();
    } catch (const FileError& e) {
        throw RegistryError(std::string("Cannot write the registry: ") + e.what());
    }
}

// Runs one change of the hive under its lock: read, change, replace.
template <class F>
void ChangeHive(Hive hive, F&& change) {
    // Looked up once, so that lock, read and save concern the same file even if SetHiveFile is
    // called meanwhile.
    const fs::path file = HiveFile(hive);
    HiveLock lock(file);
    pugi::xml_document doc;
    bool damaged = false;
    // Read under the lock and not taken from an earlier copy; otherwise a change saved by another
    // process in between would be overwritten.
    LoadHive(file, doc, damaged);
    if (damaged) {
        // Keep the file for a person to look at; go on with what could be read of it.
        std::error_code ec;
        fs::rename(file, file.string() + ".damaged", ec);
        std::lock_guard<std::mutex> guard(damageLock);
        damageFound[hive] = file;
    }
    // When the change raises, the save is skipped.
    change(doc);
    SaveHive(file, doc);
}

// A hive found damaged is set right at once: the file goes aside, what could be
// read of it takes its place. A hive that cannot be written is read so each time.
void RepairHive(Hive hive, const fs::path& file) {
    {
        // Noted before the repair, since ChangeHive may raise before it gets to note the damage.
        // The block ends the guard first: ChangeHive locks damageLock itself, and a std::mutex
        // taken twice by one thread would deadlock.
        std::lock_guard<std::mutex> guard(damageLock);
        damageFound[hive] = file;
    }
    try {
        // An empty change is enough, because ChangeHive moves the damaged file aside and saves
        // what it read. A failure is swallowed: Open goes on with the document it has already
        // loaded.
        ChangeHive(hive, [](pugi::xml_document&) {});
    } catch (const RegistryError&) {
    }
}

}  // namespace

// An override set through SetHiveFile comes first. The guard covers the lookup only, and the path
// is returned as a copy.
fs::path HiveFile(Hive hive) {
    {
        std::lock_guard<std::mutex> guard(overridesLock);
        auto it = overrides.find(hive);
        if (it != overrides.end())
            return it->second;
    }
    return DefaultHiveFile(hive);
}

// An empty path removes the override and brings the default file back.
void SetHiveFile(Hive hive, const fs::path& file) {
    std::lock_guard<std::mutex> guard(overridesLock);
    if (file.empty())
        overrides.erase(hive);
    else
        overrides[hive] = file;
}

// Reports a damage once: the entry is erased by asking. It is erased without being reported when
// the hive has since been pointed to another file than the one found damaged.
bool TakeHiveDamage(Hive hive) {
    const fs::path file = HiveFile(hive);
    std::lock_guard<std::mutex> guard(damageLock);
    const auto it = damageFound.find(hive);
    if (it == damageFound.end())
        return false;
    const bool here = it->second == file;
    damageFound.erase(it);
    return here;
}

bool HiveWritable(Hive hive) {
    try {
        const fs::path file = HiveFile(hive);
        // Taking the lock is part of the test and has effects: it may create the folder and the
        // lock file, and it waits for another holder.
        HiveLock lock(file);
        std::error_code ec;
        // The folder must be writable as well as the file, because a change may rename the damaged
        // file within it.
        if (fs::exists(file, ec))
            return ::access(file.c_str(), W_OK) == 0 && ::access(file.parent_path().c_str(), W_OK) == 0;
        return ::access(file.parent_path().c_str(), W_OK) == 0;
    } catch (const Error&) {
        return false;
    }
}

RegistryKey::RegistryKey(Hive hive, std::string path, std::vector<std::string> parts, std::vector<Value> values,
                         std::vector<std::string> subKeys)
    : hive_(hive), path_(std::move(path)), parts_(std::move(parts)), values_(std::move(values)),
      subKeys_(std::move(subKeys)) {}

// The object returned is a snapshot: later changes by other processes are not seen until the key
// is opened again. A missing key gives null, or is created when create is set.
std::unique_ptr<RegistryKey> RegistryKey::Open(Hive hive, const std::string& path, bool create) {
    const std::vector<std::string> parts = SplitKeyPath(path);
    const fs::path file = HiveFile(hive);
    pugi::xml_document doc;
    bool damaged = false;
    LoadHive(file, doc, damaged);
    if (damaged)
        RepairHive(hive, file);
    // Searched without creating, since this document is never saved. A missing key is created
    // through ChangeHive on a fresh read under the lock.
    pugi::xml_node key = FindKey(doc, parts, false);
    if (!key) {
        if (!create)
            return nullptr;
        ChangeHive(hive, [&](pugi::xml_document& d) { FindKey(d, parts, true); });
        return std::unique_ptr<RegistryKey>(new RegistryKey(hive, path, parts, {}, {}));
    }
    std::vector<Value> values;
    for (pugi::xml_node v : key.children("value")) {
        Value value;
        value.name = v.attribute("name").value();
        value.type = TypeFromName(v.attribute("type").value());
        value.data = v.text().get();
        // Binary values are hex by their type; strings only when the encoding attribute says so.
        if (value.type == ValueType::Binary || std::string(v.attribute("encoding").value()) == "hex") {
            try {
                value.data = FromHex(value.data);
            } catch (const RegistryError&) {
                // One unreadable value does not spoil the key: it keeps its name and type, and
                // only reading it raises.
                value.data.clear();
                value.damaged = true;
            }
        }
        values.push_back(std::move(value));
    }
    std::vector<std::string> subKeys;
    for (pugi::xml_node k : key.children("key"))
        subKeys.push_back(k.attribute("name").value());
    return std::unique_ptr<RegistryKey>(new RegistryKey(hive, path, parts, std::move(values), std::move(subKeys)));
}

bool RegistryKey::ValueExists(const std::string& name) const { return GetDataType(name) != ValueType::None; }

ValueType RegistryKey::GetDataType(const std::string& name) const {
    for (const Value& v : values_)
        if (SameName(v.name, name))
            return v.type;
    return ValueType::None;
}

std::vector<std::string> RegistryKey::GetValueNames() const {
    std::vector<std::string> names;
    for (const Value& v : values_)
        names.push_back(v.name);
    return names;
}

std::vector<std::string> RegistryKey::GetKeyNames() const { return subKeys_; }

// Checks the type before the damage, so asking for the wrong type gives the type error even for a
// damaged value. The reference points into values_ and holds only until the next change of the
// key.
const RegistryKey::Value& RegistryKey::Find(const std::string& name, ValueType type) const {
    for (const Value& v : values_) {
        if (!SameName(v.name, name))
            continue;
        if (v.type != type)
            throw RegistryError("Invalid data type for '" + name + "'");
        if (v.damaged)
            throw RegistryError("The registry value '" + name + "' is damaged");
        return v;
    }
    throw RegistryError("Value '" + name + "' does not exist");
}

std::string RegistryKey::ReadString(const std::string& name) const { return Find(name, ValueType::String).data; }

int32_t RegistryKey::ReadInteger(const std::string& name) const {
    const std::string& text = Find(name, ValueType::Integer).data;
    char* end = nullptr;
    errno = 0;
    const long long n = std::strtoll(text.c_str(), &end, 10);
    // The whole text must be one number that fits 32 bits: "12x" stops at the x and raises, and so
    // does 2147483648, one above the maximum.
    if (text.empty() || *end != '\0' || errno != 0 || n < INT32_MIN || n > INT32_MAX)
        throw RegistryError("Invalid data type for '" + name + "'");
    return static_cast<int32_t>(n);
}

bool RegistryKey::ReadBool(const std::string& name) const { return ReadInteger(name) != 0; }

std::string RegistryKey::ReadBinary(const std::string& name) const { return Find(name, ValueType::Binary).data; }

namespace {

// Brings one value in the document to the given state; no value means delete. An existing node is
// reused, so it keeps its place and the spelling of its name.
void ApplyValue(pugi::xml_document& doc, const std::vector<std::string>& parts, const std::string& name,
                const std::optional<RegistryKey::Value>& value) {
    pugi::xml_node key = FindKey(doc, parts, true);
    pugi::xml_node node = FindChild(key, "value", name);
    if (!value) {
        if (node)
            key.remove_child(node);
        return;
    }
    if (!node) {
        node = key.append_child("value");
        node.append_attribute("name") = name.c_str();
    }
    // A hand-edited hive may give an attribute twice: the reader takes the first, so all go.
    while (node.remove_attribute("type")) {
    }
    while (node.remove_attribute("encoding")) {
    }
    node.append_attribute("type") = TypeName(value->type);
    // Removes all old content, which may be several nodes in a hand-edited file, so that nothing
    // remains beside the new text.
    while (node.first_child())
        node.remove_child(node.first_child());
    if (value->type == ValueType::Binary) {
        // Carries no encoding attribute, because Open decodes binary values by their type.
        node.text() = ToHex(value->data).c_str();
    } else if (value->type == ValueType::String && !StoresAsText(value->data)) {
        // An empty string gets no text and no encoding and reads back as empty.
        if (!value->data.empty()) {
            node.append_attribute("encoding") = "hex";
            node.text() = ToHex(value->data).c_str();
        }
    } else {
        node.text() = value->data.c_str();
    }
}

}  // namespace

// A second call during a batch keeps the changes queued so far.
void RegistryKey::BeginBatch() {
    if (!batch_)
        batch_.emplace();
}

void RegistryKey::CommitBatch() {
    if (!batch_)
        return;
    // Taken out before the save, so the batch is over even when ChangeHive raises, and the key
    // then writes directly again.
    auto changes = std::move(*batch_);
    batch_.reset();
    if (changes.empty())
        return;
    // One lock, one read and one save serve all the changes. They are applied in the order they
    // were made, so the last one for a name wins.
    ChangeHive(hive_, [&](pugi::xml_document& doc) {
        for (const auto& [name, value] : changes)
            ApplyValue(doc, parts_, name, value);
    });
}

// Outside a batch the file is changed first: if that raises, values_ still shows the old state. In
// a batch the change is only queued, but values_ follows at once, so reads on this object see it
// before CommitBatch.
void RegistryKey::Change(const std::string& name, std::optional<Value> value) {
    if (batch_)
        batch_->emplace_back(name, value);
    else
        ChangeHive(hive_, [&](pugi::xml_document& doc) { ApplyValue(doc, parts_, name, value); });
    auto it = std::find_if(values_.begin(), values_.end(), [&](const Value& v) { return SameName(v.name, name); });
    if (!value) {
        if (it != values_.end())
            values_.erase(it);
    } else if (it != values_.end()) {
        it->type = value->type;
        it->data = value->data;
        // Writing a new value heals a damaged one, and Find accepts it again.
        it->damaged = false;
    } else {
        values_.push_back(*value);
    }
}

void RegistryKey::WriteString(const std::string& name, const std::string& value) {
    Change(name, Value{name, ValueType::String, value});
}

void RegistryKey::WriteInteger(const std::string& name, int32_t value) {
    Change(name, Value{name, ValueType::Integer, std::to_string(value)});
}

// Stored as the integer 1 or 0; there is no boolean type, and ReadBool takes any number but 0 as
// true.
void RegistryKey::WriteBool(const std::string& name, bool value) { WriteInteger(name, value ? 1 : 0); }

void RegistryKey::WriteBinary(const std::string& name, const std::string& bytes) {
    Change(name, Value{name, ValueType::Binary, bytes});
}

void RegistryKey::DeleteValue(const std::string& name) { Change(name, std::nullopt); }

bool DeleteKey(Hive hive, const std::string& path) {
    const std::vector<std::string> parts = SplitKeyPath(path);
    // A path without parts means the root, which cannot be deleted.
    if (parts.empty())
        return false;
    bool found = false;
    ChangeHive(hive, [&](pugi::xml_document& doc) {
        pugi::xml_node key = FindKey(doc, parts, false);
        if (key) {
            // Takes the whole subtree along. A RegistryKey still open on it keeps its copy, and
            // its next write creates the key again, since ApplyValue adds missing keys.
            key.parent().remove_child(key);
            found = true;
        }
    });
    return found;
}

}  // namespace platform::registry
