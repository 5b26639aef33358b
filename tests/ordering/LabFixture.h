#pragma once
// Lab servers on 127.0.0.1 for the ordering tests, with the test authority as
// the client's trust file.
#include "labserver/LabServer.h"
#include "tests/common/TestSupport.h"

#include <fstream>
#include <memory>
#include <string>

namespace labtest {

// Made once per test program: key generation is the slow part.
inline const labserver::TestPki& Pki() {
    static const labserver::TestPki pki = labserver::MakeTestPki();
    return pki;
}

// The authority's certificate in the current test's sandbox.
inline std::string TrustFile() {
    const auto file = testsupport::TempFolder() / "lab-ca.pem";
    if (!std::filesystem::exists(file)) testsupport::WriteFile(file, Pki().CaCert);
    return file.string();
}

inline std::unique_ptr<labserver::LabServer> StartServer(bool https,
                                                         const labserver::PemPair* identity = nullptr) {
    labserver::LabServerOptions options;
    options.Https = https;
    if (https) options.Identity = identity ? *identity : Pki().Server;
    options.DataFolder = testsupport::DataFolder();
    auto server = std::make_unique<labserver::LabServer>(options);
    server->Start();
    return server;
}

// A file of `size` bytes of a simple pattern.
inline std::filesystem::path MakeFile(const std::string& name, size_t size) {
    const auto file = testsupport::TempFolder() / name;
    std::string data(size, '\0');
    for (size_t i = 0; i < size; ++i) data[i] = static_cast<char>('a' + i % 26);
    testsupport::WriteFile(file, data);
    return file;
}

}  // namespace labtest

namespace labtest {

// A server with answers of the test's own, added before it starts.
template <typename AddRoutes>
std::unique_ptr<labserver::LabServer> StartServerWith(bool https, AddRoutes addRoutes) {
    labserver::LabServerOptions options;
    options.Https = https;
    if (https) options.Identity = Pki().Server;
    options.DataFolder = testsupport::DataFolder();
    auto server = std::make_unique<labserver::LabServer>(options);
    addRoutes(server->Routes());
    server->Start();
    return server;
}

}  // namespace labtest
