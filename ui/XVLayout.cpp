/*
 * Gives plain widgets alignment, anchors and size constraints, and places a container's children
 * by them. The settings sit in a small object attached to the widget, which the setters create on
 * first use; the getters return defaults while there is none. Realign does the placing: aligned
 * children cut strips off the client area, then anchored children are computed from their stored
 * base bounds. It runs when a container with EnableAlignment is resized, and when SetAlign or
 * SetControlBounds affects an aligned child. The remaining functions keep a step and a hint as
 * widget properties and copy common state for cloning.
 */
#include "ui/XVLayout.h"

#include <QEvent>
#include <QResizeEvent>

#include <algorithm>

namespace {

// The layout data travels with the widget as a hidden child object.
class TLayoutData : public QObject {
public:
    // The widget is the QObject parent, so it owns the data and deletes it.
    explicit TLayoutData(QWidget* owner) : QObject(owner) { setObjectName(Name); }
    static constexpr const char* Name = "albaro-layout-data";

    TAlign Align = TAlign::alNone;
    TAnchors Anchors;
    TSizeConstraints Constraints;
    QRect BaseBounds;         // the bounds set last by hand
    QSize BaseParentSize;     // the parent's client size at that time
    // Until SetAnchors or SetControlBounds has stored a base, the anchor pass leaves the widget
    // where it is.
    bool HasBase = false;
};

// The search stays with direct children, since a child widget may carry data of its own under the
// same name.
TLayoutData* FindData(const QWidget* widget) {
    return widget ? widget->findChild<TLayoutData*>(TLayoutData::Name, Qt::FindDirectChildrenOnly) : nullptr;
}

TLayoutData& Data(QWidget* widget) {
    if (TLayoutData* data = FindData(widget))
        return *data;
    return *new TLayoutData(widget);
}

// Without a parent the size is invalid, which Realign later takes as a sign that there is no base
// to measure from.
QSize ParentClientSize(const QWidget* widget) {
    return widget->parentWidget() ? widget->parentWidget()->size() : QSize();
}

// Qt has already changed the geometry when the resize event arrives, so Realign sees the new size.
// Returning false lets the container handle the event as well.
class TAlignmentFilter : public QObject {
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Resize)
            if (auto* widget = dynamic_cast<QWidget*>(watched))
                Realign(widget);
        return false;
    }
};


}  // namespace

// A maximum of 0 means no limit. The minimum is applied last and wins a conflict: MaxWidth 100
// with MinWidth 120 gives 120.
QSize TSizeConstraints::Apply(QSize size) const {
    int w = size.width(), h = size.height();
    if (MaxWidth > 0)
        w = std::min(w, MaxWidth);
    if (MaxHeight > 0)
        h = std::min(h, MaxHeight);
    w = std::max(w, MinWidth);
    h = std::max(h, MinHeight);
    return QSize(w, h);
}

TAlign GetAlign(const QWidget* widget) {
    const TLayoutData* data = FindData(widget);
    return data ? data->Align : TAlign::alNone;
}

// The whole parent is laid out again, because a changed strip also moves the siblings that share
// the remaining area.
void SetAlign(QWidget* widget, TAlign align) {
    Data(widget).Align = align;
    if (widget->parentWidget())
        Realign(widget->parentWidget());
}

TAnchors GetAnchors(const QWidget* widget) {
    const TLayoutData* data = FindData(widget);
    return data ? data->Anchors : TAnchors{};
}

void SetAnchors(QWidget* widget, TAnchors anchors) {
    TLayoutData& data = Data(widget);
    data.Anchors = anchors;
    // The anchors hold from the present place on.
    data.BaseBounds = widget->geometry();
    data.BaseParentSize = ParentClientSize(widget);
    data.HasBase = true;
}

TSizeConstraints GetConstraints(const QWidget* widget) {
    const TLayoutData* data = FindData(widget);
    return data ? data->Constraints : TSizeConstraints{};
}

void SetConstraints(QWidget* widget, TSizeConstraints constraints) {
    Data(widget).Constraints = constraints;
    const QSize bounded = constraints.Apply(widget->size());
    if (bounded != widget->size())
        widget->resize(bounded);
}

// Records the constrained bounds as the new anchor base, then applies them. An aligned widget is
// put back in its strip right away, so the returned geometry may differ from the bounds asked for.
QRect SetControlBounds(QWidget* widget, const QRect& bounds) {
    TLayoutData& data = Data(widget);
    const QRect placed(bounds.topLeft(), data.Constraints.Apply(bounds.size()));
    data.BaseBounds = placed;
    data.BaseParentSize = ParentClientSize(widget);
    data.HasBase = true;
    widget->setGeometry(placed);
    if (widget->parentWidget() && data.Align != TAlign::alNone)
        Realign(widget->parentWidget());
    return widget->geometry();
}

void Realign(QWidget* container, const QRect& clientRect) {
    if (!container)
        return;
    QRect free = clientRect;
    std::vector<QWidget*> children;
    for (QObject* object : container->children())
        if (auto* child = dynamic_cast<QWidget*>(object); child && !child->isWindow())
            children.push_back(child);

    // Returns the rectangle after constraints, so that the caller takes the real size off the free
    // area. Unchanged geometry is not set again, which saves needless resize events.
    auto place = [](QWidget* child, QRect r) {
        const TSizeConstraints c = GetConstraints(child);
        r.setSize(c.Apply(r.size()));
        if (child->geometry() != r)
            child->setGeometry(r);
        return r;
    };
    // Top and bottom take the full width, left and right the height between them, and client the
    // rest. In a 300x200 area, a top child 30 high gets (0, 0, 300, 30), a left child 50 wide then
    // gets (0, 30, 50, 170), and a client child gets (50, 30, 250, 170).
    const TAlign order[] = {TAlign::alTop, TAlign::alBottom, TAlign::alLeft, TAlign::alRight, TAlign::alClient};
    for (TAlign align : order) {
        for (QWidget* child : children) {
            // isHidden tells whether the child itself is hidden, so children of a container not
            // yet on screen are still placed.
            if (GetAlign(child) != align || child->isHidden())
                continue;
            const QSize size = child->size();
            QRect r;
            switch (align) {
                case TAlign::alTop:
                    r = place(child, QRect(free.left(), free.top(), free.width(), size.height()));
                    free.setTop(free.top() + r.height());
                    break;
                case TAlign::alBottom:
                    // QRect::bottom() is the last row inside, hence the + 1. With rows 0 to 199
                    // free and a height of 20, the child starts at 180 and the free area then ends
                    // at 179.
                    r = place(child, QRect(free.left(), free.bottom() + 1 - size.height(), free.width(), size.height()));
                    free.setBottom(free.bottom() - r.height());
                    break;
                case TAlign::alLeft:
                    r = place(child, QRect(free.left(), free.top(), size.width(), free.height()));
                    free.setLeft(free.left() + r.width());
                    break;
                case TAlign::alRight:
                    r = place(child, QRect(free.right() + 1 - size.width(), free.top(), size.width(), free.height()));
                    free.setRight(free.right() - r.width());
                    break;
                default:
                    // The free area is not reduced here, so several client children lie on top of
                    // one another.
                    place(child, free);
                    break;
            }
        }
    }
    // Anchored children follow the change of the container's size.
    const QSize parentSize = container->size();
    // Positions are computed from the stored base, not from the present geometry, so rounding does
    // not add up over many resizes.
    for (QWidget* child : children) {
        TLayoutData* data = FindData(child);
        if (!data || data->Align != TAlign::alNone || !data->HasBase || !data->BaseParentSize.isValid())
            continue;
        const int dw = parentSize.width() - data->BaseParentSize.width();
        const int dh = parentSize.height() - data->BaseParentSize.height();
        QRect r = data->BaseBounds;
        const TAnchors& a = data->Anchors;
        // With a base at left 10, 100 wide, and a parent grown by 40: both anchors give a width of
        // 140, right alone moves left to 50, neither moves it to 30, and left alone changes
        // nothing. Height works the same way.
        if (a.Left && a.Right)
            r.setWidth(r.width() + dw);
        else if (a.Right)
            r.moveLeft(r.left() + dw);
        else if (!a.Left)
            r.moveLeft(r.left() + dw / 2);
        if (a.Top && a.Bottom)
            r.setHeight(r.height() + dh);
        else if (a.Bottom)
            r.moveTop(r.top() + dh);
        else if (!a.Top)
            r.moveTop(r.top() + dh / 2);
        // A parent that shrank by more than the base width would give a negative size; it becomes
        // 0 before the constraints apply.
        r.setWidth(std::max(0, r.width()));
        r.setHeight(std::max(0, r.height()));
        place(child, r);
    }
}

// A container that implements IXVAlignContainer chooses the area for its children; for others it
// is the whole widget.
void Realign(QWidget* container) {
    if (auto* aligned = dynamic_cast<IXVAlignContainer*>(container))
        Realign(container, aligned->ClientRectForChildren());
    else if (container)
        Realign(container, container->rect());
}

void EnableAlignment(QWidget* container) {
    // The filter has no meta object of its own: a typed findChild would take any child for it.
    for (QObject* child : container->children())
        if (dynamic_cast<TAlignmentFilter*>(child))
            return;
    // The container owns the filter, and the loop above keeps a second call from installing
    // another.
    container->installEventFilter(new TAlignmentFilter(container));
}

void SetStepIndicator(QWidget* control, int step) {
    if (!control)
        return;
    // A dynamic property alone does not make Qt repaint the control, so update follows. A control
    // without the property reads as step 0.
    control->setProperty("Tag", step);
    control->update();
}

int StepIndicatorStep(const QWidget* control) { return control ? control->property("Tag").toInt() : 0; }

void SetControlHint(QWidget* control, const std::string& hint) {
    if (control)
        control->setProperty("Hint", QString::fromStdString(hint));
}

std::string ControlHint(const QWidget* control) {
    return control ? control->property("Hint").toString().toStdString() : std::string();
}

// The order matters: constraints come before the bounds they limit, and anchors after the bounds,
// because SetAnchors takes the present geometry as its base. Alignment comes last, since it may
// move the widget away from the copied place.
void CopyCommonProperties(const QWidget* from, QWidget* to) {
    to->setObjectName(from->objectName());
    to->setEnabled(from->isEnabled());
    to->setToolTip(from->toolTip());
    if (from->property("Hint").isValid())
        to->setProperty("Hint", from->property("Hint"));
    to->setVisible(!from->isHidden());
    SetConstraints(to, GetConstraints(from));
    SetControlBounds(to, from->geometry());
    SetAnchors(to, GetAnchors(from));
    if (GetAlign(from) != TAlign::alNone)
        SetAlign(to, GetAlign(from));
}

// Returns null for a null control or one that does not implement IXVClonable, so callers must
// check the result.
QWidget* CloneControl(const QWidget* control, QWidget* parent) {
    auto* clonable = dynamic_cast<const IXVClonable*>(control);
    return clonable ? clonable->Clone(parent) : nullptr;
}
