#pragma once
// The developer's form designer inside the running program (debug mode only).
// F6 turns the active form into an editable layout: controls are selected
// with the keyboard or the mouse, moved and resized pixel by pixel, anchored,
// shown or hidden, restyled; labels and pictures can be added. Leaving the
// mode with F6 writes the form file ("Forms.dat"), from which every later
// start lays the forms out. F5 reloads the design at any time.
//
// It watches the whole application as an event filter: key presses, and left
// and right button presses, which it swallows while the mode is on.
#include <QObject>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QPlainTextEdit;
class QKeyEvent;
class QMouseEvent;
class TFormConfig;
class TPropertyList;

// The class name of a control as the form file and the designer show it
// ("TXVButton"; a form or frame by its form class name).
std::string ControlClassName(const QWidget* control);
// The style class a control's styles belong to ("button", "panel", ...); "" for none.
std::string ControlStyleClass(const QWidget* control);

class TRuntimeFormDesigner : public QObject {
public:
    TRuntimeFormDesigner();
    ~TRuntimeFormDesigner() override;

    // Watches the application's events from now on (once per application).
    void Install();
    void Uninstall();
    bool Installed() const { return installed_; }

    bool Active() const { return active_; }
    bool ResizeMode() const { return resizeMode_; }
    QWidget* Root() const { return root_; }
    QWidget* CurrentControl() const { return current_; }
    QWidget* CurrentFrame() const { return currentFrame_; }
    int FrameIndex() const { return frameIndex_; }
    const std::vector<QPointer<QWidget>>& Frames() const { return frames_; }
    // The info window and its text; nothing before the mode was first turned on.
    QWidget* InfoWindow() const { return info_; }
    std::string InfoText() const;
    QWidget* SelectionFrame() const { return selection_; }

    // The components of a frame in their order: its controls at any depth,
    // up to and including embedded frames, which own what is inside them.
    static std::vector<QWidget*> Components(QWidget* frame);

    // What the designer asks and tells; Qt dialogs unless replaced (tests).
    struct TDialogs {
        std::function<void(const std::string& text)> Message;
        std::function<bool(const std::string& text)> Confirm;  // Yes / No
        std::function<std::optional<std::string>(const std::string& caption, const std::string& prompt,
                                                 const std::string& value)>
            Input;
    };
    TDialogs Dialogs;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool HandleKey(QWidget* target, QKeyEvent* key);
    bool HandleF6(QWidget* target);
    static QWidget* ActiveForm(QWidget* keyTarget);
    void Deactivate();
    void KeyCommand(QKeyEvent* key);
    void MouseSelect(QWidget* target, QMouseEvent* mouse);

    QWidget* FindEditableForm(QWidget* form, std::string& refusal) const;
    void RebuildFrameList();
    void SelectFrame(QWidget* frame, bool selectFirst);
    void SelectFrameIndex(int index);
    void SelectControl(QWidget* control);
    void StepControl(int direction);
    bool Selectable(const QWidget* component) const;
    bool Editable(const QWidget* control) const;

    void MoveCurrent(int dx, int dy, bool resize);
    void SetAnchor(int key);
    void ToggleVisible();
    void ToggleWordWrap();
    void ToggleResizeMode();
    void ResizeRoot(int dx, int dy);
    void EditIndivImage();
    void EditStyle();
    void EditCreatedText();
    void ShowHierarchy();
    void CreateControl();

    void UpdateInfoWindow();
    void EnsureInfoWindow();
    void PlaceInfoWindow();
    void DrawSelectionFrame();
    void FreeSelectionFrame();

    // Dialogs and messages run with the designer switched off, so that the
    // keys typed there reach them.
    void Message(const std::string& text);
    bool Confirm(const std::string& text);
    std::optional<std::string> Input(const std::string& prompt, const std::string& value);
    template <class F>
    auto Suspended(F&& f);

    bool installed_ = false;
    bool active_ = false;
    int suspended_ = 0;
    bool resizeMode_ = false;
    bool dirty_ = false;  // changes recorded since the form file was last written
    QPointer<QWidget> current_;
    TPropertyList* properties_ = nullptr;
    int componentIndex_ = -1;
    QPointer<QWidget> root_;
    QPointer<QWidget> editableFrame_;
    QPointer<QWidget> currentFrame_;
    int frameIndex_ = -1;
    TFormConfig* frameConfig_ = nullptr;
    QPointer<QWidget> info_;
    QPlainTextEdit* memo_ = nullptr;
    QPointer<QWidget> selection_;
    std::vector<QPointer<QWidget>> frames_;
};

// The one designer of the process.
TRuntimeFormDesigner& RuntimeFormDesigner();
// Installs it on the running application (the application object does this in debug mode).
void InstallRuntimeFormDesigner();
