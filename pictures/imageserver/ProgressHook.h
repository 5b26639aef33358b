#pragma once
// How the pictures subsystem reports scan progress without knowing the main
// window: the application object installs a hook with the signature of its
// NotifyApp at start-up and removes it in teardown. Unset, nothing is reported.
#include <cstdint>
#include <functional>
#include <string>

class QObject;

// The codes the image server and its scans report (those of NotifyApp).
namespace PicturesNotifyCode {
inline constexpr uint8_t Done = 1;      // progress finished: the progress window goes
inline constexpr uint8_t Scan = 9;      // a picture-folder scan is under way (with a cancel handler)
inline constexpr uint8_t ScanDone = 10; // the picture-folder scan finished
}  // namespace PicturesNotifyCode

// Called with the control that asked (the progress window's cancel button).
using TPicturesCancel = std::function<void(QObject* sender)>;
// code, text, fraction (0..1, negative for none), cancel handler.
using TPicturesNotify =
    std::function<void(uint8_t code, const std::string& text, float fraction, TPicturesCancel cancel)>;

// Any thread; the hook is taken under a lock, so it may be replaced while scans run.
void SetPicturesNotify(TPicturesNotify hook);
// Calls the hook when one is set. Any thread: the hook decides how to reach
// the main thread (NotifyApp posts from workers and sends on the main thread).
void PicturesNotify(uint8_t code, const std::string& text = {}, float fraction = -1, TPicturesCancel cancel = {});
