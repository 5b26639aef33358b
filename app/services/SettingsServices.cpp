// The application object's part of the settings screen: writing its changed
// controls, and the JPEG 2000 information.
#include "app/Application.h"

#include "app/AppUtils.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ui/XVResource.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QLineEdit>
#include <QWidget>

#include <utility>

namespace {

constexpr const char* Place = "UVO_Cls_2_0.TUVOApp.SaveSettings";

std::string ControlText(const QWidget* control) {
    if (auto* edit = qobject_cast<const QLineEdit*>(control))
        return edit->text().toStdString();
    if (auto* combo = qobject_cast<const QComboBox*>(control))
        return combo->currentText().toStdString();
    return {};
}

// The account edits of the screen and the field of the account's first address they show.
void CopyToAccount(TUVOUser& user, const std::string& name, const std::string& text) {
    static const std::pair<const char*, std::string TUVOUserAddress::*> fields[] = {
        {"SalutationEdit", &TUVOUserAddress::Salutation}, {"FirstName", &TUVOUserAddress::Firstname},
        {"LastName", &TUVOUserAddress::Lastname},         {"Company", &TUVOUserAddress::CompanyName},
        {"Street", &TUVOUserAddress::Street},             {"ZIP", &TUVOUserAddress::Zip},
        {"City", &TUVOUserAddress::City},                 {"CountryEdit", &TUVOUserAddress::Country},
    };
    for (const auto& [field, member] : fields) {
        if (name != field)
            continue;
        if (user.Addresses.empty())
            user.Addresses.resize(1);
        TUVOUserAddress& address = user.Addresses.front();
        address.*member = text;
        if (member == &TUVOUserAddress::Street) {
            // The whole line replaces the parts it was split into.
            address.StreetName.clear();
            address.HouseNumber.clear();
        }
        return;
    }
}

void RecordFailure(const std::string& text) {
    TUVOError error;
    ExceptionToError(Exception(text), Place, error);
}

// Writes one changed control by its kind; the value name is the control's name.
void WriteSettingsControl(TRegConfiguration& config, TUVOUser& user, QWidget* control, int32_t tag) {
    const std::string name = control->objectName().toStdString();
    const std::string text = ControlText(control);
    switch (tag) {
        case 11:
        case 13: {
            int32_t value = 0;
            if (!TryStrToInt(text, value)) {
                RecordFailure("'" + text + "' ist kein gültiger Integerwert (" + name + ")");
                return;
            }
            config.WriteElement(name, value);
            return;
        }
        case 12:
            config.WriteElement(name, text);
            return;
        case 14:
            config.WriteElement(name, text);
            // The account record is saved afterwards, into the same values where the
            // keys coincide: it must carry the change, or it would write the old text back.
            CopyToAccount(user, name, text);
            return;
        case 16:
            if (auto* box = qobject_cast<QAbstractButton*>(control))
                config.WriteElement(name, box->isChecked());
            return;
        case 17: {
            config.WriteElement("StdFormat", text);
            auto* combo = qobject_cast<QComboBox*>(control);
            config.WriteElement("StdFormatID", combo ? combo->currentData().toString().toStdString() : std::string());
            return;
        }
        case 18:
            if (name == "AutoLoginPassword")
                user.Password = text;
            else
                config.WriteElement(name, text, true);
            return;
        case 19:
            user.Email = text;
            return;
        default:
            return;
    }
}

}  // namespace

void TUVOApp::SaveSettings(QWidget* settingsScreen) {
    if (!Configuration)
        return;
    TRegConfiguration& config = *Configuration;
    try {
        // Every value of one save reaches the hive together.
        if (config.OpenRegistry(""))
            config.BeginBatch();
        if (settingsScreen) {
            for (QWidget* control : settingsScreen->findChildren<QWidget*>()) {
                const int32_t tag = GetControlTag(control);
                if (tag <= 10)
                    continue;
                try {
                    WriteSettingsControl(config, User, control, tag);
                } catch (const std::exception& e) {
                    TUVOError error;
                    ExceptionToError(e, Place, error);
                }
                SetControlTag(control, tag - 10);
            }
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, Place, error);
    }
    config.CloseRegistry();
    config.SyncProxyNow();
    config.ReadRegistry();
    ApplyProxySettings();
    // The account record keeps the flag just saved; writing it back with the old
    // one would bring an unchecked login back, or drop a login just kept.
    User.AutoLogin = config.GetBoolean("AutoLogin");
    SaveUserData();
}

void TUVOApp::ShowJPEG2000Info() {
    std::string text;
    uint8_t textMode = 3;
    try {
        text = ResourceManager().GetResourceStream("Help/JPG2000.htm");
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.ShowJPEG2000Info", error);
        text = ResString(62570, "Die Informationen zu JPEG 2000 sind in dieser Installation nicht vorhanden.");
        textMode = 0;
    }
    if (MessageBoxCallback)
        MessageBoxCallback(ResString(62422), text, textMode, 2, {TAppMsgDlgBtn::bClose}, 540, 530, 0, true);
}
