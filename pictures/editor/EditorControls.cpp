/*
 * Creates the named, styled and placed controls that the editor's dialogs are built from, and
 * keeps an integer tag on widgets as a dynamic property. Each control is a child of the given
 * parent, which deletes it.
 */
#include "pictures/editor/EditorControls.h"

#include "ui/XVLayout.h"

namespace editorforms {

TXVPanel* Panel(QWidget* parent, const char* name, const char* style, const QRect& bounds) {
    auto* panel = new TXVPanel(parent);
    panel->setObjectName(name);
    panel->SetStyle(style);
    SetControlBounds(panel, bounds);
    return panel;
}

TXVLabel* Label(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds, const char* style,
                bool wordWrap) {
    auto* label = new TXVLabel(parent);
    label->setObjectName(name);
    label->SetStyle(style);
    // Automatic sizing is off, as the caller's bounds are to hold whatever the caption's length.
    label->SetAutoSize(false);
    label->SetWordWrap(wordWrap);
    label->SetCaption(caption);
    SetControlBounds(label, bounds);
    return label;
}

TXVButton* Button(QWidget* parent, const char* name, const std::string& caption, const char* style, QPoint pos,
                  int width) {
    auto* button = new TXVButton(parent);
    button->setObjectName(name);
    button->SetStyle(style);
    button->SetCaption(caption);
    // Width 0 keeps the button's own width; the height is kept either way.
    if (width > 0)
        button->resize(width, button->height());
    button->move(pos);
    SetControlBounds(button, button->geometry());
    return button;
}

void SetTag(QWidget* control, int tag) {
    if (control)
        control->setProperty("Tag", tag);
}

// A null control and one without a tag both give 0, so 0 can't be told from "not set".
int Tag(const QWidget* control) { return control ? control->property("Tag").toInt() : 0; }

}  // namespace editorforms
