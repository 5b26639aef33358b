#pragma once
// Lab servers on 127.0.0.1 for the ordering tests, with the test authority as
// the client's trust file.
#include "labserver/LabServer.h"
#include "ordering/OrderRecords.h"
#include "ordering/Protocol.h"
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

// What the test's lab serves at /files (its data folder is never served).
inline std::filesystem::path FilesFolder() {
    const auto folder = testsupport::SandboxFolder() / "lab-files";
    std::filesystem::create_directories(folder);
    return folder;
}

inline std::unique_ptr<labserver::LabServer> StartServer(bool https,
                                                         const labserver::PemPair* identity = nullptr) {
    labserver::LabServerOptions options;
    options.Https = https;
    if (https) options.Identity = identity ? *identity : Pki().Server;
    options.DataFolder = testsupport::DataFolder();
    options.FilesFolder = FilesFolder();
    auto server = std::make_unique<labserver::LabServer>(options);
    server->Start();
    return server;
}

// A lab with the bundled price data (labserver/data of the checkout), as the demo run
// has it, that keeps its accounts and orders in `folder` (none: its own, gone at the end).
// files: what the lab publishes under /files (none when empty); maxFileSize: the largest picture it takes.
inline std::unique_ptr<labserver::LabServer> StartOrderLab(const std::filesystem::path& folder, bool https = true,
                                                            const std::filesystem::path& files = {},
                                                            int64_t maxFileSize = labserver::XtciDefaultMaxFileSize) {
    labserver::LabServerOptions options;
    options.Https = https;
    options.MaxFileSize = maxFileSize;
    if (https) options.Identity = Pki().Server;
    options.DataFolder = folder;
    options.FilesFolder = files;
    options.PriceFolder = testsupport::SourceFolder() / "labserver" / "data";
    if (!folder.empty()) std::filesystem::create_directories(folder);
    auto server = std::make_unique<labserver::LabServer>(options);
    server->Start();
    return server;
}

// A customer the lab knows, registered and then logged in through the client's own
// protocol, as the order road does before an order: the lab takes orders only in a
// session where a customer logged in.
inline TUVOUser Customer(const std::string& email = "erika@example.org") {
    TUVOUser user;
    user.Email = email;
    user.Password = "Kennwort-1";
    user.SecurityQuestion = "Lieblingsfarbe?";
    user.SecurityAnswer = "Blau";
    TUVOUserAddress address;
    address.Salutation = "Frau";
    address.Firstname = "Erika";
    address.Lastname = "Muster";
    address.Street = "Hauptstraße 5a";
    address.Zip = "10115";
    address.City = "Berlin";
    address.Country = "Deutschland";
    address.IsoCountry = "DE";
    address.Email = email;
    user.Addresses = {address};
    return user;
}

inline void RegisterAndLogIn(TProtocol& protocol, const TUVOUser& user = Customer()) {
    protocol.UserRegistration(user);
    protocol.UserLogin(user.Email, user.Password);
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
    options.FilesFolder = FilesFolder();
    auto server = std::make_unique<labserver::LabServer>(options);
    addRoutes(server->Routes());
    server->Start();
    return server;
}

}  // namespace labtest
