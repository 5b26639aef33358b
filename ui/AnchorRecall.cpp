/*
 * Pins the chosen direct children of a panel to left and top on request, and on destruction
 * restores the anchors read in the constructor.
 */
#include "ui/AnchorRecall.h"

TAnchorRecall::TAnchorRecall(QWidget* panel, std::initializer_list<TControlClass> classes) {
    if (!panel) return;
    for (QObject* object : panel->children()) {
        auto* control = qobject_cast<QWidget*>(object);
        if (!control || control->isWindow()) continue;
        // The first match ends the search, so a control that fits several classes is listed once.
        for (const TControlClass& isInstance : classes)
            if (isInstance && isInstance(control)) {
                controls_.emplace_back(control, GetAnchors(control));
                break;
            }
    }
}

TAnchorRecall::~TAnchorRecall() {
    for (auto& [control, anchors] : controls_)
        if (control) SetAnchors(control, anchors);
}

void TAnchorRecall::FixAnchors() {
    for (auto& [control, anchors] : controls_)
        if (control) SetAnchors(control, TAnchors{true, true, false, false});
}
