#pragma once
// Progress of the long picture effects (colour run, automatic contrast).
#include <cstdint>

struct TEffectProgress {
    int32_t Percent = 0;  // share of the pixels done, 0 to 100
    bool Cancel = false;  // set by the callback to stop the effect
};

// Called about every hundredth of the pixels with the object that passed it
// (the editor's canvas). It may be called from any thread, one call at a time,
// and must not run the event loop: the effects may run on a worker.
using TEffectCallback = void (*)(void* owner, TEffectProgress& progress);
