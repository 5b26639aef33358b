#pragma once
// Certificates for HTTPS on loopback, made fresh on every run: a test authority
// and server certificates signed by it. Nothing of this is ever committed.
#include <filesystem>
#include <string>

namespace labserver {

struct PemPair {
    std::string Cert;
    std::string Key;
};

struct TestPki {
    std::string CaCert;  // the trust file of the client
    PemPair Server;      // localhost and 127.0.0.1
    PemPair WrongHost;   // a name that is not ours
    PemPair Expired;     // localhost and 127.0.0.1, no longer valid
    PemPair SelfSigned;  // localhost and 127.0.0.1, its own issuer
    PemPair UnknownCa;   // localhost and 127.0.0.1, signed by an authority nobody trusts
};

TestPki MakeTestPki();
// Writes the authority ("ca.pem") and the server pair ("server.pem", "server.key")
// into the folder; returns the authority's path.
std::filesystem::path WriteTestPki(const TestPki& pki, const std::filesystem::path& folder);

}  // namespace labserver
