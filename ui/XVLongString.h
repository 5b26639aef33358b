#pragma once
// A component that only holds a long text for a form (more than a caption
// takes), as lines.
#include "core/StringList.h"

#include <QObject>

class TXVLongString : public QObject {
public:
    explicit TXVLongString(QObject* owner = nullptr) : QObject(owner) {}

    const TStringList& Text() const { return text_; }
    TStringList& Text() { return text_; }
    // Copies the lines.
    void SetText(const TStringList& text) { text_ = text; }

private:
    TStringList text_;
};
