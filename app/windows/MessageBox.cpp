/*
 * Builds and shows the modal message box and gives back the number of the button that closed it.
 * ShowMessageBox makes a TFormInfoBox on the stack, whose constructor lays out the fixed parts;
 * ShowBox then calls Fill for the header, the text and the buttons, centres the box and runs it.
 * Fill has to come before the centring, because it and ArrangeButtons may change the size. Order,
 * spacing and position of the buttons depend on the settings, with defaults for numbers that are
 * missing or unreadable.
 */
#include "app/windows/MessageBox.h"

#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "app/windows/ProgressWindow.h"
#include "app/Application.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVResource.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>
#include <QScrollBar>
#include <QTextBrowser>

#include <algorithm>
#include <cctype>
#include <cmath>

// Texts of the box: 62400 and up.
std::optional<TInfoBoxButtonSpec> InfoBoxButtonSpec(TAppMsgDlgBtn button) {
    using B = TAppMsgDlgBtn;
    // Some buttons share a result, so a caller that offers both cannot tell them apart: bYes and
    // bUpdate give 6, bNo and bSkip 7, bOK and bClose 1. bAbort has the caption of bCancel but
    // answers 3 instead of 2. No button gives 0, which ShowMessageBox keeps for a box it did not
    // show.
    switch (button) {
    case B::bYes: return TInfoBoxButtonSpec{ResString(62400), "OKF", 6};
    case B::bNo: return TInfoBoxButtonSpec{ResString(62401), "Cancel", 7};
    case B::bOK: return TInfoBoxButtonSpec{ResString(62402), "OKF", 1};
    case B::bCancel: return TInfoBoxButtonSpec{ResString(62403), "Cancel", 2};
    case B::bAbort: return TInfoBoxButtonSpec{ResString(62403), "Cancel", 3};
    case B::bRetry: return TInfoBoxButtonSpec{ResString(62404), "OKF", 4};
    case B::bIgnore: return TInfoBoxButtonSpec{ResString(62405), "Cancel", 5};
    case B::bSave: return TInfoBoxButtonSpec{ResString(62406), "OKF", 100};
    case B::bNotSave: return TInfoBoxButtonSpec{ResString(62407), "Cancel", 101};
    case B::bClose: return TInfoBoxButtonSpec{ResString(62408), "OKF", 1};
    case B::bNext: return TInfoBoxButtonSpec{ResString(62409), "OKF", 102};
    case B::bUpdate: return TInfoBoxButtonSpec{ResString(62410), "Update", 6};
    case B::bSkip: return TInfoBoxButtonSpec{ResString(62411), "Cancel", 7};
    case B::bAll:
    case B::bNoToAll:
    case B::bYesToAll:
    case B::bHelp: break;
    }
    return std::nullopt;
}

TInfoBoxHeader InfoBoxHeader(uint8_t kind) {
    switch (kind) {
    case 0: return {ResString(62420), "MsgDlgWarning"};
    case 1: return {ResString(62421), "MsgDlgError"};
    case 2: return {ResString(62422), "MsgDlgInformation"};
    case 3: return {ResString(62423), "MsgDlgConfirm"};
    case 4: return {ResString(62424), "MsgDlgAdvice"};
    // The constructor asks for kind 255 to get this header, and Fill leaves it standing for any
    // kind above 4.
    default: return {ResString(62425), "MsgDlgWarning"};
    }
}

namespace {
std::string Lower(std::string s) {
    // The parameter is unsigned char because tolower is undefined for negative values, which a
    // plain char may hold for bytes above 127.
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    return s;
}
// In the default rounding mode halves go to the even neighbour: 112.5 gives 112, 113.5 gives 114.
int RoundEven(double v) { return int(std::nearbyint(v)); }

// The whole text has to be a number: "12" gives 12, while "12px" gives the default because stoi
// stops after two of its four characters. Text without a number and values too large for int make
// stoi throw and end at the default too.
int SettingInt(const std::string& text, int defaultValue) {
    if (text.empty())
        return defaultValue;
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : defaultValue;
    } catch (const std::exception&) {
        return defaultValue;
    }
}
}  // namespace

// The result has one entry per width in the same order, so lefts[i] belongs to button i whichever
// end the row is laid out from. offset is the distance to the edge and plays no part in "center".
std::vector<int> ArrangeInfoBoxButtons(const std::string& position, int clientWidth, int offset, int space,
                                       const std::vector<int>& widths) {
    const std::string pos = Lower(position);
    const int count = int(widths.size());
    std::vector<int> lefts(widths.size(), 0);
    if (count == 0)
        return lefts;
    if (pos == "left") {
        int x = offset;
        for (int i = 0; i < count; ++i) {
            lefts[i] = x;
            x += widths[i] + space;
        }
    } else if (pos == "center") {
        int sum = 0;
        for (int w : widths)
            sum += w;
        // Two buttons of 80 with space 10 in a width of 396 leave 396 - 160 - 10 = 226, so the row
        // starts at 113 and the second button stands at 203.
        int x = RoundEven((clientWidth - sum - (count - 1) * space) / 2.0);
        for (int i = 0; i < count; ++i) {
            lefts[i] = x;
            x += widths[i] + space;
        }
    } else if (pos == "rightmiddle") {
        int running = offset;
        for (int i = count - 1; i >= 0; --i) {
            const int w = widths[i] % 2 == 0 ? widths[i] + 1 : widths[i];
            lefts[i] = clientWidth - RoundEven(w / 2.0) - running;
            running += space;
        }
    } else {
        int running = offset;
        // Goes from the last button to the first, so that the last one ends offset before the
        // right edge. With width 396, offset and space 10 and two buttons of 80, the last gets
        // 306, running becomes 100 and the first gets 216.
        for (int i = count - 1; i >= 0; --i) {
            lefts[i] = clientWidth - widths[i] - running;
            running += widths[i] + space;
        }
    }
    return lefts;
}

// Escaping comes before the line breaks are turned into tags, or the inserted tags would be
// escaped as well. CR LF is reduced to LF first so that it makes one break: "a<b", CR LF, "c"
// becomes "a&lt;b<br>c".
std::string HtmlEscapeText(const std::string& text) {
    QString escaped = QString::fromStdString(text).toHtmlEscaped();
    escaped.replace("\r\n", "\n");
    escaped.replace('\n', "<br>");
    return escaped.toStdString();
}

TFormInfoBox::TFormInfoBox(QWidget* parent, const TAppSettings* settings) : QDialog(parent), settings_(settings) {
    // Without settings of its own the box takes the application's. With no application either,
    // settings_ stays null and Setting answers every key with an empty text, which means the
    // defaults.
    if (!settings_ && GetApp())
        settings_ = GetApp()->Settings.get();
    setWindowTitle(QString::fromStdString(ResString(62000)));
    resize(396, 264);
    EnableAlignment(this);
    BackgroundPanel = new TXVPanel(this);
    BackgroundPanel->setObjectName("BackgroundPanel");
    BackgroundPanel->SetStyle("ContentBox");
    BackgroundPanel->setGeometry(0, 0, 396, 264);
    SetAlign(BackgroundPanel, TAlign::alClient);
    HeaderButton = new TXVButton(BackgroundPanel);
    HeaderButton->setObjectName("HeaderButton");
    HeaderButton->SetStyle("HeaderDesc");
    HeaderButton->setEnabled(false);
    HeaderButton->move(10, 9);
    HeaderButton->SetCaption(InfoBoxHeader(255).Text);
    HeaderButton->SetIndivImageID(InfoBoxHeader(255).PictureId);
    Browser = new TXVHtmlViewer(BackgroundPanel);
    Browser->setObjectName("Browser");
    SetControlBounds(Browser, QRect(11, 50, 374, 163));
    SetAnchors(Browser, {true, true, true, true});
    Browser->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Browser->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Browser->setTextInteractionFlags(Qt::NoTextInteraction);
    Browser->setFrameShape(QFrame::NoFrame);
    Browser->setFont(QFont("Arial", 9));
    Browser->setStyleSheet("background: white;");
    BottomPanel = new TXVPanel(BackgroundPanel);
    BottomPanel->setObjectName("BottomPanel");
    BottomPanel->SetStyle("Spacer");
    SetControlBounds(BottomPanel, QRect(1, 223, 394, 40));
    SetAnchors(BottomPanel, {true, false, true, true});
    SetFormClassName(this, "TFormInfoBox");
    LinkToResources(this);
    TFormConfig::ApplyFormConfig(this, 1);
}

std::optional<std::string> TFormInfoBox::BrowserStreamRequest(const std::string& name) const {
    // Backslashes become slashes first, so that the checks below see one kind of separator. ".."
    // is compared with whole path parts: "img/../x" is refused, "a..b.png" is not.
    const QString id = QString::fromStdString(name).replace('\\', '/');
    if (id.isEmpty() || id.startsWith('/') || id.contains(':') || id.split('/').contains(".."))
        return std::nullopt;
    try {
        return ResourceManager().GetResourceStream("Help/" + id.toStdString());
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

std::string TFormInfoBox::Setting(const char* key) const { return settings_ ? settings_->Values(key) : std::string(); }

void TFormInfoBox::Fill(const std::string& text, uint8_t textMode, uint8_t kind, std::vector<TAppMsgDlgBtn> buttons,
                        int32_t width, int32_t height, bool scrollable) {
    // A box on the application's own settings leaves the order to ReverseButtons; a box with other
    // settings reads the key itself. buttons is a copy, so the caller's list keeps its order.
    if (TUVOApp* app = GetApp(); app && settings_ && settings_ == app->Settings.get())
        app->ReverseButtons(buttons);
    else if (buttons.size() > 1 && Lower(Setting("reverse_dialog_button_order")) == "true")
        std::reverse(buttons.begin(), buttons.end());
    // Width and height are taken separately, and a value of 100 or less keeps the present measure:
    // 0 and 300 change only the height.
    if (width > 100 || height > 100)
        resize(width > 100 ? width : this->width(), height > 100 ? height : this->height());
    if (kind <= 4) {
        const TInfoBoxHeader header = InfoBoxHeader(kind);
        HeaderButton->SetCaption(header.Text);
        HeaderButton->SetIndivImageID(header.PictureId);
    }
    const int top = SettingInt(Setting("info_box_buttons_top"), 5);
    for (TAppMsgDlgBtn value : buttons) {
        // Values without a button are passed over, so Buttons can hold fewer entries than the list
        // given.
        const auto spec = InfoBoxButtonSpec(value);
        if (!spec)
            continue;
        auto* button = new TXVButton(BottomPanel);
        button->SetCaption(spec->Caption);
        button->SetIndivImageID(spec->PictureId);
        button->SetAllowAllUp(false);
        button->SetStyle("FooterMessage");
        button->ModalResult = spec->ModalResult;
        button->move(0, top);
        button->show();
        Buttons.push_back(button);
    }
    // Modes 0 to 3 put the text into the view as HTML without escaping it. Plain text has to go
    // through HtmlEscapeText first, as ShowErrorMessageBox does.
    switch (textMode) {
    case 0: Browser->setHtml(QString::fromStdString("<html><body>" + text + "</body></html>")); break;
    case 1:
    case 2: Browser->setHtml(QString::fromStdString("<html><body><b>" + text + "</b></body></html>")); break;
    case 3: Browser->setHtml(QString::fromStdString(text)); break;
    case 4: {
        // The text is joined to the folder without a separator, so it has to begin with one
        // itself. If the file cannot be opened, the view gets no content.
        QFile file(QDir::currentPath() + QString::fromStdString(text).replace('\\', '/'));
        if (file.open(QIODevice::ReadOnly))
            Browser->setHtml(QString::fromUtf8(file.readAll()));
        break;
    }
    default: break;
    }
    if (!scrollable) {
        Browser->verticalScrollBar()->setRange(0, 0);
        Browser->verticalScrollBar()->setValue(0);
    }
    // Placed at once: waiting for paint reports would leave the row unarranged
    // wherever no paint arrives (offscreen, hidden, some styles).
    ArrangeButtons();
}

void TFormInfoBox::ArrangeButtons() {
    if (Buttons.empty())
        return;
    std::vector<int> widths;
    for (TXVButton* button : Buttons)
        widths.push_back(button->width());
    const int offset = SettingInt(Setting("info_box_buttons_offset"), 10);
    const int space = SettingInt(Setting("info_box_buttons_space"), 10);
    // A box narrower than its row of buttons (long captions, a size given for fewer buttons)
    // grows to hold the row, so that no button is cut off at its edge.
    int needed = 2 * offset + space * (int(widths.size()) - 1);
    // Two buttons of 80 with offset and space 10 need 20 + 10 + 160 = 190.
    for (int w : widths)
        needed += w;
    // On a visible box this resize comes back here through resizeEvent. The inner call finds the
    // row fitting and only places the buttons, so the nesting ends there.
    if (needed > width())
        resize(needed, height());
    const std::vector<int> lefts =
        ArrangeInfoBoxButtons(Setting("info_box_buttons_position"), width(), offset, space, widths);
    const int top = SettingInt(Setting("info_box_buttons_top"), 5);
    for (size_t i = 0; i < Buttons.size(); ++i) {
        Buttons[i]->move(lefts[i], top);
        Buttons[i]->UpdateLayout();
    }
}

void TFormInfoBox::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    // The centred and right-aligned positions depend on the width, so each new size needs a new
    // arrangement. Before Fill has made buttons the call does nothing.
    ArrangeButtons();
}

void TFormInfoBox::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    ArrangeButtons();
}

// Escape and the close box both end here. They give 2, the result of bCancel, where QDialog's own
// reject would give 0.
void TFormInfoBox::reject() { done(2); }

int TFormInfoBox::ShowBox(const std::string& text, uint8_t textMode, uint8_t kind,
                          const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height, bool scrollable) {
    Fill(text, textMode, kind, buttons, width, height, scrollable);
    // The box stands in the middle of the screen (of its window's screen), not over its
    // window, also where no window manager places it.
    QWidget* owner = parentWidget() ? parentWidget()->window() : nullptr;
    // Uses the size left by Fill. On a 1920 x 1080 screen at the origin the centre is (959, 539),
    // so a box of 396 x 264 goes to (761, 407). Without a parent the primary screen is used.
    if (QScreen* screen = owner && owner->screen() ? owner->screen() : QGuiApplication::primaryScreen())
        move(screen->geometry().center() - QPoint(this->width() / 2, this->height() / 2));
    return exec();
}

int ShowMessageBox(QWidget* parent, const std::string& /*title*/, const std::string& text, uint8_t textMode,
                   uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height,
                   int32_t /*reserved*/, bool scrollable) {
    if (const TUVOApp* app = GetApp(); app && app->SessionEnding()) {
        // The desktop session ends: nobody is there to answer, the box counts as closed unanswered.
        WriteReport("At the end of the session, not shown: " + text);
        return 0;
    }
    // Declared before the box and so destroyed after it: the progress window returns to the top
    // only once the box is gone.
    TProgressOnTopPause pause;
    TFormInfoBox box(parent);
    return box.ShowBox(text, textMode, kind, buttons, width, height, scrollable);
}

int ShowErrorMessageBox(QWidget* parent, const std::string& title, const TErrorMsgParams& params) {
    // Mode 0 expects HTML, hence the escaping.
    return ShowMessageBox(parent, title, HtmlEscapeText(params.Text), 0, 1, params.Buttons, 360, 300, 0, false);
}
