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

#include "core/UVOErrors.h"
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

// A message box of the update: its text, buttons, size and look as the
// program's message box takes them.
struct TUpdateMessage {
    std::string Text;
    bool YesNo = false;  // Yes and No, else OK
    int32_t Height = 0;
    int32_t Width = 0;
    uint8_t Kind = 0;      // header: 0 warning, 1 error, 2 information, 3 confirm
    uint8_t TextMode = 0;  // 3: the text is an HTML page
};
// The message box's answers.
inline constexpr int UpdateAnswerOK = 1, UpdateAnswerYes = 6, UpdateAnswerNo = 7;

// The update and verification answers are read up to this size.
constexpr int64_t MaxUpdateAnswerBytes = 16 * 1024 * 1024;

// "InfoWndWidth=" and "InfoWndHeight=" of an information page (500 x 440 when missing).
void ReadInfoWindowSize(const std::string& page, int32_t& width, int32_t& height);
// The page with its "file:" addresses made void: shown pages load nothing from the disk.
std::string NeutralisePageResources(const std::string& page);

// An address the update may use: https only.
bool IsHttpsUrl(const std::string& url);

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

    // Installs the packages of a list: each is downloaded into a fresh file of the
    // private temporary root, its MD5 checked (and its signature, when a check is
    // set), and extracted (ExtractAll: nothing outside the folder, no links, sizes
    // capped) into targetFolder or, without one, the folder of its root. With a
    // targetFolder the staged patches are applied afterwards (failures raise).
    // False when no package was processed or the last one processed could not be
    // extracted. Every package that fails is reported and counted in Failures.
    bool InstallFiles(const TUpdateFileList& list, const std::string& targetFolder);
    // Applies every "<name>-<md5 installed>-<md5 new>.diff" of the staging folder
    // "new" to the installed file of that name and puts the result beside the patch
    // in the staging folder; the patch goes in any case. The first failing patch raises.
    void ApplyStagedPatches();
    // One pass of a run (mode 0 manual, 1 price data, 2 before a login): request,
    // direct packages, verification, the user's consent, indirect and optional packages.
    bool StartUpdate(uint8_t mode, bool showInfo);
    // Can this process write into the program folder (a probe file made and removed)?
    static bool ProbeProgramFolder(const std::string& folder);
    // A package name the update takes: relative, "/" between its parts, no "." or ".." part,
    // nothing but letters, digits and "._-+" in its parts.
    static bool IsSafePackageName(const std::string& name);
    // The staging folder of program files: the program folder's "new".
    std::string StagingFolder() const;

    // The language key of a language data folder: from "Data." on, less the last character.
    static std::string LanguageKeyOf(const std::string& languageFolder);

    // Hooks to the application; all optional.
    std::function<bool()> IsCancelled;
    std::function<void(const std::string& text)> ShowMessage;
    std::function<std::string(const std::string& name)> ReadConfigValue;
    std::function<void(const std::string& name, const std::string& value)> WriteConfigValue;
    TINA* Client = nullptr;  // GetINA() unless set
    // The program's message box; without one every box answers as closed (0).
    std::function<int(const TUpdateMessage& message)> MessageBox;
    // Shows an error record (code 51 of a failed install).
    std::function<void(const TUVOError& error)> ShowError;
    // The progress display: 3 shows it with the run's cancel button, 1 closes it.
    std::function<void(uint8_t code)> Progress;
    // Runs a long step (inventory, request, download, extraction) so that the
    // windows keep working meanwhile; without one it runs at once.
    std::function<void(const std::function<void()>& work)> RunAside;
    // The packages carry only an MD5. A signature check goes here once the update
    // server signs them: false refuses the package (file: the downloaded copy).
    std::function<bool(const TUpdateFileBase& package, const std::string& file)> VerifyPackage;

    // The offer page ("stdpdatetxturl") and the info page ("updateinfourl"); only https is fetched.
    std::string OfferPageUrl;
    std::string InfoPageUrl;

    // Set at creation: no message boxes.
    bool Silent = false;
    // Set at creation from ProbeProgramFolder of the program folder.
    bool MachineKeyWritable = false;
    // The user agreed to install (set at the start of each pass).
    bool Confirmed = true;
    // What the pass installed.
    bool DirectInstalled = false;
    bool IndirectInstalled = false;
    // The program's new files were offered and agreed to, but the program folder takes no
    // files of this user: the customer was told to ask the administrator.
    bool RefusedForRights = false;
    // The page to show at the end of a manual run.
    std::string InfoText;
    // Why packages or answers failed, one line each; never "no updates" then.
    std::vector<std::string> Failures;
    // The largest package taken.
    int64_t MaxPackageBytes = 512ll << 20;

    std::vector<std::pair<std::string, std::string>> Folders;  // "app", the language key, "data"
    std::string LanguageKey;
    std::string UpdateURL;
    uint8_t VerificationState = VerifyProceed;
    std::string LastAnswerText;  // the text of a non-zero answer code

private:
    bool Cancelled() const { return IsCancelled && IsCancelled(); }
    TINA& Http();
    void Aside(const std::function<void()>& work);
    int Box(const TUpdateMessage& message);
    std::string FolderOf(const std::string& key) const;
    std::string AppFolder() const { return FolderOf("app"); }
    void Fail(const std::string& line);

    TUpdateSettings settings_;
};
