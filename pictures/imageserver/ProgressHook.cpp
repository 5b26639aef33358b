#include "pictures/imageserver/ProgressHook.h"

#include <mutex>

namespace {
std::mutex hookLock;
TPicturesNotify hook;
}  // namespace

void SetPicturesNotify(TPicturesNotify newHook) {
    std::lock_guard guard(hookLock);
    hook = std::move(newHook);
}

void PicturesNotify(uint8_t code, const std::string& text, float fraction, TPicturesCancel cancel) {
    TPicturesNotify current;
    {
        std::lock_guard guard(hookLock);
        current = hook;
    }
    // Called without the lock: the hook may run the event loop.
    if (current)
        current(code, text, fraction, std::move(cancel));
}
