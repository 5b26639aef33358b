#pragma once
// How long a test waits for the state it checks. A test never waits a fixed time: it waits
// until the state has come, and gives up only after a bound long enough for a loaded two-core
// machine under the sanitizers. ALBARO_TEST_WAIT_SCALE (a factor, default 1) lengthens every
// bound at once, for a machine slower still.
#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>

namespace testsupport {

// The least a wait for a state is given, before the factor.
inline constexpr std::chrono::milliseconds kLeastStateWait{120000};

inline double WaitScale() {
    static const double scale = [] {
        const char* text = std::getenv("ALBARO_TEST_WAIT_SCALE");
        const double value = text ? std::atof(text) : 1.0;
        return value >= 1.0 ? value : 1.0;
    }();
    return scale;
}

// The bound of a wait that a test names (at least kLeastStateWait), times the factor.
inline std::chrono::milliseconds WaitBound(std::chrono::milliseconds named = kLeastStateWait) {
    const auto least = named < kLeastStateWait ? kLeastStateWait : named;
    return std::chrono::milliseconds(static_cast<long long>(static_cast<double>(least.count()) * WaitScale()));
}

// Polls done() (no event loop runs) until it holds; false when the bound passed first.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds named = kLeastStateWait) {
    const auto end = std::chrono::steady_clock::now() + WaitBound(named);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end)
            return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The failure message of a wait: what was awaited.
inline std::string Awaited(const std::string& what) { return "waited in vain for " + what; }

}  // namespace testsupport
