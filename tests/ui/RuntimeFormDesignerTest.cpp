/*
 * Drives the form designer with key and mouse events on a small real form and checks what it
 * selects, changes, says and writes. The fixture writes a design and a form file, loads the design
 * and swaps the designer's message, confirm and input dialogs for lambdas that record texts and
 * give prepared answers. A test builds the form first, enters the mode with F6, sends keys or
 * clicks, and leaves with F6, which saves. SavedEntry then reads the written file into the global
 * form configurations, so a form built after it is laid out from that file. Modal windows are
 * served by a call queued before the key that opens them.
 */
#include "ui/designer/RuntimeFormDesigner.h"

#include "core/DebugUtils.h"
#include "core/UserCopies.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/designer/XVCDialog.h"

#include "tests/ui/UiWidgetSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QWindow>

#include <deque>
#include <memory>

namespace {

namespace fs = std::filesystem;

// Holds one entry that no test edits away, so a save can be checked for keeping what was there.
// The same text is compared with the installed file after a save.
const char* FormsFile = R"(<?xml version="1.0" encoding="UTF-8"?>
<FormConfig>
  <form name="TTestForm"><control name="Label1" style="standard"/></form>
</FormConfig>)";

class RuntimeFormDesignerTest : public SkinnedWidgetTest {
protected:
    void SetUp() override {
        SkinnedWidgetTest::SetUp();
        // The debug switches hold for the whole process, so the old set is kept here and put back
        // in TearDown for the tests that follow.
        savedSwitches = GetDebugSwitches();
        TDebugSwitches debug = savedSwitches;
        debug.DebugMode = true;
        SetDebugSwitches(debug);
        // Two styles for buttons, one for labels and none for frames: the style window's list and
        // its refusal are tested against exactly these.
        testsupport::WriteFile(program / "Resources" / "Design.dat",
                               R"(<design><button style="alpha"/><button style="beta"/>
                                  <label style="standard"/></design>)");
        testsupport::WriteFile(program / "Resources" / "Forms.dat", FormsFile);
        // The reader is installed before the design is loaded, so it is in place when the resource
        // manager wants it. TearDown takes it out again.
        InstallFormsConfigReader();
        ResourceManager().UpdateFolders();
        ResourceManager().LoadDesign();

        designer = std::make_unique<TRuntimeFormDesigner>();
        // The three dialogs are replaced before the designer is installed, so none of them can
        // open a real window and block a test.
        designer->Dialogs.Message = [this](const std::string& text) { told.push_back(text); };
        // Questions go into the same list as messages, which lets a test check the order of both.
        designer->Dialogs.Confirm = [this](const std::string& text) {
            told.push_back(text);
            return confirm;
        };
        // Each call takes the next prepared answer; an empty queue counts as a cancelled dialog.
        // The caption, prompt and offered value are recorded in one string, parted by '|'.
        designer->Dialogs.Input = [this](const std::string& caption, const std::string& prompt,
                                         const std::string& value) -> std::optional<std::string> {
            asked.push_back(caption + "|" + prompt + "|" + value);
            if (inputs.empty())
                return std::nullopt;
            std::string next = inputs.front();
            inputs.pop_front();
            return next;
        };
        designer->Install();
    }
    void TearDown() override {
        // The designer goes before the form, since it keeps pointers to the form's controls and
        // has its selection frame among them. Events still queued run before the configurations
        // are cleared.
        designer.reset();
        form.reset();
        QApplication::processEvents();
        ClearFormConfigs();
        ResourceManager().SetFormsConfigReader(nullptr);
        SetDebugSwitches(savedSwitches);
        SkinnedWidgetTest::TearDown();
    }

    // The form: a panel with a button and a label, and two embedded frames.
    void BuildForm(const std::string& className = "TTestForm", bool apply = true) {
        form = std::make_unique<QWidget>();
        form->setObjectName("TestForm");
        // The class name, not the object name, is the key under which a form's configuration is
        // found.
        SetFormClassName(form.get(), className);
        form->setGeometry(20, 20, 420, 320);
        // The order of creation matters: the arrow keys walk the controls as panel, button, label,
        // first frame, second frame, and the tests count key presses by it.
        panel = new TXVPanel(form.get());
        panel->setObjectName("Panel1");
        SetControlBounds(panel, QRect(10, 10, 200, 150));
        button = new TXVButton(panel);
        button->setObjectName("Button1");
        SetControlBounds(button, QRect(10, 10, 80, 24));
        button->SetCaption("OK");  // an unstyled button is hit on its caption
        // Counts the clicks that reach the program, so a test can tell whether the designer kept
        // one for itself.
        button->OnClick = [this](TXVButton*) { ++clicks; };
        label = new TXVLabel(panel);
        label->setObjectName("Label1");
        label->SetCaption("Label");
        label->move(10, 50);
        frame1 = MakeFrame("Frame1", "TFrmOne", QRect(220, 10, 180, 100));
        auto* frameButton = new TXVButton(frame1);
        frameButton->setObjectName("FrameButton");
        frameButton->setGeometry(5, 5, 60, 24);
        frame2 = MakeFrame("Frame2", "TFrmTwo", QRect(220, 150, 180, 100));
        frame2Label = new TXVLabel(frame2);
        frame2Label->setObjectName("Frame2Label");
        frame2Label->SetCaption("Second frame");
        frame2Label->move(10, 40);
        // Done after all the controls exist, as saved values are applied to them by name. The form
        // gets bounds mode 1, which allows resizing, and the frames get 0, which does not. With
        // apply false nothing is registered.
        if (apply) {
            TFormConfig::ApplyFormConfig(form.get(), 1);
            TFormConfig::ApplyFormConfig(frame1, 0);
            TFormConfig::ApplyFormConfig(frame2, 0);
        }
        form->show();
        form->activateWindow();
        QApplication::processEvents();
        // Keys go to the active window when nothing has the focus, so without this the later key
        // presses could miss the form.
        ASSERT_EQ(QApplication::activeWindow(), form.get());
    }
    // What makes this plain widget a frame is its own class name: the controls in it then belong
    // to the frame and not to the form. The form owns it as its parent.
    QWidget* MakeFrame(const char* name, const char* className, QRect bounds) {
        auto* frame = new QWidget(form.get());
        frame->setObjectName(name);
        SetFormClassName(frame, className);
        frame->setGeometry(bounds);
        return frame;
    }

    // Sends the key to the focused widget, else to the active window, else to the form. The call
    // returns only when the key is handled; if it opens a modal window, that is after the window
    // has closed.
    void Press(int key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!target)
            target = form.get();
        ASSERT_NE(target, nullptr);
        QKeyEvent press(QEvent::KeyPress, key, modifiers);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, modifiers);
        QApplication::sendEvent(target, &release);
    }
    // A click as the window system delivers it, at a point of a control.
    void Click(QWidget* control, QPoint pos) {
        // The event is given to the native window, and Qt looks for the control under the point
        // itself. Sent straight to the control it would skip that search, and with it hidden or
        // covered parts. The form must have been shown, or there is no window handle.
        QWidget* top = control->window();
        const QPoint at = control->mapTo(top, pos);
        // The button state in an event is the one after it, so the release carries no pressed
        // button.
        for (auto [type, button, buttons] :
             {std::tuple{QEvent::MouseButtonPress, Qt::LeftButton, Qt::MouseButtons(Qt::LeftButton)},
              std::tuple{QEvent::MouseButtonRelease, Qt::LeftButton, Qt::MouseButtons(Qt::NoButton)}}) {
            QMouseEvent event(type, QPointF(at), QPointF(at), QPointF(top->mapToGlobal(at)), button, buttons,
                              Qt::NoModifier);
            QApplication::sendEvent(top->windowHandle(), &event);
        }
        QApplication::processEvents();
    }
    // Runs f on the designer's modal window once it is open.
    void WhenModal(std::function<void(QWidget*)> f) {
        // Call this before the key that opens the window: the timer fires in the window's own
        // event loop. f has to close the window, because the key press does not return before
        // that.
        QTimer::singleShot(0, [f] {
            QWidget* modal = QApplication::activeModalWidget();
            ASSERT_NE(modal, nullptr);
            f(modal);
        });
    }
    // Empty stands for no selection as well as for a control without a name.
    std::string Current() const {
        return designer->CurrentControl() ? designer->CurrentControl()->objectName().toStdString() : "";
    }
    // The program folder may be read-only: the form file is written into the user's copy and read from there.
    fs::path FormsDat() const { return ReadablePath((program / "Resources" / "Forms.dat").string()); }
    // The form file as written, read back into the configuration.
    TPropertyList* SavedEntry(const std::string& form, const std::string& control) {
        // Replaces the loaded configurations with the file's content, so a result cannot come from
        // values still in memory. Use the returned pointer before the next call, which clears what
        // it belongs to. It is null if the form or the control is not in the file.
        ClearFormConfigs();
        ReadFormsConfigText(testsupport::ReadFile(FormsDat()));
        auto it = FormConfigs().find(form);
        return it == FormConfigs().end() ? nullptr : it->second->FindControl(control);
    }

    TDebugSwitches savedSwitches;
    std::unique_ptr<TRuntimeFormDesigner> designer;
    std::unique_ptr<QWidget> form;
    // The form owns these controls. The pointers are stale after form.reset() until BuildForm sets
    // them again.
    TXVPanel* panel = nullptr;
    TXVButton* button = nullptr;
    TXVLabel* label = nullptr;
    QWidget* frame1 = nullptr;
    QWidget* frame2 = nullptr;
    TXVLabel* frame2Label = nullptr;
    // Messages and questions in the order the designer gave them. Tests clear it between steps
    // when they compare the whole list.
    std::vector<std::string> told;
    std::vector<std::string> asked;
    // Answers for the input dialog, taken from the front; with none left the dialog counts as
    // cancelled.
    std::deque<std::string> inputs;
    bool confirm = true;
    int clicks = 0;
};

TEST_F(RuntimeFormDesignerTest, RefusesFormsItCannotEdit) {
    struct Case {
        const char* className;
        bool applied;
        bool dialogFrame;
        const char* message;
    };
    // Neither form is registered; the class name decides the message. The dialog form could be
    // edited through a frame it hosts, but none of its frames is registered here.
    const Case cases[] = {
        {"TUnknownForm", false, false, "Editieren nicht möglich: Unregistriertes Formular."},
        {"TDialogForm", false, false, "Editieren nicht möglich: TDialogForm enthält ein unbekanntes Frame."},
    };
    for (const Case& c : cases) {
        told.clear();
        form.reset();
        BuildForm(c.className, c.applied);
        ASSERT_FALSE(HasFormConfig(form.get())) << c.className;
        Press(Qt::Key_F6);
        EXPECT_FALSE(designer->Active()) << c.className;
        EXPECT_EQ(told, std::vector<std::string>{c.message}) << c.className;
        // With the mode off, keys and clicks reach the program.
        Click(button, QPoint(3, 5));
        EXPECT_EQ(clicks, 1) << c.className;
        // The fixture is shared by both cases, so the count has to start at 0 again for the next
        // one.
        clicks = 0;
    }
}

TEST_F(RuntimeFormDesignerTest, ADialogFormIsEditedThroughTheFrameItHosts) {
    BuildForm("TDialogForm", false);
    // Only the second frame is registered, not the form around it, so the designer must find the
    // frame to edit.
    TFormConfig::ApplyFormConfig(frame2, 0);
    Press(Qt::Key_F6);
    ASSERT_TRUE(designer->Active());
    EXPECT_EQ(designer->CurrentFrame(), frame2);
    // The index counts the form itself as 0 and then the frames in order, so Frame2 is 2 although
    // Frame1 cannot be edited.
    EXPECT_EQ(designer->FrameIndex(), 2);
    EXPECT_EQ(Current(), "Frame2Label");
}

TEST_F(RuntimeFormDesignerTest, F6StartsOnTheFirstControlAndArrowsWalkTheComponents) {
    BuildForm();
    Press(Qt::Key_F6);
    ASSERT_TRUE(designer->Active());
    EXPECT_EQ(designer->Root(), form.get());
    // The form counts as the first frame, followed by the two embedded ones.
    EXPECT_EQ(designer->Frames().size(), 3u);
    EXPECT_EQ(Current(), "Panel1");
    ASSERT_NE(designer->InfoWindow(), nullptr);
    EXPECT_TRUE(designer->InfoWindow()->isVisible());
    EXPECT_TRUE(designer->InfoWindow()->windowFlags() & Qt::WindowStaysOnTopHint);
    ASSERT_NE(designer->SelectionFrame(), nullptr);
    EXPECT_EQ(designer->SelectionFrame()->parentWidget(), panel);
    // The selection frame is a child of the panel it marks, so it covers the panel's own
    // rectangle, starting at (0, 0), and not its place in the form.
    EXPECT_EQ(designer->SelectionFrame()->geometry(), panel->rect());

    std::vector<std::string> walked;
    for (int i = 0; i < 5; ++i) {
        Press(Qt::Key_Right);
        walked.push_back(Current());
    }
    // The frames' own controls belong to them; from the last component Right wraps to the first.
    EXPECT_EQ(walked, (std::vector<std::string>{"Button1", "Label1", "Frame1", "Frame2", "Panel1"}));
    // The walk ended on Panel1, the first component, so Left wraps to the last one. Up does the
    // same as Left.
    Press(Qt::Key_Left);
    EXPECT_EQ(Current(), "Frame2");
    Press(Qt::Key_Up);
    EXPECT_EQ(Current(), "Frame1");
    // Esc goes to the parent.
    Press(Qt::Key_Left);
    Press(Qt::Key_Left);
    EXPECT_EQ(Current(), "Button1");
    Press(Qt::Key_Escape);
    EXPECT_EQ(Current(), "Panel1");
    Press(Qt::Key_Escape);  // the form has no parent: it stays
    EXPECT_EQ(Current(), "Panel1");

    const std::string info = designer->InfoText();
    // These are the panel's bounds within its parent, as left, top, width and height.
    EXPECT_NE(info.find("Koordinaten: 10, 10, 200, 150"), std::string::npos) << info;
    EXPECT_NE(info.find("Anchors: TL"), std::string::npos) << info;
    EXPECT_NE(info.find("*** usage: ***\nPress F6 to exit Mini Form Designer\n"), std::string::npos) << info;
    // The ">>" marks the current frame. The remark behind each name follows the bounds mode that
    // BuildForm applied: 1 for the form, 0 for the frames.
    EXPECT_NE(info.find("Form resize feature turned OFF.\nFrames:\n - >>TTestForm (Größenänderung Form möglich)\n"
                        " -   TFrmOne (keine Größenänderung möglich)\n"),
              std::string::npos)
        << info;
    // The title counts frames from 1, while FrameIndex starts at 0.
    EXPECT_EQ(designer->InfoWindow()->windowTitle(), "Panel1: TXVPanel (F1/3)");
}

TEST_F(RuntimeFormDesignerTest, TabAndShiftTabSwitchTheFrame) {
    BuildForm();
    Press(Qt::Key_F6);
    // Each change of frame selects the first control in it, and does not return to the one
    // selected there before.
    Press(Qt::Key_Tab);
    EXPECT_EQ(designer->FrameIndex(), 1);
    EXPECT_EQ(designer->CurrentFrame(), frame1);
    EXPECT_EQ(Current(), "FrameButton");
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with the modifier still set.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(designer->FrameIndex(), 0);
    EXPECT_EQ(Current(), "Panel1");
    // Going back from frame 0 wraps to the last one, 2, and Tab from there returns to 0.
    Press(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(designer->FrameIndex(), 2);
    EXPECT_EQ(Current(), "Frame2Label");
    Press(Qt::Key_Tab);
    EXPECT_EQ(designer->FrameIndex(), 0);
    EXPECT_NE(designer->InfoText().find(" - >>TTestForm"), std::string::npos);
}

TEST_F(RuntimeFormDesignerTest, MovingAndResizingAreSavedOnLeaving) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Button1");
    // One pixel per key press: Ctrl with an arrow moves the control, here from x = 10 to 11, and
    // Shift with an arrow changes its size, here the height from 24 to 25.
    Press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(button->pos(), QPoint(11, 10));
    EXPECT_NE(designer->InfoText().find("Koordinaten: 11, 10, 80, 24"), std::string::npos) << designer->InfoText();
    Press(Qt::Key_Down, Qt::ShiftModifier);
    EXPECT_EQ(button->size(), QSize(80, 25));
    // The selection frame has to follow the new size at once, or it would mark the wrong area.
    EXPECT_EQ(designer->SelectionFrame()->size(), QSize(80, 25));
    Press(Qt::Key_F6);
    EXPECT_FALSE(designer->Active());
    EXPECT_FALSE(designer->InfoWindow()->isVisible());
    EXPECT_EQ(designer->SelectionFrame(), nullptr);
    EXPECT_TRUE(told.empty());

    // Only the side that was changed is written, so a later change to the form's built-in layout
    // still takes effect for the others.
    TPropertyList* saved = SavedEntry("TTestForm", "Button1");
    ASSERT_NE(saved, nullptr) << testsupport::ReadFile(FormsDat());
    EXPECT_EQ(saved->Left, 11);
    EXPECT_EQ(saved->Height, 25);
    EXPECT_FALSE(saved->Has(TPropertyList::pTop));  // unchanged, not written
    // The program's own file stays as installed.
    EXPECT_EQ(testsupport::ReadFile(program / "Resources" / "Forms.dat"), FormsFile);
    // The save goes to a copy at another path, and reading prefers that copy once it exists.
    EXPECT_NE(FormsDat(), program / "Resources" / "Forms.dat");
    // What the file held before stays.
    ASSERT_NE(SavedEntry("TTestForm", "Label1"), nullptr);
    // A form made again is laid out from it.
    form.reset();
    // SavedEntry has just loaded the written file into the configurations, so this form gets its
    // layout from the file: x = 11 and height 25, the rest as built.
    BuildForm();
    EXPECT_EQ(button->geometry(), QRect(11, 10, 80, 25));
}

TEST_F(RuntimeFormDesignerTest, AnchorsVisibilityAndWordWrap) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Button1");
    // A button keeps to one side of a pair.
    Press(Qt::Key_B);
    // The four values stand for left, top, right and bottom. The button starts at top left, so B
    // swaps top for bottom, and R then swaps left for right.
    EXPECT_EQ(GetAnchors(button), (TAnchors{true, false, false, true}));
    Press(Qt::Key_R);
    EXPECT_EQ(GetAnchors(button), (TAnchors{false, false, true, true}));
    EXPECT_NE(designer->InfoText().find("Anchors: BR"), std::string::npos);
    // Other controls toggle a side.
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Label1");
    Press(Qt::Key_R);
    // A label may hold both sides of a pair: R adds the right side and keeps the left, and L then
    // takes the left one away.
    EXPECT_EQ(GetAnchors(label), (TAnchors{true, true, true, false}));
    Press(Qt::Key_L);
    EXPECT_EQ(GetAnchors(label), (TAnchors{false, true, true, false}));
    Press(Qt::Key_W);
    EXPECT_TRUE(label->WordWrap());
    EXPECT_NE(designer->InfoText().find("WordWrap ist eingeschaltet."), std::string::npos);
    Press(Qt::Key_V);
    // isHidden asks for the label's own state; isVisible would also be false if only a parent were
    // hidden.
    EXPECT_TRUE(label->isHidden());
    EXPECT_NE(designer->InfoText().find("\n*** CURRENT CONTROL IS INVISIBLE ***\n\nKoordinaten"), std::string::npos);
    // A hidden control's place shows on its parent.
    ASSERT_NE(designer->SelectionFrame(), nullptr);
    EXPECT_EQ(designer->SelectionFrame()->parentWidget(), panel);
    // A selection frame inside the hidden label would be hidden with it. As a child of the panel
    // it needs the label's place in the panel.
    EXPECT_EQ(designer->SelectionFrame()->geometry(), label->geometry());
    Press(Qt::Key_Left);
    ASSERT_EQ(Current(), "Button1");
    Press(Qt::Key_W);
    EXPECT_EQ(told, std::vector<std::string>{"WordWrap kann bei diesem Control nicht eingestellt werden."});

    Press(Qt::Key_F6);
    // All of the label's values are checked before the next SavedEntry call, which clears the
    // configurations this pointer leads into.
    TPropertyList* saved = SavedEntry("TTestForm", "Label1");
    ASSERT_NE(saved, nullptr);
    EXPECT_FALSE(saved->Visible);
    EXPECT_TRUE(saved->WordWrap);
    TPropertyList* savedButton = SavedEntry("TTestForm", "Button1");
    ASSERT_NE(savedButton, nullptr);
    EXPECT_EQ(savedButton->Anchors, (TAnchors{false, false, true, true}));
}

TEST_F(RuntimeFormDesignerTest, ClicksSelectAndDoNotReachTheProgram) {
    BuildForm();
    Press(Qt::Key_F6);
    // The point lies on the caption, where an unstyled button takes the mouse. The click must
    // select the button without running its OnClick.
    Click(button, QPoint(3, 5));
    EXPECT_EQ(Current(), "Button1");
    EXPECT_EQ(clicks, 0);
    Click(frame2Label, QPoint(3, 3));
    EXPECT_EQ(Current(), "Frame2Label");
    EXPECT_EQ(designer->CurrentFrame(), frame2);
    EXPECT_EQ(designer->FrameIndex(), 2);
    // A click on an unnamed part takes the named control around it.
    auto* plain = new QWidget(frame1);
    // The widget gets no object name, so it cannot be selected and the search goes up to Frame1.
    plain->setGeometry(100, 50, 30, 30);
    plain->show();
    Click(plain, QPoint(5, 5));
    EXPECT_EQ(Current(), "Frame1");
    // Frame1 is a component of the form, yet a click on it makes it the current frame. That is why
    // the next Right goes to its own first control and not to Frame2.
    EXPECT_EQ(designer->CurrentFrame(), frame1);
    EXPECT_EQ(designer->FrameIndex(), 1);
    // The arrows go on in the frame of the click.
    Press(Qt::Key_Right);
    EXPECT_EQ(Current(), "FrameButton");
    Press(Qt::Key_F6);
    // With the mode off, the same click must reach the button again.
    Click(button, QPoint(3, 5));
    EXPECT_EQ(clicks, 1);
}

TEST_F(RuntimeFormDesignerTest, NewControlsNeedAFreeName) {
    BuildForm();
    Press(Qt::Key_F6);
    ASSERT_EQ(Current(), "Panel1");
    std::vector<std::string> duringDialog;
    bool stayedOpen = false;
    // Runs inside the N key press below, while the dialog is open, so the captured locals are
    // still alive.
    WhenModal([&](QWidget* modal) {
        auto* dialog = dynamic_cast<TCreateXVCDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle(), "Neues Control definieren");
        EXPECT_EQ(dialog->size(), QSize(432, 233));
        EXPECT_EQ(dialog->Label2->text(), "Panel1");
        // The kind of control offered at first takes a text and no resource, so only the text
        // field can be used.
        EXPECT_TRUE(dialog->EditText->isEnabled());
        EXPECT_FALSE(dialog->EditResId->isEnabled());
        dialog->OkButton->click();  // no name
        dialog->EditName->setText("Button1");
        dialog->OkButton->click();
        // Copied here, with the dialog still open, to show that both refusals came before it
        // closed.
        duringDialog = told;
        stayedOpen = dialog->isVisible();
        dialog->EditName->setText("NewLabel");
        // The field holds a backslash and an 'n' as two characters; the designer turns them into a
        // line break, CR LF, in the caption.
        dialog->EditText->setText("Hallo\\nWelt");
        dialog->OkButton->click();
    });
    Press(Qt::Key_N);
    EXPECT_EQ(duringDialog,
              (std::vector<std::string>{"Es muss ein Name angegeben werden.", "Der Name ist schon vergeben."}));
    EXPECT_TRUE(stayedOpen);
    auto* created = form->findChild<TXVLabel*>("NewLabel");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->parentWidget(), panel);
    EXPECT_EQ(created->size(), QSize(100, 20));
    EXPECT_EQ(created->Caption(), "Hallo\r\nWelt");
    EXPECT_EQ(Current(), "NewLabel");

    // Its text can be changed; a control not made here has no text to change.
    inputs = {"Guten Tag"};
    Press(Qt::Key_T, Qt::ShiftModifier);
    EXPECT_EQ(created->Caption(), "Guten Tag");
    // The offered text has its line break turned back into "\n", so it can be edited in one line.
    // Cancelling or changing it starts from what was typed at first.
    EXPECT_EQ(asked, std::vector<std::string>{"RFD|Please enter the new text:|Hallo\\nWelt"});
    // Goes from the new label to its parent, Panel1, which was not made in the designer and so
    // must be refused.
    Press(Qt::Key_Escape);
    told.clear();
    Press(Qt::Key_T, Qt::ShiftModifier);
    EXPECT_EQ(told, std::vector<std::string>{"Function only applicable to controls created with 'N'."});

    Press(Qt::Key_F6);
    TPropertyList* saved = SavedEntry("TTestForm", "NewLabel");
    ASSERT_NE(saved, nullptr) << testsupport::ReadFile(FormsDat());
    // The creation data exists only for controls made in the designer. It names the class, parent
    // and text, which is what the next start needs to build the control before it is laid out.
    ASSERT_NE(saved->DynCreate, nullptr);
    EXPECT_EQ(saved->DynCreate->ControlClass, "TXVLabel");
    EXPECT_EQ(saved->DynCreate->ParentName, "Panel1");
    EXPECT_EQ(saved->DynCreate->Text, "Guten Tag");
    // Unlike with the form's own controls, the size is written without having been changed, since
    // no code of the form sets it.
    EXPECT_EQ(saved->Width, 100);
    EXPECT_EQ(saved->Height, 20);
    // The next start makes it again.
    form.reset();
    BuildForm();
    // The control comes from the file alone: BuildForm does not create it, and the form that had
    // it is gone.
    auto* again = form->findChild<TXVLabel*>("NewLabel");
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->size(), QSize(100, 20));
}

TEST_F(RuntimeFormDesignerTest, NewControlsNeedAParentThatCanHoldThem) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Label1");
    // The refusal must come before any dialog opens, as a window opened here would have nobody to
    // close it.
    Press(Qt::Key_N);
    EXPECT_EQ(told, std::vector<std::string>{"Das aktuell gewählte Control kann nicht als Parent-Control dienen."});
}

TEST_F(RuntimeFormDesignerTest, IndividualPicturesOnlyForButtons) {
    BuildForm();
    Press(Qt::Key_F6);
    inputs = {"Cart"};
    // The panel is refused before the input dialog is asked, so "Cart" stays in the queue for the
    // button. The single entry in asked confirms this.
    Press(Qt::Key_I);
    EXPECT_EQ(told, std::vector<std::string>{"Current control must have type TXVButton."});
    Press(Qt::Key_Right);
    Press(Qt::Key_I);
    EXPECT_EQ(button->IndivImageID(), "Cart");
    EXPECT_EQ(asked, std::vector<std::string>{"RFD|Please enter the new image ID:|"});
    EXPECT_NE(designer->InfoText().find("IndivImage: Cart"), std::string::npos);
}

TEST_F(RuntimeFormDesignerTest, StyleWindowAppliesTheChosenStyle) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Button1");
    QStringList offered;
    // Collects the offered names for a check after the window has closed, then picks one and
    // saves, which ends the modal loop.
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Bitte den Style eingeben:");
        auto* list = modal->findChild<QComboBox*>("StyleList");
        ASSERT_NE(list, nullptr);
        for (int i = 0; i < list->count(); ++i)
            offered << list->itemText(i);
        list->setCurrentText("beta");
        modal->findChild<QPushButton*>("SaveButton")->click();
    });
    Press(Qt::Key_S);
    // Only the styles of the selected control's class are offered; the label's "standard" is not
    // among them.
    EXPECT_EQ(offered, (QStringList{"alpha", "beta"}));
    EXPECT_EQ(button->StyleName(), "beta");
    EXPECT_NE(designer->InfoText().find("Style:beta"), std::string::npos);
    // A class without named styles.
    Press(Qt::Key_Right);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Frame1");
    Press(Qt::Key_S);
    EXPECT_EQ(told, std::vector<std::string>{"No styles are available for this control class."});
}

TEST_F(RuntimeFormDesignerTest, HierarchyWindowListsEveryControl) {
    BuildForm();
    Press(Qt::Key_F6);
    QStringList lines;
    WhenModal([&](QWidget* modal) {
        EXPECT_EQ(modal->windowTitle(), "Control Hierarchy");
        EXPECT_EQ(modal->size(), QSize(300, 500));
        auto* tree = modal->findChild<QTreeWidget*>("HierarchyTree");
        ASSERT_NE(tree, nullptr);
        // A std::function, as the lambda has to call itself. It writes each item indented by two
        // spaces per level, which makes the shape of the tree part of the comparison.
        std::function<void(QTreeWidgetItem*, int)> walk = [&](QTreeWidgetItem* item, int depth) {
            lines << QString(depth * 2, ' ') + item->text(0);
            EXPECT_TRUE(item->childCount() == 0 || item->isExpanded());
            for (int i = 0; i < item->childCount(); ++i)
                walk(item->child(i), depth + 1);
        };
        walk(tree->topLevelItem(0), 0);
        // Ends the modal loop; without it the key press below would not return.
        modal->close();
    });
    Press(Qt::Key_H);
    // The nesting follows the parents, while "Owner" names the form or frame a control belongs to:
    // Button1 lies in Panel1 but belongs to the form. A frame's count takes in its own components
    // only.
    const QStringList expected = {
        "TestForm",
        "  Panel1 (TXVPanel), Owner: TestForm: TTestForm",
        "    Button1 (TXVButton), Owner: TestForm: TTestForm",
        "    Label1 (TXVLabel), Owner: TestForm: TTestForm",
        "  Frame1 (FRAME with 1 Components)",
        "    FrameButton (TXVButton), Owner: Frame1: TFrmOne",
        "  Frame2 (FRAME with 1 Components)",
        "    Frame2Label (TXVLabel), Owner: Frame2: TFrmTwo",
    };
    EXPECT_EQ(lines, expected);
    EXPECT_TRUE(designer->Active());
}

TEST_F(RuntimeFormDesignerTest, ResizingTheFormNeedsTheResizeMode) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->width(), 420);  // not in resize mode
    // A refused question leaves the mode off, and only the question itself is recorded.
    confirm = false;
    Press(Qt::Key_F);
    EXPECT_FALSE(designer->ResizeMode());
    confirm = true;
    Press(Qt::Key_F);
    EXPECT_TRUE(designer->ResizeMode());
    EXPECT_NE(designer->InfoText().find("Form resize feature is ON."), std::string::npos);
    Press(Qt::Key_Right, Qt::ControlModifier | Qt::ShiftModifier);
    Press(Qt::Key_Down, Qt::ControlModifier | Qt::ShiftModifier);
    EXPECT_EQ(form->size(), QSize(421, 321));
    Press(Qt::Key_F);
    EXPECT_FALSE(designer->ResizeMode());
    // Turning the mode on asks first, turning it off does not: a refused question, an accepted
    // one, the notice for on and the notice for off.
    EXPECT_EQ(told, (std::vector<std::string>{"Do you really want to change the size of the FORM/FRAME?",
                                              "Do you really want to change the size of the FORM/FRAME?",
                                              "You can now change the size of the form/frame with Ctrl+Shift+Arrow keys",
                                              "Form resize feature turned off."}));
    // An embedded frame of bounds mode 0 is not resizable.
    told.clear();
    Press(Qt::Key_Tab);
    Press(Qt::Key_F);
    EXPECT_EQ(told, std::vector<std::string>{"Current frame is not resizable or form/dialog is not resizable."});
    Press(Qt::Key_F6);
    // Done by hand here, because SavedEntry looks up controls and the form's own size is kept
    // apart from them in FormProps.
    ClearFormConfigs();
    ReadFormsConfigText(testsupport::ReadFile(FormsDat()));
    const TPropertyList* props = FormConfigs().at("TTestForm")->FormProps.get();
    ASSERT_NE(props, nullptr);
    EXPECT_EQ(props->Width, 421);
    EXPECT_EQ(props->Height, 321);
}

TEST_F(RuntimeFormDesignerTest, AFormFileThatCannotBeWrittenLosesNothing) {
    BuildForm();
    // No save has happened yet, so this is the text the failed save must leave unchanged.
    const std::string before = testsupport::ReadFile(FormsDat());
    // The folder the file goes to is a file (the tests run as root, who may write anywhere else).
    const fs::path blocked = testsupport::SandboxFolder() / "blocked";
    testsupport::WriteFile(blocked, "not a folder");
    // A path below a plain file cannot be created by any user, so the save fails in every
    // environment.
    ResourceManager().FormsFolder = blocked.string();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    Press(Qt::Key_Right, Qt::ControlModifier);
    Press(Qt::Key_F6);
    ASSERT_EQ(told.size(), 1u);
    EXPECT_EQ(told[0].rfind("Error while saving the file: ", 0), 0u) << told[0];
    // Some text must follow the prefix, so the user learns the reason for the failure and not only
    // that there was one.
    EXPECT_GT(told[0].size(), std::string("Error while saving the file: ").size() + 3);
    // A failed save does not keep the user in the mode.
    EXPECT_FALSE(designer->Active());
    EXPECT_EQ(testsupport::ReadFile(FormsDat()), before);

    // Once the folder can be written, leaving the mode the next time writes the change.
    ResourceManager().FormsFolder = FormsDat().parent_path().string();
    // Nothing is changed between these two key presses, so the value found below can only be the
    // one kept from the failed save.
    Press(Qt::Key_F6);
    Press(Qt::Key_F6);
    TPropertyList* saved = SavedEntry("TTestForm", "Button1");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Left, 11);
}

TEST_F(RuntimeFormDesignerTest, ReloadingTheDesignKeepsUnsavedChanges) {
    BuildForm();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    Press(Qt::Key_Right, Qt::ControlModifier);
    // Reloads the design while the move to x = 11 is not saved yet. The mode must stay on and the
    // next step must go on from 11 to 12, not from the built-in 10.
    Press(Qt::Key_F5);
    EXPECT_TRUE(designer->Active());
    Press(Qt::Key_Right, Qt::ControlModifier);
    EXPECT_EQ(button->x(), 12);
    Press(Qt::Key_F6);
    TPropertyList* saved = SavedEntry("TTestForm", "Button1");
    ASSERT_NE(saved, nullptr);
    EXPECT_EQ(saved->Left, 12);
}

TEST_F(RuntimeFormDesignerTest, TheInfoWindowStaysInTheWorkArea) {
    BuildForm();
    const QRect area = form->screen()->availableGeometry();
    // Puts the button close to the lower right corner of the screen: it starts 20 pixels below the
    // form's top and is 24 high, so only about 56 pixels are left beneath it.
    form->move(area.right() - 150, area.bottom() - 100);
    // The move has to arrive before F6, as the info window is placed by the control's position on
    // the screen.
    QApplication::processEvents();
    Press(Qt::Key_F6);
    Press(Qt::Key_Right);
    ASSERT_EQ(Current(), "Button1");
    const QRect info = designer->InfoWindow()->frameGeometry();
    // Brought into screen coordinates, as the info window is a window of its own and its frame is
    // given in them.
    const QRect control(button->mapToGlobal(QPoint(0, 0)), button->size());
    EXPECT_LE(info.right(), area.right());
    EXPECT_GE(info.left(), area.left());
    // Above the control, as below it there is no room.
    EXPECT_LE(info.bottom(), control.top());
}

}  // namespace
