/*
 * Hosts a frame inside a dialog window and ties the window's size, border and closing to it. Both
 * set-up functions apply the frame's configuration first and then fit the form to the frame's
 * size; ShowFrameInDialog also shows the form, while PrepareFrameDialog leaves that to its caller.
 * Closing runs through done, which asks the frame by message before the dialog ends.
 */
#include "app/windows/DialogForm.h"

#include "core/ResStrings.h"
#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Navigation.h"
#include "platform/messages/Messages.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"

#include <QApplication>
#include <QFocusEvent>

namespace msg = platform::messages;

TDialogForm::TDialogForm(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QString::fromStdString(ResString(62000)));
    SetFormClassName(this, "TDialogForm");
    LinkToResources(this);
    EnableAlignment(this);
    handle_ = msg::RegisterWindow(
        [this](uint32_t message, uintptr_t wParam, intptr_t lParam) { return WndProc(message, wParam, lParam); });
    SetBorderStyle(TFormBorderStyle::bsDialog);
    TFormConfig::ApplyFormConfig(this, 1);
}

// The registered callback holds a bare this pointer, so the handle must go before the window does.
TDialogForm::~TDialogForm() { msg::UnregisterWindow(handle_); }

TFrame* TDialogForm::Frame() {
    // The first child that is a frame (a typed findChild would take any widget for one).
    if (!frame_)
        for (QObject* child : children())
            if (auto* frame = dynamic_cast<TFrame*>(child)) {
                frame_ = frame;
                break;
            }
    return frame_.data();
}

void TDialogForm::SetFrame(TFrame* frame) { frame_ = frame; }

// Sizeable lifts the limits an earlier fixed size left behind. A dialog border locks the size at
// once only when the window is visible; otherwise showEvent does it.
void TDialogForm::SetBorderStyle(TFormBorderStyle style) {
    borderStyle_ = style;
    setSizeGripEnabled(style == TFormBorderStyle::bsSizeable);
    if (style == TFormBorderStyle::bsSizeable) {
        setMinimumSize(0, 0);
        setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    } else if (isVisible()) {
        setFixedSize(size());
    }
}

void TDialogForm::SetClientSize(QSize size) {
    if (borderStyle_ == TFormBorderStyle::bsDialog)
        setFixedSize(size);
    else
        resize(size);
}

void TDialogForm::showEvent(QShowEvent* event) {
    // A dialog border holds the size the window was given before it showed.
    if (borderStyle_ == TFormBorderStyle::bsDialog)
        setFixedSize(size());
    QDialog::showEvent(event);
}

void TDialogForm::SetAutoSize(bool value) {
    if (!value)
        return;
    QRect contents;
    // isHidden is false for children that merely wait for their window to show, so these count;
    // the hosted frame counts even when hidden.
    for (QWidget* child : findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!child->isHidden() || child == frame_)
            contents |= child->geometry();
    // QRect::right is x + width - 1: a child at x 10 that is 300 wide has right 309, and the form
    // becomes 310 wide.
    if (!contents.isEmpty())
        SetClientSize(QSize(contents.right() + 1, contents.bottom() + 1));
}

intptr_t TDialogForm::WndProc(uint32_t message, uintptr_t, intptr_t) {
    if (message == WM_DialogToggle)
        setEnabled(!isEnabled());
    return 0;
}

void TDialogForm::done(int result) {
    if (TFrame* frame = Frame()) {
        // A nonzero answer keeps the window open; the frame is told to deactivate only after it
        // has agreed.
        if (msg::SendMessage(frame->Handle(), WM_FrameCanLeave, 1) != 0)
            return;
        msg::SendMessage(frame->Handle(), WM_FrameDeactivate);
    }
    QDialog::done(result);
}

// QDialog's own reject would give 0; going through done also lets the frame refuse the close box.
void TDialogForm::reject() { done(2); }

int ShowFrameInDialog(TDialogForm* form, TFrame* frame, bool modal, bool sizeable) {
    if (!form || !frame)
        return 0;
    form->hide();
    if (frame->parentWidget() != form)
        frame->setParent(form);
    TFormConfig::ApplyFormConfig(frame, 2);
    form->SetFrame(frame);
    const QSize frameSize = frame->size();
    form->SetClientSize(frameSize);
    frame->move(0, 0);
    // Changing the parent hides a widget in Qt, so the frame needs an explicit show.
    frame->show();
    form->SetAutoSize(true);
    form->SetAutoSize(false);
    // The frame's enter event: it gets the focus-in a control gets when entered.
    QFocusEvent enter(QEvent::FocusIn, Qt::OtherFocusReason);
    QApplication::sendEvent(frame, &enter);
    form->SetBorderStyle(sizeable ? TFormBorderStyle::bsSizeable : TFormBorderStyle::bsDialog);
    if (modal)
        return ShowModalForm(form);
    form->show();
    return 0;
}

void PrepareFrameDialog(TDialogForm* form, TFrame* frame, bool sizeable) {
    frame->setParent(form);
    form->SetFrame(frame);
    TFormConfig::ApplyFormConfig(frame, 2);
    // The border comes before the sizes, because SetClientSize fixes or resizes according to it;
    // the later SetClientSize overrules the automatic size.
    form->SetBorderStyle(sizeable ? TFormBorderStyle::bsSizeable : TFormBorderStyle::bsDialog);
    form->SetAutoSize(true);
    form->SetAutoSize(false);
    form->SetClientSize(frame->size());
    frame->move(0, 0);
    SetAlign(frame, TAlign::alClient);
    Realign(form);
    frame->show();
    msg::SendMessage(frame->Handle(), WM_FrameActivate, 0);
}
