#pragma once
// Start-up settings handed to the photo-book and picture units (kept apart from
// the application object's unit, whose UI headers name other things alike).
class TAppSettings;

// "pb_can_rotate", "pb_prevent_overlapp" and "enable_cp1252_charset".
void ApplyPhotoBookSwitches(const TAppSettings& settings);
// "pb_max_text_length".
void ApplyPhotoBookTextLength(const TAppSettings& settings);
// The picture ratio classes: mode, 3:4 ratio and tolerance, 2:3 ratio and tolerance.
void ApplyImageRatioSettings(const TAppSettings& settings);
