#pragma once
// The plain window that hosts a screen (TFrame) as a dialog, modal or not: the
// settings and help dialogs and other frame dialogs.
#include "platform/base/Types.h"

#include <QDialog>
#include <QPointer>

#include <cstdint>

class TFrame;

enum class TFormBorderStyle : uint8_t { bsDialog, bsSizeable };

class TDialogForm : public QDialog {
public:
    explicit TDialogForm(QWidget* parent = nullptr);
    ~TDialogForm() override;

    // The hosted frame: the one kept, else the first frame among the children.
    TFrame* Frame();
    void SetFrame(TFrame* frame);

    // Dialog: the user cannot resize the window; sizeable: the user can.
    void SetBorderStyle(TFormBorderStyle style);
    TFormBorderStyle BorderStyle() const { return borderStyle_; }
    // On: the window takes the size of its contents once.
    void SetAutoSize(bool value);
    // The window's inner size (the whole widget in Qt), also under a dialog border.
    void SetClientSize(QSize size);

    // The window's handle; 0x476 switches its enabled state.
    platform::WindowHandle Handle() const { return handle_; }
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam);

    // Ends the window with a result unless the frame refuses to be left.
    void done(int result) override;
    void reject() override;  // the close box gives 2

protected:
    void showEvent(QShowEvent* event) override;

private:
    platform::WindowHandle handle_ = 0;
    QPointer<TFrame> frame_;
    TFormBorderStyle borderStyle_ = TFormBorderStyle::bsDialog;
};

// Puts the frame into the form at the frame's size and shows it: modally
// through the modal-window stack (the result is the modal result), or without
// waiting (the result is 0).
int ShowFrameInDialog(TDialogForm* form, TFrame* frame, bool modal, bool sizeable);

// The frame dialog's set-up: the frame becomes the form's child with its form
// configuration (its size), the form takes the frame's size and the frame fills
// it; the frame is told it is shown (0x465).
void PrepareFrameDialog(TDialogForm* form, TFrame* frame, bool sizeable);
