#pragma once
// The online update's documents: the update request with the inventory of the
// program's folders, the verification request, the server's answers with their
// package lists, and the information pages. The run itself (packages, patches,
// messages) builds on this class.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

class TINA;

// One package of an answer list.
struct TUpdateFileBase {
    std::string Name;  // the path below the update URL
    std::string Md5;   // of the package file, 32 hexadecimal digits
    std::string Root;  // a key of the folder list
    int32_t Size = 0;  // read and kept
    std::string Type;  // read and kept
};
using TUpdateFileList = std::vector<TUpdateFileBase>;
struct TUpdateFiles {
    TUpdateFileList Indirect;
    TUpdateFileList Direct;
    TUpdateFileList Optional;
};

// What the documents are made of, from the settings list.
struct TUpdateSettings {
    std::string UpdateUrl;        // "updateurl"
    std::string UpdateDtd;        // "updatedtd"
    std::string VerifyDtd;        // "update_verify_dtd"
    std::string Operator;         // "updateoperator", else "operator"
    std::string Software;         // "updatesoftware", else "software"
    std::string Version;          // "updateversion", else the program's version
    std::string VerificationUrl;  // "update_verification_url"
    std::string VerificationStartDate;  // "update_verification_start_date" (dd.mm.yyyy)
    std::string Locale;           // the installation's language code, may be empty
};
TUpdateSettings ReadUpdateSettings(const std::function<std::string(const std::string& name)>& setting,
                                   const std::string& programVersion, const std::string& locale);

// The update and verification answers are read up to this size.
constexpr int64_t MaxUpdateAnswerBytes = 16 * 1024 * 1024;

class TUpdateApplication {
public:
    // Verification states.
    static constexpr uint8_t VerifyNotAllowed = 0, VerifyNotNow = 1, VerifyRedirected = 2, VerifyProceed = 3;

    // Folders are absolute; the language folder may be empty.
    TUpdateApplication(TUpdateSettings settings, const std::string& appFolder, const std::string& languageFolder,
                       const std::string& dataFolder);

    // The request text in ISO-8859-1; false (and an empty text) when cancelled or
    // when it cannot be made ("Could not prepare the update-request!" is shown).
    bool BuildRequest(bool verify, std::string& text);
    // Posts to the update URL; nothing for an empty text or when cancelled. A
    // failure is recorded as code 46 and raised as Exception with its short text.
    std::optional<std::string> SendRequest(const std::string& text);
    // The package lists of an answer with code 0; empty lists otherwise. Raises
    // Exception "Could not parse Update-Repsonse!" for an answer that cannot be read.
    void ParseResponse(const std::optional<std::string>& answer, TUpdateFiles& files);
    // Asks the verification server (when one is set and its start date has come).
    // Its failures are not caught.
    void VerifyUpdate();
    // The page at url when its MD5 differs from the configuration value (which then
    // takes the new one); "" otherwise and on any failure.
    std::string FetchInfoText(const std::string& url, const std::string& valueName);

    // The language key of a language data folder: from "Data." on, less the last character.
    static std::string LanguageKeyOf(const std::string& languageFolder);

    // Hooks to the application; all optional.
    std::function<bool()> IsCancelled;
    std::function<void(const std::string& text)> ShowMessage;
    std::function<std::string(const std::string& name)> ReadConfigValue;
    std::function<void(const std::string& name, const std::string& value)> WriteConfigValue;
    TINA* Client = nullptr;  // GetINA() unless set

    std::vector<std::pair<std::string, std::string>> Folders;  // "app", the language key, "data"
    std::string LanguageKey;
    std::string UpdateURL;
    uint8_t VerificationState = VerifyProceed;
    std::string LastAnswerText;  // the text of a non-zero answer code

private:
    bool Cancelled() const { return IsCancelled && IsCancelled(); }
    TINA& Http();

    TUpdateSettings settings_;
};
