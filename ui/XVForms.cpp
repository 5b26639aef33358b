/*
 * Keeps a registry of form configurations, read from XML text, applied to live Qt widgets and
 * written back. ReadFormsConfigText fills the registry; ApplyFormConfig looks a form up by its
 * class name, creates the extra controls, sets the form's bounds and then walks its children. The
 * first application stores each control's original state in Initial, and FormsConfigText later
 * writes only recorded properties that differ from it. The designer functions record places in the
 * same anchor-relative form that ApplyPropertyList reads. The functions at the end place windows
 * on a screen and do not use the registry.
 */
#include "ui/XVForms.h"

#include "core/DebugUtils.h"
#include "core/StringUtils.h"
#include "core/SysUtils.h"
#include "core/DataFiles.h"
#include "core/UserCopies.h"
#include "platform/files/Files.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVStdCtrls.h"
#include "ui/XVStyledControl.h"
#include "ui/XVTable.h"
#include "ui/XVTypes.h"

#include <QApplication>
#include <QGuiApplication>
#include <QStyle>
#include <QScreen>
#include <QVariant>

#include <algorithm>

namespace {

// A dynamic Qt property holds the class name, so a plain QWidget can be marked without a common
// base class.
constexpr const char* FormClassProperty = "albaroFormClass";

// The letters come in the fixed order L, T, R, B, and no anchor at all gives an empty string.
std::string AnchorLetters(const TAnchors& a) {
    std::string s;
    if (a.Left) s += 'L';
    if (a.Top) s += 'T';
    if (a.Right) s += 'R';
    if (a.Bottom) s += 'B';
    return s;
}

// Starts from no anchors, so a side that is not named is off: "LR" clears Top and Bottom. The
// order of the letters does not matter, but lower-case letters and other characters are ignored.
TAnchors ParseAnchors(const std::string& text) {
    TAnchors a{false, false, false, false};
    for (char c : text) {
        if (c == 'L') a.Left = true;
        if (c == 'T') a.Top = true;
        if (c == 'R') a.Right = true;
        if (c == 'B') a.Bottom = true;
    }
    return a;
}

// Attribute names match in either case and unknown ones are passed over. The setters also set the
// bit in Assigned, so an attribute that is not in the file leaves the control's own value alone
// when the entry is applied.
void ReadProperties(TPropertyList& list, const XMLNode& node) {
    for (const auto& [key, value] : node.Attributes()) {
        try {
            // Kept within the design's range: the layout adds and subtracts them.
            if (SameText(key, "left")) list.SetLeft(ClampDesignNumber(StrToInt(value)));
            else if (SameText(key, "top")) list.SetTop(ClampDesignNumber(StrToInt(value)));
            else if (SameText(key, "width")) list.SetWidth(ClampDesignNumber(StrToInt(value)));
            else if (SameText(key, "height")) list.SetHeight(ClampDesignNumber(StrToInt(value)));
            else if (SameText(key, "visible")) list.SetVisible(SameText(value, "true"));
            else if (SameText(key, "anchors")) list.SetAnchors(ParseAnchors(value));
            else if (SameText(key, "style")) list.SetStyle(value);
            else if (SameText(key, "wordwrap")) list.SetWordWrap(SameText(value, "true"));
            else if (SameText(key, "IndivImageID")) list.SetIndivImageID(value);
            else if (SameText(key, "LRTB")) list.RelativeFormat = list.WriteRelativeFlag = value == "1";
            else if (SameText(key, "CreateControlClass") || SameText(key, "Text") || SameText(key, "ResourceID") ||
                     SameText(key, "ParentName")) {
                // Four attributes share one record, made by whichever of them comes first, so
                // their order in the file is free.
                if (!list.DynCreate)
                    list.DynCreate = std::make_unique<TDynCreateControlData>();
                if (SameText(key, "CreateControlClass")) list.DynCreate->ControlClass = value;
                else if (SameText(key, "Text")) list.DynCreate->Text = value;
                else if (SameText(key, "ResourceID")) list.DynCreate->ResourceID = value;
                else list.DynCreate->ParentName = value;
            }
        } catch (const std::exception& e) {
            // One bad number skips that property; the rest of the form still applies.
            WriteReport("Forms.dat: form entry \"" + list.Name + "\", property \"" + key + "\": " + e.what());
        }
    }
}

// A widget without a parent gives 0, so a distance from the right or bottom edge is then counted
// from 0.
int ClientWidth(const QWidget* w) { return w->parentWidget() ? w->parentWidget()->width() : 0; }
int ClientHeight(const QWidget* w) { return w->parentWidget() ? w->parentWidget()->height() : 0; }

// Writes a property only when it was recorded and differs from Initial. An entry that was never
// applied has no Initial, and then each recorded property is written, so reading and saving a file
// does not lose it.
void WriteProperties(const TPropertyList& list, XMLNode node) {
    const TPropertyList* initial = list.Initial.get();
    // Without an Initial the test ends before a and b are compared; the stand-by values passed
    // below only give the arguments a type.
    auto differs = [&](uint16_t p, auto a, auto b) { return list.Has(p) && (!initial || a != b); };
    if (differs(TPropertyList::pLeft, list.Left, initial ? initial->Left : 0)) node.SetAttribute("left", std::to_string(list.Left));
    if (differs(TPropertyList::pTop, list.Top, initial ? initial->Top : 0)) node.SetAttribute("top", std::to_string(list.Top));
    if (differs(TPropertyList::pWidth, list.Width, initial ? initial->Width : 0)) node.SetAttribute("width", std::to_string(list.Width));
    if (differs(TPropertyList::pHeight, list.Height, initial ? initial->Height : 0)) node.SetAttribute("height", std::to_string(list.Height));
    if (differs(TPropertyList::pVisible, list.Visible, initial ? initial->Visible : false)) node.SetAttribute("visible", list.Visible ? "true" : "false");
    if (differs(TPropertyList::pStyle, list.Style, initial ? initial->Style : std::string())) node.SetAttribute("style", list.Style);
    if (differs(TPropertyList::pWordWrap, list.WordWrap, initial ? initial->WordWrap : false)) node.SetAttribute("wordwrap", list.WordWrap ? "true" : "false");
    if (differs(TPropertyList::pIndivImageID, list.IndivImageID, initial ? initial->IndivImageID : std::string())) node.SetAttribute("IndivImageID", list.IndivImageID);
    // Every anchor is written, so a size anchored on both sides survives a reload.
    if (differs(TPropertyList::pAnchors, list.Anchors, initial ? initial->Anchors : TAnchors{})) node.SetAttribute("anchors", AnchorLetters(list.Anchors));
    if (list.WriteRelativeFlag) node.SetAttribute("LRTB", "1");
    if (const auto* d = list.DynCreate.get()) {
        if (!d->ControlClass.empty()) node.SetAttribute("CreateControlClass", d->ControlClass);
        if (!d->ResourceID.empty()) node.SetAttribute("ResourceID", d->ResourceID);
        if (!d->Text.empty()) node.SetAttribute("Text", d->Text);
        if (!d->ParentName.empty()) node.SetAttribute("ParentName", d->ParentName);
    }
}

// A snapshot made through the setters, so each property bit is set in the result. It uses isHidden
// rather than isVisible, because a child of a form not shown yet is not visible although nobody
// has hidden it.
TPropertyList InitialOf(const QWidget* control) {
    TPropertyList initial(control->objectName().toStdString());
    initial.SetLeft(control->x());
    initial.SetTop(control->y());
    initial.SetWidth(control->width());
    initial.SetHeight(control->height());
    initial.SetAnchors(GetAnchors(control));
    initial.SetVisible(!control->isHidden());
    initial.SetWordWrap(GetWordWrap(control));
    initial.SetStyle(GetControlStyle(control));
    initial.SetIndivImageID(GetIndivImageID(control));
    return initial;
}

// Order matters here: the original state is captured before the first change and kept on later
// calls, even for a control that may not be configured. The anchors follow, because they decide
// how the recorded numbers are read.
void ApplyPropertyList(TPropertyList& list, QWidget* control) {
    if (!list.Initial)
        list.Initial = std::make_unique<TPropertyList>(InitialOf(control));
    if (!IsConfigurable(control))
        return;
    if (list.Has(TPropertyList::pAnchors))
        SetAnchors(control, list.Anchors);
    // The anchors tell from which edge a number counts. In a parent 400 wide, Left 100 on a
    // control anchored only to the right gives x = 300. With RelativeFormat and both sides
    // anchored, Left 10 stays 10 and Width 30 means 400 - 30 = 370. Without RelativeFormat, Width
    // is the plain width, and a right anchor alone or with a left one makes Left count from the
    // right edge.
    const TAnchors a = GetAnchors(control);
    QRect r = control->geometry();
    const int cw = ClientWidth(control), ch = ClientHeight(control);
    if (list.Has(TPropertyList::pLeft))
        r.moveLeft((a.Right && (!a.Left || !list.RelativeFormat)) ? cw - list.Left : list.Left);
    if (list.Has(TPropertyList::pTop))
        r.moveTop((a.Bottom && (!a.Top || !list.RelativeFormat)) ? ch - list.Top : list.Top);
    if (list.Has(TPropertyList::pWidth))
        r.setWidth(list.RelativeFormat && a.Left && a.Right ? cw - list.Width : list.Width);
    if (list.Has(TPropertyList::pHeight))
        r.setHeight(list.RelativeFormat && a.Top && a.Bottom ? ch - list.Height : list.Height);
    // The rectangle started as the present geometry, so an entry that records only a width leaves
    // the other three values as they were.
    if (list.Assigned & (TPropertyList::pLeft | TPropertyList::pTop | TPropertyList::pWidth | TPropertyList::pHeight)) {
        SetControlBounds(control, r);
        SetAnchors(control, a);
    }
    if (list.Has(TPropertyList::pVisible))
        control->setVisible(list.Visible);
    if (list.Has(TPropertyList::pStyle))
        SetControlStyle(control, list.Style);
    if (list.Has(TPropertyList::pWordWrap))
        SetWordWrap(control, list.WordWrap);
    if (list.Has(TPropertyList::pIndivImageID))
        SetIndivImageID(control, list.IndivImageID);
    // The mask 0x06F covers left, top, width, height, anchors and style; a change of visibility,
    // word wrap or picture alone does not lay the button out again.
    if (auto* button = dynamic_cast<TXVButton*>(control);
        button && (list.Assigned & 0x06F))
        button->UpdateLayout();
}

// Walks the tree from the outside in: a parent gets its new size before its children are placed,
// since their right and bottom distances are taken from it. Child windows are skipped with all
// they contain.
void ApplyToChildren(TFormConfig& config, QWidget* parent) {
    for (QObject* object : parent->children()) {
        auto* child = dynamic_cast<QWidget*>(object);
        if (!child || child->isWindow())
            continue;
        // An embedded frame can still be placed by an entry of the surrounding form; only its
        // inside is left to its own configuration.
        if (TPropertyList* entry = config.FindControl(child->objectName().toStdString()))
            ApplyPropertyList(*entry, child);
        // Embedded frames apply their own configuration.
        if (FormClassName(child).empty())
            ApplyToChildren(config, child);
    }
}

}  // namespace

// The members get their default values first and the assignment then fills them, so the copying
// rules stand in one place.
TPropertyList::TPropertyList(const TPropertyList& other) { *this = other; }

// Written by hand because the two unique_ptr members need deep copies: each list owns its Initial
// and DynCreate. A field added to the class must be added here too, or copies silently lose it.
TPropertyList& TPropertyList::operator=(const TPropertyList& other) {
    if (this == &other)
        return *this;
    Assigned = other.Assigned;
    Left = other.Left; Top = other.Top; Width = other.Width; Height = other.Height;
    Visible = other.Visible; Anchors = other.Anchors; Style = other.Style; WordWrap = other.WordWrap;
    IndivImageID = other.IndivImageID; Name = other.Name;
    Initial = other.Initial ? std::make_unique<TPropertyList>(*other.Initial) : nullptr;
    RelativeFormat = other.RelativeFormat;
    WriteRelativeFlag = other.WriteRelativeFlag;
    DynCreate = other.DynCreate ? std::make_unique<TDynCreateControlData>(*other.DynCreate) : nullptr;
    return *this;
}

// An entry without Initial counts as changed, so the configuration of a form that was never opened
// survives a save. Only recorded properties are compared: Left 10 over an initial 10, with nothing
// else recorded, gives false, and FormsConfigText leaves the control out.
bool TPropertyList::DiffersFromInitial() const {
    if (!Initial)
        return true;
    const TPropertyList& i = *Initial;
    return (Has(pLeft) && Left != i.Left) || (Has(pTop) && Top != i.Top) || (Has(pWidth) && Width != i.Width) ||
           (Has(pHeight) && Height != i.Height) || (Has(pVisible) && Visible != i.Visible) ||
           (Has(pStyle) && Style != i.Style) || (Has(pWordWrap) && WordWrap != i.WordWrap) ||
           (Has(pIndivImageID) && IndivImageID != i.IndivImageID) || (Has(pAnchors) && !(Anchors == i.Anchors));
}

// Compares in lower case, so "MainForm" and "mainform" are one key for find, count, emplace and
// erase alike.
bool TFormNameLess::operator()(const std::string& a, const std::string& b) const {
    return LowerCase(a) < LowerCase(b);
}

// The one registry, built on first use. Callers get a reference to the list itself, so their
// changes are seen everywhere.
TFormConfigList& FormConfigs() {
    static TFormConfigList list;
    return list;
}

void ClearFormConfigs() { FormConfigs().clear(); }

// An empty name has the same effect as no mark, because FormClassName then gives "" as it does for
// an ordinary widget.
void SetFormClassName(QWidget* form, const std::string& className) {
    form->setProperty(FormClassProperty, QString::fromStdString(className));
}

// A property that was never set converts to an empty string, and a null form gives the same, so
// callers need to test only for "".
std::string FormClassName(const QWidget* form) {
    return form ? form->property(FormClassProperty).toString().toStdString() : std::string();
}

// When two entries share a name the first one wins; ReadFormsConfigText does not drop such
// duplicates among controls. The pointer stays valid while Controls grows, because the vector
// holds the entries by unique_ptr.
TPropertyList* TFormConfig::FindControl(const std::string& name) {
    for (auto& entry : Controls)
        if (SameText(entry->Name, name))
            return entry.get();
    return nullptr;
}

// The registry keeps ownership; the pointer dies when the entry is erased or the registry is
// cleared. An entry made here in debug mode has no FormProps yet, so callers must test for that.
TFormConfig* GetFormConfig(const QWidget* form) {
    const std::string name = FormClassName(form);
    if (name.empty())
        return nullptr;
    auto it = FormConfigs().find(name);
    if (it != FormConfigs().end())
        return it->second.get();
    if (!IsDebugMode())
        return nullptr;
    auto config = std::make_unique<TFormConfig>();
    config->FormName = name;
    return FormConfigs().emplace(name, std::move(config)).first->second.get();
}

// Unlike GetFormConfig this makes no entry, so asking does not change the registry, in debug mode
// either.
bool HasFormConfig(const QWidget* form) { return FormConfigs().count(FormClassName(form)) > 0; }

// A static method that finds the configuration itself and does nothing when there is none. With
// unregister the entry is erased at the end, so pointers obtained from GetFormConfig must not be
// used after the call.
void TFormConfig::ApplyFormConfig(QWidget* form, uint8_t boundsMode, bool unregister) {
    TFormConfig* config = GetFormConfig(form);
    if (!config)
        return;
    // The extra controls come first, so that the walk over the children finds them by name and
    // applies their entries as well.
    for (const auto& entry : config->Controls)
        CreateDynamicControl(*entry, form);
    config->BoundsMode = boundsMode;
    if (const TPropertyList* p = config->FormProps.get()) {
        // A value that is not recorded falls back to the form's present one: with only a width of
        // 500 the form becomes 500 wide and keeps its height.
        const int left = p->Has(TPropertyList::pLeft) ? p->Left : form->x();
        const int top = p->Has(TPropertyList::pTop) ? p->Top : form->y();
        const int width = p->Has(TPropertyList::pWidth) ? p->Width : form->width();
        const int height = p->Has(TPropertyList::pHeight) ? p->Height : form->height();
        if (boundsMode == 1) {
            // Only a configured place moves the form: a move marks it as placed, and a
            // dialog placed at (0, 0) no longer opens over the window it belongs to.
            if (p->Has(TPropertyList::pLeft) || p->Has(TPropertyList::pTop))
                form->move(left, top);
            form->resize(width, height);
        } else if (boundsMode == 2) {
            // The parent is resized along with the form and nothing is moved in this mode.
            if (form->parentWidget())
                form->parentWidget()->resize(width, height);
            form->resize(width, height);
        }
    }
    ApplyToChildren(*config, form);
    // This has to stay the last step, since erasing destroys the object config points to. A later
    // SaveFormsConfig then writes the file without this form.
    if (unregister)
        FormConfigs().erase(FormClassName(form));
}

// Does nothing without a parent name, when the parent is not among the form's descendants, or when
// an object of that name exists already. The last test lets a configuration be applied repeatedly
// without making the control twice. The new control belongs to its Qt parent.
void CreateDynamicControl(const TPropertyList& list, QWidget* form) {
    const TDynCreateControlData* d = list.DynCreate.get();
    if (!d || d->ParentName.empty())
        return;
    QWidget* parent = form->findChild<QWidget*>(QString::fromStdString(d->ParentName));
    if (!parent || form->findChild<QObject*>(QString::fromStdString(list.Name)))
        return;
    if (SameText(d->ControlClass, "TXVLabel")) {
        auto* label = new TXVLabel(parent);
        // ApplyToChildren finds the control by this name, and the test for an existing object
        // above relies on it too.
        label->setObjectName(QString::fromStdString(list.Name));
        std::string text = d->Text;
        // Turns each backslash followed by n, in either case, into a real line break. The
        // replacement holds no backslash, so the search runs out and the loop ends.
        for (size_t pos; (pos = LowerCase(text).find("\\n")) != std::string::npos;)
            text.replace(pos, 2, "\r\n");
        label->SetCaption(text);
        // Qt does not show a child added to a parent that is already visible, so it is shown
        // explicitly.
        label->show();
    } else if (SameText(d->ControlClass, "TXVImage")) {
        auto* image = new TXVImage(parent);
        image->setObjectName(QString::fromStdString(list.Name));
        image->SetResourceID(d->ResourceID);
        image->SetAutoSize(true);
        image->show();
    }
}

// Replaces the whole registry. It is cleared before parsing, so a text without a document element
// leaves it empty, and pointers to earlier entries are no longer valid.
void ReadFormsConfigText(const std::string& text) {
    ClearFormConfigs();
    XMLDocument doc;
    ReadXMLDocumentFromStream(text, doc);
    const XMLNode root = doc.DocumentElement();
    if (!root)
        return;
    for (const XMLNode& form : root.ChildElements()) {
        if (!SameText(form.Name(), "form"))
            continue;
        const std::string name = form.Attribute("name").value_or("");
        if (name.empty() || FormConfigs().count(name))
            continue;  // the first entry of a name stays
        auto config = std::make_unique<TFormConfig>();
        config->FormName = name;
        // Made even when the form element has no other attribute, so forms read from a file have
        // their own entry from the start.
        config->FormProps = std::make_unique<TPropertyList>(name);
        ReadProperties(*config->FormProps, form);
        for (const XMLNode& control : form.ChildElements()) {
            const std::string controlName = control.Attribute("name").value_or("");
            // Other elements and controls without a name are passed over, since an entry can be
            // found only by its name.
            if (!SameText(control.Name(), "control") || controlName.empty())
                continue;
            auto entry = std::make_unique<TPropertyList>(controlName);
            ReadProperties(*entry, control);
            config->Controls.push_back(std::move(entry));
        }
        FormConfigs().emplace(name, std::move(config));
    }
}

// The forms come out in the lower-case order of their names, whatever their order in the file that
// was read. A control is left out when nothing recorded for it differs from its original state.
std::string FormsConfigText() {
    XMLDocument doc;
    XMLNode root = doc.CreateDocumentElement("FormConfig");
    for (const auto& [name, config] : FormConfigs()) {
        XMLNode form = root.AppendElement("form");
        if (!config->FormName.empty())
            form.SetAttribute("name", config->FormName);
        if (config->FormProps)
            WriteProperties(*config->FormProps, form);
        for (const auto& entry : config->Controls) {
            if (!entry->DiffersFromInitial())
                continue;
            XMLNode control = form.AppendElement("control");
            control.SetAttribute("name", entry->Name);
            WriteProperties(*entry, control);
        }
    }
    // Runs last, once the elements have received their attributes and children; run earlier it
    // would judge elements still being filled.
    RemoveEmptyXMLElements(root);
    return EncodeXMLDocument(doc, false, true, 0);
}

// The result is true whenever the function returns at all, so a caller learns of a failure by
// exception, as SetTriggerApplyFormConfig does.
bool SaveFormsConfig() {
    std::string folder = ResourceManager().GetFormsFolder();
    // Adds the separator only where it is needed: "data/forms" and "data/forms/" both lead to
    // "data/forms/Forms.dat". With an empty folder the name stays relative.
    if (!folder.empty() && folder.back() != '/')
        folder += '/';
    // At run time the program's own folders may be read-only: the user's copy takes the file.
    // At design time the file is the project's own.
    const std::string file = folder + "Forms.dat";
    platform::files::WriteFileAtomically(ResourceManager().DesignTime ? file : WritablePath(file), FormsConfigText());
    return true;
}

// ---------------------------------------------------------------- resource link

TXVResLink::TXVResLink(QWidget* owner) : QObject(owner), owner_(owner) {
    // The style is made, empty, when the design has none.
    if (auto standard = std::dynamic_pointer_cast<TFontStyle>(FindStyleData(TFontStyle::ClassName, "Standard", true)))
        owner_->setFont(standard->Font.ToQFont());
}

// Outside design time this only stores the value. At design time it reloads the design, applies
// the owner's entry with place and size, drops the entry from the registry and saves what is left.
void TXVResLink::SetTriggerApplyFormConfig(bool value) {
    trigger_ = value;
    if (!ResourceManager().DesignTime)
        return;
    ResourceManager().LoadDesign();
    if (FormClassName(owner_).empty()) {
        ShowPlainMessage("Owner has wrong type.");
        return;
    }
    // A failed application returns before the save, so the file on disk keeps the form's entry and
    // nothing recorded there is lost.
    try {
        TFormConfig::ApplyFormConfig(owner_, 1, true);
    } catch (const std::exception& e) {
        ShowPlainMessage("Error while integrating the data: " + ExceptionClassName(e) + " " + e.what());
        return;
    }
    try {
        SaveFormsConfig();
    } catch (const std::exception& e) {
        ShowPlainMessage("Error while saving the file: " + ExceptionClassName(e) + " " + e.what());
    }
}

// The reader takes two strings, but only the text is needed here; the second is ignored.
void InstallFormsConfigReader() {
    ResourceManager().SetFormsConfigReader(
        [](const std::string& text, const std::string&) { ReadFormsConfigText(text); });
}

// ---------------------------------------------------------------- property access

void SetControlStyle(QWidget* c, const std::string& style) {
    // The first matching type wins, with the general interface last for controls outside the list;
    // a widget that matches none is left alone. GetControlStyle tests the types in the same order,
    // so the style it reads is the one set here. A new control class belongs in both.
    if (auto* x = dynamic_cast<TXVControl*>(c)) x->SetStyleName(style);
    else if (auto* l = dynamic_cast<TXVLabel*>(c)) l->SetStyle(style);
    else if (auto* t = dynamic_cast<TXVTable*>(c)) t->SetStyle(style);
    else if (auto* s = dynamic_cast<TXVSplitter*>(c)) s->SetStyle(style);
    else if (auto* g = dynamic_cast<TXVGauge*>(c)) g->SetStyle(style);
    else if (auto* lb = dynamic_cast<TXVListBox*>(c)) lb->SetXVStyle(style);
    else if (auto* w = dynamic_cast<TXVWrappedStyle*>(c)) w->SetStyleName(style);
    else if (auto* o = dynamic_cast<IXVStyledControl*>(c)) o->SetXVStyleName(style);
}

// A widget without a style gives "", which InitialOf then stores as its original style.
std::string GetControlStyle(const QWidget* c) {
    if (auto* x = dynamic_cast<const TXVControl*>(c)) return x->StyleName();
    if (auto* l = dynamic_cast<const TXVLabel*>(c)) return l->Style();
    if (auto* t = dynamic_cast<const TXVTable*>(c)) return t->Style();
    if (auto* s = dynamic_cast<const TXVSplitter*>(c)) return s->Style();
    if (auto* g = dynamic_cast<const TXVGauge*>(c)) return g->Style();
    if (auto* lb = dynamic_cast<const TXVListBox*>(c)) return lb->XVStyle();
    if (auto* w = dynamic_cast<const TXVWrappedStyle*>(c)) return w->StyleName();
    if (auto* o = dynamic_cast<const IXVStyledControl*>(c)) return o->XVStyleName();
    return {};
}

// Only these four classes carry a switch of their own; other widgets count as configurable.
// ApplyPropertyList asks here before it changes anything on the control.
bool IsConfigurable(const QWidget* c) {
    if (auto* b = dynamic_cast<const TXVButton*>(c)) return b->AvailableInDesignMode;
    if (auto* p = dynamic_cast<const TXVPanel*>(c)) return p->AvailableInDesignMode;
    if (auto* l = dynamic_cast<const TXVLabel*>(c)) return l->AvailableInDesignMode;
    if (auto* i = dynamic_cast<const TXVImage*>(c)) return i->AvailableInDesignMode;
    return true;
}

// Only labels wrap words. Other widgets give false and SetWordWrap ignores them, so callers need
// not check the class first.
bool GetWordWrap(const QWidget* c) {
    if (auto* l = dynamic_cast<const TXVLabel*>(c)) return l->WordWrap();
    return false;
}

void SetWordWrap(QWidget* c, bool value) {
    if (auto* l = dynamic_cast<TXVLabel*>(c)) l->SetWordWrap(value);
}

// Buttons alone have a picture of their own; for other widgets the getter gives "" and the setter
// does nothing.
std::string GetIndivImageID(const QWidget* c) {
    if (auto* b = dynamic_cast<const TXVButton*>(c)) return b->IndivImageID();
    return {};
}

void SetIndivImageID(QWidget* c, const std::string& value) {
    if (auto* b = dynamic_cast<TXVButton*>(c)) b->SetIndivImageID(value);
}

// ---------------------------------------------------------------- designer support

TPropertyList& GetControlPropertyList(TFormConfig& config, QWidget* control) {
    const std::string name = control->objectName().toStdString();
    if (TPropertyList* entry = config.FindControl(name))
        return *entry;
    auto entry = std::make_unique<TPropertyList>(InitialOf(control));
    entry->Initial = std::make_unique<TPropertyList>(InitialOf(control));
    config.Controls.push_back(std::move(entry));
    return *config.Controls.back();
}

// The reverse of ApplyPropertyList in relative format. In a parent 400 wide, a control anchored
// only to the right at x = 300 records Left 100, and applying gives 400 - 100 = 300 again.
// Anchored on both sides with a width of 370 it records Width 30.
void RecordBounds(TPropertyList& list, const QWidget* control) {
    const TAnchors a = GetAnchors(control);
    const int cw = ClientWidth(control), ch = ClientHeight(control);
    list.RelativeFormat = true;
    const int left = a.Right && !a.Left ? cw - control->x() : control->x();
    const int top = a.Bottom && !a.Top ? ch - control->y() : control->y();
    const int width = a.Left && a.Right ? cw - control->width() : control->width();
    const int height = a.Top && a.Bottom ? ch - control->height() : control->height();
    // Setting only a changed value keeps the other bits in Assigned clear; SetFormInitialBounds
    // and StoreFormBounds depend on this.
    if (list.Left != left) list.SetLeft(left);
    if (list.Top != top) list.SetTop(top);
    if (list.Width != width) list.SetWidth(width);
    if (list.Height != height) list.SetHeight(height);
    // Only with opposite sides anchored do the two formats read the numbers differently, so only
    // then must the file carry the flag.
    if ((a.Left && a.Right) || (a.Top && a.Bottom))
        list.WriteRelativeFlag = true;
}

// Takes ownership and does not look for an entry of the same name; FindControl would go on
// returning the earlier one.
TPropertyList& AddPropertyList(TFormConfig& config, std::unique_ptr<TPropertyList> list) {
    config.Controls.push_back(std::move(list));
    return *config.Controls.back();
}

// The fields are set directly, because the setters would mark them as recorded. For a form
// anchored left and top and widened from 800 to 900, StoreFormBounds then records the width alone.
void SetFormInitialBounds(TFormConfig& config, const QWidget* form) {
    if (!config.FormProps)
        config.FormProps = std::make_unique<TPropertyList>(FormClassName(form));
    TPropertyList& props = *config.FormProps;
    props.Left = form->x();
    props.Top = form->y();
    props.Width = form->width();
    props.Height = form->height();
}

void StoreFormBounds(TFormConfig& config, const QWidget* form) {
    // Without the remembered bounds there is nothing to compare with, and the form's changes could
    // not be told from its original place.
    if (!config.FormProps) {
        ShowPlainMessage("RuntimeFormDesigner Error: Form initial bounds are not set, changes will not be saved.");
        return;
    }
    RecordBounds(*config.FormProps, form);
}

void CentreOnOwner(QWidget* dialog, QWidget* owner) {
    if (!dialog) return;
    QWidget* window = owner ? owner->window() : dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    // A hidden owner would give a meaningless centre, so the active window takes its place.
    if (!window || !window->isVisible()) window = QApplication::activeWindow();
    if (!window || window == dialog) {
        window = nullptr;
        // The exact type test leaves out dialogs, popups and tool tips, so the dialog is centred
        // over a main window and not over something short-lived.
        for (QWidget* top : QApplication::topLevelWidgets())
            if (top != dialog && top->isVisible() && !top->isMinimized() && top->windowType() == Qt::Window) {
                window = top;
                break;
            }
    }
    // Without a window to centre on, the dialog's own screen is used. Without a screen the area is
    // invalid, and FitWindowRect then applies no limits.
    QScreen* screen = window ? window->screen() : dialog->screen();
    const QRect area = screen ? screen->availableGeometry() : QRect();
    PlaceWindow(dialog, window ? window->frameGeometry().center() : area.center(), area);
}

// Works on the rectangle without the title bar, adds the bar for the limits and takes it off again
// at the end. With an area of 1000 x 700 at (0, 0), a bar of 30 and a small minimum, a window of
// 1200 x 800 becomes 1000 x 670 at (0, 30).
QRect FitWindowRect(QSize size, QSize minimum, int titleBar, const QRect& area, QPoint centre) {
    titleBar = std::max(titleBar, 0);
    if (area.isValid()) {
        // The minimum is applied last and so wins over the area; the result may still be larger
        // than the screen.
        size.setWidth(std::max(std::min(size.width(), area.width()), minimum.width()));
        size.setHeight(std::max(std::min(size.height(), area.height() - titleBar), minimum.height()));
    }
    QRect inner(QPoint(0, 0), size);
    inner.moveCenter(centre);
    QRect frame = inner.adjusted(0, -titleBar, 0, 0);
    if (area.isValid()) {
        // The title bar first: a window taller than the room keeps it on the screen.
        frame.moveLeft(std::clamp(frame.left(), area.left(), std::max(area.left(), area.right() - frame.width() + 1)));
        // QRect's bottom is the last row inside, hence the + 1. The inner max keeps the limits in
        // order, as std::clamp requires: a frame 750 high in an area of 700 would give an upper
        // limit of -50, and with max it stays at the area's top.
        frame.moveTop(std::clamp(frame.top(), area.top(), std::max(area.top(), area.bottom() - frame.height() + 1)));
    }
    return QRect(frame.left(), frame.top() + titleBar, size.width(), size.height());
}

// The title bar height is the distance between the tops of the frame and the inner rectangle, as
// long as the window has a frame to measure.
void PlaceWindow(QWidget* window, QPoint centre, const QRect& area) {
    if (!window) return;
    const QRect frame = window->frameGeometry(), inner = window->geometry();
    int titleBar = inner.top() - frame.top();
    // A window not decorated yet: the title bar a window manager will add, on the platforms
    // that have one (the offscreen one draws none).
    const QString platform = QGuiApplication::platformName();
    // A window already shown whose frame equals its inner rectangle is treated like one not shown
    // yet.
    if ((!window->isVisible() || frame == inner) && platform != "offscreen" && platform != "minimal")
        titleBar = window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    // The result is the inner rectangle, so the bar is subtracted for the move: a top of 130 with
    // a bar of 30 moves the frame to y = 100.
    const QRect place = FitWindowRect(window->size(), window->minimumSize(), titleBar, area, centre);
    if (place.size() != window->size()) window->resize(place.size());
    // A window's position is that of its frame.
    window->move(place.left(), place.top() - titleBar);
}
