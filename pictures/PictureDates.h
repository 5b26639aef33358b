#pragma once
// Date-times of pictures: EXIF date texts and file times as TDateTime values.
#include <string>

using TDateTime = double;

// "yyyy:mm:dd hh:nn:ss", fields by position (separators not checked); 0 when a
// field is not a number or the date or time does not exist.
TDateTime ParseExifDateText(const std::string& text);

// A valid calendar date and time of day as days since 30 December 1899; 0 when invalid.
TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second);

// The file's last modification in local time; 0 when the file cannot be read.
TDateTime FileModificationDateTime(const std::string& fileName);
