/*
 * Keeps the program's settings in memory and mirrors them to the user's registry hive, with
 * passwords going to a password safe instead. The constructor loads each setting or its default
 * and then settles the proxy settings, which can already write to the hive. Afterwards getters
 * answer from memory, while WriteElement changes memory first and then the key. The writers share
 * registry_: a caller that opened a key has its writes go there, otherwise WriteElement opens and
 * closes the main key itself. Registry failures are mostly recorded rather than raised, so the
 * program runs on with what memory holds.
 */
#include "core/RegConfiguration.h"

#include "core/AppInfo.h"
#include "core/FileUtils.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "platform/registry/Registry.h"
#include "platform/registry/SecretStore.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>

namespace reg = platform::registry;

namespace {

constexpr const char* Unit = "RegConfiguration.TRegConfiguration.";

// Converts the exception under the method's full name and swallows it. The error object is local,
// so callers learn of the failure only through their own return value, if they have one.
void Record(const std::exception& e, const char* method) {
    TUVOError error;
    ExceptionToError(e, std::string(Unit) + method, error);
}

// Scrambled and KeptScrambled values are both read through ReadSecret. The first is held in memory
// as plain text, the second is scrambled again before it is held, so its readers must call
// Scramble on it.
enum class Kind { String, Integer, Boolean, Scrambled, KeptScrambled };

struct Setting {
    const char* name;
    Kind kind;
    const char* def;  // text form of the default; nullptr: computed
};

// Read in this order, each with its default when missing.
const Setting settings[] = {
    {"StdFormat", Kind::String, "10x15"},
    {"StdFormatID", Kind::String, "Prints.10"},
    {"StdQuantity", Kind::Integer, "1"},
    {"JPG2000", Kind::Boolean, "0"},
    {"UndoLevels", Kind::Integer, "5"},
    {"AutoLogin", Kind::Boolean, "-1"},
    {"AutoDisconnect", Kind::Boolean, "0"},
    {"ShowUpselling", Kind::Boolean, "-1"},
    {"ShowPhotobookWizard", Kind::Boolean, "-1"},
    {"UseProxyServer", Kind::Boolean, "0"},
    {"ProxyHostname", Kind::String, ""},
    {"ProxyPort", Kind::Integer, "0"},
    {"ProxyLogin", Kind::String, ""},
    {"ProxyPassword", Kind::Scrambled, ""},
    {"SaveCreditCardData", Kind::Boolean, "0"},
    {"AltOrderPath", Kind::String, ""},
    {"TimeOut", Kind::Integer, "120"},
    {"CCTimeOut", Kind::Integer, "300"},
    {"Retries", Kind::Integer, "1"},
    {"SaveUserDataB", Kind::Boolean, "0"},
    {"ShowISO", Kind::Boolean, "0"},
    {"LastTmpOrderDir", Kind::String, ""},
    // Earlier orders that may have reached the lab, until it has answered for them:
    // their folder names in the orders folder, oldest first, joined by ";".
    {"PendingOrderDirs", Kind::String, ""},
    {"MD5Info", Kind::String, ""},
    {"MD5Update", Kind::String, ""},
    {"LastTreeViewPath", Kind::String, "Desktop"},
    {"Width", Kind::Integer, "800"},
    {"Height", Kind::Integer, "600"},
    {"Top", Kind::Integer, nullptr},
    {"Left", Kind::Integer, nullptr},
    {"WindowState", Kind::Integer, "0"},
    {"LoginName", Kind::String, ""},
    {"Password", Kind::KeptScrambled, ""},
    {"ExtTypes", Kind::Boolean, "0"},
    {"ShowPicturePreview", Kind::Boolean, "-1"},
    {"ShowTour", Kind::Boolean, "-1"},
    {"CheckToSaveEditedImage", Kind::Boolean, "-1"},
    {"UseJPG2000Compression", Kind::Boolean, "0"},
    {"UseResolutionLimitation", Kind::Boolean, "-1"},
    {"SelectedStoreID", Kind::String, ""},
    {"SaveAddressLocally", Kind::Boolean, "0"},
    {"DD State", Kind::Integer, "2"},
    {"HasUsedXActionCodes", Kind::Integer, "0"},
    {"DorArithmoi", Kind::Scrambled, ""},
    {"ImageImportPath", Kind::String, ""},
    {"MyPicturesPath", Kind::String, nullptr},
    {"SyncIEProxy", Kind::Boolean, "0"},
};

// The 22 values of an address, in their registry order, with the record's field.
struct AddressField {
    // The name is also the registry value name, without the prefix that the shipping address gets.
    const char* name;
    std::string TUVOUserAddress::*field;
};

// WriteUserData and ReadUserData both walk this table, so a field added here is saved and loaded
// alike. Changing a name cuts off the values already stored under the old one.
const AddressField addressFields[] = {
    {"Salutation", &TUVOUserAddress::Salutation},
    {"Title", &TUVOUserAddress::Title},
    {"FirstName", &TUVOUserAddress::Firstname},
    {"LastName", &TUVOUserAddress::Lastname},
    {"Company", &TUVOUserAddress::CompanyName},
    {"Street", &TUVOUserAddress::Street},
    {"Street_StreetPart", &TUVOUserAddress::StreetName},
    {"Street_HouseNoPart", &TUVOUserAddress::HouseNumber},
    {"Zip", &TUVOUserAddress::Zip},
    {"City", &TUVOUserAddress::City},
    {"CityPart", &TUVOUserAddress::CityPart},
    {"StateProvince", &TUVOUserAddress::StateProvince},
    {"Country", &TUVOUserAddress::Country},
    {"CountryISOCode", &TUVOUserAddress::IsoCountry},
    {"Language", &TUVOUserAddress::PreferredStoreId},
    {"LanguageISOCode", &TUVOUserAddress::LanguageISOCode},
    {"EMail", &TUVOUserAddress::Email},
    {"PhoneNumber", &TUVOUserAddress::Phone},
    {"CellPhoneNumber", &TUVOUserAddress::CellularPhone},
    {"FaxNumber", &TUVOUserAddress::Fax},
    {"Residence", &TUVOUserAddress::Residence},
    {"Entry", &TUVOUserAddress::Entry},
};

// The text form must stay one that TextIsTrue accepts, because GetBoolean reads it back from
// memory.
std::string BoolText(bool value) { return value ? "-1" : "0"; }

// Anything else is false, including an empty text and numbers such as "2".
bool TextIsTrue(const std::string& text) {
    if (text == "-1" || text == "1" || SameText(text, "True"))
        return true;
    return false;
}

// Names the values that belong in the password safe. "DorArithmoi" is scrambled too but not
// listed, so it stays in the hive.
bool IsSecretName(const std::string& name) { return SameText(name, "Password") || SameText(name, "ProxyPassword"); }

// The lower-case variable wins, and one that is set but empty counts as not set.
std::string Env(const char* lower, const char* upper) {
    for (const char* name : {lower, upper})
        if (const char* value = std::getenv(name); value && *value)
            return value;
    return {};
}

// "http://user:pw@host:port/" becomes "host:port"; a missing port is the usual proxy port 1080.
std::string HostPortOfProxyUrl(std::string url) {
    if (size_t scheme = url.find("://"); scheme != std::string::npos)
        url.erase(0, scheme + 3);
    // Cutting the path before looking for "@" keeps an "@" inside the path from being taken for
    // the end of the login.
    if (size_t slash = url.find('/'); slash != std::string::npos)
        url.erase(slash);
    // The last "@" is the separator, so a password may contain one: "user:p@w@host:3128" leaves
    // "host:3128".
    if (size_t at = url.rfind('@'); at != std::string::npos)
        url.erase(0, at + 1);
    if (!url.empty() && url.find(':') == std::string::npos)
        url += ":1080";
    return url;
}

}  // namespace

// The values must be loaded before anything else asks for them. An empty verKey leaves the version
// key untouched.
TRegConfiguration::TRegConfiguration(const std::string& mainKey, const std::string& accKey,
                                     const std::string& verKey, TRegConfigurationOptions options)
    : MainKey(mainKey), AccKey(accKey), options_(std::move(options)) {
    SyncIEProxy = false;
    ReadRegistry();
    if (!verKey.empty())
        UpdateVersionKey(verKey);
}

// Closing also commits a batch that is still open.
TRegConfiguration::~TRegConfiguration() { CloseRegistry(); }

// A missing or non-numeric text gives 0, so callers cannot tell it from a stored 0.
int32_t TRegConfiguration::GetInteger(const std::string& name) const {
    int32_t value = 0;
    return TryStrToInt(Values(name), value) ? value : 0;
}

bool TRegConfiguration::GetBoolean(const std::string& name) const { return TextIsTrue(Values(name)); }

// An empty stored text counts as no value; IsStored tells whether the name itself was found or
// written.
bool TRegConfiguration::HasValue(const std::string& name) const { return !Values(name).empty(); }

namespace {
std::string LowerName(std::string name) {
    for (char& c : name)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return name;
}
}  // namespace

// Names are held in lower case, so the lookup ignores case. The two passwords are not entered here
// by reading or writing.
bool TRegConfiguration::IsStored(const std::string& name) const { return stored_.count(LowerName(name)) > 0; }

// XOR with the same key undoes itself, so this one method both scrambles and unscrambles.
std::string TRegConfiguration::Scramble(const std::string& text) const {
    return XorScrambleString(options_.ScramblerKey, text, 0);
}

// Goes through the table in order, because later defaults depend on earlier values: Height and
// Width must be in memory before Top and Left are centred. With a screen height of 1080 and a
// Height of 600, Top becomes (1080 - 600) / 2 = 240.
void TRegConfiguration::ReadValues() {
    for (const Setting& s : settings) {
        std::string def = s.def ? s.def : "";
        // Computed in 64 bits: a stored size may be any 32-bit number.
        if (SameText(s.name, "Top"))
            def = std::to_string((int64_t(options_.ScreenHeight) - GetInteger("Height")) / 2);
        else if (SameText(s.name, "Left"))
            def = std::to_string((int64_t(options_.ScreenWidth) - GetInteger("Width")) / 2);
        else if (SameText(s.name, "MyPicturesPath"))
            def = GetMyPicturesFolder();
        // The default stands unless a value is found, and a failed read affects only its own
        // setting.
        std::string value = def;
        try {
            if (s.kind == Kind::Scrambled || s.kind == Kind::KeptScrambled) {
                bool found = false;
                std::string plain = ReadSecret(s.name, found);
                // ReadSecret returns plain text, so a KeptScrambled value is scrambled again here.
                if (found)
                    value = s.kind == Kind::KeptScrambled ? Scramble(plain) : plain;
            } else if (registry_ && registry_->ValueExists(s.name)) {
                // Marked only when the key really holds the value; defaults do not count as
                // stored.
                stored_.insert(LowerName(s.name));
                switch (s.kind) {
                case Kind::Integer: value = std::to_string(registry_->ReadInteger(s.name)); break;
                case Kind::Boolean: value = BoolText(registry_->ReadBool(s.name)); break;
                default: value = registry_->ReadString(s.name); break;
                }
            }
        } catch (const std::exception& e) {
            Record(e, "GetElement");
            value = def;
        }
        SetValue(s.name, value);
    }
    // A stored folder may have been deleted or sit on a drive that is gone. The replacement goes
    // to memory only, so the stored path is used again once it is back.
    const std::string pictures = Values("MyPicturesPath");
    std::error_code ec;
    if (pictures.empty() || !std::filesystem::is_directory(pictures, ec))
        SetValue("MyPicturesPath", GetMyPicturesFolder());
}

// InitProxy comes last because it compares the system's proxy with the values just read. It runs
// even when the key could not be opened.
void TRegConfiguration::ReadRegistry() {
    try {
        if (OpenRegistry())
            ReadValues();
    } catch (const std::exception& e) {
        Record(e, "ReadRegistry");
    }
    // Asked after the reading and also when opening failed. The flag is only raised here, not
    // reset.
    if (reg::TakeHiveDamage(reg::Hive::CurrentUser))
        SettingsDamaged = true;
    CloseRegistry();
    InitProxy();
}

// Closes the current key first, which commits its batch, so opening another key does not lose
// pending writes. An empty key name means the main key. After a failure registry_ is null and the
// result false.
bool TRegConfiguration::OpenRegistry(const std::string& key) {
    CloseRegistry();
    try {
        registry_ = reg::RegistryKey::Open(reg::Hive::CurrentUser, key.empty() ? MainKey : key, true);
        // Raised to reach the handler below, so that a null key and a failed open are recorded in
        // the same way.
        if (!registry_)
            throw reg::RegistryError("Cannot open key");
        return true;
    } catch (const reg::RegistryError& e) {
        registry_.reset();
        Record(reg::RegistryError(std::string("Cannot open key: ") + e.what()), "OpenRegistry");
        return false;
    }
}

// The key is released even when the commit fails; that failure is only recorded. Calling this
// without an open key does nothing.
void TRegConfiguration::CloseRegistry() {
    if (registry_ && registry_->InBatch()) {
        try {
            registry_->CommitBatch();
        } catch (const std::exception& e) {
            Record(e, "CloseRegistry");
        }
    }
    registry_.reset();
}

// Has no effect without an open key. The batch ends when CloseRegistry runs, also when
// OpenRegistry calls it.
void TRegConfiguration::BeginBatch() {
    if (registry_)
        registry_->BeginBatch();
}

// Memory is changed first, so the new value holds for this run even if the hive cannot be written.
void TRegConfiguration::WriteElement(const std::string& name, const std::string& value, bool scramble) {
    SetValue(name, value);
    if (IsSecretName(name)) {
        WriteSecret(name, value);
        return;
    }
    // Remembers whether this call opened the key. A key opened by the caller must stay open, as
    // more writes may follow and it may be another key than the main one.
    const bool opened = !registry_;
    if (opened && !OpenRegistry())
        return;
    try {
        if (!registry_)
            throw reg::RegistryError("Cannot open key");
        // Only the stored copy is scrambled; memory keeps the text as it was passed.
        registry_->WriteString(name, scramble ? Scramble(value) : value);
        stored_.insert(LowerName(name));
    } catch (const std::exception& e) {
        Record(e, "WriteElement");
    }
    if (opened)
        CloseRegistry();
}

void TRegConfiguration::WriteElement(const std::string& name, int32_t value) {
    SetValue(name, std::to_string(value));
    const bool opened = !registry_;
    if (opened && !OpenRegistry())
        return;
    try {
        // Stored with its sign: a window left of the primary screen comes back where it was.
        registry_->WriteInteger(name, value);
        stored_.insert(LowerName(name));
    } catch (const std::exception& e) {
        Record(e, "WriteElement");
    }
    if (opened)
        CloseRegistry();
}

void TRegConfiguration::WriteElement(const std::string& name, bool value) {
    SetValue(name, BoolText(value));
    const bool opened = !registry_;
    if (opened && !OpenRegistry())
        return;
    try {
        registry_->WriteBool(name, value);
        stored_.insert(LowerName(name));
    } catch (const std::exception& e) {
        Record(e, "WriteElement");
    }
    if (opened)
        CloseRegistry();
}

// Passwords are remembered only in the desktop's password safe. Without one they
// last for this run (in memory) and the hive holds none of them: a scrambled copy
// there would be read back by anyone who has the file.
void TRegConfiguration::WriteSecret(const std::string& name, const std::string& plain) {
    const std::string lower = LowerName(name);
    // Dropped first, since ReadSecret prefers this copy and an old password would otherwise hide
    // the new one.
    sessionSecrets_.erase(lower);
    try {
        bool kept = false;
        if (options_.Secrets && !plain.empty())
            kept = options_.Secrets->Store(MainKey, name, plain);
        // An empty password means forget it: the safe's entry is removed and nothing is kept for
        // the session.
        if (options_.Secrets && plain.empty())
            options_.Secrets->Remove(MainKey, name);
        if (!kept && !plain.empty())
            sessionSecrets_[lower] = plain;
        RemoveFromHive(name);
        // Raised only to be recorded by the handler below. Without any safe, keeping the password
        // for the run is the normal case and is not reported.
        if (!kept && !plain.empty() && options_.Secrets)
            throw reg::RegistryError("The password safe did not take \"" + name + "\": it is kept for this run only");
    } catch (const std::exception& e) {
        Record(e, "WriteElement");
    }
}

// A scrambled value of the main key; for the passwords the safe or this run first.
std::string TRegConfiguration::ReadSecret(const std::string& name, bool& found) {
    found = false;
    if (IsSecretName(name)) {
        // The session copy comes first: it exists only when the safe did not take the password, so
        // whatever the safe still holds is older.
        if (auto it = sessionSecrets_.find(LowerName(name)); it != sessionSecrets_.end()) {
            found = true;
            return it->second;
        }
        if (!options_.Secrets) {
            // What an earlier version left scrambled in the hive is not used, and goes.
            RemoveFromHive(name);
            return {};
        }
        if (auto secret = options_.Secrets->Lookup(MainKey, name)) {
            found = true;
            return *secret;
        }
    }
    // Reached for names that are not passwords, and for a password the safe does not have. It
    // opens its own read-only handle on the main key, since registry_ may be closed or on another
    // key.
    auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, MainKey, false);
    if (!key || !key->ValueExists(name))
        return {};
    found = true;
    return Scramble(key->ReadString(name));
}

// Clears each place a secret can be in: memory, the session copy, the safe and the hive. The first
// two are cleared before the try block, so a failing safe cannot keep them alive.
void TRegConfiguration::DeleteSecret(const std::string& name) {
    SetValue(name, "");
    sessionSecrets_.erase(LowerName(name));
    try {
        if (options_.Secrets)
            options_.Secrets->Remove(MainKey, name);
        RemoveFromHive(name);
    } catch (const std::exception& e) {
        Record(e, "WriteElement");
    }
}

// Looks through a read-only handle first, so the key is opened for writing only when there is
// something to delete. It uses its own handles and leaves registry_ alone.
void TRegConfiguration::RemoveFromHive(const std::string& name) {
    auto probe = reg::RegistryKey::Open(reg::Hive::CurrentUser, MainKey, false);
    if (!probe || !probe->ValueExists(name))
        return;
    probe.reset();
    auto key = reg::RegistryKey::Open(reg::Hive::CurrentUser, MainKey, true);
    if (key && key->ValueExists(name))
        key->DeleteValue(name);
}

void TRegConfiguration::UpdateVersionKey(const std::string& verKey) {
    const std::string version = GetAppInfo().ProductVersion;
    try {
        // Without rights on the machine's hive the version goes to the user's.
        const reg::Hive hive = reg::HiveWritable(reg::Hive::LocalMachine) ? reg::Hive::LocalMachine
                                                                          : reg::Hive::CurrentUser;
        auto key = reg::RegistryKey::Open(hive, verKey, true);
        key->WriteString("Version", version);
    } catch (const std::exception& e) {
        Record(e, "UpdateVersionKey");
    }
}

// Returns the stored window rectangle, moved and shrunk so that it fits on one of the given
// screens. Nothing is written back.
TWindowPlacement TRegConfiguration::LoadWindowPlacement(const std::vector<TScreenArea>& screens) const {
    TWindowPlacement p;
    p.Height = GetInteger("Height");
    p.Width = GetInteger("Width");
    p.Top = GetInteger("Top");
    p.Left = GetInteger("Left");
    const int32_t state = GetInteger("WindowState");
    // States outside 0 to 2 are treated as 0.
    p.WindowState = state >= 0 && state <= 2 ? state : 0;
    // With no screen to fit to, the stored numbers are returned unchanged.
    if (screens.empty())
        return p;
    // The screen the window overlaps most (the nearest when it overlaps none) takes it in.
    auto overlap = [&](const TScreenArea& s) {
        // Widened to 64 bits because the stored numbers may be any 32-bit values and their sum
        // could overflow.
        const int64_t w = std::min<int64_t>(int64_t(p.Left) + p.Width, int64_t(s.Left) + s.Width) -
                          std::max<int64_t>(p.Left, s.Left);
        const int64_t h = std::min<int64_t>(int64_t(p.Top) + p.Height, int64_t(s.Top) + s.Height) -
                          std::max<int64_t>(p.Top, s.Top);
        // Both sides must be positive: two negative ones, for a screen apart in both directions,
        // would multiply to a false overlap.
        return w > 0 && h > 0 ? w * h : 0;
    };
    auto distance = [&](const TScreenArea& s) {
        // Compares doubled centres, which avoids halves: Left 100 and Width 50 give 250 for a
        // centre at 125. The scale does not matter, as distances are only compared with each
        // other.
        const int64_t dx = (2 * int64_t(p.Left) + p.Width) - (2 * int64_t(s.Left) + s.Width);
        const int64_t dy = (2 * int64_t(p.Top) + p.Height) - (2 * int64_t(s.Top) + s.Height);
        return dx * dx + dy * dy;
    };
    const TScreenArea* best = &screens.front();
    for (const TScreenArea& s : screens) {
        const int64_t a = overlap(s), b = overlap(*best);
        // Distance decides only while neither screen overlaps the window. On a tie the earlier
        // screen stays.
        if (a > b || (a == 0 && b == 0 && distance(s) < distance(*best)))
            best = &s;
    }
    // Size goes before position, because the position's upper limit depends on the final size. On
    // a screen from 0 to 1920, a window 800 wide with Left 1500 moves to 1920 - 800 = 1120.
    p.Width = std::clamp(p.Width, 1, std::max(1, best->Width));
    p.Height = std::clamp(p.Height, 1, std::max(1, best->Height));
    p.Left = std::clamp(p.Left, best->Left, best->Left + best->Width - p.Width);
    p.Top = std::clamp(p.Top, best->Top, best->Top + best->Height - p.Height);
    return p;
}

// Opens the key once, so that all the writes below share it.
void TRegConfiguration::SaveWindowPlacement(const TWindowPlacement& placement) {
    if (!OpenRegistry())
        return;
    // In other states the rectangle is left out, so the one last saved in state 0 remains for
    // restoring.
    if (placement.WindowState == 0) {
        WriteElement("Left", placement.Left);
        WriteElement("Top", placement.Top);
        WriteElement("Height", placement.Height);
        WriteElement("Width", placement.Width);
    }
    WriteElement("WindowState", placement.WindowState);
    CloseRegistry();
}

// Uses two keys in turn: login settings go to the main key, personal data to the account key. A
// failure to open the first does not stop the second.
void TRegConfiguration::WriteUserData(const TUVOUser& user) {
    if (OpenRegistry()) {
        WriteElement("AutoLogin", user.AutoLogin);
        WriteElement("SaveAddressLocally", user.SaveAddressLocally);
        if (user.AutoLogin) {
            WriteElement("LoginName", user.Email);
            WriteSecret("Password", user.Password);
            // Memory holds the password scrambled, in the form ReadValues leaves it and
            // ReadUserData expects.
            SetValue("Password", Scramble(user.Password));
        } else {
            // Without auto-login nothing of the login stays behind.
            DeleteSecret("Password");
            SetValue("LoginName", "");
            try {
                // The value itself is deleted rather than set to empty. DeleteSecret works through
                // its own handles, so registry_ is still open on the main key here.
                registry_->DeleteValue("LoginName");
            } catch (const std::exception& e) {
                Record(e, "WriteElement");
            }
        }
        CloseRegistry();
    }
    // From here WriteElement finds an open key and writes to AccKey; without this call the data
    // would land in the main key.
    if (!OpenRegistry(AccKey))
        return;
    // Booleans are written as text here because ReadUserData accepts only string values from this
    // key.
    WriteElement("AcceptNewsletter", BoolText(user.AcceptNewsletter));
    WriteElement("CustomerCardNumber", user.CustomerCard);
    WriteElement("FavoritePickupStoreID", user.FavoriteStoreId);
    WriteElement("IMEI", user.Imei);
    WriteElement("UseShippingAddress", BoolText(user.UseShippingAddress));
    // At most two addresses are stored. The first uses the plain names, the second the prefix, as
    // in "ShippingCity". Values of an address that is absent from the user are not cleared.
    for (size_t a = 0; a < user.Addresses.size() && a < 2; ++a) {
        const std::string prefix = a == 0 ? "" : "Shipping";
        for (const AddressField& f : addressFields)
            WriteElement(prefix + f.name, user.Addresses[a].*f.field);
    }
    CloseRegistry();
}

// Login settings come from memory, the rest straight from the account key.
void TRegConfiguration::ReadUserData(TUVOUser& user) {
    user.AutoLogin = GetBoolean("AutoLogin");
    user.SaveAddressLocally = GetBoolean("SaveAddressLocally");
    user.Email = Values("LoginName");
    // Undoes the scrambling under which memory keeps the password.
    user.Password = Scramble(Values("Password"));
    std::unique_ptr<reg::RegistryKey> key;
    try {
        key = reg::RegistryKey::Open(reg::Hive::CurrentUser, AccKey, false);
    } catch (const std::exception& e) {
        Record(e, "OpenRegistry");
    }
    // Gives an empty text for a missing key, a value that is not a string or a failed read, so one
    // bad value does not stop the others.
    auto text = [&](const std::string& name) -> std::string {
        try {
            if (key && key->GetDataType(name) == reg::ValueType::String)
                return key->ReadString(name);
        } catch (const std::exception& e) {
            Record(e, "GetElement");
        }
        return {};
    };
    user.AcceptNewsletter = TextIsTrue(text("AcceptNewsletter"));
    user.CustomerCard = text("CustomerCardNumber");
    user.FavoriteStoreId = text("FavoritePickupStoreID");
    user.Imei = text("IMEI");
    user.UseShippingAddress = TextIsTrue(text("UseShippingAddress"));
    // The user ends up with exactly two addresses, even if nothing was stored, and Kind equals the
    // index.
    user.Addresses.resize(2);
    for (size_t a = 0; a < 2; ++a) {
        const std::string prefix = a == 0 ? "" : "Shipping";
        TUVOUserAddress& address = user.Addresses[a];
        address.Kind = static_cast<uint8_t>(a);
        for (const AddressField& f : addressFields)
            address.*f.field = text(prefix + f.name);
    }
}

void TRegConfiguration::SaveLastTmpOrderDir(const std::string& dir) {
    if (OpenRegistry())
        WriteElement("LastTmpOrderDir", dir);
    CloseRegistry();
}

void TRegConfiguration::SaveAutoDisconnect(bool value) {
    if (OpenRegistry())
        WriteElement("AutoDisconnect", value);
    CloseRegistry();
}

// Puts the newest code in front: adding "B" to "A;" stores "B;A;". The list is scrambled in the
// hive but plain in memory, where IsActionCodeUnused reads it. A repeated code is counted and
// listed again.
void TRegConfiguration::AddUsedActionCode(const std::string& code) {
    if (code.empty())
        return;
    WriteElement("HasUsedXActionCodes", GetInteger("HasUsedXActionCodes") + 1);
    WriteElement("DorArithmoi", code + ";" + Values("DorArithmoi"), true);
}

// An empty code counts as unused, and case is ignored.
bool TRegConfiguration::IsActionCodeUnused(const std::string& code) const {
    if (code.empty())
        return true;
    for (const std::string& used : SplitString(Values("DorArithmoi"), ";"))
        if (SameText(used, code))
            return false;
    return true;
}

// Accepts "host:port" alone or a list by protocol, where https wins: "http=a:80;https=b:443" gives
// "b" and 443. On failure host and port stay unchanged.
bool TRegConfiguration::ParseProxyServer(const std::string& text, std::string& host, int32_t& port) {
    std::string server = text;
    // The lower-case copy serves only for searching. Its positions are applied to text, so
    // lower-casing must not change the length.
    const std::string lower = LowerCase(text);
    for (const char* protocol : {"https=", "http="}) {
        const size_t at = lower.find(protocol);
        if (at == std::string::npos)
            continue;
        const size_t start = at + std::string(protocol).size();
        const size_t end = text.find(';', start);
        server = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        break;
    }
    const size_t colon = server.find(':');
    if (colon == std::string::npos)
        return false;
    int32_t number = 0;
    // Everything after the first colon must be a number, or the whole entry is refused.
    if (!TryStrToInt(server.substr(colon + 1), number))
        return false;
    host = server.substr(0, colon);
    port = number;
    return true;
}

// The system's proxy on this platform is what the environment names for all programs.
void TRegConfiguration::ReadSystemProxy() {
    // Reset first, so that a second call does not keep a proxy that has since gone from the
    // environment.
    SysProxyEnabled = false;
    SysProxyHost.clear();
    SysProxyPort = 0;
    const std::string https = Env("https_proxy", "HTTPS_PROXY");
    const std::string http = Env("http_proxy", "HTTP_PROXY");
    // Only a no_proxy of exactly "*" turns the proxy off; a list of hosts is not evaluated.
    if (Env("no_proxy", "NO_PROXY") == "*" || (https.empty() && http.empty()))
        return;
    std::string text;
    if (!http.empty())
        text = "http=" + HostPortOfProxyUrl(http);
    if (!https.empty())
        text += (text.empty() ? "" : ";") + std::string("https=") + HostPortOfProxyUrl(https);
    std::string host;
    int32_t port = 0;
    if (!ParseProxyServer(text, host, port))
        return;
    SysProxyEnabled = true;
    SysProxyHost = host;
    SysProxyPort = port;
}

// The two agree when both are off, whatever host is stored, or when both are on with the same host
// and port.
void TRegConfiguration::CompareWithSystemProxy() {
    SyncIEProxy = GetBoolean("UseProxyServer") == SysProxyEnabled &&
                  (!SysProxyEnabled ||
                   (SameText(Values("ProxyHostname"), SysProxyHost) && GetInteger("ProxyPort") == SysProxyPort));
}

// Goes through WriteElement, so memory and the hive change together. Callers hold the key open,
// which spares reopening it for each value.
void TRegConfiguration::ApplySystemProxy() {
    WriteElement("UseProxyServer", SysProxyEnabled);
    WriteElement("ProxyHostname", SysProxyHost);
    WriteElement("ProxyPort", SysProxyPort);
}

// Decides whether the proxy settings follow the system: yes on a first run, otherwise by the
// stored choice, and without one by comparison.
void TRegConfiguration::InitProxy() {
    ReadSystemProxy();
    if (!OpenRegistry())
        return;
    // Asks the key and not memory, because memory holds a default for each missing setting and
    // could not show a first run.
    if (!registry_->ValueExists("UseProxyServer"))
        SyncIEProxy = true;  // first run
    else if (registry_->ValueExists("SyncIEProxy"))
        SyncIEProxy = GetBoolean("SyncIEProxy");
    else
        CompareWithSystemProxy();
    if (SyncIEProxy)
        ApplySystemProxy();
    // Stored in each case, so the next start finds the choice and does not have to compare.
    WriteElement("SyncIEProxy", SyncIEProxy);
    CloseRegistry();
}

// Unlike InitProxy, takes the answer from the comparison alone, and a stored choice is overwritten
// by it. Memory has the new flag even when the key cannot be opened.
void TRegConfiguration::SyncProxyNow() {
    ReadSystemProxy();
    CompareWithSystemProxy();
    if (!OpenRegistry())
        return;
    if (SyncIEProxy)
        ApplySystemProxy();
    WriteElement("SyncIEProxy", SyncIEProxy);
    CloseRegistry();
}
