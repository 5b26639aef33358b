#pragma once
// Small helpers the picture effects share: rounding and work split over cores.
#include "pictures/effects/EffectProgress.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <exception>
#include <mutex>
#include <thread>
#include <vector>

// To the nearest integer, halves to even (what std::nearbyint gives in the
// default mode), without a library call: the effects round per pixel.
inline int EffectRound(double x) {
    constexpr double kShift = 6755399441055744.0;  // 1.5 x 2^52
    if (std::fabs(x) >= 2147483647.0)
        return static_cast<int>(std::nearbyint(x));
    return static_cast<int>((x + kShift) - kShift);
}

inline uint8_t EffectClamp(int v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); }

// Counts the pixels done across threads and calls the progress callback every
// hundredth of them (at least every pixel), one call at a time.
class TEffectProgressCounter {
public:
    TEffectProgressCounter(int64_t totalPixels, TEffectCallback callback, void* owner)
        : step_(std::max<int64_t>(1, totalPixels / 100)), callback_(callback), owner_(owner) {}

    // After `pixels` more pixels; false once the callback asked to stop.
    bool Add(int64_t pixels) {
        if (cancelled_.load(std::memory_order_relaxed))
            return false;
        if (!callback_)
            return true;
        const int64_t before = done_.fetch_add(pixels, std::memory_order_relaxed);
        const int64_t after = before + pixels;
        if (after / step_ == before / step_)
            return true;
        std::lock_guard lock(mutex_);
        const int64_t steps = after / step_;
        if (steps > lastSteps_ && !cancelled_.load()) {
            lastSteps_ = steps;
            TEffectProgress progress;
            progress.Percent = static_cast<int32_t>(std::min<int64_t>(100, steps));
            progress.Cancel = false;
            callback_(owner_, progress);
            if (progress.Cancel)
                cancelled_.store(true);
        }
        return !cancelled_.load();
    }
    bool Cancelled() const { return cancelled_.load(); }

private:
    const int64_t step_;
    TEffectCallback callback_;
    void* owner_;
    std::atomic<int64_t> done_{0};
    std::atomic<bool> cancelled_{false};
    std::mutex mutex_;
    int64_t lastSteps_ = 0;
};

// Runs fn(first, last) over [0, count) in contiguous bands, one per core when
// the work is large enough to pay for the threads. Exceptions reach the caller.
template <typename Fn>
void ForEffectBands(int count, int64_t workPerItem, Fn fn) {
    if (count <= 0)
        return;
    const int64_t work = int64_t(count) * std::max<int64_t>(1, workPerItem);
    int threads = static_cast<int>(std::min<unsigned>(std::max(1u, std::thread::hardware_concurrency()), 16u));
    threads = static_cast<int>(std::min<int64_t>({threads, count, work / 65536 + 1}));
    if (threads <= 1) {
        fn(0, count);
        return;
    }
    std::vector<std::thread> pool;
    std::vector<std::exception_ptr> errors(threads);
    for (int t = 0; t < threads; ++t) {
        const int first = int(int64_t(count) * t / threads), last = int(int64_t(count) * (t + 1) / threads);
        pool.emplace_back([&, t, first, last] {
            try {
                fn(first, last);
            } catch (...) {
                errors[t] = std::current_exception();
            }
        });
    }
    for (auto& th : pool)
        th.join();
    for (auto& e : errors)
        if (e)
            std::rethrow_exception(e);
}
