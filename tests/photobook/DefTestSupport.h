#pragma once
// Small helpers for the definition model's tests: an event recorder and a
// fixed-advance measurer installed for the duration of a test.
#include "photobook/ProductDef.h"
#include "photobook/TextMeasurer.h"

#include <memory>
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

// A book of one A4 page with one text field (Liberation Sans, 12 points) on its print.
inline TLabelDef& AddTextPage(TPhotoBookDef& book) {
    auto page = std::make_unique<TPageDef>(&book);
    SetRect(*page, 105, 148.5, 210, 297);
    auto print = std::make_unique<TPrintDef>(page.get());
    SetRect(*print, 105, 148.5, 210, 297);
    print->Tag = 2;
    auto field = std::make_unique<TLabelDef>(print.get());
    SetRect(*field, 105, 100, 200, 20);
    field->Font.SetName("Liberation Sans");
    field->Font.SetSize(12);
    TLabelDef& label = *field;
    print->AddLabel(std::move(field), -1);
    page->AddPrint(std::move(print), -1);
    book.AddPage(std::move(page), -1);
    return label;
}
