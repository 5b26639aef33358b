/*
 * Shows a frame inside a dialog window and checks size, focus, leaving and lifetime. The dialog
 * takes its size from the configuration stored under the frame's class name and tells the frame by
 * message when it is activated, about to be left and deactivated. A frame that answers the leave
 * question with a nonzero value keeps the window open. The modal form waits, returns the button's
 * result and frees dialog and frame together. The kept form returns at once, is only hidden by
 * closing and has to be deleted by its owner.
 */
#include "app/AppUtils.h"
#include "app/windows/DialogForm.h"
#include "app/Navigation.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"
#include "tests/common/EventWaits.h"
#include "ui/XVForms.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <vector>

namespace msg = platform::messages;

namespace {
// A screen that records the frame messages and answers the may-leave question as told.
class TTestFrame : public TFrame {
public:
    explicit TTestFrame(QWidget* owner) : TFrame(owner) {
        // This name is the key into the form configuration set up below. It is what turns the 120
        // by 80 of the next line into 250 by 150 inside the dialog.
        SetFormClassName(this, "TTestFrame");
        resize(120, 80);
        OkButton = new TXVButton(this);
        OkButton->SetCaption("Ja");
        OkButton->ModalResult = 6;
        // A modal dialog creates its frame itself, so the test has no other way to reach it. The
        // pointer is read only while that frame is alive.
        last = this;
    }
    intptr_t WndProc(uint32_t message, uintptr_t wParam, intptr_t) override {
        seen.emplace_back(message, wParam);
        // A nonzero answer refuses to be left. All other messages are recorded and answered with
        // 0.
        return message == WM_FrameCanLeave ? refuseLeave : 0;
    }
    bool Saw(uint32_t message) const {
        for (const auto& [m, w] : seen)
            if (m == message)
                return true;
        return false;
    }
    void focusInEvent(QFocusEvent*) override { ++entered; }

    TXVButton* OkButton = nullptr;
    std::vector<std::pair<uint32_t, uintptr_t>> seen;
    intptr_t refuseLeave = 0;
    int entered = 0;
    static inline TTestFrame* last = nullptr;
};

struct TFrameDialogTest : ::testing::Test {
    void SetUp() override {
        // The configuration is shared by the whole process, hence the clearing in TearDown.
        ReadFormsConfigText(R"(<FormConfig><form name="TTestFrame" width="250" height="150"/>
                               <form name="TDialogForm" left="40" top="30" width="300"/></FormConfig>)");
    }
    void TearDown() override { ClearFormConfigs(); }
};
}  // namespace

TEST_F(TFrameDialogTest, ModalDialogHostsTheFrameAndReturnsItsResult) {
    // A QPointer turns null when its object is deleted, which is how the end of the test sees that
    // both were freed.
    QPointer<TDialogForm> shown;
    QPointer<TTestFrame> frame;
    // Queued before the dialog opens, since ShowFrameDialog blocks; the lambda then runs inside
    // the dialog's own event loop.
    QTimer::singleShot(0, [&] {
        frame = TTestFrame::last;
        shown = dynamic_cast<TDialogForm*>(TopModalForm());
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown->Frame(), frame.data());
        EXPECT_EQ(shown->size(), QSize(250, 150));  // the frame's configured size
        EXPECT_EQ(frame->geometry(), QRect(0, 0, 250, 150));
        EXPECT_EQ(shown->BorderStyle(), TFormBorderStyle::bsDialog);
        ASSERT_FALSE(frame->seen.empty());
        EXPECT_EQ(frame->seen[0], std::make_pair(WM_FrameActivate, uintptr_t(0)));
        // The frame refuses to be left: the close box and the button keep the window.
        frame->refuseLeave = 1;
        shown->close();
        frame->OkButton->Click();
        EXPECT_TRUE(shown->isVisible());
        // The leave question comes first, and after a refusal the frame hears nothing about being
        // deactivated.
        EXPECT_FALSE(frame->Saw(WM_FrameDeactivate));
        frame->refuseLeave = 0;
        // The same click that was refused before now closes the dialog, and the button's 6 becomes
        // the result.
        frame->OkButton->Click();
    });
    const TFrameDialogResult result = ShowFrameDialog<TDialogForm, TTestFrame>(true, false);
    EXPECT_EQ(result.ModalResult, 6);
    EXPECT_EQ(result.Form, nullptr);
    EXPECT_FALSE(shown);  // freed with its frame
    EXPECT_FALSE(frame);
    EXPECT_FALSE(TopModalForm());
}

TEST_F(TFrameDialogTest, KeptDialogShowsWithoutWaitingAndTogglesOnMessage) {
    QPointer<TDialogForm> form;
    TDialogForm* made = CreateFormOnce(form);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->pos(), QPoint(40, 30));  // its own configuration, with position
    EXPECT_EQ(made->width(), 300);
    EXPECT_EQ(CreateFormOnce(form), made);   // made once and kept

    // Created without a parent; the dialog adopts the frame when showing it and deletes it along
    // with itself.
    auto* frame = new TTestFrame(nullptr);
    // 0 is the answer when the call does not wait for a result.
    EXPECT_EQ(ShowFrameInDialog(made, frame, false, true), 0);
    EXPECT_TRUE(made->isVisible());
    EXPECT_EQ(frame->parentWidget(), made);
    EXPECT_EQ(made->size(), QSize(250, 150));
    EXPECT_EQ(made->BorderStyle(), TFormBorderStyle::bsSizeable);
    EXPECT_EQ(frame->entered, 1);

    msg::SendMessage(made->Handle(), WM_DialogToggle);
    EXPECT_FALSE(made->isEnabled());
    // Each toggle flips the enabled state. The first was sent and took effect before the call
    // returned; this one is posted and needs the event loop to run.
    msg::PostMessage(made->Handle(), WM_DialogToggle);
    ASSERT_TRUE(testsupport::Settle());  // the posted toggle has run
    EXPECT_TRUE(made->isEnabled());

    made->close();
    EXPECT_FALSE(made->isVisible());
    EXPECT_TRUE(frame->Saw(WM_FrameCanLeave));
    EXPECT_TRUE(frame->Saw(WM_FrameDeactivate));
    EXPECT_EQ(made->result(), 2);  // the close box
    // Closing merely hid the kept dialog, so it is freed here.
    delete made;
}
