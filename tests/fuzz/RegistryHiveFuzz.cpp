// The registry hive and the user's settings in it on arbitrary hive files: the
// settings are read as the start-up reads them (the window's place, the account),
// every key and value is read, and one setting and the window's place are
// written back. Besides the sanitizers' findings, a run fails when a write loses
// or changes any other value of the hive, when a damaged hive is not kept
// beside the new one, or when a reader raises anything but its own errors.
#include "core/RegConfiguration.h"
#include "core/SysUtils.h"
#include "platform/files/Files.h"
#include "platform/registry/Registry.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <tuple>
#include <typeinfo>

namespace fs = std::filesystem;
namespace reg = platform::registry;
using namespace fuzzsupport;

namespace {

const char* const kMainKey = "\\Software\\Orvane\\Albaro";

// Every value of every key that a path reaches: path -> name -> (type, data).
using TSnapshot = std::map<std::string, std::map<std::string, std::pair<reg::ValueType, std::string>>>;

std::string Lower(std::string text) {
    for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

void Walk(const std::string& path, TSnapshot& snapshot, int depth) {
    std::unique_ptr<reg::RegistryKey> key;
    try {
        key = reg::RegistryKey::Open(reg::Hive::CurrentUser, path, false);
    } catch (const reg::RegistryError&) {
        return;  // a damaged hive, or a binary value that is no hex
    }
    if (!key || snapshot.count(Lower(path))) return;
    auto& values = snapshot[Lower(path)];
    for (const std::string& name : key->GetValueNames()) {
        if (values.count(Lower(name))) continue;  // the first of a name is the one read
        const reg::ValueType type = key->GetDataType(name);
        std::string data;
        try {
            data = type == reg::ValueType::String    ? key->ReadString(name)
                   : type == reg::ValueType::Integer ? std::to_string(key->ReadInteger(name))
                   : type == reg::ValueType::Binary  ? key->ReadBinary(name)
                                                     : std::string();
        } catch (const reg::RegistryError&) {
            data = "(unreadable)";
        }
        values[Lower(name)] = {type, data};
    }
    if (depth < 8)
        for (const std::string& sub : key->GetKeyNames())
            // A name with a separator names another path; an empty one no key.
            if (!sub.empty() && sub.find_first_of("\\/") == std::string::npos) Walk(path + "\\" + sub, snapshot, depth + 1);
}

TSnapshot Snapshot() {
    TSnapshot snapshot;
    Walk("", snapshot, 0);
    return snapshot;
}

template <class F>
void Own(const char* what, F&& body) {
    try {
        body();
    } catch (const reg::RegistryError&) {
    } catch (const Exception&) {
    } catch (const std::exception& e) {
        Fail(std::string(what) + " raised " + typeid(e).name() + ": " + e.what());
    }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const fs::path folder = Scratch() / "registry";
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::create_directories(folder);
    const fs::path hive = folder / "Registry.xml";
    reg::SetHiveFile(reg::Hive::CurrentUser, hive);
    reg::SetHiveFile(reg::Hive::LocalMachine, folder / "MachineRegistry.xml");
    WriteBytes(hive, data, size);
    const std::string input(reinterpret_cast<const char*>(data), size);

    const TSnapshot before = Snapshot();
    bool damaged = false;
    Own("opening the hive", [&] {
        try {
            reg::RegistryKey::Open(reg::Hive::CurrentUser, kMainKey, false);
        } catch (const reg::RegistryError& e) {
            // "The registry \"<file>\" is damaged": the file does not parse as a hive.
            const std::string what = e.what();
            damaged = what.rfind("The registry \"", 0) == 0 && what.find("\" is damaged") != std::string::npos;
            throw;
        }
    });

    TRegConfigurationOptions options;
    options.ScramblerKey = "fuzz";
    std::unique_ptr<TRegConfiguration> config;
    Own("reading the settings", [&] { config = std::make_unique<TRegConfiguration>(kMainKey, "", "", options); });
    if (!config) return 0;
    Own("the window's place", [&] {
        const TWindowPlacement p = config->LoadWindowPlacement({{0, 0, 1280, 1024}, {1280, 0, 1920, 1080}});
        if (p.Width < 1 || p.Height < 1) Fail("a window of no size");
    });
    Own("the account", [&] {
        TUVOUser user;
        config->ReadUserData(user);
    });
    Own("the proxy", [&] {
        std::string host;
        int32_t port = 0;
        TRegConfiguration::ParseProxyServer(config->Values("ProxyHostname"), host, port);
    });
    config->IsActionCodeUnused("ABC");
    Own("the last folder", [&] { config->Values("LastTreeViewPath"); });

    // One write: everything else stays as it was.
    Own("a write", [&] { config->WriteElement("StdFormat", std::string("13x18")); });
    TSnapshot after = Snapshot();
    if (damaged) {
        std::string kept;
        try {
            kept = platform::files::ReadWholeFile(hive.string() + ".damaged");
        } catch (const std::exception&) {
            Fail("a damaged hive was not kept");
        }
        if (kept != input) Fail("the damaged hive kept is not the file that was read");
        return 0;
    }
    TSnapshot expected = before;
    // The settings' key is made when it is missing; the value only when the write went through.
    std::string mainPath;
    for (const char* part : {"software", "orvane", "albaro"}) {
        mainPath += "\\" + std::string(part);
        if (after.count(mainPath)) expected[mainPath];
    }
    if (config->IsStored("StdFormat")) {
        if (!after.count(mainPath)) Fail("a written key cannot be found", mainPath);
        expected[mainPath]["stdformat"] = {reg::ValueType::String, "13x18"};
    }
    // The start follows the system's proxy when the settings say so: those values are its to write.
    for (const char* name : {"useproxyserver", "proxyhostname", "proxyport", "syncieproxy"}) {
        if (after.count(mainPath) && after[mainPath].count(name)) expected[mainPath][name] = after[mainPath][name];
        else if (expected.count(mainPath)) expected[mainPath].erase(name);
    }
    if (after != expected) {
        std::string detail;
        for (const auto& [path, values] : expected)
            for (const auto& [name, value] : values) {
                auto it = after.find(path);
                if (it == after.end() || !it->second.count(name) || it->second.at(name) != value)
                    detail += path + " " + name + " lost or changed\n";
            }
        for (const auto& [path, values] : after)
            for (const auto& [name, value] : values)
                if (!expected.count(path) || !expected.at(path).count(name)) detail += path + " " + name + " added\n";
        if (!detail.empty()) Fail("a write changed other values of the hive", detail);
    }
    return 0;
}
