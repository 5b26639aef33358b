/*
 * Turns the region's text rules into checks on zip input and prepares an address form's country
 * and zip fields. Every check reads its rule again through one lookup that answers an empty string
 * on failure, so each caller supplies its own fallback. The key filter and the text filter share
 * one character test and therefore agree on what the field may hold. The pattern check is separate
 * and judges the whole code.
 */
#include "app/services/AddressRules.h"

#include "app/Application.h"
#include "core/AppSettings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/regex/Regex.h"

#include <QComboBox>
#include <QLineEdit>
#include <QSignalBlocker>

#include <cctype>

namespace {

// Without an application or settings the result is also empty, so callers cannot tell a missing
// rule from a failed read.
std::string Rule(const char* name) {
    TUVOApp* app = GetApp();
    if (!app || !app->Settings)
        return {};
    try {
        return GetRegionRule(*app->Settings, name);
    } catch (const std::exception& e) {
        // A broken region file leaves the rule unset.
        TUVOError error;
        ExceptionToError(e, "UVO_Cls_2_0.TUVOApp.GetRegionRule", error);
        return {};
    }
}

}  // namespace

int32_t GetZipMode() {
    const std::string mode = Rule("zipmode");
    if (SameText(mode, "AllChars"))
        return zipmode::AllChars;
    if (SameText(mode, "Numeric"))
        return zipmode::Numeric;
    if (SameText(mode, "AlphaNum"))
        return zipmode::AlphaNum;
    if (SameText(mode, "AlphaNumSpace"))
        return zipmode::AlphaNumSpace;
    return zipmode::Numeric;
}

bool IsZipCharAllowed(int32_t mode, char16_t ch) {
    if (mode == zipmode::AllChars || ch == 8)
        return true;
    // Only a to z are folded, so an umlaut is neither digit nor letter and passes in AllChars
    // alone.
    const char16_t upper = (ch >= u'a' && ch <= u'z') ? char16_t(ch - u'a' + u'A') : ch;
    const bool digit = upper >= u'0' && upper <= u'9';
    const bool letter = upper >= u'A' && upper <= u'Z';
    switch (mode) {
        case zipmode::AlphaNum:
            return digit || letter;
        case zipmode::AlphaNumSpace:
            return digit || letter || upper == u' ';
        default:
            return digit;
    }
}

void FilterZipKey(char16_t& key) {
    if (!IsZipCharAllowed(GetZipMode(), key))
        key = 0;
}

void FilterZipText(QLineEdit* edit) {
    if (!edit)
        return;
    const int32_t mode = GetZipMode();
    QString text = edit->text();
    const QString before = text;
    // Runs from the end because a removal shifts only the characters already checked: in Numeric
    // "1-2-3" loses index 3, then index 1, leaving "123".
    for (int i = text.size() - 1; i >= 0; --i)
        if (!IsZipCharAllowed(mode, text.at(i).unicode()))
            text.remove(i, 1);
    if (text != before)
        edit->setText(text);
}

int32_t GetZipLength() {
    const std::string text = Rule("ziplength");
    if (text.empty())
        return 5;
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used, 10);
        // stoi stops at the first character that is no digit: "7x" uses 1 of 2 characters and
        // falls back to 5. A number too large for int throws and ends there too.
        if (used != text.size())
            return 5;
        return value;
    } catch (const std::exception&) {
        return 5;
    }
}

bool CheckZipRegExp(const std::string& text) {
    const std::string pattern = Rule("regexp");
    if (!pattern.empty()) {
        try {
            return platform::regex::Search(pattern, text);
        } catch (const platform::regex::RegexLimitError& e) {
            // A pattern that backtracks without end refuses the code; the form stays usable.
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.CheckZipRegExp", error);
            return false;
        } catch (const std::exception& e) {
            // A rule that does not compile is no rule: the code only has to be there.
            TUVOError error;
            ExceptionToError(e, "UVO_Cls_2_0.CheckZipRegExp", error);
        }
    }
    return !text.empty();
}

void FillCountryCombo(QLineEdit* zipEdit, QComboBox* countryCombo) {
    if (countryCombo) {
        // Clearing and refilling would otherwise emit index changes, so listeners on the combo
        // hear nothing of the new selection.
        const QSignalBlocker block(countryCombo);
        countryCombo->setUpdatesEnabled(false);
        countryCombo->clear();
        if (TUVOApp* app = GetApp()) {
            int index = 0;
            for (const TUVOCountry& country : app->CountryList)
                countryCombo->addItem(QString::fromStdString(country.Name), index++);
        }
        // An empty country list leaves nothing selected.
        countryCombo->setCurrentIndex(countryCombo->count() > 0 ? 0 : -1);
        countryCombo->setUpdatesEnabled(true);
    }
    if (zipEdit)
        zipEdit->setMaxLength(GetZipLength());
}
