/*
 * Keeps secrets in a map that lives and dies with its object, so what one method stores the others
 * find or erase under the same joined text.
 */
#pragma once
// A password safe in memory, standing in for the desktop's Secret Service.
#include "platform/registry/SecretStore.h"

#include <map>
#include <optional>
#include <string>

namespace testsupport {

class MemorySecrets : public platform::registry::SecretStore {
public:
    bool Store(const std::string& key, const std::string& name, const std::string& secret) override {
        // Storing again under the same key and name replaces the earlier secret.
        secrets[key + "|" + name] = secret;
        return true;
    }
    std::optional<std::string> Lookup(const std::string& key, const std::string& name) override {
        auto it = secrets.find(key + "|" + name);
        return it == secrets.end() ? std::nullopt : std::optional<std::string>(it->second);
    }
    void Remove(const std::string& key, const std::string& name) override { secrets.erase(key + "|" + name); }
    // "key|name" -> secret
    std::map<std::string, std::string> secrets;
};

}  // namespace testsupport
