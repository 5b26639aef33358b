#pragma once
// The style registry: every style class is registered once under its name and
// holds the named styles the design files define. Controls look their style
// up by class and name; the empty name is the class's default style.
#include "ui/XVUtils.h"

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Orders names ignoring letter case (the design file's names are ASCII).
struct TCaseInsensitiveLess {
    bool operator()(const std::string& a, const std::string& b) const;
};

class TStyleData {
public:
    virtual ~TStyleData() = default;
    // The style class name under which the style is registered ("button", ...).
    virtual const char* StyleClassName() const = 0;
    // Reads the attributes present in the element; absent ones keep their value.
    virtual void ReadFromXML(const TXVNode& node) = 0;
    // The name the style was defined under (set by the registry).
    std::string StyleName;
};

using TStylePtr = std::shared_ptr<TStyleData>;
// Styles are shared: a control or another style that holds one keeps it alive
// after a reload replaced it; the registry lets go of it at the next design load.
using TStyleNameList = std::map<std::string, TStylePtr, TCaseInsensitiveLess>;
using TStyleClass = std::function<TStylePtr()>;

struct TStyleTypeData {
    TStyleClass StyleClass;
    TStyleNameList Styles;
};

// Registers a style class; a name registered twice raises an exception.
void RegisterStyleClass(const std::string& name, TStyleClass styleClass);

// The style of class typeName named styleName; with create a missing style is
// made with the class defaults. See the prompt for unknown classes and styles.
TStylePtr FindStyleData(const std::string& typeName, const std::string& styleName, bool create);
// The lookup of the controls: falls back to the class's default style.
TStylePtr GetStyleDataFromReload(const std::string& typeName, const std::string& styleName);

template <class T>
std::shared_ptr<T> GetStyle(const std::string& typeName, const std::string& styleName) {
    return std::dynamic_pointer_cast<T>(GetStyleDataFromReload(typeName, styleName));
}

// Empties every class's style list; true when one held a style. The styles
// stay valid for whoever still holds them.
bool ClearAllStyles();
// The number of styles over all classes, default styles included.
int StyleCount();
// The styles of one class (nothing for an unknown class), and the class names.
const TStyleNameList* StylesOfClass(const std::string& typeName);
std::vector<std::string> StyleClassNames();

// Switches of the registry.
bool& PromptEnabled();         // true at start; off after "Yes to all"
bool& ReportMissingStyles();   // false at start

// The error prompt of every design-file and style error: the text with the
// question whether to ignore it, answered Yes, No or Yes to all. No raises an
// Exception with the text; Yes and Yes to all return.
void StyleErrorPrompt(std::string_view format, const std::vector<std::string>& args);

enum class TPromptAnswer { Yes, No, YesToAll };
// The dialog behind the prompt and the plain message box of the lookups. The
// defaults show Qt message boxes when a widget application runs; without one
// the prompt answers Yes and both write a report line.
using TStylePromptHandler = std::function<TPromptAnswer(const std::string& text)>;
using TStyleMessageHandler = std::function<void(const std::string& text, const std::string& caption)>;
void SetStylePromptHandler(TStylePromptHandler handler);
void SetStyleMessageHandler(TStyleMessageHandler handler);
// The plain message box of the skinned controls, through the message handler above.
void ShowPlainMessage(const std::string& text, const std::string& caption = {});

// Reads one attribute through read(); a value that does not convert goes
// through the prompt naming the style and attribute, and on Yes the field keeps
// the value it had (No raises as the prompt does).
template <class F>
void ReadGuarded(const TStyleData& style, std::string_view attribute, F&& read);
void ReportAttributeError(const TStyleData& style, std::string_view attribute, const std::string& message);

template <class F>
void ReadGuarded(const TStyleData& style, std::string_view attribute, F&& read) {
    try {
        read();
    } catch (const std::exception& e) {
        ReportAttributeError(style, attribute, e.what());
    }
}
