#pragma once
// Command texts and page ids: the command table, the command syntax and the
// command-line view switches.
//
// A command text is a name, optionally followed by an argument text in
// parentheses: "Browse({Data}/Overview.xnf)". The argument text is a ";"
// separated list; an item not in "|" quotes also ends at a blank, an item in
// "|" quotes may hold blanks ("||" stands for one "|").
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

// Page ids named by the command table and the page switcher.
namespace pages {
inline constexpr int32_t Back = -1;
inline constexpr int32_t Nothing = 0;
inline constexpr int32_t Browse = 2;
inline constexpr int32_t AddProduct = 3;
inline constexpr int32_t ViewGroup = 4;
inline constexpr int32_t NewPhotobook = 5;
inline constexpr int32_t OpenPhotobook = 6;
inline constexpr int32_t EditPhotobook = 7;
inline constexpr int32_t IncludePhotobook = 8;
inline constexpr int32_t Help = 9;
inline constexpr int32_t Settings = 10;
inline constexpr int32_t Prices = 11;
inline constexpr int32_t OrderMain = 12;
inline constexpr int32_t Login = 13;
inline constexpr int32_t OrderOverview = 14;
inline constexpr int32_t Register = 15;
inline constexpr int32_t CDOrder = 16;
inline constexpr int32_t ProductInfo = 17;
inline constexpr int32_t PriceAdvantage = 23;
inline constexpr int32_t OrderConfirmation = 24;
inline constexpr int32_t ForgotPassword = 27;
inline constexpr int32_t Terms = 28;
inline constexpr int32_t CVCInfo = 29;
inline constexpr int32_t UserData = 30;
inline constexpr int32_t ShowPreview = 37;
inline constexpr int32_t ClosePreview = 38;
inline constexpr int32_t UpdatePreview = 39;
inline constexpr int32_t Intro = 40;
inline constexpr int32_t PickupStoreSearch = 41;
inline constexpr int32_t DeliveryInfo = 42;
inline constexpr int32_t DeviceImport = 43;
inline constexpr int32_t ProductPicture = 46;
inline constexpr int32_t ServiceDescription = 47;
inline constexpr int32_t Organizing = 48;
inline constexpr int32_t DiscBackup = 49;
}  // namespace pages

// The sorted, case-insensitive table of command names and their page ids.
class TCommandTable {
public:
    struct TRow {
        std::string Name;
        int32_t PageId = 0;
    };
    // Adds or replaces a row.
    void Add(const std::string& name, int32_t pageId);
    // The page id of the name (any case); nothing when the name is unknown.
    std::optional<int32_t> Find(const std::string& name) const;
    const std::vector<TRow>& Rows() const { return rows_; }

private:
    std::vector<TRow> rows_;  // sorted by upper-case name
};

// The program's command table ("Back", "Browse", "OrderMain", "Settings", ...).
TCommandTable InitCommands();

// A command text split into its trimmed name and its argument text.
struct TParsedCommand {
    std::string Name;
    std::string Arguments;
};
TParsedCommand ParseCommand(const std::string& text);

// The argument text as a list; an empty text gives an empty list.
std::vector<std::string> SplitCommandArguments(const std::string& text);
// One argument between "|" quotes ("|" inside doubled), so that blanks and ";" stay in it.
std::string QuoteCommandArgument(const std::string& argument);

// What the command-line switches ask for.
struct TCommandLineAction {
    std::string Command;   // empty: no view switch
    int Mode = -1;         // 0 prints, 1 product teaser, 2 products, 3 teaser
    std::string ListFile;  // "-F": a file of picture names, one a line
    bool ForFolder = false;  // the command is that of "-D": the prints screen on Folder
    std::string Folder;      // "-D": the folder as the command line names it
};
// Reads the switches "-PRINTS", "-PRODUCTTEASER", "-PRODUCTS", "-TEASER",
// "-D <folder>" and "-F <file>" (any case); a later switch overrides an
// earlier one. dataFolder is "{Data}" with a trailing "/".
TCommandLineAction ParseCommandLineSwitches(const std::vector<std::string>& arguments,
                                            const std::string& dataFolder);
