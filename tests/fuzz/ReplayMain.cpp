// The replay form of a fuzz driver: the driver's own code, run once on every
// file of the folders (or the files) named on the command line: its seeds and
// the inputs that once broke it. A driver's failed check or a sanitizer's
// finding ends the program as it ends a fuzzing run, so the test fails and
// names the input. A folder that does not exist counts as empty; a replay that
// runs no input at all fails, since a driver without seeds tests nothing.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);

namespace fs = std::filesystem;

namespace {

std::vector<fs::path> Inputs(int argc, char** argv) {
    std::vector<fs::path> inputs;
    for (int i = 1; i < argc; ++i) {
        const fs::path named = argv[i];
        std::error_code ec;
        if (fs::is_regular_file(named, ec)) {
            inputs.push_back(named);
            continue;
        }
        std::vector<fs::path> files;
        for (const auto& entry : fs::directory_iterator(named, ec))
            if (entry.is_regular_file(ec) && entry.path().filename().string().front() != '.')
                files.push_back(entry.path());
        std::sort(files.begin(), files.end());
        inputs.insert(inputs.end(), files.begin(), files.end());
    }
    return inputs;
}

// A temporary folder of the run that the drivers' scratch folders go into; removed after a passed run.
struct TRunFolder {
    fs::path Path;
    TRunFolder() {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp == '/' ? tmp : "/tmp") + "/albaro-replay-XXXXXX";
        if (!::mkdtemp(pattern.data())) {
            std::perror("replay: no temporary folder");
            std::exit(2);
        }
        Path = pattern;
        ::setenv("TMPDIR", Path.c_str(), 1);
    }
    void Remove() {
        std::error_code ec;
        fs::remove_all(Path, ec);
    }
};

}  // namespace

int main(int argc, char** argv) {
    // Drivers of windows run without a display, as the tests do.
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    const std::vector<fs::path> inputs = Inputs(argc, argv);
    if (inputs.empty()) {
        std::fprintf(stderr, "replay: no input in the folders named\n");
        return 1;
    }
    TRunFolder folder;
    int driverArgc = 1;
    char** driverArgv = argv;
    if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&driverArgc, &driverArgv);
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // A buffer of exactly the input's size, as the fuzzer gives it: a read past its end is found.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        std::fprintf(stderr, "replay: %s (%zu bytes)\n", input.c_str(), bytes.size());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    }
    std::fprintf(stderr, "replay: %zu inputs, every one passed\n", inputs.size());
    // The drivers keep their windows and threads until the end, as a fuzzing run does: no teardown.
    folder.Remove();
    std::fflush(nullptr);
    ::_exit(0);
}
