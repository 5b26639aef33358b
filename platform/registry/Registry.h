#pragma once
// A hierarchical store of keys with typed values (text, 32-bit integer,
// binary) in two hives: the user's and the machine's. Each hive is one XML
// file; every change rereads the file under a file lock, applies itself and
// replaces the file atomically (mode 0600), so two processes never lose each
// other's values and a crash never leaves half a file.
//
// Key paths are written with "\" or "/" between their parts ("\Software\Albaro");
// key and value names compare ignoring case, as the system's registry did.
#include "platform/base/Error.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform::registry {

namespace fs = std::filesystem;

enum class Hive { CurrentUser, LocalMachine };
enum class ValueType { None, String, Integer, Binary };

class RegistryError : public Error {
public:
    using Error::Error;
    const char* ClassName() const noexcept override { return "ERegistryException"; }
};

// The user's hive: "Registry.xml" in $ALBARO_HOME when set, else in the user's
// config folder ("albaro" below $XDG_CONFIG_HOME or ~/.config).
// The machine's hive: "MachineRegistry.xml" in the program folder.
fs::path HiveFile(Hive hive);
// Places a hive elsewhere (tests, the run script); an empty path restores the default.
void SetHiveFile(Hive hive, const fs::path& file);
// Whether this process may change the hive (its folder, or the file, is writable).
bool HiveWritable(Hive hive);
// Whether this process found the hive's file damaged (it did not parse) since the
// last call. Such a file is set right when it is first read: it is kept beside as
// "<name>.damaged", and the hive goes on with every key and value that could still
// be read from it (a damaged line loses itself, and what lies below it when it
// opened a key); the rest is gone.
bool TakeHiveDamage(Hive hive);

// One open key: its values as they were when it was opened, plus this key's
// own changes. Reading a missing value or one of another type raises.
class RegistryKey {
public:
    // Opens the key; with create it is made when missing. Returns nullptr when
    // the key does not exist and create is off. Throws RegistryError when the
    // hive cannot be read, or cannot be written when create needs it. A damaged
    // hive file is set right first (TakeHiveDamage). A value
    // whose stored bytes are damaged leaves the others readable: reading that
    // one raises, and the hive keeps it as it stands until it is written anew.
    static std::unique_ptr<RegistryKey> Open(Hive hive, const std::string& path, bool create);

    Hive GetHive() const { return hive_; }
    const std::string& Path() const { return path_; }

    bool ValueExists(const std::string& name) const;
    ValueType GetDataType(const std::string& name) const;
    std::vector<std::string> GetValueNames() const;
    std::vector<std::string> GetKeyNames() const;

    std::string ReadString(const std::string& name) const;
    int32_t ReadInteger(const std::string& name) const;
    bool ReadBool(const std::string& name) const;  // an integer; non-zero is true
    std::string ReadBinary(const std::string& name) const;

    // Each write reaches the hive file before it returns, unless a batch is
    // open. Throws RegistryError.
    void WriteString(const std::string& name, const std::string& value);
    void WriteInteger(const std::string& name, int32_t value);
    void WriteBool(const std::string& name, bool value);
    void WriteBinary(const std::string& name, const std::string& bytes);
    void DeleteValue(const std::string& name);

    // A batch: the writes after BeginBatch reach the hive together, in one
    // replacement of its file, at CommitBatch; reads see them at once. Dropping
    // the key with a batch open forgets its writes.
    void BeginBatch();
    // Throws RegistryError; the batch is closed either way.
    void CommitBatch();
    bool InBatch() const { return batch_.has_value(); }

    struct Value {
        std::string name;
        ValueType type = ValueType::None;
        std::string data;  // text, decimal integer, or raw bytes
        bool damaged = false;  // stored bytes that are no hex: reading it raises, the hive keeps it
    };

private:
    RegistryKey(Hive hive, std::string path, std::vector<std::string> parts, std::vector<Value> values,
                std::vector<std::string> subKeys);
    const Value& Find(const std::string& name, ValueType type) const;
    void Change(const std::string& name, std::optional<Value> value);

    Hive hive_;
    std::string path_;
    std::vector<std::string> parts_;
    std::vector<Value> values_;
    std::vector<std::string> subKeys_;
    std::optional<std::vector<std::pair<std::string, std::optional<Value>>>> batch_;
};

// Deletes a key with everything below it; false when it did not exist.
bool DeleteKey(Hive hive, const std::string& path);

}  // namespace platform::registry
