// The replay form of a fuzz driver: the driver's own code, run once on every
// file of the folders (or the files) named on the command line: its seeds and
// the inputs that once broke it; then on a number of variants of each of them
// (ALBARO_REPLAY_MUTATIONS, default the build's own count): bits flipped and
// bytes inserted, chosen from the input's bytes alone, so that every run tries
// the same variants. A seed alone passes a driver whose check no longer holds
// for what the code does; its variants reach the cases the seed lies next to.
// A driver's failed check or a sanitizer's finding ends the program as it ends
// a fuzzing run, so the test fails; the input it failed on is kept in the run's
// folder and named. A folder that does not exist counts as empty; a replay that
// runs no input at all fails, since a driver without seeds tests nothing.
#include <algorithm>
#include <cstddef>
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

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
// The sanitizers' hook before they end the program; absent in a build without them.
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*callback)(void));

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

#ifndef ALBARO_REPLAY_MUTATIONS
#define ALBARO_REPLAY_MUTATIONS 200
#endif

// One step of splitmix64: the variants' only source of chance.
uint64_t NextRandom(uint64_t& state) {
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

uint64_t Fingerprint(const std::string& bytes) {
    uint64_t hash = 0xCBF29CE484222325ull;  // FNV-1a
    for (const char c : bytes) hash = (hash ^ static_cast<unsigned char>(c)) * 0x100000001B3ull;
    return hash;
}

// Variant number n of the input: one to four edits, each a flipped bit or an inserted
// byte (often one that means something to a reader: a quote, a bracket, a separator,
// a digit, a line end, zero or 0xFF). `how` names the edits.
std::string Variant(const std::string& input, uint64_t n, std::string& how) {
    static const char meaningful[] = {'\0', '\xff', '<', '>', '"', '\'', '/', '\\', '\n', '\r', ';', '|',
                                      '%', '-', '=', '&', '(', ')', '{', '}', '0', '9', ' ', '\x7f', '\x80'};
    uint64_t state = Fingerprint(input) ^ (n * 0xD1B54A32D192ED03ull);
    std::string bytes = input;
    how.clear();
    const int edits = 1 + int(NextRandom(state) % 4);
    for (int e = 0; e < edits; ++e) {
        const uint64_t r = NextRandom(state);
        char step[64];
        if (bytes.empty() || r % 2 == 0) {
            const size_t at = size_t(NextRandom(state) % (bytes.size() + 1));
            const char c = (r >> 8) % 3 == 0 ? char(NextRandom(state)) : meaningful[(r >> 16) % sizeof meaningful];
            bytes.insert(bytes.begin() + std::ptrdiff_t(at), c);
            std::snprintf(step, sizeof step, " insert 0x%02x at %zu", static_cast<unsigned char>(c), at);
        } else {
            const size_t at = size_t(NextRandom(state) % bytes.size());
            const int bit = int((r >> 8) % 8);
            bytes[at] = char(bytes[at] ^ (1 << bit));
            std::snprintf(step, sizeof step, " flip bit %d at %zu", bit, at);
        }
        how += step;
    }
    return bytes;
}

// What a failing run leaves: the input it was on, written into the run's folder when
// the program ends by a failed check (abort) or a sanitizer's finding. Written with
// the system's calls alone, as it runs in a signal handler.
struct TCurrentInput {
    std::string Bytes;
    std::string Keep;  // the file it goes to
    std::string Told;  // the line that names it
} current;

void KeepCurrentInput() {
    static volatile sig_atomic_t kept = 0;
    if (kept || current.Keep.empty())
        return;
    kept = 1;
    const int fd = ::open(current.Keep.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (fd >= 0) {
        size_t done = 0;
        while (done < current.Bytes.size()) {
            const ssize_t n = ::write(fd, current.Bytes.data() + done, current.Bytes.size() - done);
            if (n <= 0)
                break;
            done += size_t(n);
        }
        ::close(fd);
    }
    const ssize_t told = ::write(2, current.Told.data(), current.Told.size());
    (void)told;
}

void KeepOnAbort(int signal) {
    KeepCurrentInput();
    ::signal(signal, SIG_DFL);
    ::raise(signal);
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
    const char* wanted = std::getenv("ALBARO_REPLAY_MUTATIONS");
    const long variants = wanted && *wanted ? std::strtol(wanted, nullptr, 10) : ALBARO_REPLAY_MUTATIONS;
    current.Keep = (folder.Path / "failed-input").string();
    ::signal(SIGABRT, KeepOnAbort);
    if (__sanitizer_set_death_callback)
        __sanitizer_set_death_callback(KeepCurrentInput);
    auto run = [&](const std::string& bytes, const std::string& name) {
        current.Bytes = bytes;
        current.Told = "replay: failed on " + name + ", kept as " + current.Keep + "\n";
        // A buffer of exactly the input's size, as the fuzzer gives it: a read past its end is found.
        std::unique_ptr<uint8_t[]> data(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), data.get());
        LLVMFuzzerTestOneInput(data.get(), bytes.size());
    };
    size_t runs = 0;
    for (const fs::path& input : inputs) {
        std::ifstream in(input, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        std::fprintf(stderr, "replay: %s (%zu bytes) and %ld variants\n", input.c_str(), bytes.size(), variants);
        run(bytes, input.string());
        ++runs;
        std::string how;
        for (long n = 0; n < variants; ++n, ++runs) {
            const std::string variant = Variant(bytes, uint64_t(n), how);
            run(variant, input.string() + " variant " + std::to_string(n) + " (" + how.substr(1) + ")");
        }
    }
    std::fprintf(stderr, "replay: %zu inputs, %zu runs with their variants, every one passed\n", inputs.size(), runs);
    // The drivers keep their windows and threads until the end, as a fuzzing run does: no teardown.
    folder.Remove();
    std::fflush(nullptr);
    ::_exit(0);
}
