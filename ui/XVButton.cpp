/*
 * Runs a picture button on a small state model: mouse, key, focus, enabled and down state fold
 * into one visual state that selects pictures, font and press shift. Input events go through
 * SetMouseState and SetKeyState, which turn a change into a press or release and post the
 * resulting click. ApplyStyle loads the pictures of the current state, and UpdateLayout measures
 * them with the caption and sizes the widget; the rectangles it stores serve both painting and hit
 * testing. Application event filters add clicks by accelerator letter and by Enter or Esc.
 */
#include "ui/XVButton.h"

#include "core/UVOErrors.h"
#include "ui/XVConsts.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QCursor>
#include <QDialog>
#include <QEnterEvent>
#include <QFontMetrics>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QPointer>

#include <cmath>
#include <cstdlib>

using platform::graphics::ColorFromValue;

// ---------------------------------------------------------------- model

int TXVButtonModel::ComputeVisualState() const {
    // The result runs from 0 to 8 and indexes the picture arrays. Pressed (3) beats hover (2),
    // hover beats focus (1), and Down adds 4, so a down button that is pressed shows 3 + 4 = 7.
    // Disabled is 8 whatever else holds.
    if (!Enabled)
        return 8;
    int state = 0;
    if (MouseState == 2 || KeyState == 1)
        state = 3;
    else if (MouseState == 1 || MouseState == 3)
        state = 2;
    else if (Focused)
        state = 1;
    return Down ? state + 4 : state;
}

// State 0 is pointer outside, 1 over the button, 2 pressed, 3 pressed but dragged off. h is the
// alpha HitTest found, 0 to 255: getting in takes more than 200, getting out less than 50, and a
// value between, such as 120, keeps the state, so soft picture edges do not make it flip back and
// forth.
int TXVButtonModel::NextMouseState(int h, bool onlyLeftButtonHeld) const {
    switch (MouseState) {
        case 0:
            if (h > 200)
                return onlyLeftButtonHeld && MouseHeld ? 2 : 1;
            break;
        case 1:
            if (h < 50)
                return 0;
            break;
        case 2:
            // An exclusive button falls back to hover at the next move, since its toggle was done
            // on the press and its release has nothing left to do.
            if (Exclusive && h > 200)
                return 1;
            if (h < 50)
                return 3;
            break;
        case 3:
            if (h > 200)
                return 2;
            break;
    }
    return MouseState;
}

TXVButtonModel::TPressResult TXVButtonModel::HandlePress(bool pressing) const {
    // Only decides; ApplyPress carries it out. An empty SetDown leaves Down alone, which is not
    // the same as false.
    TPressResult result;
    if (Exclusive) {
        // Each press toggles; releasing down obeys AllowAllUp.
        if (pressing) {
            // A button that is down without AllowAllUp stays down, yet the press still posts a
            // click.
            if (!Down || AllowAllUp)
                result.SetDown = !Down;
            result.PostClick = true;
        }
    } else if (TabGroup == 0) {
        // A plain button clicks on the release, so that dragging off beforehand can cancel it.
        result.PostClick = !pressing;
    } else if (pressing) {
        // A group member goes down and clicks on the press already; pressing one that is down
        // changes nothing.
        if (!Down) {
            result.SetDown = true;
            result.PostClick = true;
        }
    } else if (Down && AllowAllUp) {
        result.SetDown = false;
        result.PostClick = true;
    }
    return result;
}

// Maps a control coordinate to the picture for a face whose borders keep their size while the
// middle stretches. With borders of 10, a picture of 50 and a control of 200: 5 stays 5; 100
// becomes 10 + 90 / 180 * 30 = 25; 195 becomes 50 + 195 - 200 = 45.
int TXVButtonModel::MapToPicture(int v, int b1, int b2, int pictureSize, int controlSize) {
    if (v <= b1)
        return v;
    if (v < controlSize - b2) {
        const int span = controlSize - b1 - b2;
        if (span <= 0)
            return b1;
        return b1 + int(std::nearbyint(double(v - b1) / span * (pictureSize - b1 - b2)));
    }
    return pictureSize + v - controlSize;
}

// Works from the style and measured sizes alone, touching no widget. The first half finds the size
// the button needs, the second places caption and icon in it. TW and TH measure the caption, IW
// and IH the icon, PW and PH the face picture.
TButtonLayout TXVButtonModel::ComputeLayout(const TButtonStyle& style, const TButtonLayoutInput& in) {
    TButtonLayout out;
    out.BgBorders = style.BgBorders;
    int sp = style.InnerSpacing;
    // Borders run top, right, bottom, left, so indices 3 and 1 add up to the horizontal share.
    const int BW = style.Borders[3] + style.Borders[1];
    const int BH = style.Borders[0] + style.Borders[2];
    const TIndivImageUsage u = style.IndivImageUsage;
    const TFillSpace fs = style.FillSpace;
    const bool asCaption = style.UseCaption == TUseCaption::AsCaption && in.HasCaption;
    // A caption that is not drawn counts as zero size, so it takes no room in the layout.
    int TW = asCaption ? in.TW : 0, TH = asCaption ? in.TH : 0;
    if (!asCaption && (style.UseCaption == TUseCaption::Ignore || !in.HasCaption))
        sp = 0;
    int IW = in.IW, IH = in.IH;
    const int PW = in.PW, PH = in.PH;

    int W1 = 0, H1 = 0;
    // Side by side, widths add up and heights compete. A caption of 60, an icon of 16, spacing 4
    // and borders of 8 make W1 = 88.
    if (u == TIndivImageUsage::IconLeft || u == TIndivImageUsage::IconRight) {
        W1 = TW + IW + sp + BW;
        H1 = std::max(PH, std::max(TH, IH) + BH);
    } else if (u == TIndivImageUsage::IconTop || u == TIndivImageUsage::IconBottom) {
        // Stacked, the roles swap: the wider part decides the width and the heights add up.
        W1 = std::max(TW, IW) + BW;
        H1 = std::max(PH, TH + IH + sp + BH);
    } else {
        W1 = std::max(IW, TW + BW);
        H1 = std::max(IH, TH + BH);
    }
    // The face picture and the style's minimum are lower bounds: a W1 of 88 with a MinimumWidth of
    // 100 gives 100.
    out.H2 = std::max(PH, std::max(H1, style.MinimumHeight));
    out.W2 = std::max(PW, std::max(W1, style.MinimumWidth));
    // These flags ask UpdateLayout to resize the widget. A style with AllowSetMaxConstraints
    // leaves the size to whoever set it.
    out.WidthDiffers = in.Styled && out.W2 > 0 && in.Width != out.W2 && !style.AllowSetMaxConstraints;
    out.HeightDiffers = in.Styled && out.H2 > 0 && in.Height != out.H2 && !style.AllowSetMaxConstraints;
    if (out.WidthDiffers && out.HeightDiffers)
        out.Content = QRect(0, 0, std::max({out.W2, in.Width, PW}), std::max({out.H2, in.Height, PH}));
    else
        out.Content = QRect(0, 0, out.W2, out.H2);

    // Depends on the numeric order of TIndivImageUsage, as does the comparison with IconLeft
    // further down; reordering the enumerators would change layouts without a compile error.
    const bool horizontal = uint8_t(u) < 4;
    const int CW = out.Content.width(), CH = out.Content.height();
    int X = 0, Y = 0;
    // Finds the top left corner X, Y of the caption and icon block. It reads IW, IH and sp by
    // reference, so a case that zeroes them must do so before calling it, and it may itself
    // enlarge sp.
    auto place = [&] {
        auto& bb = out.BgBorders;  // top, right, bottom, left
        // Without borders of its own, a face narrower than its content is split near the middle: a
        // picture of 50 gets borders of 24 on each side, leaving 2 pixels to stretch.
        if (horizontal && TW + IW > PW && bb[1] == 0 && bb[3] == 0)
            bb[1] = bb[3] = PW / 2 - 1;
        if (!horizontal && TH + IH > PH && bb[0] == 0 && bb[2] == 0)
            bb[0] = bb[2] = PH / 2 - 1;
        switch (fs) {
            case TFillSpace::LeftTop:
                if (horizontal) { X = 0; Y = (CH - std::max(TH, IH)) / 2; }
                else { X = (CW - std::max(TW, IW)) / 2; Y = 0; }
                break;
            case TFillSpace::RightBottom:
                if (horizontal) { X = CW - TW - IW - sp; Y = (CH - std::max(TH, IH)) / 2; }
                else { X = (CW - std::max(TW, IW)) / 2; Y = CH - TH - IH - sp; }
                break;
            case TFillSpace::Stretch:
                if (horizontal) {
                    X = (u == TIndivImageUsage::Ignore || u == TIndivImageUsage::Background)
                            ? (CW - std::max(TW, IW)) / 2 : 0;
                    Y = (CH - std::max(TH, IH)) / 2;
                    // The free room becomes the spacing, which drives caption and icon to opposite
                    // ends: 200 - 60 - 16 = 124. When nothing is free, the style's spacing stays.
                    if (CW - TW - IW > 0)
                        sp = CW - TW - IW;
                } else {
                    X = (CW - std::max(TW, IW)) / 2;
                    Y = 0;
                    if (CH - TH - IH > 0)
                        sp = CH - TH - IH;
                }
                break;
            case TFillSpace::Center:
                if (horizontal) { X = (CW - (TW + sp + IW)) / 2; Y = (CH - std::max(TH, IH)) / 2; }
                else { X = (CW - std::max(TW, IW)) / 2; Y = (CH - (TH + sp + IH)) / 2; }
                break;
        }
    };
    // The taller of the two sits at Y and the other is centred against it: a caption of 14 beside
    // an icon of 20 starts at Y + 3.
    auto centreVertically = [&] {
        if (TH < IH) {
            out.CaptionPos.setY(Y + (IH - TH) / 2);
            out.IconPos.setY(Y);
        } else {
            out.CaptionPos.setY(Y);
            out.IconPos.setY(Y + (TH - IH) / 2);
        }
    };
    switch (u) {
        case TIndivImageUsage::Ignore:
            // An icon that is not shown must not shift the caption, so its size is dropped before
            // placing.
            IW = IH = 0;
            sp = 0;
            place();
            out.CaptionPos = QPoint(X, Y);
            break;
        case TIndivImageUsage::Background:
            sp = 0;
            place();
            out.CaptionPos = QPoint(X, Y);
            break;
        case TIndivImageUsage::IconLeft:
            place();
            out.CaptionPos.setX(X + IW + sp);
            out.IconPos.setX(X);
            centreVertically();
            break;
        case TIndivImageUsage::IconRight:
            place();
            out.CaptionPos.setX(X);
            out.IconPos.setX(X + TW + sp);
            centreVertically();
            break;
        case TIndivImageUsage::IconTop:
        case TIndivImageUsage::IconBottom: {
            place();
            // Both are centred on one axis at half the wider one: with an icon of 32 and a caption
            // of 60, m is 30, the caption starts at X and the icon at X + 14.
            const int m = std::max(IW, TW) / 2;
            out.CaptionPos.setX(X + m - TW / 2);
            out.IconPos.setX(X + m - IW / 2);
            if (u == TIndivImageUsage::IconTop) {
                out.IconPos.setY(Y);
                out.CaptionPos.setY(Y + IH + sp);
            } else {
                out.CaptionPos.setY(Y);
                out.IconPos.setY(Y + TH + sp);
            }
            break;
        }
    }
    // Handed out after placing, since stretching may have changed it.
    out.InnerSpacing = sp;
    out.Constraints.MinHeight = out.H2;
    out.Constraints.MinWidth = out.W2;
    // With no caption drawn the size is fixed: maximum equals minimum.
    if (!asCaption) {
        out.Constraints.MaxHeight = out.Constraints.MinHeight;
        out.Constraints.MaxWidth = out.Constraints.MinWidth;
    }
    if (asCaption) {
        QPoint p = out.CaptionPos;
        if (fs != TFillSpace::Center)
            p += QPoint(style.Borders[3], style.Borders[0]);
        out.CaptionRect = QRect(p, QSize(TW, TH));
    }
    if (u >= TIndivImageUsage::IconLeft)
        out.IconRect = QRect(style.Borders[3] + out.IconPos.x(), style.Borders[0] + out.IconPos.y(), IW, IH);
    // Without AllowSetMaxConstraints the height is pinned. The width is pinned too, except for a
    // style that ignores the individual image but uses its caption.
    if (!style.AllowSetMaxConstraints) {
        out.Constraints.MaxHeight = out.Constraints.MinHeight;
        if (u != TIndivImageUsage::Ignore || style.UseCaption == TUseCaption::Ignore)
            out.Constraints.MaxWidth = out.Constraints.MinWidth;
    }
    return out;
}

// ---------------------------------------------------------------- accelerators

namespace {

// Whether the widget takes typed characters itself (text input, and lists and
// combo boxes that search by letter): a plain letter typed there is its own.
bool WantsChars(const QWidget* widget) {
    return widget->testAttribute(Qt::WA_InputMethodEnabled) || qobject_cast<const QAbstractItemView*>(widget) ||
           qobject_cast<const QComboBox*>(widget) || qobject_cast<const QAbstractSpinBox*>(widget);
}

// The character a key press types, for comparing it with an accelerator.
QString TypedCharacter(const QKeyEvent& key) {
    const QString text = key.text();
    // Keys such as Return or Tab can deliver control characters as text; those are not
    // accelerators.
    if (!text.isEmpty() && text[0].isPrint())
        return text;
    // With Alt held some platforms deliver no text.
    const int k = key.key();
    // Qt's codes for these keys equal the characters themselves, so Alt+N yields "N", in upper
    // case.
    if ((k >= Qt::Key_A && k <= Qt::Key_Z) || (k >= Qt::Key_0 && k <= Qt::Key_9))
        return QString(QChar(k));
    return {};
}

// Accelerators of the buttons: Alt with the letter anywhere in a window, or the
// letter alone where the focused control takes no characters. The first button
// of the window, in child order, whose caption carries the letter is clicked.
class TDialogCharFilter : public QObject {
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress || !watched->isWidgetType())
            return false;
        auto* target = static_cast<QWidget*>(watched);
        QWidget* focus = QApplication::focusWidget();
        // Once per key press: where it is delivered first (a key the focused
        // control ignores travels on to its parents).
        if (target != focus && !(target->isWindow() && (!focus || focus->window() != target)))
            return false;
        const auto& key = static_cast<const QKeyEvent&>(*event);
        // Shift and the keypad flag do not matter to an accelerator, while Ctrl or Meta marks a
        // shortcut of another kind.
        const Qt::KeyboardModifiers modifiers = key.modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier);
        if (modifiers & (Qt::ControlModifier | Qt::MetaModifier))
            return false;
        // Without Alt, a letter belongs to a focused control that takes characters, such as an
        // edit field.
        if (!(modifiers & Qt::AltModifier) && target == focus && WantsChars(focus))
            return false;
        const std::string character = TypedCharacter(key).toStdString();
        if (character.empty())
            return false;
        // A true result consumes the key, so the focused control does not receive the letter as
        // well.
        return OfferDialogChar(target->window(), character);
    }

private:
    // Depth first, in child order, as the class library broadcasts it.
    static bool OfferDialogChar(QWidget* parent, const std::string& character) {
        for (QObject* object : parent->children()) {
            auto* child = dynamic_cast<QWidget*>(object);
            // A child that is a window of its own, such as a dialog, has its own accelerators and
            // is not searched.
            if (!child || child->isWindow())
                continue;
            // DialogChar runs the click handler directly, which may change the child list being
            // walked; a hit therefore ends the whole search at once.
            if (auto* button = dynamic_cast<TXVButton*>(child); button && button->DialogChar(character))
                return true;
            if (OfferDialogChar(child, character))
                return true;
        }
        return false;
    }
};

void WatchDialogChars() {
    // One filter serves all buttons. The application owns it, and the QPointer turns null when the
    // application goes, so a later application object gets a fresh filter.
    static QPointer<TDialogCharFilter> filter;
    if (!filter && QCoreApplication::instance()) {
        filter = new TDialogCharFilter(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(filter);
    }
}

}  // namespace

// ---------------------------------------------------------------- button

TXVButton::TXVButton(QWidget* parent) : TBorderedXVControl(parent) {
    resize(80, 24);
    setFocusPolicy(Qt::TabFocus);
    // Moves must arrive without a held button too, because hovering depends on the picture's alpha
    // under the pointer.
    setMouseTracking(true);
    // While the button is in use, the timer checks every 125 ms whether the pointer is still on
    // it.
    leaveTimer_.setInterval(125);
    QObject::connect(&leaveTimer_, &QTimer::timeout, this, [this] { LeaveTimerTick(); });
    SetTransparent(true);
    UpdateState();
    TXVButton::ApplyStyle();
    WatchDialogChars();
}

TXVButton::~TXVButton() { TXVButton::ReleasePictures(); }

void TXVButton::StyleNameChanged() {
    // Noted before the new style can resize the button; UpdateLayout aligns to this edge when
    // keepRightEdge_ is set.
    rightEdge_ = x() + width();
    UpdateLayout();
    ApplyStyle();
}

void TXVButton::SetStyle(const std::string& style) { SetStyleName(style); }

void TXVButton::SetIndivImageID(const std::string& id) {
    if (id == indivImageID_)
        return;
    indivImageID_ = id;
    UpdateLayout();
    ApplyStyle();
}

void TXVButton::SetCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    // Only the replacement of an earlier caption can hold the right edge, and only where
    // DynResizeDirection is unset; a first caption leaves the left edge in place. The flag applies
    // to this one layout and is cleared below.
    if (!lastCaption_.empty() && lastCaption_ != caption_ && buttonStyle_)
        keepRightEdge_ = !buttonStyle_->DynResizeDirection;
    lastCaption_ = caption_;
    UpdateLayout();
    InvalidateBuffers();
    keepRightEdge_ = false;
}

void TXVButton::DesignChanged() {
    if (!style_.empty())
        ApplyStyle();
}

void TXVButton::ApplyStyle() {
    buttonStyle_ = GetStyle<TButtonStyle>(TButtonStyle::ClassName, style_);
    if (buttonStyle_) {
        model_.Exclusive = buttonStyle_->Exclusive;
        SetBackPainting(buttonStyle_->BackPainting);
        SetBufferMethod(buttonStyle_->BufferMethod);
        SetColor(buttonStyle_->Color);
        setFocusPolicy(buttonStyle_->TabStop ? Qt::TabFocus : Qt::NoFocus);
        if (current_)
            SetTransparent(current_->IsTransparentPng());
    }
    // Drops the pictures of every state but loads only those of the current one; the others follow
    // when UpdateState reaches them.
    ReleasePictures();
    AcquirePictures();
    InvalidateBuffers();
    RealignChildren();
    update();
}

void TXVButton::AcquirePictures() { LoadStatePictures(); }

void TXVButton::ReleasePictures() {
    // current_ points into the handles reset below, so it is cleared first.
    current_ = nullptr;
    for (auto& picture : statePictures_)
        picture.Reset();
    for (auto& picture : indivPictures_)
        picture.Reset();
}

void TXVButton::LoadStatePictures() {
    // Without a style there is nothing to load, and the sizes stay as UpdateLayout left them.
    if (style_.empty() || !buttonStyle_)
        return;
    const size_t s = size_t(model_.VisualState);
    const std::string& suffix = ButtonStateIDs()[s];
    if (!buttonStyle_->ImageIDMask.empty()) {
        statePictures_[s].Reset(ResourceManager().GetPicture(FormatText(buttonStyle_->ImageIDMask, {suffix})));
        current_ = statePictures_[s].Get();
    }
    if (buttonStyle_->IndivImageUsage != TIndivImageUsage::Ignore && !indivImageID_.empty())
        indivPictures_[s].Reset(
            ResourceManager().GetPicture(FormatText(buttonStyle_->IndivPath, {indivImageID_, suffix})));
    else
        indivPictures_[s].Reset();
    // Here the individual picture serves as the face, replacing the one taken from the mask.
    if (buttonStyle_->IndivImageUsage == TIndivImageUsage::Background)
        current_ = indivPictures_[s].Get();
    // The new pictures may differ in size from those of the former state.
    UpdateLayout();
}

std::shared_ptr<TFontStyle> TXVButton::StateFont() const {
    if (!buttonStyle_ || style_.empty())
        return nullptr;
    auto font = buttonStyle_->FontStyle(StateFontIndex(model_.VisualState));
    // Font 5 stands in when the state has none of its own.
    return font ? font : buttonStyle_->FontStyle(5);
}

QFont TXVButton::CurrentFont() const {
    auto font = StateFont();
    return font ? font->Font.ToQFont() : this->font();
}

void TXVButton::UpdateLayout() {
    // The resize and move below trigger moveEvent, which calls back in here; the flag stops that
    // recursion.
    if (layingOut_)
        return;
    layingOut_ = true;
    // The old height is needed at the end to keep the bottom edge.
    const int h0 = height();
    TButtonLayoutInput in;
    in.Styled = buttonStyle_ && !style_.empty();
    in.HasCaption = !caption_.empty();
    in.Width = width();
    in.Height = height();
    const TButtonStyle defaults;
    const TButtonStyle& style = in.Styled ? *buttonStyle_ : defaults;
    if (in.HasCaption && style.UseCaption == TUseCaption::AsCaption) {
        const QFontMetrics metrics(CurrentFont());
        // Room for the shift of a pressed button is included: a text of 60 with PressOffsetX 1
        // asks for 61, so the shifted caption is not cut. Negative offsets count by their size.
        in.TW = metrics.horizontalAdvance(QString::fromStdString(caption_)) + std::abs(style.PressOffsetX);
        in.TH = metrics.height() + std::abs(style.PressOffsetY);
    } else if (in.HasCaption && style.UseCaption == TUseCaption::AsHint) {
        setToolTip(QString::fromStdString(caption_));
    }
    if (in.Styled) {
        const size_t s = size_t(model_.VisualState);
        // An individual picture used as background is measured through current_ below, not as an
        // icon.
        if (TXVPictureResource* indiv = indivPictures_[s].Get();
            indiv && style.IndivImageUsage != TIndivImageUsage::Background) {
            in.IW = indiv->Picture.Width();
            in.IH = indiv->Picture.Height();
        }
        if (current_) {
            in.PW = current_->Picture.Width();
            in.PH = current_->Picture.Height();
        }
    }
    layout_ = TXVButtonModel::ComputeLayout(style, in);
    if (!in.Styled) {
        // Without a style the button keeps its size and shows no picture.
        layout_.WidthDiffers = layout_.HeightDiffers = false;
        layout_.Constraints = TSizeConstraints{};
    }
    SetConstraints(this, layout_.Constraints);
    QSize size = this->size();
    if (layout_.WidthDiffers)
        size.setWidth(layout_.Constraints.MinWidth);
    if (layout_.HeightDiffers)
        size.setHeight(layout_.Constraints.MinHeight);
    if (size != this->size())
        resize(size);
    // Holds the right and bottom edges: with rightEdge_ 300 and a new width of 90, x becomes 210,
    // and growing from 24 to 30 in height moves the button up by 6.
    if (keepRightEdge_)
        move(rightEdge_ - width(), y() + h0 - height());
    layingOut_ = false;
}

void TXVButton::PaintBackground(TXVCanvas& canvas) {
    TXVControl::PaintBackground(canvas);
    QPainter& p = canvas.Painter;
    const bool styled = buttonStyle_ && !style_.empty();
    QFont font = this->font();
    QColor textColor = palette().color(QPalette::ButtonText);
    TColor shadow = clNone;
    if (styled) {
        if (auto fontStyle = StateFont()) {
            font = fontStyle->Font.ToQFont();
            textColor = ColorFromValue(uint32_t(fontStyle->Font.Color));
            shadow = fontStyle->ShadowColor;
        }
        const auto& bb = layout_.BgBorders;  // top, right, bottom, left
        Borders.SetRect(bb[3], bb[0], bb[1], bb[2]);
        DrawThreeSlice(canvas, current_, rect());
    }
    // Pressed (3) and the down states (4 to 7) shift caption and icon; disabled (8) does not, even
    // when Down is set.
    const QPoint pressShift = model_.VisualState >= 3 && model_.VisualState <= 7 && styled
                                  ? QPoint(buttonStyle_->PressOffsetX, buttonStyle_->PressOffsetY)
                                  : QPoint();
    if (styled && buttonStyle_->IndivImageUsage >= TIndivImageUsage::IconLeft) {
        if (TXVPictureResource* icon = indivPictures_[size_t(model_.VisualState)].Get())
            DrawPictureRegion(canvas, *icon, QRect(layout_.IconRect.topLeft() + pressShift, layout_.IconRect.size()), 0,
                              0, true);
    }
    const TUseCaption use = styled ? buttonStyle_->UseCaption : TUseCaption::AsCaption;
    if (use == TUseCaption::AsCaption && !caption_.empty()) {
        QRect r = layout_.CaptionRect.translated(pressShift);
        if (!styled)
            r = rect();
        if (caption_.front() == 'W')
            r.setRight(r.right() + 1);
        p.setFont(font);
        const QString text = QString::fromStdString(caption_);
        // "&" underlines the letter after it, "&&" shows one "&".
        const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextSingleLine | Qt::TextShowMnemonic;
        // The shadow goes first, one pixel right and down, so the caption lies on top of it.
        if (shadow != clNone) {
            p.setPen(ColorFromValue(uint32_t(shadow)));
            p.drawText(r.translated(1, 1), flags, text);
        }
        p.setPen(textColor);
        p.drawText(r, flags, text);
    }
    // Posted rather than called, so the listener runs after this paint has ended. The QPointer
    // covers a window that is gone by then, as the cast of null gives null.
    if (styled && buttonStyle_->MessageAfterPaint && parentWidget()) {
        QPointer<QWidget> top = window();
        QMetaObject::invokeMethod(
            top, [top] {
                if (auto* listener = dynamic_cast<IXVAfterPaintListener*>(top.data()))
                    listener->AfterPaint();
            },
            Qt::QueuedConnection);
    }
}

// Returns how solid the button is at a point, 0 to 255, in the scale NextMouseState compares with
// 50 and 200.
int TXVButton::HitTest(int x, int y) const {
    const bool background = buttonStyle_ && buttonStyle_->IndivImageUsage == TIndivImageUsage::Background;
    bool inside = PointInRect(x, y, layout_.CaptionRect) || PointInRect(x, y, layout_.IconRect);
    // A face drawn over the whole button answers everywhere on it, around its caption and icon as well
    // (its transparent parts aside, below); a "Nein" missed a click on the rim of its letters.
    const bool face = current_ != nullptr;
    if (!inside && (background || face || layout_.IconRect.isEmpty()))
        inside = PointInRect(x, y, layout_.Content);
    else if (!inside && layout_.CaptionRect.isEmpty())
        inside = PointInRect(x, y, layout_.Content);
    if (!inside)
        return 0;
    // With no alpha to look up, any point inside is fully solid.
    if (!current_ || !current_->IsTransparentPng())
        return 255;
    const QImage& image = current_->Png()->Image;
    const auto& bb = layout_.BgBorders;  // top, right, bottom, left
    // Painting keeps the borders and stretches the middle, so the point is mapped back the same
    // way before its pixel is read.
    const int px = TXVButtonModel::MapToPicture(x, bb[3], bb[1], image.width(), width());
    const int py = TXVButtonModel::MapToPicture(y, bb[0], bb[2], image.height(), height());
    if (px < 0 || py < 0 || px >= image.width() || py >= image.height())
        return 0;
    // Only the face's alpha decides: where the face is transparent, a caption or icon drawn over
    // it is not hit either.
    return qAlpha(image.pixel(px, py));
}

// Has to follow each change of an input to the visual state. Pictures are reloaded only when the
// result differs.
void TXVButton::UpdateState() {
    model_.Enabled = isEnabled();
    model_.Focused = hasFocus();
    const int state = model_.ComputeVisualState();
    if (state == model_.VisualState)
        return;
    model_.VisualState = state;
    LoadStatePictures();
    InvalidateBuffers();
}

void TXVButton::SetDown(bool value) {
    // Without AllowAllUp a button cannot be raised from here; ButtonPressed writes the model
    // directly for that reason.
    if (value == model_.Down || (!value && !model_.AllowAllUp))
        return;
    model_.Down = value;
    UpdateState();
    // Tells the siblings, this button included, so that another member of the same group comes up
    // and one stays down.
    if (model_.Down && model_.TabGroup != 0 && parentWidget()) {
        for (QObject* object : parentWidget()->children())
            if (auto* button = dynamic_cast<TXVButton*>(object))
                button->ButtonPressed(model_.TabGroup, this);
    }
}

void TXVButton::ButtonPressed(int group, TXVButton* sender) {
    // The sender is among the children it notifies and must not raise itself.
    if (group == model_.TabGroup && sender != this && sender->Down() && model_.Down) {
        model_.Down = false;
        UpdateState();
    }
}

void TXVButton::PostClick() {
    // Queued, so the handler runs after the mouse or key event is finished. With this as context,
    // Qt drops the call if the button is destroyed first.
    QMetaObject::invokeMethod(this, [this] { Click(); }, Qt::QueuedConnection);
}

void TXVButton::Click() {
    // The dialog is ended before the handler runs, so the handler finds it already hidden with its
    // result set.
    if (auto* dialog = dynamic_cast<QDialog*>(window()); dialog && ModalResult != 0)
        dialog->done(ModalResult);
    // A handler may free this button (its screen goes): it runs from a copy of its own.
    if (const auto onClick = OnClick)
        onClick(this);
}

// The down state changes before the click is posted, so the handler sees the new one.
void TXVButton::ApplyPress(bool pressing) {
    const auto result = model_.HandlePress(pressing);
    if (result.SetDown)
        SetDown(*result.SetDown);
    if (result.PostClick)
        PostClick();
}

void TXVButton::SetMouseState(int state) {
    // A disabled button takes no new mouse state, which is why changeEvent resets the field
    // itself.
    if (state == model_.MouseState || !isEnabled())
        return;
    const int old = model_.MouseState;
    // The focus policy is tab only, so Qt would not focus the button on a click; it is done here
    // on the press.
    if (old == 1 && state == 2 && !hasFocus() && focusPolicy() != Qt::NoFocus)
        setFocus(Qt::MouseFocusReason);
    // Going from 1 to 2 is a press and from 2 to 1 a release. Dragging off (2 to 3) and letting go
    // there (3 to 0) passes neither, so it does not click, and coming back (3 to 2) is no second
    // press. While Space holds the button, the key alone counts.
    if (model_.KeyState != 1 && (old == 1 || old == 2) && (state == 1 || state == 2))
        ApplyPress(old == 1);
    model_.MouseState = state;
    UpdateState();
    if (state != 0)
        StartLeaveTimer();
}

void TXVButton::SetKeyState(int state) {
    if (state == model_.KeyState || !isEnabled())
        return;
    // A change from any other state to 1 is the press and leaving 1 the release. While the mouse
    // holds the button down, the key changes only the look, so one click is not made twice.
    if (model_.MouseState != 2)
        ApplyPress(model_.KeyState != 1);
    model_.KeyState = state;
    UpdateState();
}

void TXVButton::MouseLeave() {
    SetMouseState(0);
    InvalidateBuffers();
}

void TXVButton::StartLeaveTimer() { leaveTimer_.start(); }

void TXVButton::StopLeaveTimer() { leaveTimer_.stop(); }

void TXVButton::LeaveTimerTick() {
    try {
        // The widget under the cursor, disabled ones included.
        if (QApplication::widgetAt(QCursor::pos()) == this)
            return;
        MouseLeave();
        StopLeaveTimer();
        if (autoRepeat_ && buttonStyle_ && buttonStyle_->AutoUpDown > 0)
            autoRepeat_->stop();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVButton.TXVButton.LeaveTimerTick", error);
    }
}

bool TXVButton::DialogChar(const std::string& character) {
    if (!isVisible() || !isEnabled() || !IsAccel(character, caption_))
        return false;
    try {
        Click();
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVButton.TXVButton.CMDialogChar", error);
    }
    // The letter counts as used even when the handler threw, so no further button is tried.
    return true;
}

void TXVButton::StopAutoRepeat() { autoRepeat_.reset(); }

void TXVButton::mousePressEvent(QMouseEvent* event) {
    try {
        // A press can arrive before any move was seen, so the hit test is made first; over a
        // transparent spot the state stays 0 and nothing is pressed.
        if (model_.MouseState == 0)
            SetMouseState(model_.NextMouseState(HitTest(event->position().toPoint().x(), event->position().toPoint().y()),
                                                false));
        if (model_.MouseState == 1) {
            SetMouseState(2);
            model_.MouseHeld = true;
            if (buttonStyle_ && buttonStyle_->AutoUpDown > 0) {
                // The first tick comes after 350 ms and only switches to the style's interval.
                // With AutoUpDown 100, repeated clicks start at about 450 ms and then come every
                // 100 ms, so a short press does not repeat.
                autoRepeat_ = std::make_unique<QTimer>();
                autoRepeat_->setInterval(350);
                QTimer* timer = autoRepeat_.get();
                const int repeat = buttonStyle_->AutoUpDown;
                QObject::connect(timer, &QTimer::timeout, this, [this, timer, repeat] {
                    if (timer->interval() != repeat) {
                        timer->setInterval(repeat);
                        return;
                    }
                    // Calls the handler directly, without Click, so a repeat does not end a
                    // dialog.
                    if (OnClick)
                        OnClick(this);
                });
                autoRepeat_->start();
            }
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVButton.TXVButton.MouseDown", error);
    }
    TBorderedXVControl::mousePressEvent(event);
}

void TXVButton::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    // Any further button held makes this false, so a press is not resumed on the way back in.
    const bool onlyLeft = event->buttons() == Qt::LeftButton;
    SetMouseState(model_.NextMouseState(HitTest(pos.x(), pos.y()), onlyLeft));
    TBorderedXVControl::mouseMoveEvent(event);
}

void TXVButton::mouseReleaseEvent(QMouseEvent* event) {
    // The step from 2 to 1 makes the click of a plain button; letting go after dragging off ends
    // in 0 without one.
    if (model_.MouseState == 2)
        SetMouseState(1);
    else if (model_.MouseState == 3)
        SetMouseState(0);
    StopAutoRepeat();
    model_.MouseHeld = false;
    TBorderedXVControl::mouseReleaseEvent(event);
}

void TXVButton::enterEvent(QEnterEvent* event) {
    const QPoint pos = event->position().toPoint();
    SetMouseState(model_.NextMouseState(HitTest(pos.x(), pos.y()), false));
    TBorderedXVControl::enterEvent(event);
}

void TXVButton::leaveEvent(QEvent* event) {
    // The leave timer also catches what this misses: a held press leaving the window.
    MouseLeave();
    TBorderedXVControl::leaveEvent(event);
}

void TXVButton::keyPressEvent(QKeyEvent* event) {
    // Repeats from a held Space are left to the base class, or one long press would count as many.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat()) {
        SetKeyState(1);
        return;
    }
    TBorderedXVControl::keyPressEvent(event);
}

void TXVButton::keyReleaseEvent(QKeyEvent* event) {
    // A Space pressed while another control had the focus is not taken as a release here.
    if (event->key() == Qt::Key_Space && !event->isAutoRepeat() && model_.KeyState == 1) {
        SetKeyState(0);
        return;
    }
    TBorderedXVControl::keyReleaseEvent(event);
}

void TXVButton::focusInEvent(QFocusEvent* event) {
    TBorderedXVControl::focusInEvent(event);
    UpdateState();
}

void TXVButton::focusOutEvent(QFocusEvent* event) {
    TBorderedXVControl::focusOutEvent(event);
    // Cleared directly, not through SetKeyState, so losing the focus with Space held does not
    // click.
    model_.KeyState = 0;
    UpdateState();
}

void TXVButton::changeEvent(QEvent* event) {
    TBorderedXVControl::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        // Set directly because SetMouseState refuses to act on a disabled button, which would
        // otherwise keep its old hover or pressed state.
        model_.MouseState = 0;
        UpdateState();
    } else if (event->type() == QEvent::FontChange) {
        InvalidateBuffers();
    } else if (event->type() == QEvent::ParentChange) {
        WatchDialogKeys();
    }
}

void TXVButton::moveEvent(QMoveEvent* event) {
    TBorderedXVControl::moveEvent(event);
    UpdateLayout();
}

void TXVButton::SetDefault(bool value) {
    default_ = value;
    WatchDialogKeys();
    UpdateState();
}

void TXVButton::SetCancel(bool value) {
    cancel_ = value;
    WatchDialogKeys();
}

void TXVButton::WatchDialogKeys() {
    // The keys go to the focused widget, not to this button, hence a filter on the application. It
    // is installed once and stays when the flags are cleared, as eventFilter tests them on each
    // key.
    if ((default_ || cancel_) && !watchingKeys_ && QCoreApplication::instance()) {
        QCoreApplication::instance()->installEventFilter(this);
        watchingKeys_ = true;
    }
}

bool TXVButton::ActiveDefault() const {
    QWidget* focused = QApplication::focusWidget();
    // While some button of this window has the focus, the default button answers Enter only if it
    // is that one.
    if (auto* button = dynamic_cast<TXVButton*>(focused); button && button->window() == window())
        return button == this;
    return default_;
}

bool TXVButton::eventFilter(QObject* watched, QEvent* event) {
    // Enter clicks the active default button and Esc the cancel button of the window.
    auto* target = dynamic_cast<QWidget*>(watched);
    // The key is taken where it is delivered first, the focused widget or the window; on its way
    // up through the parents it is not counted again.
    if (event->type() == QEvent::KeyPress && target && target->window() == window() && window() != this &&
        (target == QApplication::focusWidget() || target == window()) && isVisible() && isEnabled()) {
        auto* key = static_cast<QKeyEvent*>(event);
        // A text field of several lines takes Return as its line break.
        const bool wantsReturn = [] {
            QWidget* focused = QApplication::focusWidget();
            if (auto* plain = qobject_cast<QPlainTextEdit*>(focused)) return !plain->isReadOnly();
            if (auto* rich = qobject_cast<QTextEdit*>(focused)) return !rich->isReadOnly();
            return false;
        }();
        const bool enter = (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !wantsReturn;
        const bool escape = key->key() == Qt::Key_Escape;
        // Consuming the key keeps a dialog from reacting to Enter or Esc itself. While Space holds
        // the button, the click is left to its release.
        if (((escape && cancel_) || (enter && ActiveDefault())) && model_.KeyState != 1) {
            Click();
            return true;
        }
    }
    return TBorderedXVControl::eventFilter(watched, event);
}

QWidget* TXVButton::Clone(QWidget* parent) const {
    // The parent owns the copy, as with any Qt child.
    auto* copy = new TXVButton(parent);
    copy->ModalResult = ModalResult;
    copy->AvailableInDesignMode = AvailableInDesignMode;
    copy->OnClick = OnClick;
    copy->SetAllowAllUp(model_.AllowAllUp);
    copy->SetTabGroup(model_.TabGroup);
    copy->SetCaption(caption_);
    copy->SetIndivImageID(indivImageID_);
    copy->SetStyle(style_);
    copy->SetDefault(default_);
    copy->SetCancel(cancel_);
    // Comes after SetTabGroup, so a copy that is down raises other members of its group under the
    // same parent, the original among them.
    copy->SetDown(model_.Down);
    CopyCommonProperties(this, copy);
    return copy;
}
