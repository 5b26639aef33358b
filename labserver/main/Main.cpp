// labserver: the local lab server for the demo run and for trying the client by hand.
//   labserver [--port N] [--data FOLDER] [--files FOLDER] [--prices FOLDER] [--updates FOLDER]
//             [--max-file-size BYTES] [--throttle BYTES] [--https [--cert FILE --key FILE]]
// --data names the lab's own folder (accounts, orders; never served), --files the
// folder of what it publishes at /files (nothing without it; it must not hold the
// data folder), --prices the folder of the price data (labserver/data of the checkout),
// --updates the update server's packages and pages (labserver/data/update of the checkout),
// --max-file-size the most bytes one picture of an order may declare (256 MiB without it),
// --throttle the most bytes a second either port passes each way (a slow line; none without it).
// Without --cert, --https makes a fresh test authority and certificate and writes
// them to FOLDER/tls/ of the data folder ("ca.pem" is the trust file for the client).
// What a real lab would mail to a customer (the new password of the forgotten-password
// road) goes to the standard output, a "labserver: " line each.
#include "labserver/LabServer.h"

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void OnSignal(int) { stopRequested = 1; }

std::string ReadText(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) throw std::runtime_error("cannot read " + file);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

int Usage() {
    std::cerr << "usage: labserver [--port N] [--data FOLDER] [--files FOLDER] [--prices FOLDER] [--updates FOLDER] "
                 "[--max-file-size BYTES] [--throttle BYTES] [--https [--cert FILE --key FILE]]\n";
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    labserver::LabServerOptions options;
    options.Log = [](const std::string& line) { std::cout << "labserver: " << line << std::endl; };
    std::string certFile;
    std::string keyFile;
    uint64_t throttle = 0;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto value = [&]() -> std::string {
            if (i + 1 >= argc) throw std::runtime_error(arg + " needs a value");
            return argv[++i];
        };
        try {
            if (arg == "--port") {
                options.Port = std::stoi(value());
            } else if (arg == "--data") {
                options.DataFolder = value();
            } else if (arg == "--files") {
                options.FilesFolder = value();
            } else if (arg == "--prices") {
                options.PriceFolder = value();
            } else if (arg == "--updates") {
                options.UpdateFolder = value();
            } else if (arg == "--max-file-size") {
                const std::string text = value();
                size_t used = 0;
                const long long bytes = std::stoll(text, &used);
                if (used != text.size() || bytes <= 0)
                    throw std::runtime_error("--max-file-size needs a number of bytes above 0");
                options.MaxFileSize = bytes;
            } else if (arg == "--throttle") {
                const std::string text = value();
                size_t used = 0;
                const long long bytes = std::stoll(text, &used);
                if (used != text.size() || bytes <= 0)
                    throw std::runtime_error("--throttle needs a number of bytes a second above 0");
                throttle = static_cast<uint64_t>(bytes);
            } else if (arg == "--https") {
                options.Https = true;
            } else if (arg == "--cert") {
                certFile = value();
            } else if (arg == "--key") {
                keyFile = value();
            } else {
                return Usage();
            }
        } catch (const std::exception& e) {
            std::cerr << "labserver: " << e.what() << "\n";
            return Usage();
        }
    }
    try {
        if (options.Https) {
            if (!certFile.empty() || !keyFile.empty()) {
                if (certFile.empty() || keyFile.empty()) return Usage();
                options.Identity = {ReadText(certFile), ReadText(keyFile)};
            } else {
                const auto pki = labserver::MakeTestPki();
                const auto folder = (options.DataFolder.empty() ? std::filesystem::path(".") : options.DataFolder) / "tls";
                if (!options.FilesFolder.empty()) {
                    // The key never lands where the lab serves files.
                    const auto served = std::filesystem::weakly_canonical(options.FilesFolder).string() + "/";
                    const auto tls = std::filesystem::weakly_canonical(folder).string() + "/";
                    if (tls.rfind(served, 0) == 0)
                        throw std::runtime_error("the test authority would lie in the folder the lab serves");
                }
                const auto ca = labserver::WriteTestPki(pki, folder);
                options.Identity = pki.Server;
                std::cout << "labserver: trust file " << ca.string() << std::endl;
            }
        }
        labserver::LabServer server(options);
        server.Start();
        server.Throttle(throttle);
        if (throttle > 0) std::cout << "labserver: at most " << throttle << " bytes a second each way" << std::endl;
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::cout << "labserver: listening on " << server.BaseUrl() << std::endl;
        while (!stopRequested) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        server.Stop();
    } catch (const std::exception& e) {
        std::cerr << "labserver: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
