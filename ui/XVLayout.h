#pragma once
// The class library's alignment for absolutely placed controls: Align docks a
// control to an edge of its parent's client area (or fills it), Anchors keep
// the distances to the anchored edges when the parent is resized, and
// Constraints bound the size. Any QWidget can take part; a container lays out
// its children with Realign (the skinned controls do it on every resize).
#include <QRect>
#include <QWidget>

#include <cstdint>
#include <string>

// A container whose docked children use only part of it (the skinned controls).
class IXVAlignContainer {
public:
    virtual ~IXVAlignContainer() = default;
    virtual QRect ClientRectForChildren() const = 0;
};

enum class TAlign : uint8_t { alNone, alTop, alBottom, alLeft, alRight, alClient, alCustom };

struct TAnchors {
    bool Left = true;
    bool Top = true;
    bool Right = false;
    bool Bottom = false;
    bool operator==(const TAnchors&) const = default;
};

// 0 means no limit.
struct TSizeConstraints {
    int32_t MinWidth = 0;
    int32_t MinHeight = 0;
    int32_t MaxWidth = 0;
    int32_t MaxHeight = 0;
    bool operator==(const TSizeConstraints&) const = default;
    QSize Apply(QSize size) const;
};

TAlign GetAlign(const QWidget* widget);
void SetAlign(QWidget* widget, TAlign align);
TAnchors GetAnchors(const QWidget* widget);
void SetAnchors(QWidget* widget, TAnchors anchors);
TSizeConstraints GetConstraints(const QWidget* widget);
void SetConstraints(QWidget* widget, TSizeConstraints constraints);

// Places a control (bounded by its constraints) and remembers the place as the
// base of its anchors. Returns the bounds it got.
QRect SetControlBounds(QWidget* widget, const QRect& bounds);

// Lays out the children of a container inside its client rectangle: docked
// children in the order top, bottom, left, right, client (each group in child
// order), anchored children by the parent's change of size since they were placed.
void Realign(QWidget* container, const QRect& clientRect);
// The same in the container's client area (all of it unless it says otherwise);
// containers that are no skinned control call this from an event filter
// installed by EnableAlignment.
void Realign(QWidget* container);
void EnableAlignment(QWidget* container);

// A control that can make a copy of itself (the class library copied controls
// by streaming their properties).
class IXVClonable {
public:
    virtual ~IXVClonable() = default;
    virtual QWidget* Clone(QWidget* parent) const = 0;
};

// A control's hint: a text it carries for the program (a command, a note), kept
// apart from the tooltip so that Qt never shows it.
void SetControlHint(QWidget* control, const std::string& hint);
std::string ControlHint(const QWidget* control);

// A step indicator's step (the photo-book wizard's header: 0 to 4 by its page),
// kept in the control's Tag; the control repaints.
void SetStepIndicator(QWidget* control, int step);
int StepIndicatorStep(const QWidget* control);

// Copies what every control has: name, place, visibility, enabled state, hint,
// alignment, anchors and constraints.
void CopyCommonProperties(const QWidget* from, QWidget* to);
// A copy of any control that can clone itself; nothing for others.
QWidget* CloneControl(const QWidget* control, QWidget* parent);
