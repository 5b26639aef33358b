#pragma once
// The form configuration: "Forms.dat" records, per form or frame class, the
// place, size, anchors, visibility, style and a few other properties of the
// form and of its named controls, and labels and pictures to create at run
// time. Every form and frame applies its configuration right after creation.
//
// Forms are found by their form class name (SetFormClassName), controls by
// their object name.
#include "ui/XVLayout.h"
#include "ui/XVResource.h"

#include <QObject>

#include <QWidget>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

struct TDynCreateControlData {
    std::string ControlClass;  // "TXVLabel" or "TXVImage"
    std::string Text;
    std::string ResourceID;
    std::string ParentName;
};

class TPropertyList {
public:
    enum : uint16_t {
        pLeft = 0x001, pTop = 0x002, pWidth = 0x004, pHeight = 0x008, pVisible = 0x010,
        pAnchors = 0x020, pStyle = 0x040, pWordWrap = 0x080, pIndivImageID = 0x100
    };
    explicit TPropertyList(std::string name = {}) : Name(std::move(name)) {}
    TPropertyList(const TPropertyList& other);
    TPropertyList& operator=(const TPropertyList& other);

    void SetLeft(int32_t v) { Left = v; Assigned |= pLeft; }
    void SetTop(int32_t v) { Top = v; Assigned |= pTop; }
    void SetWidth(int32_t v) { Width = v; Assigned |= pWidth; }
    void SetHeight(int32_t v) { Height = v; Assigned |= pHeight; }
    void SetVisible(bool v) { Visible = v; Assigned |= pVisible; }
    void SetAnchors(TAnchors v) { Anchors = v; Assigned |= pAnchors; }
    void SetStyle(const std::string& v) { Style = v; Assigned |= pStyle; }
    void SetWordWrap(bool v) { WordWrap = v; Assigned |= pWordWrap; }
    void SetIndivImageID(const std::string& v) { IndivImageID = v; Assigned |= pIndivImageID; }
    bool Has(uint16_t property) const { return (Assigned & property) != 0; }
    // Any recorded property differs from the initial values (or there are none).
    bool DiffersFromInitial() const;

    uint16_t Assigned = 0;
    int32_t Left = 0, Top = 0, Width = 0, Height = 0;
    bool Visible = false;
    TAnchors Anchors;
    std::string Style;
    bool WordWrap = false;
    std::string IndivImageID;
    std::string Name;
    std::unique_ptr<TPropertyList> Initial;
    bool RelativeFormat = false;
    bool WriteRelativeFlag = false;
    std::unique_ptr<TDynCreateControlData> DynCreate;
};

class TFormConfig {
public:
    // Bounds modes: 0 nothing, 1 place and size, 2 size (the parent's client too).
    static void ApplyFormConfig(QWidget* form, uint8_t boundsMode, bool unregister = false);

    // The entry of the control (by name); nothing when there is none.
    TPropertyList* FindControl(const std::string& name);

    std::vector<std::unique_ptr<TPropertyList>> Controls;
    std::string FormName;
    std::unique_ptr<TPropertyList> FormProps;
    uint8_t BoundsMode = 0;
};

// Marks a widget as a form or frame of the given class.
void SetFormClassName(QWidget* form, const std::string& className);
std::string FormClassName(const QWidget* form);  // "" for a widget that is no form

using TFormConfigList = std::map<std::string, std::unique_ptr<TFormConfig>, struct TFormNameLess>;
struct TFormNameLess {
    bool operator()(const std::string& a, const std::string& b) const;
};
TFormConfigList& FormConfigs();

// In debug mode a missing entry is made (for the form designer); else nothing.
TFormConfig* GetFormConfig(const QWidget* form);
bool HasFormConfig(const QWidget* form);
void ClearFormConfigs();
// Reads a "Forms.dat" text: every "form" element with a name. A number that is
// no number skips that property with a report line.
void ReadFormsConfigText(const std::string& text);
// Writes "Forms.dat" into the resource manager's forms folder; throws on failure.
bool SaveFormsConfig();
std::string FormsConfigText();  // the text SaveFormsConfig writes

// Property access by control class.
void SetControlStyle(QWidget* control, const std::string& style);
std::string GetControlStyle(const QWidget* control);
bool IsConfigurable(const QWidget* control);
bool GetWordWrap(const QWidget* control);
void SetWordWrap(QWidget* control, bool value);
std::string GetIndivImageID(const QWidget* control);
void SetIndivImageID(QWidget* control, const std::string& value);

// For the form designer: record a control's place into its entry.
TPropertyList& GetControlPropertyList(TFormConfig& config, QWidget* control);
void RecordBounds(TPropertyList& list, const QWidget* control);
void CreateDynamicControl(const TPropertyList& list, QWidget* form);
// Appends a new entry under the list's name (a control made with the designer).
TPropertyList& AddPropertyList(TFormConfig& config, std::unique_ptr<TPropertyList> list);
// Remembers the form's present place and size in its own entry without
// recording them, so that StoreFormBounds saves only what changes afterwards.
void SetFormInitialBounds(TFormConfig& config, const QWidget* form);
// Records the form's changed place and size in its own entry; without one
// (SetFormInitialBounds never called) a message says the changes are lost.
void StoreFormBounds(TFormConfig& config, const QWidget* form);

// Put on every form and frame (its Qt parent): gives the form the design's
// standard font (the font style "Standard"), which every control without a
// font of its own takes. At design time its trigger folds the form
// configuration into the form and saves the file without that entry.
class TXVResLink : public QObject {
public:
    explicit TXVResLink(QWidget* owner);

    void SetResourceWrapper(const std::shared_ptr<TXVResManWrapper>& wrapper) { wrapper_ = wrapper; }
    // Nothing once the wrapper is gone.
    std::shared_ptr<TXVResManWrapper> ResourceWrapper() const { return wrapper_.lock(); }
    void SetTriggerApplyFormConfig(bool value);
    bool TriggerApplyFormConfig() const { return trigger_; }

private:
    QWidget* owner_;
    std::weak_ptr<TXVResManWrapper> wrapper_;
    bool trigger_ = false;
};

// Installs the form-file reader in the resource manager.
void InstallFormsConfigReader();

// Places a dialog that is about to show centred on its owner window (owner, else
// its parent's window, else the application's active or first visible window),
// kept on that window's screen; centred on the screen without any. Windows are
// not always placed by a window manager, and a form's stored place may be none.
void CentreOnOwner(QWidget* dialog, QWidget* owner = nullptr);

// Where a window of that size goes: centred on centre, and with its frame (a title bar of
// titleBar pixels above it) whole inside area; a window larger than the area is made
// smaller, down to its minimum size. Returns the window's own rectangle.
QRect FitWindowRect(QSize size, QSize minimum, int titleBar, const QRect& area, QPoint centre);

// Places a window by FitWindowRect inside area (a screen's free area), centred on centre.
// A window not shown yet has no frame: the style's title bar height is counted for it.
void PlaceWindow(QWidget* window, QPoint centre, const QRect& area);
