/*
 * Lets the forms of the running program be edited in place. An application-wide event filter waits
 * for F6 and, while the mode is on, takes keys and left and right clicks away from the program. F6
 * chooses the form, collects its frames and selects a control; further keys step through the
 * controls or change the current one and record the change in the configuration, which is saved
 * when the mode is left. The frame must be selected before the control, because the control's
 * property list comes from the frame's configuration. Dialogs run inside Suspended, so that the
 * filter leaves their events alone.
 */
#include "ui/designer/RuntimeFormDesigner.h"

#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVResource.h"
#include "ui/XVSlider.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVStyledControl.h"
#include "ui/XVTable.h"
#include "ui/XVTypes.h"
#include "ui/designer/XVCDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cxxabi.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace {

// The red frame around the selected control: drawn over it, never hit by the mouse.
class TSelectionFrame : public QWidget {
public:
    TSelectionFrame(QWidget* parent, bool solid) : QWidget(parent), solid_(solid) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setAttribute(Qt::WA_NoSystemBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter p(this);
        const QColor red(255, 0, 0);
        if (solid_)
            p.fillRect(rect(), red);
        p.setPen(QPen(red, 2));
        p.setBrush(Qt::NoBrush);
        // The pen is 2 wide and centred on its line, so the rectangle is drawn one pixel inside.
        // In a widget of 100 by 20 it is (1, 1, 98, 18), and the stroke ends exactly at the
        // widget's border instead of being cut.
        p.drawRect(rect().adjusted(1, 1, -1, -1));
    }

private:
    bool solid_;
};

// The selection frame is itself a child of the selected control or of its parent. The walks over
// child widgets test for it here, or it would be counted and selected as a control of the form.
bool IsOverlay(const QObject* object) { return dynamic_cast<const TSelectionFrame*>(object) != nullptr; }

// Qt's own parts of a composite widget (scroll bars, viewports) are no controls of the form.
bool IsQtInternal(const QWidget* widget) { return widget->objectName().startsWith("qt_"); }

bool IsFrame(const QWidget* widget) { return widget && !FormClassName(widget).empty(); }

std::string NameOf(const QWidget* widget) { return widget ? widget->objectName().toStdString() : std::string(); }

// A form's name as the lists show it: its object name, else its class.
std::string FrameName(const QWidget* frame) {
    const std::string name = NameOf(frame);
    return name.empty() ? ControlClassName(frame) : name;
}

// Lists each control before its own children, in the order of children(). A panel holding a
// button, followed by an embedded frame with an edit, gives panel, button, frame: the frame is
// listed as one component and the edit is left out. StepControl and componentIndex_ rely on this
// order.
void CollectComponents(QWidget* parent, std::vector<QWidget*>& out) {
    for (QObject* object : parent->children()) {
        if (!object->isWidgetType())
            continue;
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow() || IsOverlay(child) || IsQtInternal(child))
            continue;
        out.push_back(child);
        // An embedded frame owns what is inside it.
        if (!IsFrame(child))
            CollectComponents(child, out);
    }
}

// Unlike CollectComponents this goes on into embedded frames, so frames within frames are found
// too. The entries are guarded pointers because the list is kept between key presses: a frame
// destroyed meanwhile reads as null instead of dangling.
void CollectFrames(QWidget* parent, std::vector<QPointer<QWidget>>& out) {
    for (QObject* object : parent->children()) {
        if (!object->isWidgetType())
            continue;
        auto* child = static_cast<QWidget*>(object);
        if (child->isWindow() || IsOverlay(child))
            continue;
        if (IsFrame(child))
            out.emplace_back(child);
        CollectFrames(child, out);
    }
}

// The deepest shown control at the point (disabled ones and those the mouse
// passes through included); nothing when the point hits no child.
QWidget* DeepestChildAt(QWidget* widget, QPoint pos) {
    const QObjectList& children = widget->children();
    // Later children lie on top of earlier ones, so the search runs backwards to find what the
    // user sees at that point.
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        if (!(*it)->isWidgetType())
            continue;
        auto* child = static_cast<QWidget*>(*it);
        if (child->isWindow() || child->isHidden() || IsOverlay(child) || !child->geometry().contains(pos))
            continue;
        // The point is moved into the child's coordinates: (15, 12) in the parent is (5, 2) in a
        // child placed at (10, 10).
        QWidget* deeper = DeepestChildAt(child, pos - child->pos());
        return deeper ? deeper : child;
    }
    return nullptr;
}

std::string Demangled(const std::type_info& type) {
    int status = 0;
    // __cxa_demangle allocates its result with malloc, so it has to be released with free and not
    // with delete. If it fails, the raw type name is returned.
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                std::free);
    return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

std::string AnchorText(const TAnchors& a) {
    std::string s;
    if (a.Top) s += 'T';
    if (a.Bottom) s += 'B';
    if (a.Left) s += 'L';
    if (a.Right) s += 'R';
    return s;
}

std::string Format4(int a, int b, int c, int d) {
    // The text cannot outgrow the buffer: 13 characters of label, four numbers of at most 11
    // characters and three separators of 2 make 63, plus the terminating zero 64.
    char buffer[96];
    std::snprintf(buffer, sizeof buffer, "Koordinaten: %d, %d, %d, %d", a, b, c, d);
    return buffer;
}

const char* const UsageLines[] = {
    "*** usage: ***",
    "Press F6 to exit Mini Form Designer",
    "tab/shift+tab: switch current frame",
    "arrow keys: switch current control",
    "shift+arrow keys: resize control",
    "control+arrow keys: move control",
    "S: edit style",
    "V: switch visibility",
    "H: view control hierarchy",
    "L/R/T/B: set anchor left/right/top/bottom",
    "F: edit form size",
    "W: toggle word wrap (if available)",
    "N: create new control",
    "I: set IndivImageID (only for TXVButtons)",
    "Shift+T: change text, *ONLY* for controls created by the \"N\"-function",
};

// kind is the BoundsMode of a form configuration. Kinds 1 and 2 are also the ones for which
// ToggleResizeMode allows resizing.
const char* ResizeKindText(int kind) {
    switch (kind) {
        case 0: return "(keine Größenänderung möglich)";
        case 1: return "(Größenänderung Form möglich)";
        case 2: return "(Größenänderung Frame+Form möglich)";
        default: return "";
    }
}

}  // namespace

std::string ControlClassName(const QWidget* control) {
    if (!control)
        return {};
    if (const std::string form = FormClassName(control); !form.empty())
        return form;
    // The wrapped standard controls are templates: their names are their own.
    if (dynamic_cast<const TXVCheckBox*>(control)) return "TXVCheckBox";
    if (dynamic_cast<const TXVRadioButton*>(control)) return "TXVRadioButton";
    if (dynamic_cast<const TXVEdit*>(control)) return "TXVEdit";
    if (dynamic_cast<const TXVMemo*>(control)) return "TXVMemo";
    if (dynamic_cast<const TXVComboBox*>(control)) return "TXVComboBox";
    return Demangled(typeid(*control));
}

// The first match decides, so the concrete control types are asked before the general
// IXVStyledControl interface. Null fails every cast and gives an empty name.
std::string ControlStyleClass(const QWidget* c) {
    if (dynamic_cast<const TXVButton*>(c)) return TButtonStyle::ClassName;
    if (dynamic_cast<const TXVPanel*>(c)) return TPanelStyle::ClassName;
    if (dynamic_cast<const TXVLabel*>(c)) return TLabelData::ClassName;
    if (dynamic_cast<const TXVTable*>(c)) return TTableStyle::ClassName;
    if (dynamic_cast<const TXVSplitter*>(c)) return TSplitterStyle::ClassName;
    if (dynamic_cast<const TXVGauge*>(c)) return TProgressStyle::ClassName;
    if (dynamic_cast<const TXVListBox*>(c)) return TXVListBoxStyle::ClassName;
    if (dynamic_cast<const TXVCheckBox*>(c)) return CheckBoxClassName;
    if (dynamic_cast<const TXVRadioButton*>(c)) return RadioButtonClassName;
    if (dynamic_cast<const TXVEdit*>(c)) return EditClassName;
    if (dynamic_cast<const TXVMemo*>(c)) return MemoClassName;
    if (dynamic_cast<const TXVComboBox*>(c)) return ComboBoxClassName;
    if (auto* styled = dynamic_cast<const IXVStyledControl*>(c)) return styled->XVStyleClass();
    return {};
}

// ---------------------------------------------------------------- designer

TRuntimeFormDesigner::TRuntimeFormDesigner() {
    Dialogs.Message = [](const std::string& text) { ShowPlainMessage(text); };
    Dialogs.Confirm = [](const std::string& text) {
        return QMessageBox::question(nullptr, QString(), QString::fromStdString(text),
                                     QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
    };
    Dialogs.Input = [](const std::string& caption, const std::string& prompt,
                       const std::string& value) -> std::optional<std::string> {
        bool ok = false;
        const QString text = QInputDialog::getText(nullptr, QString::fromStdString(caption),
                                                   QString::fromStdString(prompt), QLineEdit::Normal,
                                                   QString::fromStdString(value), &ok);
        // Cancel gives no value and the callers then change nothing. OK with an empty field gives
        // "", which they store like any other text.
        if (!ok)
            return std::nullopt;
        return text.toStdString();
    };
}

TRuntimeFormDesigner::~TRuntimeFormDesigner() {
    // The filter goes first, so that the events caused by deleting the windows below no longer
    // reach this object.
    Uninstall();
    if (info_)
        delete info_.data();
    FreeSelectionFrame();
}

void TRuntimeFormDesigner::Install() {
    // Without an application object this does nothing and leaves installed_ false, so it has to be
    // called again once the application exists. A second call after success is harmless, as the
    // filter is not added twice.
    if (installed_ || !qApp)
        return;
    qApp->installEventFilter(this);
    installed_ = true;
}

void TRuntimeFormDesigner::Uninstall() {
    if (!installed_)
        return;
    if (qApp)
        qApp->removeEventFilter(this);
    installed_ = false;
}

template <class F>
auto TRuntimeFormDesigner::Suspended(F&& f) {
    // A counter and not a flag, because calls nest: the dialog of CreateControl can show a message
    // through Message while it is itself suspended, and the filter must stay off until the outer
    // call ends. The count is lowered in a destructor, so it is restored when f throws, and also
    // after f's result has been built for the return.
    ++suspended_;
    struct TResume {
        TRuntimeFormDesigner& designer;
        ~TResume() {
            --designer.suspended_;
            // The edited form takes the keys again once the dialog is gone.
            if (designer.active_ && designer.root_ && !QApplication::activeWindow())
                designer.root_->activateWindow();
        }
    } resume{*this};
    return f();
}

void TRuntimeFormDesigner::Message(const std::string& text) {
    Suspended([&] {
        if (Dialogs.Message)
            Dialogs.Message(text);
    });
}

// A handler that is not set counts as a refusal: Confirm answers false, Input returns no value,
// and Message shows nothing.
bool TRuntimeFormDesigner::Confirm(const std::string& text) {
    return Suspended([&] { return Dialogs.Confirm && Dialogs.Confirm(text); });
}

std::optional<std::string> TRuntimeFormDesigner::Input(const std::string& prompt, const std::string& value) {
    return Suspended([&]() -> std::optional<std::string> {
        if (!Dialogs.Input)
            return std::nullopt;
        return Dialogs.Input("RFD", prompt, value);
    });
}

bool TRuntimeFormDesigner::eventFilter(QObject* watched, QEvent* event) {
    // Returning false passes an event on to the program, returning true swallows it. Objects that
    // are no widgets are passed on here, which also makes the cast below valid.
    if (suspended_ > 0 || !watched->isWidgetType())
        return false;
    auto* target = static_cast<QWidget*>(watched);
    try {
        switch (event->type()) {
            case QEvent::ShortcutOverride: {
                // While the mode is on, no shortcut of the program takes the designer's keys.
                auto* key = static_cast<QKeyEvent*>(event);
                if (active_ || key->key() == Qt::Key_F6) {
                    // Accepting the override makes Qt deliver the key as an ordinary KeyPress
                    // instead of triggering the shortcut; the KeyPress case then acts on it.
                    key->accept();
                    return true;
                }
                return false;
            }
            case QEvent::KeyPress: {
                // A key the focused control ignores travels on to its parents: take it once, where it starts.
                QWidget* focus = QApplication::focusWidget();
                // A key counts at the focused widget, or at a window that has no focused widget
                // inside it. F5 shows why: HandleKey passes it on, so an ignoring control sends it
                // up to its parents, and without this test each of them would reload the design
                // again.
                if (target != focus && !(target->isWindow() && (!focus || focus->window() != target)))
                    return active_;
                return HandleKey(target, static_cast<QKeyEvent*>(event));
            }
            case QEvent::MouseButtonPress:
            case QEvent::MouseButtonDblClick:
            case QEvent::MouseButtonRelease: {
                auto* mouse = static_cast<QMouseEvent*>(event);
                if (!active_ || (mouse->button() != Qt::LeftButton && mouse->button() != Qt::RightButton))
                    return false;
                // A double click arrives as press, release, double click and release. The
                // selection is made at the press alone, while the other events are just swallowed.
                if (event->type() == QEvent::MouseButtonPress)
                    MouseSelect(target, mouse);
                // The click does not reach the program.
                return true;
            }
            default:
                return false;
        }
    } catch (const std::exception& e) {
        // Exceptions must not travel through Qt's event dispatch, so they end here, including
        // those thrown by a style prompt answered with No. The event then counts as handled while
        // the mode is on.
        TUVOError error;
        ExceptionToError(e, "RuntimeFormDesigner.TRuntimeFormDesigner.HandleMessage", error);
        return active_;
    }
}

// F5 and F6 work whether or not the mode is on; other keys go to KeyCommand only while it is. The
// result tells eventFilter whether to swallow the key.
bool TRuntimeFormDesigner::HandleKey(QWidget* target, QKeyEvent* key) {
    if (key->key() == Qt::Key_F5) {
        // The recorded, unsaved changes survive the reload of the form file.
        const bool keep = dirty_;
        TFormConfigList kept;
        // The configurations are moved out before the load and moved back after it, so what the
        // file holds is dropped in favour of the edits. With nothing unsaved, the freshly loaded
        // ones stay.
        if (keep)
            kept = std::move(FormConfigs());
        ResourceManager().LoadDesign();
        if (keep)
            FormConfigs() = std::move(kept);
        if (active_ && currentFrame_) {
            // frameConfig_ and properties_ point into the configurations, which the reload may
            // have replaced. The frame's is fetched again first, then SelectControl renews the
            // property list from it.
            frameConfig_ = GetFormConfig(currentFrame_);
            if (current_)
                SelectControl(current_);
        }
        return false;
    }
    if (key->key() == Qt::Key_F6)
        return HandleF6(target);
    if (!active_)
        return false;
    KeyCommand(key);
    if (active_)
        UpdateInfoWindow();
    // Keys without a command are swallowed as well, so that typing does not reach the controls
    // being edited.
    return true;
}

QWidget* TRuntimeFormDesigner::ActiveForm(QWidget* keyTarget) {
    // Without a window manager no window may be active: the window that got the key is.
    if (QWidget* active = QApplication::activeWindow())
        return active;
    return keyTarget ? keyTarget->window() : nullptr;
}

// An ordinary form is edited itself if it has a configuration. A TDialogForm only wraps a frame,
// so its direct children are searched for one that has a configuration; if several do, the last is
// taken. A null result comes with the reason in refusal.
QWidget* TRuntimeFormDesigner::FindEditableForm(QWidget* form, std::string& refusal) const {
    if (!form) {
        refusal = "Editieren nicht möglich: Kein Formular aktiv.";
        return nullptr;
    }
    if (FormClassName(form) != "TDialogForm") {
        if (HasFormConfig(form))
            return form;
        refusal = "Editieren nicht möglich: Unregistriertes Formular.";
        return nullptr;
    }
    QWidget* found = nullptr;
    for (QObject* object : form->children())
        if (object->isWidgetType() && HasFormConfig(static_cast<QWidget*>(object)))
            found = static_cast<QWidget*>(object);
    if (!found)
        refusal = "Editieren nicht möglich: TDialogForm enthält ein unbekanntes Frame.";
    return found;
}

bool TRuntimeFormDesigner::HandleF6(QWidget* target) {
    if (active_) {
        Deactivate();
        return true;
    }
    std::string refusal;
    QWidget* form = ActiveForm(target);
    QWidget* editable = FindEditableForm(form, refusal);
    if (!editable) {
        Message(refusal);
        return false;
    }
    // root_ is the outer window even when the edited frame lies inside it: keys, clicks and
    // resizing refer to the window. active_ has to be true before the selection below, because
    // UpdateInfoWindow and DrawSelectionFrame do nothing otherwise.
    root_ = form;
    active_ = true;
    resizeMode_ = false;
    EnsureInfoWindow();
    info_->show();
    editableFrame_ = editable;
    frameIndex_ = 0;
    // Clears what an earlier session left behind. SelectFrame returns at once for a widget without
    // a form class name, and then these values remain.
    currentFrame_ = root_;
    current_ = nullptr;
    properties_ = nullptr;
    RebuildFrameList();
    SelectFrame(editable, true);
    // SelectFrame does not set frameIndex_, so the position is looked up here. For a frame
    // directly inside a dialog form it is not 0, and Tab then goes on from the edited frame and
    // not from the window.
    for (size_t i = 0; i < frames_.size(); ++i)
        if (frames_[i] == editable)
            frameIndex_ = int(i);
    if (TFormConfig* config = GetFormConfig(editable))
        SetFormInitialBounds(*config, editable);
    root_->raise();
    root_->activateWindow();
    UpdateInfoWindow();
    info_->raise();
    return true;
}

void TRuntimeFormDesigner::Deactivate() {
    // Cleared first, so that the message about a failed save does not bring the edited form back
    // to the front when Suspended ends.
    active_ = false;
    if (info_)
        info_->hide();
    FreeSelectionFrame();
    try {
        SaveFormsConfig();
        // Reached only when saving did not throw. While dirty_ stays true, F5 keeps the recorded
        // changes instead of taking the file's.
        dirty_ = false;
    } catch (const std::exception& e) {
        // The changes stay recorded: the next time the mode is left they are written.
        Message("Error while saving the file: " + ExceptionClassName(e) + " " + e.what());
    }
}

void TRuntimeFormDesigner::RebuildFrameList() {
    frames_.clear();
    if (!root_)
        return;
    // The root is entry 0 in any case, even if it has no form class name. CollectFrames looks at
    // children only, so the root is not listed twice.
    frames_.emplace_back(root_.data());
    CollectFrames(root_, frames_);
}

std::vector<QWidget*> TRuntimeFormDesigner::Components(QWidget* frame) {
    std::vector<QWidget*> out;
    if (frame)
        CollectComponents(frame, out);
    return out;
}

// Looks at the visibility of the parent and not of the control itself, so a control hidden with V
// can still be reached with the arrow keys and shown again.
bool TRuntimeFormDesigner::Selectable(const QWidget* c) const {
    return c && !c->objectName().isEmpty() && c->parentWidget() && c->parentWidget()->isVisible();
}

// properties_ belongs to the current control, so the answer only makes sense for current_, which
// is what the callers pass.
bool TRuntimeFormDesigner::Editable(const QWidget* c) const {
    return c && !c->objectName().isEmpty() && IsConfigurable(c) && properties_;
}

// Makes the frame current, drops its predecessor's resize mode and fetches its configuration. With
// selectFirst false, current_ and properties_ still belong to the old selection, so the caller has
// to call SelectControl next, as MouseSelect does.
void TRuntimeFormDesigner::SelectFrame(QWidget* frame, bool selectFirst) {
    if (!IsFrame(frame))
        return;
    resizeMode_ = false;
    frameConfig_ = GetFormConfig(frame);
    currentFrame_ = frame;
    componentIndex_ = 0;
    if (!selectFirst)
        return;
    const auto components = Components(frame);
    if (components.empty()) {
        // Nothing of another frame stays selected.
        current_ = nullptr;
        properties_ = nullptr;
        FreeSelectionFrame();
        return;
    }
    SelectControl(components.front());
}

void TRuntimeFormDesigner::SelectFrameIndex(int index) {
    if (frames_.empty())
        return;
    const int count = int(frames_.size());
    // Wraps in both directions; the added count is needed because C++ gives a negative remainder
    // for a negative index. With three frames, -1 becomes (-1 + 3) % 3 = 2 and 3 becomes 0.
    frameIndex_ = ((index % count) + count) % count;
    SelectFrame(frames_[size_t(frameIndex_)], true);
}

void TRuntimeFormDesigner::SelectControl(QWidget* control) {
    current_ = control;
    properties_ = nullptr;
    // Changes are recorded under the control's name, so a nameless control gets no property list
    // and Editable refuses it. frameConfig_ must already be that of the control's frame, or the
    // changes would be recorded with another form.
    if (control && frameConfig_ && !control->objectName().isEmpty())
        properties_ = &GetControlPropertyList(*frameConfig_, control);
    UpdateInfoWindow();
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::StepControl(int direction) {
    const auto components = Components(currentFrame_);
    const int count = int(components.size());
    if (count == 0)
        return;
    // The index may stem from a longer list, as controls can disappear between two keys.
    int index = std::clamp(componentIndex_, 0, count - 1);
    for (int k = 0; k < count; ++k) {
        index = ((index + direction) % count + count) % count;
        // Controls that cannot be selected are skipped. Meeting the current control again ends the
        // search, and the loop takes at most count steps, so a frame without another candidate
        // does not hang here. With four controls, a step of -1 from index 0 leads to 3.
        if (components[size_t(index)] == current_ || Selectable(components[size_t(index)]))
            break;
    }
    componentIndex_ = index;
    SelectControl(components[size_t(index)]);
}

void TRuntimeFormDesigner::KeyCommand(QKeyEvent* key) {
    const Qt::KeyboardModifiers m = key->modifiers();
    const bool ctrl = m & Qt::ControlModifier, shift = m & Qt::ShiftModifier;
    const int k = key->key();
    int dx = 0, dy = 0;
    switch (k) {
        case Qt::Key_Left: dx = -1; break;
        case Qt::Key_Up: dy = -1; break;
        case Qt::Key_Right: dx = 1; break;
        case Qt::Key_Down: dy = 1; break;
        default: break;
    }
    const bool arrow = dx != 0 || dy != 0;

    // The modifiers are tested from the combination down to the single keys, and each branch
    // returns. Ctrl+Shift+arrow therefore never moves or resizes the control, and Shift+S or
    // Ctrl+S does not open the style dialog.
    if (ctrl && shift) {
        if (resizeMode_ && arrow)
            ResizeRoot(dx, dy);
        return;
    }
    if (ctrl) {
        if (arrow && Editable(current_))
            MoveCurrent(dx, dy, false);
        return;
    }
    // Qt reports Shift+Tab as Key_Backtab, so that key is accepted with or without the modifier.
    if (shift || k == Qt::Key_Backtab) {
        if (k == Qt::Key_Tab || k == Qt::Key_Backtab)
            SelectFrameIndex(frameIndex_ - 1);
        else if (k == Qt::Key_T)
            EditCreatedText();
        else if (arrow && Editable(current_))
            MoveCurrent(dx, dy, true);
        return;
    }
    switch (k) {
        case Qt::Key_Right:
        case Qt::Key_Down:
            StepControl(1);
            break;
        case Qt::Key_Left:
        case Qt::Key_Up:
            StepControl(-1);
            break;
        case Qt::Key_Tab:
            SelectFrameIndex(frameIndex_ + 1);
            break;
        case Qt::Key_Escape:
            // Goes up one level only while the parent has a parent of its own, so a top-level
            // window without one is not selected this way.
            if (current_ && current_->parentWidget() && current_->parentWidget()->parentWidget())
                SelectControl(current_->parentWidget());
            break;
        case Qt::Key_S:
            // The commands guarded by Editable use current_ and properties_ without testing them
            // again. A new command that changes the control needs the same guard.
            if (Editable(current_))
                EditStyle();
            break;
        case Qt::Key_I:
            if (Editable(current_))
                EditIndivImage();
            break;
        case Qt::Key_L:
        case Qt::Key_R:
        case Qt::Key_T:
        case Qt::Key_B:
            if (Editable(current_))
                SetAnchor(k);
            break;
        case Qt::Key_V:
            if (Editable(current_))
                ToggleVisible();
            break;
        case Qt::Key_W:
            if (Editable(current_))
                ToggleWordWrap();
            break;
        case Qt::Key_F:
            ToggleResizeMode();
            break;
        case Qt::Key_H:
            ShowHierarchy();
            break;
        case Qt::Key_N:
            CreateControl();
            break;
        default:
            break;
    }
}

void TRuntimeFormDesigner::MoveCurrent(int dx, int dy, bool resize) {
    QRect r = current_->geometry();
    // An arrow changes the size by one pixel and stops at 0, so the width and height never turn
    // negative.
    if (resize)
        r.setSize(QSize(std::max(0, r.width() + dx), std::max(0, r.height() + dy)));
    else
        r.translate(dx, dy);
    // The bounds are applied before they are recorded, because RecordBounds is handed the control
    // and not the rectangle.
    SetControlBounds(current_, r);
    RecordBounds(*properties_, current_);
    dirty_ = true;
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::ResizeRoot(int dx, int dy) {
    if (!root_ || !currentFrame_)
        return;
    // The window is resized, while the bounds are stored in the configuration of the current
    // frame, which may be one inside that window. The size is kept at 1 or more.
    root_->resize(std::max(1, root_->width() + dx), std::max(1, root_->height() + dy));
    if (frameConfig_) {
        Suspended([&] { StoreFormBounds(*frameConfig_, currentFrame_); });
        dirty_ = true;
    }
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::SetAnchor(int key) {
    TAnchors a = GetAnchors(current_);
    const bool button = dynamic_cast<TXVButton*>(current_.data()) != nullptr;
    // A button keeps to one side of each pair; other controls toggle the side.
    auto set = [button](bool& side, bool& opposite) {
        if (button) {
            side = true;
            opposite = false;
        } else {
            side = !side;
        }
    };
    switch (key) {
        case Qt::Key_L: set(a.Left, a.Right); break;
        case Qt::Key_R: set(a.Right, a.Left); break;
        case Qt::Key_T: set(a.Top, a.Bottom); break;
        case Qt::Key_B: set(a.Bottom, a.Top); break;
        default: return;
    }
    SetAnchors(current_, a);
    properties_->SetAnchors(a);
    dirty_ = true;
}

void TRuntimeFormDesigner::ToggleVisible() {
    // isHidden looks at the control's own flag. isVisible would also be false for a shown control
    // inside a hidden parent, and V would then try to show it instead of hiding it.
    const bool visible = current_->isHidden();
    current_->setVisible(visible);
    properties_->SetVisible(visible);
    dirty_ = true;
    // A hidden control needs a different kind of frame than a visible one, so the frame is built
    // anew.
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::ToggleWordWrap() {
    const bool before = GetWordWrap(current_);
    SetWordWrap(current_, !before);
    // Reading the value back shows whether the control supports word wrap at all: if it has not
    // changed, nothing is recorded and the user is told.
    const bool after = GetWordWrap(current_);
    if (after == before) {
        Message("WordWrap kann bei diesem Control nicht eingestellt werden.");
        return;
    }
    properties_->SetWordWrap(after);
    dirty_ = true;
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::ToggleResizeMode() {
    if (resizeMode_) {
        resizeMode_ = false;
        Message("Form resize feature turned off.");
        return;
    }
    // Without a configuration the kind is 0, which is not resizable. The mode lasts until F is
    // pressed again or a frame is selected, since SelectFrame clears it.
    const int kind = frameConfig_ ? frameConfig_->BoundsMode : 0;
    if (kind == 1 || kind == 2) {
        if (Confirm("Do you really want to change the size of the FORM/FRAME?")) {
            resizeMode_ = true;
            Message("You can now change the size of the form/frame with Ctrl+Shift+Arrow keys");
        }
        return;
    }
    Message("Current frame is not resizable or form/dialog is not resizable.");
}

void TRuntimeFormDesigner::EditIndivImage() {
    auto* button = dynamic_cast<TXVButton*>(current_.data());
    if (!button) {
        Message("Current control must have type TXVButton.");
        return;
    }
    const auto id = Input("Please enter the new image ID:", properties_->IndivImageID);
    // The program's events run on while the dialog is open, so the button may be gone or another
    // control selected by now. A destroyed button makes current_ null, which differs from the old
    // address, so button is not touched.
    if (!id || !active_ || current_ != button)
        return;
    properties_->SetIndivImageID(*id);
    SetIndivImageID(button, *id);
    dirty_ = true;
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::EditCreatedText() {
    // DynCreate is present only for controls made with N; others have no text in the configuration
    // that could be changed.
    if (!properties_ || !properties_->DynCreate) {
        Message("Function only applicable to controls created with 'N'.");
        return;
    }
    const auto text = Input("Please enter the new text:", properties_->DynCreate->Text);
    if (!text || !properties_ || !properties_->DynCreate)
        return;
    properties_->DynCreate->Text = *text;
    dirty_ = true;
    if (auto* label = dynamic_cast<TXVLabel*>(current_.data())) {
        std::string caption = *text;
        // A line break is typed as a backslash and an n, in either letter case. The record keeps
        // the text as typed, and only the shown caption gets CR LF in its place. The replacement
        // contains no backslash, so each round leaves one fewer to find and the loop ends.
        for (size_t pos; (pos = LowerCase(caption).find("\\n")) != std::string::npos;)
            caption.replace(pos, 2, "\r\n");
        label->SetCaption(caption);
    } else {
        Message("Current control should have label type but has not. Change should be visible after restart of "
                "the program.");
    }
    Message("Please check after restart of program: Control size might have to be adjusted.");
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::EditStyle() {
    std::vector<std::string> names;
    // StylesOfClass gives null for an unknown class, which leaves the list empty. The default
    // style has the empty name and is not offered.
    if (const TStyleNameList* styles = StylesOfClass(ControlStyleClass(current_)))
        for (const auto& [name, style] : *styles)
            if (!name.empty())
                names.push_back(name);
    if (names.empty()) {
        Message("No styles are available for this control class.");
        return;
    }
    QPointer<QWidget> control = current_;
    QDialog window;
    window.setObjectName("StyleWindow");
    window.setWindowTitle(QString::fromUtf8("Bitte den Style eingeben:"));
    const int width = info_ ? info_->width() : 270;
    window.setFixedSize(width, 70);
    auto* list = new QComboBox(&window);
    list->setObjectName("StyleList");
    list->setEditable(true);
    for (const std::string& name : names)
        list->addItem(QString::fromStdString(name));
    // The box is editable, so it can show the present style even if the list does not contain it.
    list->setCurrentText(QString::fromStdString(GetControlStyle(current_)));
    list->setGeometry(0, 0, width, 70 - 20);
    auto* save = new QPushButton(QString::fromUtf8("&Speichern"), &window);
    save->setObjectName("SaveButton");
    save->setDefault(true);
    save->setGeometry(0, 70 - 20, width, 20);
    QObject::connect(save, &QPushButton::clicked, &window, &QDialog::accept);
    if (info_)
        window.move(info_->frameGeometry().left(), info_->frameGeometry().bottom() + 1);
    list->setFocus();
    // The list can only open once the dialog is on screen. The zero timer fires in the event loop
    // that exec starts; as list is its context object, it is dropped if the box is destroyed
    // first.
    QTimer::singleShot(0, list, [list] { list->showPopup(); });
    const int result = Suspended([&] { return window.exec(); });
    // Closed without saving: the style stays.
    if (result != QDialog::Accepted || !control || control != current_ || !properties_)
        return;
    // The name is applied and recorded as it stands in the box, whether picked or typed.
    const std::string style = list->currentText().toStdString();
    SetControlStyle(current_, style);
    properties_->SetStyle(style);
    dirty_ = true;
    DrawSelectionFrame();
}

void TRuntimeFormDesigner::ShowHierarchy() {
    if (!root_)
        return;
    QDialog window;
    window.setObjectName("HierarchyWindow");
    window.setWindowTitle("Control Hierarchy");
    window.resize(300, 500);
    auto* layout = new QVBoxLayout(&window);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* tree = new QTreeWidget(&window);
    tree->setObjectName("HierarchyTree");
    tree->setHeaderHidden(true);
    layout->addWidget(tree);
    auto* top = new QTreeWidgetItem(tree, QStringList(QString::fromStdString(FrameName(root_))));
    // A std::function because the lambda calls itself. Unlike Components it goes on into embedded
    // frames, so the tree shows the whole window. A control reads like "Check1 (TXVCheckBox),
    // Owner: Main: TMain", a frame like "Part (FRAME with 3 Components)", where the count leaves
    // out what lies in frames nested inside it.
    std::function<void(QWidget*, QTreeWidgetItem*)> add = [&](QWidget* parent, QTreeWidgetItem* item) {
        for (QObject* object : parent->children()) {
            if (!object->isWidgetType())
                continue;
            auto* child = static_cast<QWidget*>(object);
            if (child->isWindow() || IsOverlay(child) || IsQtInternal(child))
                continue;
            std::string text = NameOf(child);
            if (IsFrame(child)) {
                text += " (FRAME with " + std::to_string(Components(child).size()) + " Components)";
            } else {
                text += " (" + ControlClassName(child);
                // The owner is the nearest frame above the control, not its direct parent: for a
                // button on a panel it is the form holding the panel.
                QWidget* owner = child->parentWidget();
                while (owner && !IsFrame(owner))
                    owner = owner->parentWidget();
                if (owner)
                    text += "), Owner: " + FrameName(owner) + ": " + ControlClassName(owner);
                else
                    text += ")";
            }
            add(child, new QTreeWidgetItem(item, QStringList(QString::fromStdString(text))));
        }
    };
    add(root_, top);
    top->setExpanded(true);
    tree->expandAll();
    if (info_)
        window.move(info_->frameGeometry().left(), info_->frameGeometry().bottom() + 1);
    Suspended([&] { return window.exec(); });
}

// Asks for the data of a label or image, records it in the frame's configuration, builds the
// control from that record and selects it. The current control becomes the parent, so it has to be
// one that can be found again by its name.
void TRuntimeFormDesigner::CreateControl() {
    if (!currentFrame_)
        return;
    if (!current_) {
        Message("Es muss zuerst ein Parent-Control gewählt werden.");
        return;
    }
    // Labels and images hold no controls; the frame itself is found by no name inside it.
    if (current_->objectName().isEmpty() || dynamic_cast<TXVLabel*>(current_.data()) ||
        dynamic_cast<TXVImage*>(current_.data()) || current_ == currentFrame_ || !frameConfig_) {
        Message("Das aktuell gewählte Control kann nicht als Parent-Control dienen.");
        return;
    }
    // Guarded pointers, because parent and frame may be destroyed while the dialog is open. Both
    // are tested after it closes, and the frame must still be the current one, since frameConfig_
    // belongs to it.
    QPointer<QWidget> parent = current_;
    QPointer<QWidget> frame = currentFrame_;
    TCreateXVCDialog dialog(nullptr, parent, frame);
    dialog.ShowMessage = [this](const std::string& text) { Message(text); };
    const int result = Suspended([&] { return dialog.exec(); });
    if (result != QDialog::Accepted || !parent || !frame || frame != currentFrame_ || !frameConfig_)
        return;
    auto list = std::make_unique<TPropertyList>(dialog.EditName->text().trimmed().toStdString());
    list->SetWidth(100);
    list->SetHeight(20);
    list->SetVisible(true);
    list->DynCreate = std::make_unique<TDynCreateControlData>();
    list->DynCreate->ControlClass = dialog.ItemIndex() == 1 ? "TXVImage" : "TXVLabel";
    list->DynCreate->Text = dialog.EditText->text().toStdString();
    list->DynCreate->ResourceID = dialog.EditResId->text().toStdString();
    list->DynCreate->ParentName = NameOf(parent);
    // The list is moved into the configuration, so list is empty from here on and the returned
    // reference is used instead.
    TPropertyList& added = AddPropertyList(*frameConfig_, std::move(list));
    dirty_ = true;
    CreateDynamicControl(added, frame);
    // The new control is looked up by its name inside the frame. If none is found, the record
    // stays but the selection does not change.
    if (QWidget* created = frame->findChild<QWidget*>(QString::fromStdString(added.Name))) {
        // Keeps the position the control was created at and gives it the recorded size, 100 by 20
        // for a new one.
        SetControlBounds(created, QRect(created->pos(), QSize(added.Width, added.Height)));
        const auto components = Components(frame);
        for (size_t i = 0; i < components.size(); ++i)
            if (components[i] == created)
                componentIndex_ = int(i);
        SelectControl(created);
    }
}

void TRuntimeFormDesigner::MouseSelect(QWidget* target, QMouseEvent* mouse) {
    FreeSelectionFrame();
    QWidget* child = DeepestChildAt(target, mouse->position().toPoint());
    if (!root_ || target->window() != root_)
        return;
    QWidget* clicked = child ? child : target;
    // The search starts at the parent, so a click on the bare area of an embedded frame selects
    // that frame as a component of the frame around it, not as the current frame.
    QWidget* frame = clicked->parentWidget();
    while (frame && !IsFrame(frame))
        frame = frame->parentWidget();
    if (!frame)
        frame = root_;
    auto indexOf = [this](QWidget* f) {
        for (size_t i = 0; i < frames_.size(); ++i)
            if (frames_[i] == f)
                return int(i);
        return -1;
    };
    // The frame may have been created after the list was built. The list is then collected again,
    // and the index is searched in the new one.
    if (indexOf(frame) < 0)
        RebuildFrameList();
    if (const int index = indexOf(frame); index >= 0)
        frameIndex_ = index;
    // The first control is not selected here, since the clicked one follows. SelectFrame resets
    // componentIndex_ to 0, so it must run before the index is set below.
    SelectFrame(frame, false);
    // A nameless part cannot be recorded, so the click goes to the nearest ancestor with a name.
    while (clicked->objectName().isEmpty() && clicked->parentWidget())
        clicked = clicked->parentWidget();
    const auto components = Components(currentFrame_);
    for (size_t i = 0; i < components.size(); ++i)
        if (components[i] == clicked)
            componentIndex_ = int(i);
    SelectControl(clicked);
    UpdateInfoWindow();
}

// ---------------------------------------------------------------- info window

void TRuntimeFormDesigner::EnsureInfoWindow() {
    if (info_)
        return;
    // The window has no parent, so the destructor has to delete it. It is shown without activation
    // and its memo takes no focus, so the edited form keeps the keyboard.
    auto* window = new QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint);
    window->setObjectName("RuntimeFormDesignerInfo");
    window->setAttribute(Qt::WA_ShowWithoutActivating);
    window->setWindowTitle("Runtime Form Designer");
    window->setGeometry(1, 1, 270, 100);
    auto* layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    memo_ = new QPlainTextEdit(window);
    memo_->setObjectName("InfoMemo");
    memo_->setReadOnly(true);
    memo_->setFocusPolicy(Qt::NoFocus);
    memo_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    layout->addWidget(memo_);
    info_ = window;
}

std::string TRuntimeFormDesigner::InfoText() const { return memo_ ? memo_->toPlainText().toStdString() : ""; }

void TRuntimeFormDesigner::UpdateInfoWindow() {
    if (!active_)
        return;
    EnsureInfoWindow();
    std::vector<std::string> lines;
    bool warning = false;
    if (current_) {
        const std::string name = NameOf(current_);
        // The title ends with the frame's position counted from one: frameIndex_ 1 of three frames
        // gives "Check1: TXVCheckBox (F2/3)".
        info_->setWindowTitle(QString::fromStdString(
            (name.empty() ? "(unbenannt)" : name) + ": " + ControlClassName(current_) + " (F" +
            std::to_string(frameIndex_ + 1) + "/" + std::to_string(frames_.size()) + ")"));
        // Sets a warning off with blank lines and remembers it, so that the memo turns yellow
        // below. Several warnings can apply at once.
        auto warn = [&](const char* text) {
            lines.insert(lines.end(), {"", text, ""});
            warning = true;
        };
        if (!Editable(current_))
            warn("*** CURRENT CONTROL IS NOT EDITABLE ***");
        if (name.empty())
            warn("*** CURRENT CONTROL HAS NO NAME ***");
        // Tells two cases apart: the control's own flag is off, or it is on while a parent is
        // hidden. V helps only in the first case.
        if (current_->isHidden())
            warn("*** CURRENT CONTROL IS INVISIBLE ***");
        else if (!current_->isVisible())
            warn("*** CURRENT CONTROL HAS VISIBLE=TRUE BUT IS HIDDEN ***");
        lines.push_back(Format4(current_->x(), current_->y(), current_->width(), current_->height()));
        lines.push_back("Style:" + GetControlStyle(current_));
        if (const std::string id = GetIndivImageID(current_); !id.empty())
            lines.push_back("IndivImage: " + id);
        lines.push_back("Anchors: " + AnchorText(GetAnchors(current_)));
        if (GetWordWrap(current_))
            lines.push_back("WordWrap ist eingeschaltet.");
        lines.insert(lines.end(), std::begin(UsageLines), std::end(UsageLines));
        lines.push_back(resizeMode_ ? "Form resize feature is ON." : "Form resize feature turned OFF.");
    } else {
        info_->setWindowTitle("Runtime Form Designer");
        lines.push_back("kein Control gefunden");
    }
    lines.push_back("Frames:");
    for (const auto& frame : frames_) {
        if (!frame)
            continue;
        std::string line = std::string(" - ") + (frame == currentFrame_ ? ">>" : "  ") + ControlClassName(frame) + " ";
        // Configurations are found by form class name, so two frames of one class share an entry
        // and show the same resize text.
        auto it = FormConfigs().find(FormClassName(frame));
        if (it == FormConfigs().end())
            line += "#### Error - keine FrameConfig";
        else
            line += ResizeKindText(it->second->BoundsMode);
        lines.push_back(line);
    }
    std::string text;
    for (const std::string& line : lines)
        text += line + "\n";
    memo_->setPlainText(QString::fromStdString(text));
    QPalette palette = memo_->palette();
    palette.setColor(QPalette::Base, warning ? QColor(Qt::yellow) : QApplication::palette().color(QPalette::ToolTipBase));
    palette.setColor(QPalette::Text, QApplication::palette().color(QPalette::ToolTipText));
    memo_->setPalette(palette);
    PlaceInfoWindow();
    info_->show();
    // Above the edited form also where no window manager keeps it on top.
    info_->raise();
}

void TRuntimeFormDesigner::PlaceInfoWindow() {
    // Without a selected control the window goes to the top left corner of the edited form.
    if (!current_) {
        if (root_)
            info_->move(root_->mapToGlobal(QPoint(0, 0)));
        return;
    }
    const QRect control(current_->mapToGlobal(QPoint(0, 0)), current_->size());
    QScreen* screen = current_->screen() ? current_->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    const QSize size = info_->frameGeometry().size();
    int x = control.left();
    int y = control.bottom() + 1;
    if (area.isValid()) {
        // QRect's bottom() is one less than top plus height, hence the + 1. With a work area
        // ending at 1080, a control at top 1000 and height 30 gives y 1030; an info window of
        // height 130 would end at 1160, so it goes above the control, to 870.
        if (y + size.height() > area.bottom() + 1)
            y = control.top() - size.height();
        // Moved left as far as the work area needs, never past its left edge.
        if (x + size.width() > area.right() + 1)
            x = area.right() + 1 - size.width();
        x = std::max(x, area.left());
        // Applied last, so that a window too large for the work area still shows its title bar and
        // left edge.
        y = std::max(y, area.top());
    }
    info_->move(x, y);
}

// ---------------------------------------------------------------- selection frame

void TRuntimeFormDesigner::FreeSelectionFrame() {
    // The frame is owned by its parent widget too and may have been destroyed with it, hence the
    // test before the delete.
    if (selection_)
        delete selection_.data();
}

// Builds the frame anew each time. As a child it would follow a moved control by itself, but not a
// new size or a change of visibility, so the commands that change these call this afterwards.
void TRuntimeFormDesigner::DrawSelectionFrame() {
    FreeSelectionFrame();
    if (!current_ || !active_)
        return;
    TSelectionFrame* frame = nullptr;
    // A child of an invisible widget is not shown. For a visible control the frame therefore lies
    // inside it and covers its own area; otherwise it goes into the parent at the control's
    // position, filled solid if the control itself is hidden.
    if (current_->isVisible() || !current_->parentWidget()) {
        frame = new TSelectionFrame(current_, false);
        frame->setGeometry(current_->rect());
    } else {
        frame = new TSelectionFrame(current_->parentWidget(), current_->isHidden());
        frame->setGeometry(current_->geometry());
    }
    frame->raise();
    frame->show();
    selection_ = frame;
}

// ---------------------------------------------------------------- the one designer

TRuntimeFormDesigner& RuntimeFormDesigner() {
    // Held by a pointer, so the end of the program does not run the destructor, which would delete
    // widgets when the application object may already be gone.
    static TRuntimeFormDesigner* designer = new TRuntimeFormDesigner();
    return *designer;
}

// Needs an existing application object; called earlier, it creates the designer but installs no
// filter.
void InstallRuntimeFormDesigner() { RuntimeFormDesigner().Install(); }
