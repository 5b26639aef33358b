/*
 * Builds a page of live controls from an XNF file, or shows a whole HTML file, on a panel inside a
 * scroll area. SetXNFFile clears the old page, reads the root's attributes and lets BuildChildren
 * create the controls recursively; LayoutPage then sizes the panel and shifts its contents, and
 * runs again on a resize once built_ is set. Clicks end in ControlClicked or LinkClick, which open
 * outside addresses and pass the rest to OnNavigateClick. Both hold a TDispatch on dispatching_,
 * the count by which Clear decides whether controls are freed now or later.
 */
#include "app/screens/XNFView.h"

#include "app/AppUtils.h"
#include "app/screens/XNFHTMLViewer.h"
#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/UVOErrors.h"
#include "platform/graphics/Color.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVUtils.h"

#include <QMouseEvent>
#include <QResizeEvent>
#include <QScrollBar>
#include <QStyle>

#include <algorithm>

namespace {

// The pixels VerticalAction moves the page for a single step and for a page step, in place of the
// scroll bar's own steps.
constexpr int kLineStep = 20;
constexpr int kPageStep = 50;
// Marks a control that Clear took off the page; it goes at the next turn of the event loop.
const char* const kClearedProperty = "xnfCleared";
// Marks a picture or text with a click command.
const char* const kClickProperty = "xnfClick";

std::string Lower(std::string text) {
    for (char& c : text)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

// The tail must be given in lower case, since only the text is lowered: "PAGE.HTM" ends with
// "htm". The size test comes first and keeps the subtraction from wrapping.
bool EndsWithNoCase(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && Lower(text.substr(text.size() - tail.size())) == tail;
}

// Places, sizes and spacings are kept within the bounds of the design and form
// files: a page asks for no panel larger than the layouts can compute with.
int32_t LayoutInt(const std::string& text) { return ClampDesignNumber(StrToInt(text)); }

// A required number: an absent attribute reads as "" and fails to convert.
int32_t RequiredInt(const XMLNode& node, const char* name) { return LayoutInt(node.Attribute(name).value_or("")); }

// Every "\n" (any case) becomes a line break.
std::string LineBreaks(const std::string& text) {
    std::string result;
    result.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        // The page's text holds a backslash and a letter, two characters that become one: the four
        // characters a\Nb give three. A backslash at the very end has no partner and is kept.
        if (text[i] == '\\' && i + 1 < text.size() && (text[i + 1] == 'n' || text[i + 1] == 'N')) {
            result += '\n';
            ++i;
        } else {
            result += text[i];
        }
    }
    return result;
}

// The failure of building one element, with the element's place in the page.
class EXNFElementError : public Exception {
public:
    // Copies the message and the class name out of the cause, because the original exception is
    // gone by the time SetXNFFile reports the failure.
    EXNFElementError(std::string element, const std::exception& cause)
        : Exception(cause.what()), Element(std::move(element)), CauseClass(ExceptionClassName(cause)) {}
    std::string Element;
    std::string CauseClass;
};

// Reads the four required numbers of an element; an absent one fails to convert.
void CheckRequiredBounds(const XMLNode& node) {
    // The values are dropped; the call matters for the exception that a missing or bad number
    // raises.
    for (const char* name : {"left", "top", "width", "height"})
        RequiredInt(node, name);
}

bool IsCleared(const QObject* object) { return object->property(kClearedProperty).toBool(); }

// A plain scroll box without border; its range follows its children.
class TXNFScrollBox : public QScrollArea {
public:
    // The content widget is not resized by Qt, because UpdateRange computes its size. Children
    // belong on Content(), the only place UpdateRange looks for them.
    explicit TXNFScrollBox(QWidget* parent) : QScrollArea(parent), content_(new QWidget) {
        setFrameShape(QFrame::NoFrame);
        setWidgetResizable(false);
        setWidget(content_);
        content_->setAutoFillBackground(false);
    }
    QWidget* Content() const { return content_; }
    void SetColor(TColor color) {
        QPalette pal = viewport()->palette();
        pal.setColor(QPalette::Window, platform::graphics::ColorFromValue(uint32_t(color)));
        viewport()->setPalette(pal);
        // A palette colour is painted only where the background is filled, and the constructor
        // turned that off for the content.
        viewport()->setAutoFillBackground(true);
        content_->setPalette(pal);
        content_->setAutoFillBackground(true);
    }
    void UpdateRange() {
        int right = 0, bottom = 0;
        for (const QWidget* child : content_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            // isHidden tells whether a child itself was left hidden, not whether it is on screen,
            // so children of a page not yet shown still count. An HTML area waiting for its
            // download does not.
            if (child->isHidden())
                continue;
            // QRect::right() is the last pixel inside: a child at 10 with width 100 gives 109, and
            // the content must be 110 wide to hold it.
            right = std::max(right, child->geometry().right() + 1);
            bottom = std::max(bottom, child->geometry().bottom() + 1);
        }
        // The content is at least as large as the viewport, so a few small children still leave a
        // filled background.
        content_->resize(std::max(right, viewport()->width()), std::max(bottom, viewport()->height()));
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        QScrollArea::resizeEvent(event);
        UpdateRange();
    }

private:
    QWidget* content_;
};

}  // namespace

TXNFViewer::TXNFViewer(QWidget* parent) : QScrollArea(parent) {
    setFrameShape(QFrame::NoFrame);
    setWidgetResizable(false);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    panel_ = new TXVPanel;
    panel_->setObjectName("XNFPanel");
    panel_->AvailableInDesignMode = false;
    setWidget(panel_);
    connect(verticalScrollBar(), &QAbstractSlider::actionTriggered, this, [this](int action) { VerticalAction(action); });
}

TXNFViewer::~TXNFViewer() = default;

// Controls taken off by Clear remain children of the panel until the event loop frees them, so
// they are filtered out here.
QList<QWidget*> TXNFViewer::PageControls() const {
    QList<QWidget*> controls;
    for (QWidget* child : panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (!IsCleared(child))
            controls.append(child);
    return controls;
}

void TXNFViewer::Clear() {
    // A control may be clearing its own page from its click handler: then the
    // page is taken off at once and freed only when the event loop comes back.
    // Otherwise it is freed now, and so is a page taken off earlier whose loop
    // turn has not come yet: pages shown in a row without one (a click that leads
    // through several, a script) would else all stay until it comes.
    const QList<QWidget*> controls = panel_->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // The list is a snapshot of direct children, so deleting one control neither disturbs the loop
    // nor destroys another entry. The last one made goes first.
    for (auto it = controls.rbegin(); it != controls.rend(); ++it) {
        QWidget* control = *it;
        if (dispatching_ == 0) {
            delete control;  // its HTML areas stop their downloads as they go
            continue;
        }
        // This one was taken off by an earlier Clear and already waits for its deletion.
        if (IsCleared(control))
            continue;
        // The viewer class has no meta-object of its own: findChildren of it would return every
        // browser, and of ours those alone that are one.
        for (QWidget* child : control->findChildren<QWidget*>())
            if (auto* html = dynamic_cast<TXNFHTMLViewer*>(child))
                html->StopDownload();
        if (auto* html = dynamic_cast<TXNFHTMLViewer*>(control))
            html->StopDownload();
        // The mark keeps the control out of PageControls and makes eventFilter ignore its clicks
        // while it waits to be freed.
        control->setProperty(kClearedProperty, true);
        control->hide();
        control->deleteLater();
    }
    // Back to the defaults, so an attribute the next page leaves out is not inherited from this
    // one. With built_ false, resizeEvent does no layout until a page is complete.
    setFrameShape(QFrame::NoFrame);
    panel_->SetStyle("");
    panel_->SetFillCenter(false);
    leftSpace_ = topSpace_ = bottomSpace_ = space_ = 0;
    vcenter_ = hcenter_ = true;
    isHtmlPage_ = false;
    built_ = false;
    contents_ = {};
}

// SetXNFFile ignores the name it already holds, so the name is saved and cleared first. When no
// page was set, the saved name is empty and nothing happens.
void TXNFViewer::Reload() {
    const std::string file = xnfFile_;
    xnfFile_.clear();
    SetXNFFile(file);
}

void TXNFViewer::SetXNFFile(const std::string& fileName) {
    if (fileName.empty() || fileName == xnfFile_)
        return;
    // The name is stored before the page is built and stays after a failure, so asking for the
    // same file again does nothing; Reload builds it anew.
    xnfFile_ = fileName;
    Clear();
    // Tells the general handler below how far the work got; the root's name is added once the file
    // has been read.
    std::string element = "root element";
    try {
        if (EndsWithNoCase(fileName, "html") || EndsWithNoCase(fileName, "htm")) {
            isHtmlPage_ = true;
            auto* html = new TXNFHTMLViewer(panel_, [this](const std::string& url) { LinkClick(url); });
            html->LoadFromFile(fileName);
            html->setGeometry(0, 0, viewport()->width(), viewport()->height());
            html->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            html->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
            html->show();
            // Set before the layout, so later resizes keep the page filling the viewer. The
            // centring and spacing below apply to XNF pages only.
            built_ = true;
            LayoutPage();
            show();
            return;
        }
        const XMLDocument doc = ReadXMLDocument(fileName);
        const XMLNode root = doc.DocumentElement();
        element = "root element <" + root.Name() + ">";
        // The panel's centre is filled only when the root names a style; otherwise it stays as
        // Clear left it.
        if (const auto style = root.Attribute("bg_style")) {
            panel_->SetStyle(*style);
            panel_->SetFillCenter(true);
        }
        if (const auto v = root.Attribute("vcenter"))
            vcenter_ = StrToBool(*v);
        if (const auto v = root.Attribute("hcenter"))
            hcenter_ = StrToBool(*v);
        if (const auto v = root.Attribute("leftspace"))
            leftSpace_ = LayoutInt(*v);
        if (const auto v = root.Attribute("topspace"))
            topSpace_ = LayoutInt(*v);
        if (const auto v = root.Attribute("bottomspace"))
            bottomSpace_ = LayoutInt(*v);
        if (const auto v = root.Attribute("space"))
            space_ = LayoutInt(*v);
        BuildChildren(root, panel_, root.Name());
    } catch (const EXNFElementError& e) {
        // The controls made so far stay; the page is neither shown nor laid out.
        TUVOError error;
        // The report carries the class of the original failure, not that of the wrapper that added
        // the element's place.
        SetError(2, "XNFView.TXNFViewer.SetXNFFile",
                 "XNF page \"" + fileName + "\", element " + e.Element + ": " + e.Message, e.CauseClass, error);
        return;
    } catch (const std::exception& e) {
        TUVOError error;
        SetError(2, "XNFView.TXNFViewer.SetXNFFile", "XNF page \"" + fileName + "\", " + element + ": " + e.what(),
                 ExceptionClassName(e), error);
        return;
    }
    // Set before show, so a resize event that showing brings is already allowed to lay out the
    // page.
    built_ = true;
    show();
    for (int pass = 0; pass < 3; ++pass)
        LayoutPage();
}


// Creates controls in document order and calls itself for containers. The path names an element by
// its position among all its siblings, not among those of its kind: a panel after an image under
// the root "page" is "page/panel[2]".
void TXNFViewer::BuildChildren(const XMLNode& node, QWidget* parent, const std::string& path) {
    int index = 0;
    for (const XMLNode& child : node.ChildElements()) {
        ++index;
        // Element names match in any case, while the place keeps the spelling of the file for the
        // error report.
        const std::string kind = Lower(child.Name());
        const std::string place = path + "/" + child.Name() + "[" + std::to_string(index) + "]";
        try {
            // Optional places and sizes after a control is made; "width" ends auto-sizing.
            auto applyGeometry = [&](QWidget* control, const std::function<void()>& beforeWidth) {
                // Starts from the present rectangle, so absent attributes keep what the control
                // has: (0, 0, 80, 20) with left 10 and height 30 becomes (10, 0, 80, 30). Moving
                // an edge this way keeps the size.
                QRect r = control->geometry();
                if (const auto v = child.Attribute("left"))
                    r.moveLeft(LayoutInt(*v));
                if (const auto v = child.Attribute("top"))
                    r.moveTop(LayoutInt(*v));
                if (const auto v = child.Attribute("width")) {
                    // Auto-sizing ends before the new bounds are set, so that it cannot replace
                    // the requested width.
                    if (beforeWidth)
                        beforeWidth();
                    r.setWidth(LayoutInt(*v));
                }
                if (const auto v = child.Attribute("height"))
                    r.setHeight(LayoutInt(*v));
                SetControlBounds(control, r);
            };
            auto minimumBounds = [&](QWidget* control) {
                const int left = RequiredInt(child, "left");
                const int top = RequiredInt(child, "top");
                const int width = RequiredInt(child, "width");
                const int height = RequiredInt(child, "height");
                SetConstraints(control, TSizeConstraints{width, height, 0, 0});
                SetControlBounds(control, QRect(left, top, width, height));
            };
            if (kind == "contentbox" || kind == "panel") {
                // The required numbers first: a page that stops here keeps no half-made panel.
                CheckRequiredBounds(child);
                auto* panel = new TXVPanel(parent);
                panel->AvailableInDesignMode = false;
                panel->SetFillCenter(true);
                panel->SetStyle(child.Attribute("style").value_or(""));
                minimumBounds(panel);
                BuildChildren(child, panel, place);
                // The children are in place by now; setting the bounds again gives the declared
                // numbers the last word.
                applyGeometry(panel, {});
                panel->show();
            } else if (kind == "scrollbox") {
                CheckRequiredBounds(child);
                const auto color = child.Attribute("color");
                // Converted before the box exists, so a bad colour leaves no half-made box on the
                // page.
                const int32_t colorValue = color ? StrToInt(*color) : 0;
                auto* box = new TXNFScrollBox(parent);
                minimumBounds(box);
                if (color)
                    box->SetColor(TColor(colorValue));
                // Only the exact value "0" turns a bar off; with any other value, or none, it
                // appears as needed.
                if (child.Attribute("vertical").value_or("") == "0")
                    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                if (child.Attribute("horizontal").value_or("") == "0")
                    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
                // The children go on the content widget; on the box itself they would neither
                // scroll nor count in its range.
                BuildChildren(child, box->Content(), place);
                applyGeometry(box, {});
                // Adding children brings the box no resize event, so the range is computed here,
                // after they and the box have their places.
                box->UpdateRange();
                box->show();
            } else if (kind == "image") {
                auto* image = new TXVImage(parent);
                image->AvailableInDesignMode = false;
                image->SetAutoSize(true);
                if (const auto name = child.Attribute("name"))
                    image->SetResourceID(*name);
                SetClickCommand(image, child, true);
                applyGeometry(image, [image] { image->SetAutoSize(false); });
                image->show();
            } else if (kind == "button") {
                auto* button = new TXVButton(parent);
                button->AvailableInDesignMode = false;
                if (const auto style = child.Attribute("style"))
                    button->SetStyle(*style);
                else
                    button->SetStyle("");
                if (const auto text = child.Attribute("text"))
                    button->SetCaption(ReplaceFields(*text));
                // A button reports its clicks through OnClick, so it takes the command without the
                // event filter that images and texts need.
                SetClickCommand(button, child, false);
                button->OnClick = [this](TXVButton* sender) { ControlClicked(sender); };
                // A button can hold elements of its own, which become its child widgets.
                BuildChildren(child, button, place);
                applyGeometry(button, {});
                button->show();
            } else if (kind == "text") {
                CheckRequiredBounds(child);
                auto* label = new TXVLabel(parent);
                label->AvailableInDesignMode = false;
                label->SetWordWrap(true);
                label->SetStyle(child.Attribute("style").value_or(""));
                // Fields are replaced first, so a "\n" that comes in with a field's value becomes
                // a line break too.
                label->SetCaption(LineBreaks(ReplaceFields(child.Text())));
                label->SetAutoSize(false);
                minimumBounds(label);
                SetClickCommand(label, child, true);
                applyGeometry(label, [label] { label->SetAutoSize(false); });
                label->show();
            } else if (kind == "html") {
                // The area is not shown here: it stays hidden until ShowDownloads has its
                // document.
                auto* html = new TXNFHTMLViewer(parent, [this](const std::string& url) { LinkClick(url); });
                try {
                    html->LoadFromNode(child);
                } catch (...) {
                    // LoadFromNode throws for a bad number or scroll bar value; without this the
                    // empty viewer would stay on the page.
                    delete html;
                    throw;
                }
            }
            // Any other element is skipped together with its children.
        } catch (const EXNFElementError&) {
            // An error from a nested element already names its place. It passes unchanged through
            // the outer levels, so the report points to the innermost element.
            throw;
        } catch (const std::exception& e) {
            throw EXNFElementError(place, e);
        }
    }
}

void TXNFViewer::SetClickCommand(QWidget* control, const XMLNode& node, bool handCursor) {
    const auto onclick = node.Attribute("onclick");
    if (!onclick)
        return;
    // The command is stored as the control's hint, and ControlClicked reads it back from there.
    // Changing the hint later therefore changes what a click does.
    SetControlHint(control, *onclick);
    if (handCursor) {
        control->setCursor(Qt::PointingHandCursor);
        control->setProperty(kClickProperty, true);
        control->installEventFilter(this);
    }
}

// Without a handler the text is used as it stands.
std::string TXNFViewer::ReplaceFields(const std::string& text) const {
    return OnReplaceFields ? OnReplaceFields(text) : text;
}

// A click counts on release of the left button inside the control, so dragging off it before
// letting go cancels the click.
bool TXNFViewer::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease) {
        auto* control = qobject_cast<QWidget*>(watched);
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // The scroll area watches its inner panel too: only the page's clickable controls count.
        if (control && control->property(kClickProperty).toBool() && mouse->button() == Qt::LeftButton && control->rect().contains(mouse->position().toPoint()) &&
            !IsCleared(control)) {
            // The handler may clear the page the control belongs to. The control is only marked
            // then, not freed, and it is not touched again after this call.
            ControlClicked(control);
            return true;
        }
    }
    return QScrollArea::eventFilter(watched, event);
}

void TXNFViewer::ControlClicked(QWidget* control) {
    // Held until the function returns, so a Clear made by the navigation handler defers freeing
    // the control whose click is still being handled.
    const TDispatch dispatch(dispatching_);
    try {
        const std::string value = ControlHint(control);
        // An address with "://" anywhere, or a mail link, is opened outside the page; other values
        // are page commands. substr is fine with values shorter than seven characters.
        if (value.find("://") != std::string::npos || SameText(value.substr(0, 7), "mailto:")) {
            OpenURL(value);
            return;
        }
        if (OnNavigateClick)
            OnNavigateClick(control);
    } catch (const std::exception& e) {
        // Failures are reported here, so that no exception travels up through Qt's event delivery.
        TUVOError error;
        ExceptionToError(e, "XNFView.TXNFViewer.ControlClick", error);
    }
}

void TXNFViewer::LinkClick(const std::string& url) {
    const TDispatch dispatch(dispatching_);
    try {
        const size_t at = url.find("://");
        // The separator must come within the first six characters: "https" puts it at 5, which
        // passes. A link that contains "://" further on is treated as navigation.
        if ((at != std::string::npos && at < 6) || SameText(url.substr(0, 7), "mailto:")) {
            OpenURL(url);
            return;
        }
        // The link is stored as the viewer's own hint, so the navigation handler can read it from
        // its sender just as it does for a clicked control.
        SetControlHint(this, url);
        if (OnNavigateClick)
            OnNavigateClick(this);
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XNFView.TXNFViewer.LinkClick", error);
    }
}

void TXNFViewer::LayoutPage() {
    if (isHtmlPage_) {
        // The page scrolls itself: the inner panel and the page fill the viewer.
        panel_->resize(viewport()->size());
        for (QWidget* control : PageControls())
            control->setGeometry(panel_->rect());
        return;
    }
    // The outer size is used, because the viewport shrinks when scroll bars appear and would make
    // the test below depend on the previous layout.
    const int w = width();
    const int h = height();
    const int sv = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, verticalScrollBar());
    const int sh = style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, horizontalScrollBar());
    TBoundsRect contents = GetContentsBounds(panel_, leftSpace_, topSpace_);
    if (bottomSpace_ != 0)
        contents.Bottom += bottomSpace_;
    // A bar takes room from the other direction and can make the second bar necessary. In an 800
    // by 600 viewer with bars of 16, contents of 790 by 700 need the vertical bar, which leaves
    // 784, so the horizontal one is needed too.
    const bool needHorizontal = contents.Right > w || (contents.Right > w - sv && contents.Bottom > h);
    const bool needVertical = contents.Bottom > h || (contents.Bottom > h - sh && contents.Right > w);
    // The panel fills the room beside the bar: contents 500 wide with a vertical bar give max(500,
    // 784) = 784, so the panel itself causes no horizontal bar.
    const int panelWidth = std::max(contents.Right, needVertical ? w - sv : w);
    const int panelHeight = std::max(contents.Bottom + space_, needHorizontal ? h + space_ - sh : h + space_);
    panel_->resize(panelWidth, panelHeight);
    // The shift follows the resize, because centring depends on the panel's new size.
    ShiftPanelContents(panel_, contents, hcenter_, vcenter_);
    contents_ = contents;
}

void TXNFViewer::resizeEvent(QResizeEvent* event) {
    QScrollArea::resizeEvent(event);
    // Resizes also arrive before a page is complete and after one has failed; neither is laid out.
    if (!built_)
        return;
    try {
        // Centred contents settle within a few passes after a change of size.
        for (int pass = 0; pass < 3; ++pass) {
            const TBoundsRect before = GetContentsBounds(panel_, leftSpace_, topSpace_);
            const QSize size = panel_->size();
            LayoutPage();
            // A pass that changes neither the contents' bounds nor the panel's size has settled,
            // so further passes would change nothing.
            if (GetContentsBounds(panel_, leftSpace_, topSpace_) == before && panel_->size() == size)
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "XNFView.TXNFViewer.Resize", error);
    }
}

// Qt sends this signal after adjusting the slider position but before applying it to the value.
// The step is therefore counted from the old value, and setting the slider position replaces Qt's
// own step.
void TXNFViewer::VerticalAction(int action) {
    QScrollBar* bar = verticalScrollBar();
    int position = bar->value();
    switch (action) {
        case QAbstractSlider::SliderSingleStepAdd:
            position += kLineStep;
            break;
        case QAbstractSlider::SliderSingleStepSub:
            position -= kLineStep;
            break;
        case QAbstractSlider::SliderPageStepAdd:
            position += kPageStep;
            break;
        case QAbstractSlider::SliderPageStepSub:
            position -= kPageStep;
            break;
        case QAbstractSlider::SliderToMinimum:
            position = 0;
            break;
        case QAbstractSlider::SliderToMaximum:
            position = height();
            break;
        default:
            // Dragging the thumb goes where the thumb is.
            setFocus();
            return;
    }
    // The slider keeps the position within its range: one step up from 10 asks for -10 and ends at
    // 0.
    bar->setSliderPosition(position);
    // Takes the keyboard focus, so that keys pressed after using the bar go to the page.
    setFocus();
}
