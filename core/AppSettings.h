#pragma once
// The settings list: name=value settings merged from the "AppIni.dat" files of
// the resource folders in turn (a later file overrides an earlier one key by
// key; an empty element removes a key), read through typed readings with the
// defaults of one key table. Also the region file "AppRgn.dat", the product
// texts "ProdTexts.dat" and the expo-mode file "ExpoMode.dat".
#include "core/StringList.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// How a setting's text is read.
enum class TSettingReading : uint8_t {
    Text,        // the text; the default when empty
    Integer,     // string-to-integer; the default for empty or malformed text
    Boolean,     // "true"/"false" in any case or a whole number; else the default
    Float,       // string-to-float with the user's decimal separator; else the default
    NotZero,     // on unless the text is exactly "0" (absent means on)
    ExactText,   // on when the text equals Word, case-sensitively
    AnyCase,     // on when the text equals Word in any case
    WindowSize,  // an integer; a text that is no number gives the default and a report line
};

struct TSettingKey {
    std::string_view Name;
    TSettingReading Reading;
    std::string_view Default;  // as text: "1", "true", "0.75", ...
    std::string_view Word;     // ExactText and AnyCase: the word compared with
};

// The keys the application core reads: id, name, reading, default, word.
// Two readings of one name are two keys; each says why.
#define ALBARO_APPINI_KEYS(X)                                                              \
    X(DataFolderRegKey, "datafolderregkey", Text, "", "")                                  \
    X(GlobalXOrKey, "GlobalXOrKey", Text, "", "")                                          \
    X(CartHandlingMode, "cart_handling_mode", Integer, "1", "")                            \
    /* The start-up switches the language folders on for "true" in any case, while   */   \
    /* the language settings' own flag needs exactly "True": "true" in lower case     */   \
    /* loads the folders but leaves that flag off. Both readings stay as they were.   */   \
    X(LoadLanguageFiles, "LoadLanguageFiles", AnyCase, "", "true")                         \
    X(LanguageSetLoadFlag, "loadlanguagefiles", ExactText, "", "True")                     \
    X(CountryCode, "countrycode", Text, "", "")                                            \
    X(LanguageCode, "languagecode", Text, "", "")                                          \
    X(LangResExt, "langresext", Text, "", "")                                              \
    X(ResourceDirectory, "resourcedirectory", Text, "", "")                                \
    X(ResourceFile, "resourcefile", Text, "", "")                                          \
    X(Locale, "locale", Text, "", "")                                                      \
    X(PricesCheckAfterXDays, "prices_check_after_x_days", Integer, "0", "")                \
    X(MinSplashTime, "minsplashtime", Integer, "1000", "")                                 \
    X(MinSplashOverlap, "minsplashoverlap", Integer, "1000", "")                           \
    X(UseLzw, "use_lzw", Boolean, "true", "")                                              \
    X(PBCanRotate, "pb_can_rotate", Boolean, "false", "")                                  \
    X(PBPreventOverlapp, "pb_prevent_overlapp", Boolean, "true", "")                       \
    X(EnableCp1252Charset, "enable_cp1252_charset", Boolean, "false", "")                  \
    X(AppTitle, "apptitle", Text, "", "")                                                  \
    X(ReverseDialogButtonOrder, "reverse_dialog_button_order", AnyCase, "", "True")        \
    X(RegMainKey, "regmainkey", Text, "", "")                                              \
    X(RegAccKey, "regacckey", Text, "", "")                                                \
    X(RegVerKey, "regverkey", Text, "", "")                                                \
    X(RegScramblerKey, "regscramblerkey", Text, "", "")                                    \
    X(ImageRatioFormatMode, "image_ratio_format_mode", Integer, "0", "")                   \
    X(ImageRatio34, "image_ratio_34", Float, "0.75", "")                                   \
    X(ImageRatio34Tolerance, "image_ratio_34_tolerance", Float, "0.004", "")               \
    /* The 2:3 ratio reads the 3:4 tolerance's key too, with a default of its own,   */   \
    /* unless the settings give the 2:3 class its own key.                            */   \
    X(ImageRatio23Tolerance, "image_ratio_34_tolerance", Float, "0.006", "")               \
    X(ImageRatio23, "image_ratio_23", Float, "0.666", "")                                  \
    X(PriceListRowColor1, "price_list_row_color_1", Text, "#FFFFFF", "")                   \
    X(PriceListRowColor2, "price_list_row_color_2", Text, "#FFFFFF", "")                   \
    /* Device detection starts for "true" in any case; the settings screen shows its  */   \
    /* device tab only for exactly "true". Both readings stay as they were.           */   \
    X(UseDevCheck, "usedevcheck", AnyCase, "", "true")                                     \
    X(UseDevCheckTab, "usedevcheck", ExactText, "", "true")                                \
    X(BlockTreeViewOnCreate, "block_treeview_oncreate", Boolean, "false", "")              \
    X(PriceInfoStar, "price_info_star", Text, "", "")                                      \
    X(ShowTour, "show_tour", Integer, "1", "")                                             \
    X(PBMaxTextLength, "pb_max_text_length", Integer, "3800", "")                          \
    X(ConfirmCartItemDeletion, "confirm_cart_item_deletion", Integer, "0", "")             \
    X(AllowEmptyProductsInCart, "allow_empty_products_in_cart", Text, "Warn", "")          \
    X(TermsLink, "terms_link", Text, "", "")                                               \
    X(ServiceDescription, "service_description", Text, "", "")                            \
    X(EmptyCartAfterOrder, "EmptyCartAfterOrder", ExactText, "", "true")                   \
    X(FirmId, "firmid", Text, "", "")                                                      \
    X(DealerNumber, "dealernumber", Text, "", "")                                          \
    X(SoftwareId, "softwareid", Text, "", "")                                              \
    X(ImprioLanguage, "imprio_language", Text, "", "")                                     \
    X(PriceListStyle, "pricelist_style", Text, "", "")                                     \
    X(QualityFactor, "quality_factor", Text, "", "")                                       \
    X(PBLockCheckBoxVisible, "pb_lock_check_box_visible", NotZero, "", "")                 \
    X(CartSummaryType, "cart_summary_type", Integer, "0", "")                              \
    X(ShowCoupon, "show_coupon", NotZero, "", "")                                          \
    X(CDBurnAllowMultisession, "cd_burn_allow_multisession", Boolean, "true", "")          \
    X(CDBurnAllowDVD, "cd_burn_allow_dvd", Boolean, "true", "")                            \
    X(MinConstraintsHeight, "min_constraints_height", WindowSize, "600", "")               \
    X(MinConstraintsWidth, "min_constraints_width", WindowSize, "800", "")                 \
    X(ShowPrices, "show_prices", NotZero, "", "")                                          \
    X(PricesCurrBeforeValue, "prices_curr_before_value", Boolean, "false", "")             \
    X(ActiveZoomSlider, "active_zoom_slider", NotZero, "", "")                             \
    X(QuerySaveProductsOnExit, "query_save_products_on_exit", Boolean, "false", "")        \
    X(ConnectionCheckUrl, "connection_check_url", Text, "", "")                            \
    X(HomeUrl, "homeurl", Text, "", "")                                                    \
    X(SaveImageInOnlineAlbum, "save_image_in_online_album", AnyCase, "", "DefaultOn")      \
    X(CCYears, "cc_years", Integer, "15", "")                                              \
    X(InfoOnEnterOverview, "info_on_enter_overview", Boolean, "false", "")                 \
    X(UseNetProvider, "use_netprovider", Boolean, "false", "")                             \
    X(WebsiteUrl, "websiteurl", Text, "", "")

namespace AppIni {
#define ALBARO_APPINI_KEY(id, name, reading, def, word) \
    inline constexpr TSettingKey id{name, TSettingReading::reading, def, word};
ALBARO_APPINI_KEYS(ALBARO_APPINI_KEY)
#undef ALBARO_APPINI_KEY
}  // namespace AppIni

// The whole key table, in the order above.
const std::vector<TSettingKey>& AppIniKeys();

class TAppSettings : public TStringList {
public:
    // The key's value text, "" when absent.
    std::string Value(const TSettingKey& key) const { return Values(key.Name); }

    std::string GetText(const TSettingKey& key) const;
    int32_t GetInt(const TSettingKey& key) const;
    bool GetBool(const TSettingKey& key) const;
    double GetFloat(const TSettingKey& key) const;
    // NotZero, ExactText and AnyCase keys (Boolean keys read as GetBool).
    bool IsOn(const TSettingKey& key) const;

    // The application title: "apptitle", else the built-in title.
    std::string GetAppTitle() const;
    // "allow_empty_products_in_cart": 2 remove ("False" or "Delete"), 0 keep silently
    // ("Allow"), 1 keep with a warning (anything else).
    int GetEmptyProductsMode() const;
    // "quality_factor": scale 1 for "dorell", 2 for "tov" (factor 1), else scale 0
    // with the number read with either decimal separator (default 1).
    struct TQualityFactor {
        int Scale = 0;
        double Factor = 1.0;
    };
    TQualityFactor GetQualityFactor() const;

    // Merges one "ini" data file when it exists.
    void MergeFile(const std::string& fileName);
    // Merges "AppIni.dat" of a folder (the name matched ignoring case) when present.
    // A folder that has none as a file may still serve one through its archive
    // ("Resources.zip"): fromArchive gives that file's bytes, or nothing.
    using TArchiveReader = std::function<std::optional<std::string>()>;
    void MergeFolder(const std::string& folder, const TArchiveReader& fromArchive = {});
    // Merges the bytes of an "ini" data file (any container form).
    void MergeData(std::string_view data);
};

// Takes the data-file passphrase over from "GlobalXOrKey" and marks it set; an
// absent or empty setting keeps the passphrase in force (with a report line).
void TakeOverScramblerKey(const TAppSettings& settings);

// The region rule `name`: the attribute of the "zip" element of the first region
// in "{Data}/AppRgn.dat", read afresh; else the setting of that name.
std::string GetRegionRule(const TAppSettings& settings, const std::string& name);
// The language extension for the language folders: the "ext" of the first
// region for which "Data." + ext exists in programFolder; the last region's when
// none does; "" without regions or without the file.
std::string SelectRegionExt(const std::string& appRgnFile, const std::string& programFolder);

// The product texts, one process-wide list, loaded at start-up.
TStringList& ProductTexts();
// Merges "{Data}/" + fileName into the product texts and, when "{Data}/AppRgn.dat"
// exists, "{DataLng}/" + fileName on top.
void LoadProductTexts(const std::string& fileName);
// The product text of a key, or the key itself.
std::string GetProductText(const std::string& key);

// The expo-mode folder from the first line of "{Data}/ExpoMode.dat", with a
// trailing delimiter, when it names an existing, writable folder; else "".
// Never fails.
std::string ReadExpoMode();
