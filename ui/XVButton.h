#pragma once
// The skinned push button, toggle button and tab. It shows one of nine state
// pictures named by its style's picture-ID pattern, optionally a picture of its
// own (an icon beside the caption or its whole background), and its caption in
// a per-state font; it sizes itself from these, and it is hit only where its
// picture is opaque.
#include "ui/XVCtrls.h"

#include <QTimer>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>

constexpr uint32_t WM_XVDoClick = 0x463;
constexpr uint32_t CM_AfterPaint = 0xB0C9;
constexpr uint32_t CM_BUTTONPRESSED = 0xB018;

// What a button's top-level window hears after a button whose style has
// "message_after_paint" has painted.
class IXVAfterPaintListener {
public:
    virtual ~IXVAfterPaintListener() = default;
    virtual void AfterPaint() = 0;
};

// Sizes and places of a button's content, from its style and what it shows.
struct TButtonLayoutInput {
    bool Styled = false;
    bool HasCaption = false;
    int TW = 0, TH = 0;  // caption size (with the press offsets)
    int IW = 0, IH = 0;  // individual picture, unless it is the background
    int PW = 0, PH = 0;  // current state picture
    int Width = 0, Height = 0;
};

struct TButtonLayout {
    QRect Content;
    QRect CaptionRect;
    QRect IconRect;
    QPoint CaptionPos;
    QPoint IconPos;
    int W2 = 0, H2 = 0;
    bool WidthDiffers = false;
    bool HeightDiffers = false;
    TSizeConstraints Constraints;
    // The spacing and the picture's fixed edges (top, right, bottom, left) this
    // button uses; the shared style is never changed by a layout.
    int InnerSpacing = 0;
    std::array<int32_t, 4> BgBorders{};
};

// The button's logic without a window: states, presses, layout and hit test.
class TXVButtonModel {
public:
    // The visual state 0..8 from the mouse, key, focus, down and enabled states.
    int ComputeVisualState() const;
    // The mouse state after a move with hit value h (0..255).
    int NextMouseState(int h, bool onlyLeftButtonHeld) const;

    struct TPressResult {
        std::optional<bool> SetDown;  // the new down state, when it changes
        bool PostClick = false;
    };
    // A press (true) or release (false) of a button in its group and mode.
    TPressResult HandlePress(bool pressing) const;

    static TButtonLayout ComputeLayout(const TButtonStyle& style, const TButtonLayoutInput& in);
    // A control coordinate in the picture, through the fixed edges b1 and b2.
    static int MapToPicture(int v, int b1, int b2, int pictureSize, int controlSize);

    int KeyState = 0;    // 1 while Space holds the button
    int MouseState = 0;  // 0 away, 1 hot, 2 pressed over it, 3 pressed and dragged off
    int VisualState = 0;
    bool Down = false;
    bool AllowAllUp = false;
    bool MouseHeld = false;
    bool Enabled = true;
    bool Focused = false;
    bool Exclusive = false;
    int TabGroup = 0;
};

class TXVButton : public TBorderedXVControl, public IXVClonable {
public:
    explicit TXVButton(QWidget* parent = nullptr);
    ~TXVButton() override;

    void ApplyStyle() override;
    void AcquirePictures() override;
    void ReleasePictures() override;
    void PaintBackground(TXVCanvas& canvas) override;
    void DesignChanged() override;

    void SetStyle(const std::string& style);
    void SetIndivImageID(const std::string& id);
    const std::string& IndivImageID() const { return indivImageID_; }
    void SetCaption(const std::string& caption);
    const std::string& Caption() const { return caption_; }
    void SetDown(bool value);
    bool Down() const { return model_.Down; }
    void SetAllowAllUp(bool value) { model_.AllowAllUp = value; }
    void SetTabGroup(int group) { model_.TabGroup = group; }
    int TabGroup() const { return model_.TabGroup; }
    void SetDefault(bool value);
    void SetCancel(bool value);
    bool Default() const { return default_; }
    bool Cancel() const { return cancel_; }
    int ModalResult = 0;
    bool AvailableInDesignMode = true;

    // Re-computes size and places (also called by the form configuration).
    void UpdateLayout();
    // Sets the form's modal result (when it is a dialog), then OnClick.
    virtual void Click();
    std::function<void(TXVButton* sender)> OnClick;

    QWidget* Clone(QWidget* parent) const override;

    // The caption's accelerator was typed in the button's window: clicks when
    // the button can take the focus (visible and enabled) and it is its letter.
    bool DialogChar(const std::string& character);

    // 0..255: how much the point is on the button (the picture's alpha there).
    virtual int HitTest(int x, int y) const;

    const TXVButtonModel& Model() const { return model_; }
    const TButtonLayout& Layout() const { return layout_; }
    const std::shared_ptr<TButtonStyle>& ButtonStyle() const { return buttonStyle_; }
    TXVPictureResource* CurrentPicture() const { return current_; }
    TXVPictureResource* IndivPicture(int state) const { return indivPictures_.at(size_t(state)).Get(); }
    // The font of the present state (the font style), nothing without one.
    std::shared_ptr<TFontStyle> StateFont() const;

protected:
    // While the mouse is on the button, a timer checks every 125 ms whether it
    // is still there; that also ends a press dragged off the window.
    virtual void StartLeaveTimer();
    virtual void StopLeaveTimer();
    void StyleNameChanged() override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void changeEvent(QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void UpdateState();
    void LoadStatePictures();
    void SetMouseState(int state);
    void SetKeyState(int state);
    void ApplyPress(bool pressing);
    void PostClick();
    void MouseLeave();
    void LeaveTimerTick();
    void StopAutoRepeat();
    void ButtonPressed(int group, TXVButton* sender);
    void WatchDialogKeys();
    bool ActiveDefault() const;
    QFont CurrentFont() const;

    TXVButtonModel model_;
    TButtonLayout layout_;
    std::shared_ptr<TButtonStyle> buttonStyle_;
    std::array<TPictureRef, 9> statePictures_;
    std::array<TPictureRef, 9> indivPictures_;
    TXVPictureResource* current_ = nullptr;
    std::string indivImageID_;
    std::string caption_;
    std::string lastCaption_;
    bool default_ = false;
    bool cancel_ = false;
    bool keepRightEdge_ = false;
    int rightEdge_ = 0;
    bool layingOut_ = false;
    bool watchingKeys_ = false;
    std::unique_ptr<QTimer> autoRepeat_;
    QTimer leaveTimer_;
};
