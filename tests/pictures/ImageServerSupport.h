#pragma once
// What the image-server tests share: an imaging object that counts (and can
// hold back) its decodes, requesters that record what they are asked and told,
// and a main loop the tests run until something has happened.
#include "pictures/ImageUtils.h"
#include "tests/common/Waits.h"
#include "pictures/imageserver/BitmapCache.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/pictures/PictureFixtures.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace imageserver_test {

namespace fs = std::filesystem;

// Runs the main thread's calls and messages until done() holds; false after the time-out.
inline bool PumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
    const auto deadline = std::chrono::steady_clock::now() + testsupport::WaitBound(timeout);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, std::chrono::milliseconds(2));
    }
    platform::messages::ProcessPendingCalls();
    return true;
}

// Runs the main thread's calls and messages until done() holds; false once
// progress() has stood still for the bound of `stall` (the shared bound at least).
// Long work that keeps moving, however slowly a loaded machine lets it, is waited
// for to its end.
inline bool PumpWhileProgressing(const std::function<bool()>& done, const std::function<int64_t()>& progress,
                                 std::chrono::milliseconds stall) {
    int64_t last = progress();
    auto lastMove = std::chrono::steady_clock::now();
    while (!done()) {
        const int64_t now = progress();
        if (now != last) {
            last = now;
            lastMove = std::chrono::steady_clock::now();
        } else if (std::chrono::steady_clock::now() - lastMove > testsupport::WaitBound(stall)) {
            return false;
        }
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls(done, std::chrono::milliseconds(2));
    }
    platform::messages::ProcessPendingCalls();
    return true;
}

// Runs the main thread for a while (to see that something does not happen).
// Nothing can be awaited there, so this wait alone has a time of its own, unscaled: a slow
// machine can only make such a check pass more easily, never fail.
inline void PumpFor(std::chrono::milliseconds time) {
    const auto end = std::chrono::steady_clock::now() + time;
    while (std::chrono::steady_clock::now() < end) {
        platform::messages::ProcessPendingCalls();
        platform::messages::WaitServingCalls([] { return false; }, std::chrono::milliseconds(2));
    }
    platform::messages::ProcessPendingCalls();
}

// The real imaging behind a counter; decodes can be held at a gate.
class TCountingImaging : public TImageUtils {
public:
    QImage LoadScaledBitmap(const std::string& fileName, int maxWidth, int maxHeight, int& imgWidth,
                            int& imgHeight) override {
        {
            std::unique_lock held(lock_);
            decodes_.push_back(fs::path(fileName).filename().string());
            ++running_;
            changed_.notify_all();
            changed_.wait(held, [&] { return open_; });
        }
        QImage result = GetImageUtils()->LoadScaledBitmap(fileName, maxWidth, maxHeight, imgWidth, imgHeight);
        std::lock_guard guard(lock_);
        --running_;
        changed_.notify_all();
        return result;
    }
    bool GetPictureInfo(const std::string& fileName, int& width, int& height, int& bitDepth) override {
        ++infos;
        {
            std::unique_lock held(lock_);
            changed_.wait(held, [&] { return infosOpen_; });
        }
        if (const int ms = infoDelayMs.load(); ms > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        return GetImageUtils()->GetPictureInfo(fileName, width, height, bitDepth);
    }

    void CloseGate() { SetGate(open_, false); }
    void OpenGate() { SetGate(open_, true); }
    // While held, every size query (a scan's work) waits: the scan stays running.
    void HoldInfos() { SetGate(infosOpen_, false); }
    void ReleaseInfos() { SetGate(infosOpen_, true); }
    // Waits (serving the main thread's calls) until count decodes have begun.
    bool WaitForDecodes(size_t count) {
        return PumpUntil([&] { return Decodes().size() >= count; });
    }
    std::vector<std::string> Decodes() const {
        std::lock_guard guard(lock_);
        return decodes_;
    }
    int DecodesOf(const std::string& name) const {
        std::lock_guard guard(lock_);
        int n = 0;
        for (const auto& d : decodes_)
            n += d == name;
        return n;
    }
    int Running() const {
        std::lock_guard guard(lock_);
        return running_;
    }

    std::atomic<int> infos{0};
    std::atomic<int> infoDelayMs{0};  // each GetPictureInfo takes this long

private:
    void SetGate(bool& gate, bool open) {
        std::lock_guard guard(lock_);
        gate = open;
        changed_.notify_all();
    }

    mutable std::mutex lock_;
    std::condition_variable changed_;
    std::vector<std::string> decodes_;  // file names, in the order decodes began
    int running_ = 0;
    bool open_ = true;
    bool infosOpen_ = true;
};

// A requester that answers from a function and records every call.
class TRecordingRequester : public IImageRequester {
public:
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) override {
        queries.emplace_back(itemId, tag, urgent);
        return answer ? answer(itemId, tag, urgent) : true;
    }
    void ImagePainted(uintptr_t itemId, int32_t tag) override {
        painted.emplace_back(itemId, tag);
        if (onPainted)
            onPainted(itemId, tag);
    }
    std::function<bool(uintptr_t, int32_t, bool)> answer;
    std::function<void(uintptr_t, int32_t)> onPainted;
    std::vector<std::tuple<uintptr_t, int32_t, bool>> queries;
    std::vector<std::pair<uintptr_t, int32_t>> painted;
};

inline TImageRequest RequestOf(const std::shared_ptr<IImageRequester>& requester, uintptr_t item, int32_t tag) {
    return TImageRequest{requester, item, tag};
}

// A small JPEG of one colour in the test's sandbox (or below it).
inline std::string Jpeg(const std::string& relative, int width = 160, int height = 120,
                        platform::graphics::TColor color = 0x00336699) {
    const fs::path path = testsupport::SandboxFolder() / relative;
    fs::create_directories(path.parent_path());
    return fixtures::WriteJpeg(path.string(), fixtures::Solid(width, height, color));
}

using testsupport::InSandbox;

}  // namespace imageserver_test
