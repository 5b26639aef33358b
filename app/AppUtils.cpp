#include "app/AppUtils.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "app/FormUtils.h"
#include "app/Navigation.h"
#include "app/Application.h"
#include "ordering/HttpClient.h"
#include "photobook/ProductItem.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/shelltree/ShellTreeView.h"
#include "pictures/views/ImageViewEx.h"
#include "pictures/views/XVImageView.h"
#include "pictures/views/XVZoomSlider.h"
#include "ordering/cart/CartItems.h"
#include "ui/ControlListView.h"
#include "platform/graphics/MemCanvas.h"
#include "ui/XVCtrls.h"
#include "ui/XVLayout.h"
#include "platform/base/Error.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include "platform/messages/Messages.h"

#include "core/AppSettings.h"
#include "core/ResStrings.h"

#include <QApplication>
#include <QComboBox>
#include <QDate>
#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QScrollArea>
#include <QVariant>
#include <QWidget>

#include <algorithm>
#include <charconv>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <memory>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Held for the life of the process and released by its end: a static destructor
// could run after the lock layer's own bookkeeping is gone.
platform::process::NamedMutex* startGuardMutex = nullptr;

// The value after key up to the next blank, when it is a whole number.
bool ValueAfter(const std::string& text, std::string_view key, int& value) {
    auto pos = text.find(key);
    if (pos == std::string::npos)
        return false;
    pos += key.size();
    auto end = text.find(' ', pos);
    if (end == std::string::npos)
        return false;  // the value runs to the end of the text: not taken
    const char* first = text.data() + pos;
    const char* last = text.data() + end;
    // The number must fill the whole stretch up to the blank. For "500px " value is already set to
    // 500 although the result is false, so a caller has to overwrite it on failure, as
    // ParseInfoWindowSize does.
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

// An empty answer from the system falls back to the private temporary root, so the caller can
// append folders to the result in either case.
fs::path LocalAppDataFolder() {
    const std::string folder = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
    return folder.empty() ? platform::files::PrivateTempRoot() : fs::path(folder);
}

// Main thread only, like every window.
std::vector<QPointer<QWidget>> modalForms;

std::string priceInfoText;

// Borrowed, not owned: SetProductCatalogue just stores the pointer, so whoever frees the catalogue
// must set another one or nullptr first.
TProductItemList* productCatalogue = nullptr;
TPriceListSource priceListSource;
TCartCounts cartCounts;

// One row is remembered for all boxes together, not one per box. The QPointer turns null when the
// row is destroyed, and AppendToScrollBox checks that the row still belongs to the box at hand.
QPointer<QWidget> lastAppendedRow;

const TAppSettings& Settings() {
    // A default-constructed settings object stands in while there is no application or it has no
    // settings, so callers can read values without a null test.
    static const TAppSettings none;
    TUVOApp* app = GetApp();
    return app && app->Settings ? *app->Settings : none;
}

// The widgets among a container's children, in child order.
std::vector<QWidget*> ChildControls(QWidget* container) {
    // The list is a snapshot, so callers may delete, reparent or restack children while they walk
    // through it. A null container gives an empty list.
    std::vector<QWidget*> controls;
    if (!container)
        return controls;
    // Child objects that are not widgets are skipped, and so are windows, which may have this
    // parent but are not laid out inside it.
    for (QObject* object : container->children())
        if (auto* widget = qobject_cast<QWidget*>(object); widget && !widget->isWindow())
            controls.push_back(widget);
    return controls;
}

// Skinned controls keep their background in a buffer that knows nothing of a new parent colour.
void RepaintTree(QWidget* widget) {
    if (auto* control = dynamic_cast<TXVControl*>(widget))
        control->InvalidateBuffers();
    widget->update();
    for (QWidget* child : ChildControls(widget))
        RepaintTree(child);
}

// The message box result that CheckInternetConnection takes as a wish to test again; any other
// result ends its loop.
constexpr int mrRetry = 4;

// The host and port of an address ("http://user@host:8080/x", "host", "[::1]:81");
// without a port of its own the check goes to port 80.
void HostAndPort(const std::string& address, std::string& host, int& port) {
    host = ExtractURLHost(address);
    // The part before the last "@" is user information and must go before the search for colons,
    // because it may hold a colon itself.
    if (auto at = host.rfind('@'); at != std::string::npos)
        host.erase(0, at + 1);
    port = 80;
    std::string portText;
    if (!host.empty() && host.front() == '[') {
        const auto close = host.find(']');
        if (close != std::string::npos) {
            if (close + 1 < host.size() && host[close + 1] == ':')
                portText = host.substr(close + 2);
            // Brackets mark an IPv6 address, whose own colons must not be read as a port
            // separator: "[::1]:81" gives the host "::1" and the port text "81".
            host = host.substr(1, close - 1);
        }
    } else if (auto colon = host.find(':'); colon != std::string::npos && colon == host.rfind(':')) {
        // Reached with exactly one colon. An address with several colons and no brackets is left
        // whole, since none of them can be told to introduce a port.
        portText = host.substr(colon + 1);
        host.erase(colon);
    }
    int value = 0;
    auto [ptr, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), value);
    // The port text must be a whole number from 1 to 65535. Something like "8080x", "0" or "70000"
    // leaves the port at 80 instead of failing.
    if (!portText.empty() && ec == std::errc() && ptr == portText.data() + portText.size() && value > 0 &&
        value <= 65535)
        port = value;
}

bool ProbeAddress(const std::string& address) {
    std::string host;
    int port = 80;
    HostAndPort(address, host, port);
    TINA& ina = GetINA();
    // The port is set on the object before the check that is to use it, and again for each
    // address, so that a port from an earlier probe does not carry over.
    ina.SetConnectionCheckPort(port);
    return ina.CheckConnection(host);
}

// The tab needs a test of its own because Unicode counts it as a control character, not a space
// separator. Line breaks do not count as blanks here.
bool IsBlank(char32_t c) { return c == U' ' || c == U'\t' || QChar::category(c) == QChar::Separator_Space; }

}  // namespace

void PushModalForm(QWidget* form) { modalForms.emplace_back(form); }

void PopModalForm() {
    // Popping an empty stack does nothing. The entry on top goes whichever form it is, so pushes
    // and pops must be nested in matching order.
    if (!modalForms.empty())
        modalForms.pop_back();
}

QWidget* TopModalForm() {
    // A window freed while on the stack counts as gone.
    while (!modalForms.empty() && modalForms.back().isNull())
        modalForms.pop_back();
    return modalForms.empty() ? nullptr : modalForms.back().data();
}

bool NoModalFormUp(bool bringToFront) {
    QWidget* top = TopModalForm();
    if (!top)
        return true;
    if (bringToFront)
        top->raise();
    // The top window is enabled even when it is not raised, so a plain query through ModalFormUp
    // also has this effect.
    top->setEnabled(true);
    return false;
}

bool ModalFormUp() { return !NoModalFormUp(false); }

int ShowModalForm(QDialog* form) {
    PushModalForm(form);
    int result = 0;
    try {
        result = form->exec();
    } catch (...) {
        // The form leaves the stack on an exception too; otherwise TopModalForm would go on
        // reporting a window that is no longer running.
        PopModalForm();
        throw;
    }
    PopModalForm();
    // The message is posted after the pop, so whoever handles it no longer finds this form on the
    // stack. The application is looked up only now because exec ran an event loop in which it may
    // have changed.
    if (TUVOApp* app = GetApp(); app && app->MainWindow)
        platform::messages::PostMessage(app->MainWindow, WM_FrameActivate);
    return result;
}

void CancelOpenDialogs() {
    for (QWidget* top : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(top); dialog && dialog->isVisible())
            dialog->reject();
}

// With recursive but without includeSelf only the innermost controls change: for a panel with a
// group box that holds a button, the button is switched while the group box and the panel keep
// their state. A null control is ignored.
void EnableChildControls(QWidget* control, bool enabled, bool includeSelf, bool recursive) {
    if (!control)
        return;
    if (includeSelf)
        control->setEnabled(enabled);
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that holds controls of its own stands for a windowed control.
        if (recursive && child->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EnableChildControls(child, enabled, includeSelf, true);
        else
            child->setEnabled(enabled);
    }
}

namespace {
TDesktopOpener& DesktopOpener() {
    // Built on first use, so SetDesktopOpener works even when called during static initialization
    // elsewhere.
    static TDesktopOpener opener;
    return opener;
}
}  // namespace

void SetDesktopOpener(TDesktopOpener opener) { DesktopOpener() = std::move(opener); }

bool IsDesktopAddress(const std::string& url) {
    std::string head = url.substr(0, 8);
    for (char& c : head)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return head.rfind("http://", 0) == 0 || head.rfind("https://", 0) == 0 || head.rfind("mailto:", 0) == 0;
}

bool OpenURL(const std::string& url, platform::WindowHandle) {
    if (url.empty())
        return false;
    // Anything else (file:, a program's own scheme) could start a program or open a local file.
    if (!IsDesktopAddress(url)) {
        WriteReport("OpenURL: address refused, only http, https and mailto are opened: " + url);
        return false;
    }
    try {
        // An installed opener replaces the desktop call entirely and its answer is returned as it
        // is. Exceptions from either way end in a report line and false.
        if (DesktopOpener())
            return DesktopOpener()(url);
        platform::process::OpenWithDesktop(url);
        return true;
    } catch (const std::exception& e) {
        WriteReport(std::string("OpenURL: the desktop's handler did not start: ") + e.what());
        return false;
    }
}

void SetPriceInfoText(const std::string& text) { priceInfoText = text; }
const std::string& GetPriceInfoText() { return priceInfoText; }

std::string AmountText(double value) {
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", value);
    std::string number = buffer;
    const QChar point = QLocale().decimalPoint().at(0);
    // The number is formatted first and its point exchanged afterwards: 23.875 becomes "23.88" and
    // then "23,88" where the locale uses a comma. A separator that Latin-1 cannot express leaves
    // the point, as each character here is one byte.
    for (char& c : number)
        if (c == '.')
            c = static_cast<char>(point.toLatin1() ? point.toLatin1() : '.');
    return number;
}

std::string WithAmountTexts(std::string pattern) {
    // The search resumes two characters on, just behind the "%s" put in. Callers must then pass
    // strings from AmountText for these places, because a number passed for "%s" is undefined
    // behaviour.
    for (size_t at = pattern.find("%.2f"); at != std::string::npos; at = pattern.find("%.2f", at + 2))
        pattern.replace(at, 4, "%s");
    return pattern;
}

void FormatPrice(bool withCurrency, bool html, std::string& text, float value) {
    TUVOApp* app = GetApp();
    const TAppSettings* settings = app ? app->Settings.get() : nullptr;
    // Only the exact value "0" hides prices, and it does so in all forms, with or without
    // currency. Without an application or settings the price is shown.
    if (settings && settings->Value(AppIni::ShowPrices) == "0") {
        text.clear();
        return;
    }
    const std::string number = AmountText(value);
    if (!withCurrency) {
        text = number;
        return;
    }
    // The HTML form takes its currency from another resource string and ignores the setting for
    // the currency's position. The price-info text follows in all three currency forms, but not
    // after the bare number returned above.
    if (html)
        text = number + ResString(62022);
    else if (settings && settings->GetBool(AppIni::PricesCurrBeforeValue))
        text = ResString(62021) + number;
    else
        text = number + " " + ResString(62021);
    text += priceInfoText;
}

bool TakeStartGuardMutex(const std::string& name) {
    bool alreadyExists = false;
    auto mutex = platform::process::NamedMutex::Create(name, alreadyExists);
    if (alreadyExists)
        return false;
    // The earlier lock is given up only once the new one is held, so a failed attempt leaves it in
    // place.
    delete startGuardMutex;
    startGuardMutex = mutex.release();
    return true;
}

void ReleaseStartGuardMutex() {
    delete startGuardMutex;
    startGuardMutex = nullptr;
}

void FilterDigitKey(char16_t& key) {
    // Codes 8 and 22 pass along with the digits. LimitKeyToLength makes an exception for code 8
    // alone, so with both filters 22 is dropped once the field is full.
    if (key == 8 || key == 22 || (key >= u'0' && key <= u'9'))
        return;
    key = 0;
}

void LimitKeyToLength(char16_t& key, int maxLength, int currentLength) {
    if (currentLength >= maxLength && key != 8)
        key = 0;
}

void ParseInfoWindowSize(const std::string& text, int& width, int& height) {
    // Width and height fall back separately: "InfoWndWidth=600 text" gives 600 and 440.
    if (!ValueAfter(text, "InfoWndWidth=", width))
        width = 500;
    if (!ValueAfter(text, "InfoWndHeight=", height))
        height = 440;
}

std::string SafeFileNamePart(std::string_view text) {
    std::string out;
    for (unsigned char c : text) {
        // Bytes from 0x80 up are kept, so accented letters in UTF-8 survive; control characters
        // and the characters that are special in paths or on Windows become "_".
        bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                   c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? '_' : static_cast<char>(c);
    }
    // Trailing blanks and dots are dropped, which also empties names such as "." and "..". The
    // test further down turns an empty result into "_", so the part cannot lead to a parent
    // folder.
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.size() > 200)
        out.resize(200);
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "_";
    return out;
}

// The title is cleaned before it becomes a folder name, so a "/" in it cannot add a level. An
// empty title, as with no application, ends in "_/AutoSave/".
std::string GetAutoSaveFolderFor(const std::string& title) {
    fs::path folder = LocalAppDataFolder() / SafeFileNamePart(title) / "AutoSave";
    std::error_code ec;
    // A folder that already exists is no error, so this can run each time the path is asked for. A
    // real failure is thrown, not hidden in a path that cannot be used.
    fs::create_directories(folder, ec);
    if (ec)
        throw platform::FileError("Cannot create the auto-save folder " + folder.string() + ": " +
                                  ec.message());
    return folder.string() + "/";
}

void GetAutoSaveFolder(std::string& folder) {
    TUVOApp* app = GetApp();
    folder = GetAutoSaveFolderFor(app ? app->Title : std::string());
}

std::string DocumentsFolder() {
    const std::string folder = GetSpecialFolderPath(CSIDL_PERSONAL);
    return folder.empty() ? platform::files::PrivateTempRoot().string() + "/" : folder;
}

int YearOf(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    // The year is taken in the machine's time zone, so a moment near New Year may differ from the
    // UTC year: 0 gives 1969 west of Greenwich. tm_year counts from 1900.
    localtime_r(&t, &local);
    return local.tm_year + 1900;
}

int ShowAppMessageBox(const std::string& text, uint8_t kind, const std::vector<TAppMsgDlgBtn>& buttons,
                      int32_t width, int32_t height) {
    TUVOApp* app = GetApp();
    // 0 matches none of the results callers look for, so a box that could not be shown does not
    // count as a choice such as Retry.
    if (!app || !app->MessageBoxCallback)
        return 0;
    return app->MessageBoxCallback(app->Title, text, 0, kind, buttons, width, height, 0, false);
}

// ---- Controls -------------------------------------------------------------------------

int32_t GetControlTag(const QWidget* control) { return control ? control->property("Tag").toInt() : 0; }

void SetControlTag(QWidget* control, int32_t tag) {
    if (control)
        control->setProperty("Tag", tag);
}

QWidget* RowContainer(QWidget* box) {
    if (auto* area = qobject_cast<QScrollArea*>(box); area && area->widget())
        return area->widget();
    // A list that places its rows itself keeps them on its viewport.
    if (auto* list = dynamic_cast<TControlListView*>(box))
        return list->viewport();
    return box;
}

void FreeChildControls(QWidget* parent, int fromIndex) {
    // Guarded pointers are needed because deleting one control may destroy others in the list;
    // those turn null and are skipped.
    std::vector<QPointer<QWidget>> controls;
    for (QWidget* control : ChildControls(RowContainer(parent)))
        controls.emplace_back(control);
    // Positions refer to the list as it was before the first deletion, and controls tagged KeepTag
    // count too. A negative fromIndex means all children.
    for (int i = int(controls.size()) - 1; i >= std::max(fromIndex, 0); --i)
        if (QWidget* control = controls[size_t(i)].data(); control && GetControlTag(control) != KeepTag)
            delete control;
}

void AppendToScrollBox(QWidget* box, QWidget* row, bool belowLowest) {
    if (!box || !row)
        return;
    auto* area = qobject_cast<QScrollArea*>(box);
    // The content widget must exist before RowContainer is asked, which would otherwise return the
    // scroll area itself and put the row outside the scrolled part.
    if (area && !area->widget())
        area->setWidget(new QWidget);
    QWidget* container = RowContainer(box);
    // The row appended last counts only while it is still a row of this box;
    // otherwise the new one goes below everything.
    QWidget* last = lastAppendedRow.data();
    // Being alive is not enough: the row may have moved to another box, or may be the very row
    // that is being appended again.
    const bool lastHere = last && last != row && last->parentWidget() == container;
    int top = 0;
    if (belowLowest || !lastHere) {
        // Starting at -1 puts the first row of an empty box at 0. Tops are compared, not bottoms:
        // one pixel below the top of a neighbour is enough to fix the order, and Realign then sets
        // the docked rows apart. With rows at 0, 40 and 80, following the one at 40 gives 41,
        // which sorts before 80.
        int lowest = -1;
        for (QWidget* control : ChildControls(container))
            if (control != row)
                lowest = std::max(lowest, control->y());
        top = 1 + lowest;
    } else {
        top = 1 + last->y();
    }
    // Changing the parent hides a widget in Qt, which is why show is called further down.
    row->setParent(container);
    // Docked rows line up in child order: the row goes before the first one placed below it.
    for (QWidget* sibling : ChildControls(container))
        if (sibling != row && sibling->y() > top) {
            row->stackUnder(sibling);
            break;
        }
    SetControlBounds(row, QRect(row->x(), top, row->width(), row->height()));
    row->show();
    lastAppendedRow = row;
    Realign(container);
    // A scroll area that does not size its content needs this done by hand, or rows past the old
    // height could not be scrolled to. The content is at least as high as the viewport, and the
    // rows are aligned again because its width may have changed.
    if (area && !area->widgetResizable()) {
        int bottom = 0;
        for (QWidget* control : ChildControls(container))
            bottom = std::max(bottom, control->geometry().bottom() + 1);
        container->resize(area->viewport()->width(), std::max(bottom, area->viewport()->height()));
        Realign(container);
    }
}

QWidget* LastAppendedRow() { return lastAppendedRow.data(); }

void InitRowFrame(TFrame* frame) {
    if (!frame)
        return;
    // The owner a row screen is made with is its parent already.
    frame->setObjectName(QStringLiteral("Frame") + QString::number(frame->Handle()));
    SetAlign(frame, TAlign::alTop);
}

QWidget* CloneControlAt(const QWidget* templ, QWidget* parent, int index, int step) {
    QWidget* copy = CloneComponent(templ, parent);
    // Computed in 64 bits so a large index cannot overflow: index 3, step 40 and a template at 5
    // give 125. The clamp to half the int range leaves room for adding the height.
    const int64_t top = int64_t(index) * step + templ->y();
    SetControlBounds(copy, QRect(copy->x(), int(std::clamp<int64_t>(top, INT_MIN / 2, INT_MAX / 2)),
                                 copy->width(), copy->height()));
    SetControlTag(copy, index);
    return copy;
}

void ColorRowsAlternately(QWidget* box, int32_t colorA, int32_t colorB) {
    QWidget* container = RowContainer(box);
    bool first = true;
    for (QWidget* control : ChildControls(container)) {
        const TColor color = first ? colorA : colorB;
        if (auto* panel = dynamic_cast<TXVPanel*>(control)) {
            panel->SetColor(color);
        } else if (dynamic_cast<TFrame*>(control)) {
            QPalette palette = control->palette();
            palette.setColor(QPalette::Window, platform::graphics::ColorFromValue(uint32_t(color)));
            control->setPalette(palette);
            control->setAutoFillBackground(true);
        } else {
            // Other controls take no colour and do not advance the alternation, so a separator
            // between two rows does not give both the same colour.
            continue;
        }
        first = !first;
    }
    for (QWidget* control : ChildControls(container))
        RepaintTree(control);
}

void SplitPictureViewControl(QWidget* control, TThumbView*& thumbView, TImageViewEx*& imageView,
                             QWidget*& folderList) {
    thumbView = dynamic_cast<TThumbView*>(control);
    // The thumbnail class is tested first and excludes the other, so a control that happened to
    // match both would be reported once, as a thumbnail view.
    imageView = thumbView ? nullptr : dynamic_cast<TImageViewEx*>(control);
    folderList = nullptr;
}

void SyncThumbViewWithTree(TModCustomShellTreeView* shellTree, TThumbView* thumbView, bool extTypes) {
    if (!shellTree || !thumbView) return;
    thumbView->SetExtTypes(extTypes);
    std::string folder = shellTree->GetSelectedPath();
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The comparison comes after trailing slashes are cut, so "Desktop/" is recognised too. The
    // root "/" keeps its slash, because the loop stops at one character.
    if (folder == "Desktop") folder = NamespaceDesktopFolder();
    thumbView->SetDirectory(folder);
}

void SetupImageView(TImageViewEx* view, TXVZoomSlider* zoomSlider, int mode) {
    if (!view || dynamic_cast<TXVImageView*>(view))
        return;
    view->SetOverviewDisabled(true);
    view->SetSelectionFrameColor(0x721111);
    view->SetSelectionFrameWidth(3);
    view->SetFocusFrameColor(0x721111);
    view->SetFocusFrameColor(0xFFFFFF);
    view->SetFocusFrameWidth(1);
    view->SetFocusFramePenStyle(TFramePenStyle::Dot);
    view->SetFrameEnabled(true);
    view->SetFrameColor(0xD19C7A);
    view->SetFrameWidth(1);
    view->SetColumnCount(mode == 1 ? 3 : 2);
    view->SetImageArrangement(2);
    if (zoomSlider)
        zoomSlider->SetImageViewer(view);
    view->SetImageSpacingX(10);
    view->SetImageSpacingY(15);
    view->SetShowCaptions(false);
    view->SetShadowEnabled(false);
    view->SetShadowOffsetX(0);
    view->SetShadowOffsetY(0);
    view->SetShadowBlur(3);
    view->SetShadowColor(0x808080);
    view->SetShowHint(true);
    view->SetDragMode(TViewDragMode::Automatic);
    for (TGraphScrollBar* bar : {&view->HorzScrollBar(), &view->VertScrollBar()}) {
        bar->SetSmooth(true);
        bar->SetTracking(true);
    }
}

TFrame* FindParentFrame(QWidget* control) { return FindParentOfClass<TFrame>(control); }

void FillCardYearCombo(QComboBox* comboBox) {
    if (!comboBox)
        return;
    const int32_t years = Settings().GetInt(AppIni::CCYears);
    const int year = QDate::currentDate().year();
    comboBox->clear();
    comboBox->addItem(QString::number(year));
    // A setting of 2 in the year 2030 lists 2030, 2031 and 2032; zero or a negative value leaves
    // just the current year.
    for (int32_t i = 1; i <= years; ++i)
        comboBox->addItem(QString::number(year + i));
    comboBox->setCurrentIndex(0);
}

// ---- Text fields ----------------------------------------------------------------------

void GetProductTextRaw(const std::string& key, std::string& text) {
    text.clear();
    if (key.empty())
        return;
    const TStringList& texts = ProductTexts();
    if (int i = texts.IndexOfName(key); i >= 0)
        text = texts.ValueFromIndex(i);
}

void ExpandTextFields(const std::string& text, int defaultKind, std::string& result) {
    result = text;
    size_t open = result.find('{');
    while (open != std::string::npos) {
        // A prefix in the text overrides defaultKind, which counts only for a field that has none.
        int kind = defaultKind;
        size_t prefixLength = 0;
        for (int i = 0; i < 3; ++i)
            if (result.compare(open + 1, TextFieldPrefixes[i].size(), TextFieldPrefixes[i]) == 0) {
                kind = i + 1;
                prefixLength = TextFieldPrefixes[i].size();
                break;
            }
        if (kind < TextFieldLang || kind > TextFieldFile) {
            // Only the brace is passed over, not the whole field, so a prefixed field inside an
            // unknown one is still found.
            open = result.find('{', open + 1);
            continue;
        }
        // The field ends at its matching "}", so a key may hold a braced placeholder ("{Data}").
        const size_t keyStart = open + 1 + prefixLength;
        size_t close = std::string::npos;
        // Counts inner braces still open. In "{[lang]a{Data}b}" the inner pair raises it to 1 and
        // back to 0, so the last brace closes the field and the key is "a{Data}b".
        int depth = 0;
        for (size_t i = keyStart; i < result.size() && close == std::string::npos; ++i) {
            if (result[i] == '{')
                ++depth;
            else if (result[i] == '}' && depth-- == 0)
                close = i;
        }
        // Without a matching brace the rest stays as it is; fields replaced before this point keep
        // their values.
        if (close == std::string::npos)
            break;
        const std::string key = result.substr(keyStart, close - keyStart);
        std::string value;
        if (kind == TextFieldLang)
            GetProductTextRaw(key, value);
        else if (kind == TextFieldPrice)
            GetProductPriceText(key, value);
        else
            value = ExpandPathPlaceholder(key);
        result.replace(open, close + 1 - open, value);
        // The search goes on behind the inserted value. Braces inside a value are therefore not
        // expanded, and a text that contains its own field cannot loop forever.
        open = result.find('{', open + value.size());
    }
}

bool IsSaveInAlbumDefault() { return Settings().IsOn(AppIni::SaveImageInOnlineAlbum); }

// ---- Catalogue, prices and quantities -------------------------------------------------

void SetProductCatalogue(TProductItemList* catalogue) { productCatalogue = catalogue; }
TProductItemList* ProductCatalogue() { return productCatalogue; }
void SetPriceListSource(TPriceListSource source) { priceListSource = std::move(source); }
void SetCartCounts(TCartCounts counts) { cartCounts = std::move(counts); }

void GetProductPriceText(const std::string& productId, std::string& text) {
    text = "???";
    try {
        TProductItem* product = nullptr;
        if (!productCatalogue || !productCatalogue->FindById(productId, product) || !product || !priceListSource)
            return;
        std::vector<float> prices;
        priceListSource(product, prices);
        // A family the lab prices only in its choices (a book of price steps) costs what its default choice costs.
        if ((prices.empty() || prices.front() == 0) && product->HasChildren()) {
            // The list is emptied first so a zero price of the family is not mistaken for the
            // price of its default choice.
            prices.clear();
            priceListSource(product->GetDefaultLeaf(), prices);
        }
        if (!prices.empty())
            FormatPrice(false, false, text, prices.front());
    } catch (const std::exception&) {
        text = "???";
    }
}

bool CheckMaxQuantity(int32_t& quantity, TProductItem* product, bool addOne, bool quiet, int32_t resetTo) {
    const int32_t passed = quantity;
    // The cart totals must be refreshed before CartQuantity is read below, or the limit would be
    // tested against old counts.
    if (cartCounts.UpdateProductTotals)
        cartCounts.UpdateProductTotals();
    const int32_t max = product ? product->GetMaxProducts() : 0;
    TProductItem* item = nullptr;
    if (max <= 0 || !productCatalogue || !productCatalogue->FindById(product->GetFullId(), item) || !item) {
        // Without a limit, or for a product the catalogue does not know, the quantity passes; 0 is
        // raised to 1, which the caller sees as a change.
        if (quantity == 0)
            quantity = 1;
        return quantity == passed;
    }
    const int64_t ordered = product->CartQuantity;
    // With addOne the count is what the cart would hold after one more; otherwise it is the total
    // of the catalogue's own item, found by the full id.
    const int64_t counted = addOne ? ordered + 1 : int64_t(item->CartQuantity);
    if (max < counted || max < quantity || max < ordered) {
        if (!quiet) {
            char text[512];
            std::snprintf(text, sizeof text, "Bei %s können Sie maximal nur %d Stück bestellen.",
                          product->DispName.c_str(), int(max));
            ShowAppMessageBox(text, 2, {TAppMsgDlgBtn::bOK}, 300, 275);
        }
        if (resetTo != 0) {
            // The return value is false here even if resetTo equals the quantity passed in.
            quantity = resetTo;
            return false;
        }
        // Takes the excess over the limit off the quantity: with a limit of 10, 12 ordered and a
        // quantity of 3, the result is 1. It is computed in 64 bits and does not go below 0.
        quantity = int32_t(std::clamp<int64_t>(int64_t(max) + quantity - ordered, 0, INT32_MAX));
    } else if (quantity == 0) {
        quantity = 1;
    }
    return quantity == passed;
}

int32_t CanAddOneMore(TProductItem* product) {
    // Starting from 0 makes the outcome readable from the quantity. With a limit of 10 and 9 in
    // the cart, 10 is allowed and 0 becomes 1; with 10 in the cart, 11 is too many and 10 + 0 - 10
    // leaves 0.
    int32_t quantity = 0;
    CheckMaxQuantity(quantity, product, true, false, 0);
    return quantity;
}

bool IsMaxProductsReached(const TProductItem* product) {
    // The limit is read from the topmost ancestor but compared with the total quantity of the
    // whole cart, unlike CheckMaxQuantity, which goes by the single product.
    const TProductItem* root = product;
    while (root && root->Parent)
        root = root->Parent;
    const int32_t max = root ? root->GetMaxProducts() : 0;
    if (max <= 0)
        return false;
    const int32_t total = cartCounts.GetTotalQuantity ? cartCounts.GetTotalQuantity() : 0;
    return total >= max;
}

TProductItem* GetRootProductItem(TProductItem* product) {
    while (product && product->Parent)
        product = product->Parent;
    return product;
}

void GetRootProductId(TProductItem* product, std::string& id) {
    TProductItem* root = GetRootProductItem(product);
    id = root ? root->Id : std::string();
}

void SetGroupIdFromRoot(TCartItemData& item, TProductItem* product) {
    GetRootProductId(product, item.GroupId);
}

void GetProductGroupId(TProductItem* product, std::string& id) {
    // Stops one level below the top: in a tree A > B > C > D, D and B both give B, while A gives
    // A. GetRootProductId would give A for all of them.
    while (product && product->Parent && product->Parent->Parent)
        product = product->Parent;
    id = product ? product->Id : std::string();
}


// ---- Internet -------------------------------------------------------------------------

bool TestInternetConnection() {
    const TAppSettings& settings = Settings();
    const std::string checkUrl = settings.Value(AppIni::ConnectionCheckUrl);
    // The home address is tried when the check address is not set and also when its probe fails,
    // so one unreachable server does not count as being offline.
    if (!checkUrl.empty() && ProbeAddress(checkUrl))
        return true;
    return ProbeAddress(settings.Value(AppIni::HomeUrl));
}

bool CheckInternetConnection() {
    static const std::string place = "UVO_Class_2_0.TUVOApp.CheckInternetConnection";
    TUVOError error;
    try {
        for (;;) {
            if (TestInternetConnection())
                return true;
            TUVOApp* app = GetApp();
            // With the proxy setting on, a failure is shown once and ends the check without
            // offering a retry.
            if (app && app->Configuration && app->Configuration->GetBoolean("UseProxyServer")) {
                SetError(45, place, "", "", error);
                ShowError(error);
                return false;
            }
            SetError(46, place, "", "", error);
            // Only Retry tests again: a box that cannot be shown must not loop.
            if (ShowAppMessageBox(FormatErrorMessage(error, false), 1,
                                  {TAppMsgDlgBtn::bRetry, TAppMsgDlgBtn::bCancel}, 330, 280) != mrRetry)
                return false;
        }
    } catch (const std::exception& e) {
        // An exception during the test is recorded in the local error and no box is shown; the
        // caller just gets false.
        SetError(46, place, e.what(), ExceptionClassName(e), error);
        return false;
    }
}

void ParseStoreSearchText(const std::string& text, std::string& zip, std::string& city) {
    // Without a connection both results keep what the caller had in them. Past this point they are
    // cleared first, so after an exception for invalid text both are empty.
    if (!CheckInternetConnection())
        return;
    zip.clear();
    city.clear();
    const auto invalid = [] { throw Exception(ResString(62045)); };
    // Split into whole code points, so a letter outside the basic plane is classified as one
    // character and not as two surrogates.
    const QList<uint> chars = QString::fromStdString(text).toUcs4();
    if (chars.isEmpty())
        invalid();
    const char32_t first = chars.front();
    if (!QChar::isLetter(first) && !QChar::isDigit(first))
        invalid();
    const bool isCity = QChar::isLetter(first);
    for (qsizetype i = 1; i < chars.size(); ++i) {
        const char32_t c = chars[i];
        // Digits are allowed only when the text began with one: "12345 Berlin" is accepted as a
        // zip, while "Berlin 12345" is refused.
        if (!(IsBlank(c) || QChar::isLetter(c) || c == U'-' || (!isCity && QChar::isDigit(c))))
            invalid();
    }
    (isCity ? city : zip) = text;
}

// Dialogs that host a frame, and forms made once and kept.
#include "app/windows/DialogForm.h"
#include "ui/XVForms.h"

TFrameDialogResult ShowFrameDialog(const TDialogFormClass& formClass, const TDialogFrameClass& frameClass,
                                   bool modal, bool sizeable) {
    TFrameDialogResult result;
    // Held by a smart pointer so the form is freed if making the frame or showing the dialog
    // throws.
    std::unique_ptr<TDialogForm> form(formClass());
    form->hide();
    PrepareFrameDialog(form.get(), frameClass(form.get()), sizeable);
    if (modal) {
        result.ModalResult = ShowModalForm(form.get());
        return result;  // the form goes here
    }
    form->show();
    // Ownership passes to the caller, and the form outlives this call.
    result.Form = form.release();
    return result;
}

QWidget* CreateFormOnce(QPointer<QWidget>& form, const std::function<QWidget*()>& formClass) {
    // The guarded pointer turns null when the form is destroyed, so the next call makes a new one
    // instead of returning a dead pointer.
    if (!form) {
        form = formClass();
        if (form && form->isWindow())
            TFormConfig::ApplyFormConfig(form.data(), 1);
    }
    return form.data();
}

// ---- Order page rows ------------------------------------------------------------------

QWidget* ClonePanel(const TXVPanel* panel) {
    if (!panel)
        throw Exception("ClonePanel: no panel");
    QWidget* copy = CloneComponent(panel, panel->parentWidget());
    SetControlBounds(copy, QRect(copy->x(), 10000, copy->width(), copy->height()));
    // The children are read from the original panel and the copies go into the new one, so the
    // list does not change during the loop. It holds direct children only.
    for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        CloneComponent(child, copy);
    return copy;
}
