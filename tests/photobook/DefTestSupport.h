#pragma once
// Small helpers for the definition model's tests: an event recorder and a
// fixed-advance measurer installed for the duration of a test.
#include "photobook/ProductDef.h"
#include "photobook/TextMeasurer.h"

#include <vector>

struct EventLog {
    std::vector<std::pair<TSizeDef*, int>> Events;
    TDefChangeEvent Handler() {
        return [this](TSizeDef* sender, uint8_t kind) { Events.emplace_back(sender, kind); };
    }
    void Clear() { Events.clear(); }
};

// Every character advances half the em size; the em is the font size / 2.835 mm.
struct FixedMeasurer {
    FixedMeasurer() { SetTextMeasurer(std::make_unique<TFixedAdvanceMeasurer>(0.5)); }
    ~FixedMeasurer() { SetTextMeasurer(nullptr); }
};

inline void SetRect(TSizeDef& e, double cx, double cy, double w, double h) {
    e.ClientHCenter = cx;
    e.ClientVCenter = cy;
    e.ClientHSize = w;
    e.ClientVSize = h;
}
