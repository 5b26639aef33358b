#pragma once
// Secrets (passwords) kept apart from the registry: in the desktop's Secret
// Service where the session has one. Callers that get no store keep their
// secrets in the user's own hive (mode 0600) instead.
#include <memory>
#include <optional>
#include <string>

namespace platform::registry {

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // A secret is named by the registry key and value it stands for.
    virtual bool Store(const std::string& key, const std::string& name, const std::string& secret) = 0;
    virtual std::optional<std::string> Lookup(const std::string& key, const std::string& name) = 0;
    virtual void Remove(const std::string& key, const std::string& name) = 0;
};

// The desktop's Secret Service, or nullptr when the session has none. With
// $ALBARO_HOME set (tests, a separate home) the desktop store is never used.
std::unique_ptr<SecretStore> CreateDesktopSecretStore();

}  // namespace platform::registry
