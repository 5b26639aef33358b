#pragma once
// The longest time the main thread did not come back to its event loop: a
// 1 ms timer beats on the main thread, a watcher thread measures the gaps.

#include <QObject>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <thread>

class TStallMeter {
public:
    using Clock = std::chrono::steady_clock;

    TStallMeter() {
        timer_.setInterval(1);
        QObject::connect(&timer_, &QTimer::timeout, [this] { beat_.store(Clock::now().time_since_epoch().count()); });
        timer_.start();
        beat_.store(Clock::now().time_since_epoch().count());
        watcher_ = std::thread([this] {
            while (!stop_.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                const auto now = Clock::now().time_since_epoch().count();
                const double gap = std::chrono::duration<double, std::milli>(Clock::duration(now - beat_.load())).count();
                double old = max_.load();
                while (gap > old && !max_.compare_exchange_weak(old, gap)) {
                }
            }
        });
    }
    ~TStallMeter() {
        stop_ = true;
        watcher_.join();
    }
    void Reset() {
        beat_.store(Clock::now().time_since_epoch().count());
        max_.store(0);
    }
    // Milliseconds.
    double Max() const { return max_.load(); }

private:
    QTimer timer_;
    std::atomic<Clock::rep> beat_{0};
    std::atomic<double> max_{0};
    std::atomic<bool> stop_{false};
    std::thread watcher_;
};
