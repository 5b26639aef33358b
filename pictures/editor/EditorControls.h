#pragma once
// Small makers for the controls of the editor's forms: each control gets its
// form name (the form configuration finds it by that), its style and its place.
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <QRect>
#include <QWidget>

#include <string>

namespace editorforms {

TXVPanel* Panel(QWidget* parent, const char* name, const char* style, const QRect& bounds);
TXVLabel* Label(QWidget* parent, const char* name, const std::string& caption, const QRect& bounds,
                const char* style = "standard", bool wordWrap = false);
// A skinned button at pos; a width above 0 fixes its width (the style's minimum still holds).
TXVButton* Button(QWidget* parent, const char* name, const std::string& caption, const char* style, QPoint pos,
                  int width = 0);
void SetTag(QWidget* control, int tag);
int Tag(const QWidget* control);

}  // namespace editorforms
