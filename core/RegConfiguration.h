#pragma once
// The user's settings, window placement, proxy, vouchers and account data in
// the registry, mirrored in a name=value list from which the program reads.
// Values are texts in the list: integers in decimal, Booleans "-1" and "0".
#include "core/StringList.h"
#include "core/UVOUser.h"

#include <cstdint>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace platform::registry {
class RegistryKey;
class SecretStore;
}  // namespace platform::registry

struct TScreenArea {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
};

struct TWindowPlacement {
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;  // the normal bounds
    int32_t WindowState = 0;                           // 0 normal, 1 minimised, 2 maximised
};

struct TRegConfigurationOptions {
    // The installation's registry scrambler key (the setting "regscramblerkey").
    std::string ScramblerKey;
    // The primary screen, for the centred default position.
    int32_t ScreenWidth = 1024;
    int32_t ScreenHeight = 768;
    // The desktop's password safe. Without one no password is remembered beyond
    // the run: the hive never holds one.
    platform::registry::SecretStore* Secrets = nullptr;
};

class TRegConfiguration : public TStringList {
public:
    TRegConfiguration(const std::string& mainKey, const std::string& accKey, const std::string& verKey,
                      TRegConfigurationOptions options = {});
    ~TRegConfiguration();
    TRegConfiguration(const TRegConfiguration&) = delete;
    TRegConfiguration& operator=(const TRegConfiguration&) = delete;

    void ReadRegistry();

    int32_t GetInteger(const std::string& name) const;
    bool GetBoolean(const std::string& name) const;
    bool HasValue(const std::string& name) const;
    // Whether the value came from the registry or was written there (not a default).
    bool IsStored(const std::string& name) const;
    // Whether passwords ("Password", "ProxyPassword") outlast the run: only with a password safe.
    bool CanRememberPasswords() const { return options_.Secrets != nullptr; }

    void WriteElement(const std::string& name, const std::string& value, bool scramble = false);
    void WriteElement(const std::string& name, const char* value, bool scramble = false) {
        WriteElement(name, std::string(value), scramble);
    }
    void WriteElement(const std::string& name, int32_t value);
    void WriteElement(const std::string& name, bool value);

    // Opens key (the main key when empty) in the user's hive, creating it. False on failure (recorded).
    bool OpenRegistry(const std::string& key = {});
    // Closes the open key; the writes of a batch reach the hive now, together.
    void CloseRegistry();
    // With a key open: its writes until CloseRegistry go to the hive in one
    // replacement of the file, so a run that stops halfway leaves none of them.
    void BeginBatch();
    void UpdateVersionKey(const std::string& verKey);

    // The stored placement, brought inside the screens' areas.
    TWindowPlacement LoadWindowPlacement(const std::vector<TScreenArea>& screens) const;
    // Bounds only when the window is normal, its state always.
    void SaveWindowPlacement(const TWindowPlacement& placement);

    void WriteUserData(const TUVOUser& user);
    void ReadUserData(TUVOUser& user);

    void SaveLastTmpOrderDir(const std::string& dir);
    void SaveAutoDisconnect(bool value);

    void AddUsedActionCode(const std::string& code);
    bool IsActionCodeUnused(const std::string& code) const;

    void SyncProxyNow();

    // Host and port from a proxy text ("http=a:80;https=b:443", "host:port"); false when it has neither.
    static bool ParseProxyServer(const std::string& text, std::string& host, int32_t& port);

    const std::string MainKey;
    const std::string AccKey;
    // The settings file was found damaged while reading it: what could still be read
    // of it was taken, every other setting has its default.
    bool SettingsDamaged = false;
    bool SysProxyEnabled = false;
    std::string SysProxyHost;
    int32_t SysProxyPort = 0;
    bool SyncIEProxy = false;

private:
    void InitProxy();
    void ReadSystemProxy();
    void CompareWithSystemProxy();
    void ApplySystemProxy();
    void ReadValues();
    std::string Scramble(const std::string& text) const;
    void WriteSecret(const std::string& name, const std::string& plain);
    std::string ReadSecret(const std::string& name, bool& found);
    void DeleteSecret(const std::string& name);
    void RemoveFromHive(const std::string& name);

    TRegConfigurationOptions options_;
    std::unique_ptr<platform::registry::RegistryKey> registry_;
    bool closeAfterWrite_ = false;
    std::set<std::string> stored_;  // lower-case names of the values the registry holds
    std::map<std::string, std::string> sessionSecrets_;  // passwords of this run that no safe keeps
};
