/*
 * Keeps the table of style classes with their named styles and turns style errors into a question.
 * A lookup first sees to it that the built-in classes are registered, then finds the class and the
 * style inside it, and creates or falls back to the style with the empty name where the caller
 * wants that. Errors go through StyleErrorPrompt, which either returns or throws, so a failed
 * search ends in a null result or in an Exception. The registry, both handlers and both switches
 * are function-local statics, built on first use and shared by all callers.
 */
#include "ui/XVTypes.h"

#include "ui/XVStyles.h"

#include "core/DebugUtils.h"
#include "core/SysUtils.h"

#include <QApplication>
#include <QMessageBox>

#include <cctype>

// The cast to uint8_t is needed because std::tolower is undefined for negative values other than
// EOF, which a plain char above 127 may be. "Button" and "buttonbar" agree over six characters,
// then 6 < 9 puts the shorter first. "Button" and "BUTTON" give false both ways, so the maps take
// them as one key.
bool TCaseInsensitiveLess::operator()(const std::string& a, const std::string& b) const {
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        const int ca = std::tolower(uint8_t(a[i]));
        const int cb = std::tolower(uint8_t(b[i]));
        if (ca != cb)
            return ca < cb;
    }
    return a.size() < b.size();
}

namespace {

using TRegistry = std::map<std::string, TStyleTypeData, TCaseInsensitiveLess>;

// RegisterStyleClass works on this raw access so that it can run inside the initialiser in
// Registry(). Going through Registry() there would enter a static that is still being initialised,
// which C++ leaves undefined.
TRegistry& RawRegistry() {
    static TRegistry registry;
    return registry;
}

// The built-in style classes are registered on first use of the registry.
TRegistry& Registry() {
    static const bool registered = [] {
        RegisterBuiltInStyleClasses();
        return true;
    }();
    (void)registered;
    return RawRegistry();
}

TStylePromptHandler& PromptHandler() {
    static TStylePromptHandler handler;
    return handler;
}

TStyleMessageHandler& MessageHandler() {
    static TStyleMessageHandler handler;
    return handler;
}

bool WidgetsRunning() { return qobject_cast<QApplication*>(QCoreApplication::instance()) != nullptr; }

TPromptAnswer ShowPrompt(const std::string& text) {
    if (PromptHandler())
        return PromptHandler()(text);
    if (!WidgetsRunning()) {
        WriteReport("Design: " + text);
        return TPromptAnswer::Yes;
    }
    const auto answer = QMessageBox::warning(nullptr, QString(), QString::fromStdString(text),
                                             QMessageBox::Yes | QMessageBox::No | QMessageBox::YesToAll);
    if (answer == QMessageBox::No)
        return TPromptAnswer::No;
    // Any result other than No and Yes to all counts as Yes.
    return answer == QMessageBox::YesToAll ? TPromptAnswer::YesToAll : TPromptAnswer::Yes;
}

}  // namespace

void ShowPlainMessage(const std::string& text, const std::string& caption) {
    if (MessageHandler()) {
        MessageHandler()(text, caption);
        return;
    }
    WriteReport(caption + ": " + text);
    if (WidgetsRunning())
        QMessageBox::information(nullptr, QString::fromStdString(caption), QString::fromStdString(text));
}

bool& PromptEnabled() {
    static bool enabled = true;
    return enabled;
}

bool& ReportMissingStyles() {
    static bool report = false;
    return report;
}

void SetStylePromptHandler(TStylePromptHandler handler) { PromptHandler() = std::move(handler); }
void SetStyleMessageHandler(TStyleMessageHandler handler) { MessageHandler() = std::move(handler); }

void StyleErrorPrompt(std::string_view format, const std::vector<std::string>& args) {
    if (!PromptEnabled())
        return;
    const std::string message = FormatText(format, args);
    const TPromptAnswer answer =
        ShowPrompt(message + "\r\n Ignore this error ([No] raises an exception and might crash the application)?");
    if (answer == TPromptAnswer::YesToAll)
        PromptEnabled() = false;
    // The exception carries the bare message, without the question added for the prompt.
    if (answer == TPromptAnswer::No)
        throw Exception(message);
}

void ReportAttributeError(const TStyleData& style, std::string_view attribute, const std::string& message) {
    StyleErrorPrompt("Style \"%s\" of class \"%s\", attribute \"%s\": %s",
                     {style.StyleName, style.StyleClassName(), std::string(attribute), message});
}

void RegisterStyleClass(const std::string& name, TStyleClass styleClass) {
    // try_emplace leaves an existing entry alone, so a duplicate name throws without harming the
    // first registration or its styles. "Button" after "button" is a duplicate too.
    auto [it, added] = RawRegistry().try_emplace(name);
    if (!added)
        throw Exception("Duplicate style class: \"" + name + "\"");
    it->second.StyleClass = std::move(styleClass);
}

TStylePtr FindStyleData(const std::string& typeName, const std::string& styleName, bool create) {
    auto type = Registry().find(typeName);
    if (type == Registry().end()) {
        StyleErrorPrompt("Unknown style class: \"%s\" with style \"%s\".", {typeName, styleName});
        return nullptr;
    }
    auto& styles = type->second.Styles;
    auto found = styles.find(styleName);
    if (found != styles.end())
        return found->second;
    if (!create) {
        // A missing default style is not reported, since the callers create it on demand.
        if (!styleName.empty() && ReportMissingStyles())
            StyleErrorPrompt("Style \"%s\" of class \"%s\" does not exist.", {styleName, typeName});
        return nullptr;
    }
    TStylePtr style = type->second.StyleClass();
    style->StyleName = styleName;
    styles.emplace(styleName, style);
    return style;
}

TStylePtr GetStyleDataFromReload(const std::string& typeName, const std::string& styleName) {
    // Declared outside both try blocks: when the prompt is answered No, the inner handler fetches
    // the default style and rethrows, the outer one shows the message, and the style is still
    // returned.
    TStylePtr result;
    try {
        try {
            result = FindStyleData(typeName, styleName, false);
        } catch (const Exception&) {
            if (!result)
                result = FindStyleData(typeName, "", true);
            throw;
        }
        if (!result)
            result = FindStyleData(typeName, "", true);
    } catch (const Exception& e) {
        ShowPlainMessage(e.Message, "GetStyleDataFromReload");
    }
    return result;
}

bool ClearAllStyles() {
    bool cleared = false;
    for (auto& [name, type] : Registry()) {
        if (!type.Styles.empty()) {
            type.Styles.clear();
            cleared = true;
        }
    }
    return cleared;
}

int StyleCount() {
    int count = 0;
    for (const auto& [name, type] : Registry())
        count += int(type.Styles.size());
    return count;
}

const TStyleNameList* StylesOfClass(const std::string& typeName) {
    auto type = Registry().find(typeName);
    // The pointer leads into the registry itself. Map nodes do not move and nothing here removes a
    // class, so it stays usable, but ClearAllStyles empties the list behind it.
    return type == Registry().end() ? nullptr : &type->second.Styles;
}

std::vector<std::string> StyleClassNames() {
    std::vector<std::string> names;
    for (const auto& [name, type] : Registry())
        names.push_back(name);
    return names;
}
