/*
 * Collects small helpers around windows, prices, input keys, folders and the lock that keeps a
 * second instance out. Three pieces of state live here for the whole process: the start lock, the
 * stack of modal windows and the price-info text that FormatPrice appends. ShowModalForm pairs
 * each push with a pop, so the back of the stack is the window that other code must stay below.
 * Settings, title and main window come from GetApp(), and each use copes with a null application.
 */
#include "core/app/AppUtils.h"

#include "core/FileUtils2.h"
#include "core/app/UVO_Cls_2_0.h"
#include "platform/base/Error.h"
#include "platform/files/Files.h"
#include "platform/process/Process.h"

#include "platform/messages/Messages.h"

#include "core/AppSettings.h"
#include "core/ResStrings.h"

#include <QDialog>
#include <QLocale>
#include <QPointer>
#include <QWidget>

#include <charconv>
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
    // The number must fill the whole stretch up to the blank: "640 " gives 640, while "64x " stops
    // at the x and fails. The value may be overwritten even on failure, so callers set their
    // default afterwards.
    auto [ptr, ec] = std::from_chars(first, last, value);
    return ec == std::errc() && ptr == last && first != last;
}

fs::path LocalAppDataFolder() {
    const std::string folder = GetSpecialFolderPath(CSIDL_LOCAL_APPDATA);
    return folder.empty() ? platform::files::PrivateTempRoot() : fs::path(folder);
}

// Main thread only, like every window.
std::vector<QPointer<QWidget>> modalForms;

constexpr uint32_t WM_FrameActivate = 0x465;

std::string priceInfoText;

}  // namespace

// QPointer turns null when Qt destroys the widget, which is how TopModalForm recognises freed
// windows.
void PushModalForm(QWidget* form) { modalForms.emplace_back(form); }

void PopModalForm() {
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
    // Enabling does not depend on bringToFront, so ModalFormUp also re-enables the topmost window
    // although it reads like a plain query.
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
        // Without this pop an exception from exec would leave the form on the stack, and
        // NoModalFormUp would go on reporting it.
        PopModalForm();
        throw;
    }
    PopModalForm();
    if (TUVOApp* app = GetApp(); app && app->MainWindow)
        platform::messages::PostMessage(app->MainWindow, WM_FrameActivate);
    return result;
}

void EnableChildControls(QWidget* control, bool enabled, bool includeSelf, bool recursive) {
    if (!control)
        return;
    if (includeSelf)
        control->setEnabled(enabled);
    // Only direct children are visited. In the recursive case a child with widgets of its own is
    // handed down, and without includeSelf its own enabled state stays as it was.
    for (QWidget* child : control->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        // A child that holds controls of its own stands for a windowed control.
        if (recursive && child->findChild<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            EnableChildControls(child, enabled, includeSelf, true);
        else
            child->setEnabled(enabled);
    }
}

bool OpenURL(const std::string& url, platform::WindowHandle) {
    if (url.empty())
        return false;
    // The outcome of the launch is not checked: true only means that the address was not empty.
    platform::process::OpenWithDesktop(url);
    return true;
}

void SetPriceInfoText(const std::string& text) { priceInfoText = text; }
const std::string& GetPriceInfoText() { return priceInfoText; }

void FormatPrice(bool withCurrency, bool html, std::string& text, float value) {
    TUVOApp* app = GetApp();
    const TAppSettings* settings = app ? app->Settings.get() : nullptr;
    // Without an application or settings the price is shown, as it is for any value other than
    // exactly "0".
    if (settings && settings->Value(AppIni::ShowPrices) == "0") {
        text.clear();
        return;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.2f", static_cast<double>(value));
    std::string number = buffer;
    // With a comma locale 1234.5 becomes "1234,50", without group separators. A separator outside
    // Latin-1 yields 0 from toLatin1, and the dot stays.
    const QChar point = QLocale().decimalPoint().at(0);
    for (char& c : number)
        if (c == '.')
            c = static_cast<char>(point.toLatin1() ? point.toLatin1() : '.');
    if (!withCurrency) {
        text = number;
        return;
    }
    const std::string currency = ResString(62021, "€");
    // HTML output takes neither the currency text nor the before-value setting into account.
    if (html)
        text = number + "&nbsp;&euro;";
    else if (settings && settings->GetBool(AppIni::PricesCurrBeforeValue))
        text = currency + number;
    else
        text = number + " " + currency;
    text += priceInfoText;
}

bool TakeStartGuardMutex(const std::string& name) {
    bool alreadyExists = false;
    auto mutex = platform::process::NamedMutex::Create(name, alreadyExists);
    if (alreadyExists)
        return false;
    delete startGuardMutex;
    // Releasing to the raw pointer keeps the lock past this function; on the early return above,
    // the local owner drops its object instead.
    startGuardMutex = mutex.release();
    return true;
}

void ReleaseStartGuardMutex() {
    delete startGuardMutex;
    startGuardMutex = nullptr;
}

void FilterDigitKey(char16_t& key) {
    if (key == 8 || key == 22 || (key >= u'0' && key <= u'9'))
        return;
    key = 0;
}

void LimitKeyToLength(char16_t& key, int maxLength, int currentLength) {
    // At the limit everything but 8 is dropped, including the 22 that FilterDigitKey lets through.
    if (currentLength >= maxLength && key != 8)
        key = 0;
}

void ParseInfoWindowSize(const std::string& text, int& width, int& height) {
    // "InfoWndWidth=640 InfoWndHeight=480" gives 640 and 440, because no blank follows the last
    // number.
    if (!ValueAfter(text, "InfoWndWidth=", width))
        width = 500;
    if (!ValueAfter(text, "InfoWndHeight=", height))
        height = 440;
}

std::string SafeFileNamePart(std::string_view text) {
    std::string out;
    // Unsigned bytes keep the parts of UTF-8 characters, 0x80 and up, out of the control range, so
    // umlauts survive.
    for (unsigned char c : text) {
        bool bad = c < 0x20 || c == 0x7F || c == '/' || c == '\\' || c == ':' || c == '*' ||
                   c == '?' || c == '"' || c == '<' || c == '>' || c == '|';
        out += bad ? '_' : static_cast<char>(c);
    }
    // Trimming comes before the empty test, so ".." shrinks to nothing and ends as "_", while
    // "a/b. " becomes "a_b".
    while (!out.empty() && (out.back() == ' ' || out.back() == '.'))
        out.pop_back();
    if (out.size() > 200)
        out.resize(200);
    if (out.empty() || out.find_first_not_of('.') == std::string::npos)
        out = "_";
    return out;
}

std::string GetAutoSaveFolderFor(const std::string& title) {
    fs::path folder = LocalAppDataFolder() / SafeFileNamePart(title) / "AutoSave";
    std::error_code ec;
    // An existing folder is no error here; only a real failure sets ec and leads to the exception.
    fs::create_directories(folder, ec);
    if (ec)
        throw platform::FileError("Cannot create the auto-save folder " + folder.string() + ": " +
                                  ec.message());
    return folder.string() + "/";
}

void GetAutoSaveFolder(std::string& folder) {
    TUVOApp* app = GetApp();
    // Without an application the empty title becomes the folder name "_".
    folder = GetAutoSaveFolderFor(app ? app->Title : std::string());
}

std::string DocumentsFolder() {
    const std::string folder = GetSpecialFolderPath(CSIDL_PERSONAL);
    return folder.empty() ? platform::files::PrivateTempRoot().string() + "/" : folder;
}

int YearOf(int64_t unixSeconds) {
    std::time_t t = static_cast<std::time_t>(unixSeconds);
    std::tm local{};
    localtime_r(&t, &local);
    // tm_year counts from 1900, and the local time zone decides near New Year: 0 is 1970 in UTC
    // but 1969 in New York.
    return local.tm_year + 1900;
}
