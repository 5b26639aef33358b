/*
 * Copies start-up settings into the shared switches of the photo-book and picture units, which
 * hold the values read at the time of the call, so a later change in the settings needs another
 * call.
 */
#include "core/app/StartupSwitches.h"

#include "core/AppSettings.h"
#include "photobook/ProductDef.h"
#include "pictures/ImageUtils3.h"

void ApplyPhotoBookSwitches(const TAppSettings& settings) {
    SetPBCanRotate(settings.GetBool(AppIni::PBCanRotate));
    SetPBPreventOverlapp(settings.GetBool(AppIni::PBPreventOverlapp));
    PBEnableCp1252Charset = settings.GetBool(AppIni::EnableCp1252Charset);
}

void ApplyPhotoBookTextLength(const TAppSettings& settings) {
    PBMaxTextLength = settings.GetInt(AppIni::PBMaxTextLength);
}

void ApplyImageRatioSettings(const TAppSettings& settings) {
    // The 2:3 tolerance has a key of its own where the settings give one; otherwise
    // it reads the 3:4 tolerance's key with its own default, as installations expect.
    const TSettingKey tolerance23Key{"image_ratio_23_tolerance", TSettingReading::Float, "0.006", ""};
    // Tests the stored text rather than the number, so an explicit "0" still counts as a given
    // tolerance.
    const double tolerance23 = !settings.Value(tolerance23Key).empty()
                                   ? settings.GetFloat(tolerance23Key)
                                   : settings.GetFloat(AppIni::ImageRatio23Tolerance);
    // The last four arguments are all floats, so the compiler would not notice a swap: each ratio
    // comes directly before its own tolerance, 3:4 first.
    TImageUtils::SetImageRatioSettings(settings.GetInt(AppIni::ImageRatioFormatMode),
                                       static_cast<float>(settings.GetFloat(AppIni::ImageRatio34)),
                                       static_cast<float>(settings.GetFloat(AppIni::ImageRatio34Tolerance)),
                                       static_cast<float>(settings.GetFloat(AppIni::ImageRatio23)),
                                       static_cast<float>(tolerance23));
}
