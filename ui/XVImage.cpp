/*
 * Implements the widgets that draw skin pictures, styled text and HTML. A setter stores its value,
 * then reloads or measures where the size may depend on it and asks for a repaint, so painting
 * works from state already fetched. In the image and the label, AdjustSize ends the way from a new
 * picture, style or caption to a new size. The HTML check box builds on the HTML view and lays a
 * real check box over the left margin of its page. The Clone methods create a second widget, fill
 * in its own state in an order that avoids side effects, and leave name, enabled state, bounds and
 * alignment to CopyCommonProperties.
 */
#include "ui/XVImage.h"

#include "core/UVOErrors.h"
#include "platform/graphics/MemCanvas.h"

#include <QEvent>
#include <QFontMetrics>
#include <QAbstractTextDocumentLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollBar>
#include <QTextFrame>
#include <QUrl>

using platform::graphics::ColorFromValue;

namespace {

QString ColorName(TColor color) { return ColorFromValue(uint32_t(color)).name(); }

}  // namespace

// ---------------------------------------------------------------- TXVImage

TXVImage::TXVImage(QWidget* parent) : QWidget(parent) { resize(64, 64); }

TXVImage::~TXVImage() = default;

void TXVImage::SetResourceID(const std::string& id) {
    // The same ID does not fetch the picture again; Reload is the way to pick up changed content
    // under an unchanged ID.
    if (id == resourceID_)
        return;
    picture_.Reset();
    resourceID_ = id;
    Reload();
}

// Gives up the old reference before asking for the new picture. With an empty ID nothing is
// fetched, and painting falls back to the plain Color.
void TXVImage::Reload() {
    picture_.Reset();
    if (!resourceID_.empty())
        picture_.Reset(ResourceManager().GetPicture(resourceID_));
    AdjustSize();
    update();
}

// Switching it off leaves the control at its present size; switching it on takes the picture's
// size at once.
void TXVImage::SetAutoSize(bool value) {
    if (value == autoSize_)
        return;
    autoSize_ = value;
    AdjustSize();
    update();
}

// Takes from the picture just the dimensions that the alignment leaves free. With alTop the
// container sets the width, so a 120x40 picture in a control 300 wide gives 300x40; with alLeft
// the width is 120 and the height stays; alNone takes both and alClient neither. Without a picture
// the size is kept.
void TXVImage::AdjustSize() {
    if (!autoSize_ || !picture_ || picture_->Picture.Empty())
        return;
    const TAlign align = GetAlign(this);
    QSize size = this->size();
    if (align == TAlign::alNone || align == TAlign::alLeft || align == TAlign::alRight)
        size.setWidth(picture_->Picture.Width());
    if (align == TAlign::alNone || align == TAlign::alTop || align == TAlign::alBottom)
        size.setHeight(picture_->Picture.Height());
    // The comparison ends the recursion: resize leads to resizeEvent, which calls AdjustSize again
    // and then finds the size already right.
    if (size != this->size())
        resize(size);
}

// An auto-sized image that is resized from outside goes back to the picture's size in the
// dimensions it controls.
void TXVImage::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    AdjustSize();
}

void TXVImage::paintEvent(QPaintEvent*) {
    // The size follows the picture when it changes, never while painting.
    try {
        QPainter painter(this);
        const TGraphic* graphic = picture_ ? picture_->Picture.Graphic() : nullptr;
        if (!graphic || graphic->Empty()) {
            painter.fillRect(rect(), ColorFromValue(uint32_t(Color)));
            return;
        }
        // Null when the parent is of another class; such a parent cannot paint its background on
        // request, so the picture is drawn straight onto the widget.
        auto* parent = dynamic_cast<TXVControl*>(parentWidget());
        // The picture over its parent's background, composed in a canvas of its own size unless that
        // is larger than the screens: then it is drawn over what the screen shows behind it.
        if (picture_->IsTransparentPng() && parent && parent->Buffer() &&
            int64_t(width()) * height() <= TXVControl::MaxBufferPixels(this)) {
            TMemCanvas canvas(width(), height());
            {
                // This painter lives in its own block so that it has finished with the canvas
                // before the image is drawn to the widget.
                QPainter p(&canvas.Image());
                parent->PaintBackgroundBehind(p, this);
                graphic->Draw(p, rect());
            }
            painter.drawImage(QPoint(0, 0), canvas.Image());
        } else {
            graphic->Draw(painter, rect());
        }
    } catch (const std::exception& e) {
        // Qt does not support exceptions leaving an event handler, so a failed paint ends here.
        TUVOError error;
        ExceptionToError(e, "XVImage.TXVImage.Paint", error);
    }
}

// The copy fetches its own picture reference through SetResourceID. The bounds come last, after
// picture and auto size are in place.
QWidget* TXVImage::Clone(QWidget* parent) const {
    auto* copy = new TXVImage(parent);
    copy->Color = Color;
    copy->AvailableInDesignMode = AvailableInDesignMode;
    copy->SetResourceID(resourceID_);
    copy->SetAutoSize(autoSize_);
    CopyCommonProperties(this, copy);
    return copy;
}

// ---------------------------------------------------------------- TXVLabel

TXVLabel::TXVLabel(QWidget* parent) : QWidget(parent) { AdjustSize(); }

void TXVLabel::SetStyle(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyStyle();
}

// Fetches the style again and lets its colour, alignment and transparency replace what the setters
// stored. If no style is found, the earlier values stay. The font has to be selected before
// AdjustSize, which measures with it. This runs again on a design change and on each change of the
// enabled state.
void TXVLabel::ApplyStyle() {
    labelStyle_ = GetStyle<TLabelData>(TLabelData::ClassName, style_);
    if (labelStyle_) {
        color_ = labelStyle_->Color;
        alignment_ = labelStyle_->Align;
        transparent_ = labelStyle_->Transparent;
    }
    SelectFont();
    AdjustSize();
    update();
}

// Picks the font and shadow colour for the current state: slot 0 is enabled, slot 1 disabled. If
// the style has no font for the slot, the font in use stays, and a disabled label switches to the
// system look. Without a style a disabled label looks like an enabled one.
void TXVLabel::SelectFont() {
    disabledSystemLook_ = false;
    if (!labelStyle_)
        return;
    if (auto font = labelStyle_->FontStyle(fontSlot_)) {
        font_ = font->Font;
        shadowColor_ = font->ShadowColor;
    } else if (!isEnabled()) {
        // The system's look of disabled text: a light copy offset under a shadow-coloured one.
        disabledSystemLook_ = true;
    }
}

void TXVLabel::SetCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    AdjustSize();
    update();
}

void TXVLabel::SetWordWrap(bool value) {
    wordWrap_ = value;
    AdjustSize();
    update();
}

void TXVLabel::SetAutoSize(bool value) {
    autoSize_ = value;
    AdjustSize();
}

void TXVLabel::SetActive(bool value) {
    active_ = value;
    setAttribute(Qt::WA_TransparentForMouseEvents, !value);
}

void TXVLabel::SetTransparent(bool value) {
    transparent_ = value;
    update();
}

void TXVLabel::SetColor(TColor color) {
    color_ = color;
    update();
}

void TXVLabel::SetAlignment(TAlignment align) {
    alignment_ = align;
    update();
}

void TXVLabel::SetLabelFont(const TXVFont& font) {
    font_ = font;
    AdjustSize();
    update();
}

// Fits the label to its text. Without word wrap both dimensions follow the text: a caption
// measured at 80x16 gives a label of 81x16. With word wrap the present width is kept as the line
// width and just the height follows, so the width must be set before the text is measured.
void TXVLabel::AdjustSize() {
    if (!autoSize_)
        return;
    const QFontMetrics metrics(font_.ToQFont());
    // An empty caption still keeps the height of one line.
    const QString text = caption_.empty() ? QStringLiteral(" ") : QString::fromStdString(caption_);
    QRect r;
    if (wordWrap_)
        r = metrics.boundingRect(QRect(0, 0, std::max(width(), 1), 100000), Qt::TextWordWrap, text);
    else
        r = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, text);
    const QSize size(wordWrap_ ? width() : r.width() + 1, r.height());
    if (size != this->size())
        resize(size);
}

// Qt also sends this event when the enabled state changes through the parent. The slot has to be
// set first, because ApplyStyle picks the font by it.
void TXVLabel::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) {
        fontSlot_ = isEnabled() ? 0 : 1;
        ApplyStyle();
    }
}

// Fills the background unless transparent, then draws the caption once, or twice when there is a
// shadow. The system's disabled look takes precedence over the style's shadow colour and over the
// font's colour.
void TXVLabel::paintEvent(QPaintEvent*) {
    try {
        QPainter p(this);
        if (!transparent_)
            p.fillRect(rect(), ColorFromValue(uint32_t(color_)));
        int flags = wordWrap_ ? Qt::TextWordWrap : Qt::TextSingleLine;
        flags |= alignment_ == taRightJustify ? Qt::AlignRight
                 : alignment_ == taCenter ? Qt::AlignHCenter
                                                    : Qt::AlignLeft;
        flags |= Qt::AlignTop;
        p.setFont(font_.ToQFont());
        const QString text = QString::fromStdString(caption_);
        QColor first = ColorFromValue(uint32_t(font_.Color));
        QColor second;
        bool shadow = shadowColor_ != clNone;
        if (disabledSystemLook_) {
            first = palette().color(QPalette::Light);
            second = palette().color(QPalette::Dark);
            shadow = true;
        } else if (shadow) {
            second = ColorFromValue(uint32_t(shadowColor_));
        }
        if (!shadow) {
            p.setPen(first);
            p.drawText(rect(), flags, text);
            return;
        }
        // First offset by one pixel in the font's colour, then in place in the shadow colour.
        p.setPen(first);
        // This copy goes first so that the unshifted one covers it where the two overlap.
        p.drawText(rect().translated(1, 1), flags, text);
        p.setPen(second);
        p.drawText(rect(), flags, text);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XVImage.TXVLabel.DoDrawText", error);
    }
}

// The fields are copied directly, without the setters' measuring and repainting. ApplyStyle then
// fetches the style's font and shadow for the copy. The font slot is not copied:
// CopyCommonProperties passes on the enabled state, and changeEvent sets the slot from it.
QWidget* TXVLabel::Clone(QWidget* parent) const {
    auto* copy = new TXVLabel(parent);
    // Off while the copy is incomplete, so that ApplyStyle does not resize it. The real value is
    // set after the bounds, when a wrapped label already has the width to measure with.
    copy->SetAutoSize(false);
    copy->font_ = font_;
    copy->color_ = color_;
    copy->alignment_ = alignment_;
    copy->transparent_ = transparent_;
    copy->wordWrap_ = wordWrap_;
    copy->SetActive(active_);
    copy->AvailableInDesignMode = AvailableInDesignMode;
    copy->caption_ = caption_;
    copy->style_ = style_;
    if (!style_.empty() || labelStyle_)
        copy->ApplyStyle();
    CopyCommonProperties(this, copy);
    copy->SetAutoSize(autoSize_);
    return copy;
}

// ---------------------------------------------------------------- TXVHtmlViewer

TXVHtmlViewer::TXVHtmlViewer(QWidget* parent) : QTextBrowser(parent) {
    // With links not opened, QTextBrowser still emits anchorClicked but does not leave the page.
    // The handler below looks up OnLinkClicked at the time of the click, so it may be set or
    // replaced later.
    setOpenLinks(false);
    setOpenExternalLinks(false);
    QObject::connect(this, &QTextBrowser::anchorClicked, this, [this](const QUrl& url) {
        if (OnLinkClicked)
            OnLinkClicked(url.toString().toStdString());
    });
    ApplyStyle();
}

void TXVHtmlViewer::SetStyle(const std::string& style) {
    if (style == style_)
        return;
    style_ = style;
    ApplyStyle();
}

// Applies the style's font, text colour, background and link colour. With an empty style name, or
// when no style is found, the look is left as it is, although ViewerStyle() may still return a
// style in the first case.
void TXVHtmlViewer::ApplyStyle() {
    viewerStyle_ = GetStyle<TXVHTMLViewerStyle>(TXVHTMLViewerStyle::ClassName, style_);
    if (style_.empty() || !viewerStyle_)
        return;
    const TXVHTMLViewerStyle& s = *viewerStyle_;
    if (s.Font.Style) {
        document()->setDefaultFont(s.Font.Style->Font.ToQFont());
        QPalette pal = palette();
        pal.setColor(QPalette::Text, ColorFromValue(uint32_t(s.Font.Style->Font.Color)));
        setPalette(pal);
    }
    // The palette is read again here so that a text colour set just above is kept.
    QPalette pal = palette();
    pal.setColor(QPalette::Base, ColorFromValue(uint32_t(s.BgColor)));
    setPalette(pal);
    // Qt applies a default style sheet to HTML loaded afterwards, not to the page already shown.
    // The style therefore has to be set before the page for its link colour to show.
    document()->setDefaultStyleSheet(QStringLiteral("a { color: %1; }").arg(ColorName(s.HotSpotColor)));
}

void TXVHtmlViewer::LoadFromString(const std::string& html) { setHtml(QString::fromStdString(html)); }

// Serves the page's own resources. For "res:logo" the ID is "logo", for the relative name
// "img/a.png" it is the whole name. Images are decoded through TXVPicture, other types are
// returned as raw bytes, and names with another scheme go to QTextBrowser.
QVariant TXVHtmlViewer::loadResource(int type, const QUrl& name) {
    // Relative names are resource IDs of the resource manager.
    if (name.isRelative() || name.scheme() == QLatin1String("res")) {
        const std::string id = name.path().toStdString();
        try {
            const std::string data = ResourceManager().GetResourceStream(id);
            const QByteArray bytes(data.data(), qsizetype(data.size()));
            if (type == QTextDocument::ImageResource) {
                TXVPicture picture;
                picture.LoadFromData(data);
                if (!picture.Empty())
                    return picture.Graphic()->Image;
                return {};
            }
            return bytes;
        } catch (const std::exception&) {
            // A resource that cannot be fetched or decoded gives an empty result instead of an
            // exception passing through Qt's document layout.
            return {};
        }
    }
    return QTextBrowser::loadResource(type, name);
}

// The style comes before the page because the link colour applies to HTML loaded after it.
QWidget* TXVHtmlViewer::Clone(QWidget* parent) const {
    auto* copy = new TXVHtmlViewer(parent);
    copy->SetStyle(style_);
    copy->OnLinkClicked = OnLinkClicked;
    copy->setHtml(toHtml());
    CopyCommonProperties(this, copy);
    return copy;
}

// ---------------------------------------------------------------- TXVHtmlCheckBox

namespace {

constexpr int CheckBoxGap = 4;  // between the box and the caption

}  // namespace

// The box is a child of the viewport, so it lies over the page and is deleted with it. It stays
// hidden until SetCaption builds a page. A new document size, as when the caption wraps
// differently, places the box again.
TXVHtmlCheckBox::TXVHtmlCheckBox(QWidget* parent)
    : TXVHtmlViewer(parent), checkBox_(new TXVCheckBox(viewport())) {
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    checkBox_->hide();
    QObject::connect(checkBox_, &QCheckBox::toggled, this, [this] {
        if (OnChange)
            OnChange(this);
    });
    QObject::connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
                     [this] { PlaceCheckBox(); });
}

void TXVHtmlCheckBox::SetCaption(const std::string& caption) {
    if (caption == caption_)
        return;
    caption_ = caption;
    {
        // The reset to unchecked belongs to the new page and must not reach OnChange, hence the
        // blocked signals.
        const QSignalBlocker quiet(checkBox_);
        checkBox_->setChecked(false);
    }
    // Loading replaces the document's content and its root frame format, so the left margin has to
    // be set after it. With a box 16 pixels wide the margin is 16 + 4 = 20.
    LoadFromString("<html><body>" + caption + "</body></html>");
    // The caption starts right of the box.
    QTextFrameFormat format = document()->rootFrame()->frameFormat();
    format.setLeftMargin(checkBox_->sizeHint().width() + CheckBoxGap);
    document()->rootFrame()->setFrameFormat(format);
    pageBuilt_ = true;
    checkBox_->show();
    PlaceCheckBox();
}

bool TXVHtmlCheckBox::Checked() const { return pageBuilt_ && checkBox_->isChecked(); }

void TXVHtmlCheckBox::SetChecked(bool value) {
    if (pageBuilt_)
        checkBox_->setChecked(value);
}

// Centres the box on the visible part of the caption. With a caption 40 high, a viewport 60 high
// and a box 16 high, the top is (40 - 16) / 2 = 12. A caption taller than the viewport counts with
// the viewport's height, and a box taller than the caption starts at 0.
void TXVHtmlCheckBox::PlaceCheckBox() {
    const QSize box = checkBox_->sizeHint();
    const int captionHeight = std::min(int(document()->size().height()), viewport()->height());
    // Inside the page's margin, like the caption.
    const int margin = int(document()->documentMargin());
    checkBox_->setGeometry(margin, std::max(0, (captionHeight - box.height()) / 2), box.width(), box.height());
}

// The base class goes first, so that the viewport and the text layout have their new size when the
// box is placed.
void TXVHtmlCheckBox::resizeEvent(QResizeEvent* event) {
    TXVHtmlViewer::resizeEvent(event);
    PlaceCheckBox();
}

// The caption comes before the checked state, because SetChecked does nothing without a page.
// OnChange is set after both, so copying the state does not call the handler.
QWidget* TXVHtmlCheckBox::Clone(QWidget* parent) const {
    auto* copy = new TXVHtmlCheckBox(parent);
    copy->SetStyle(Style());
    copy->OnLinkClicked = OnLinkClicked;
    copy->SetCaption(caption_);
    copy->SetChecked(Checked());
    copy->OnChange = OnChange;
    CopyCommonProperties(this, copy);
    return copy;
}
