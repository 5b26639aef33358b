/*
 * Turns date texts and file times into day numbers; both paths end in EncodeDateTimeValue, which
 * does the range checks, and 0 stands for no date throughout.
 */
#include "pictures/PictureDates.h"

#include <chrono>
#include <ctime>
#include <sys/stat.h>

namespace {

// The digits at 1-based positions [from, from + count); false unless all are digits.
bool FieldAt(const std::string& text, size_t from, size_t count, int& value) {
    // Positions count from 1, so from must be at least 1.
    if (text.size() < from - 1 + count)
        return false;
    value = 0;
    for (size_t i = from - 1; i < from - 1 + count; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + (c - '0');
    }
    return true;
}

}  // namespace

TDateTime EncodeDateTimeValue(int year, int month, int day, int hour, int minute, int second) {
    using namespace std::chrono;
    if (year < 1 || year > 9999 || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return 0;
    const year_month_day date{std::chrono::year(year), std::chrono::month(static_cast<unsigned>(month)),
                              std::chrono::day(static_cast<unsigned>(day))};
    // ok() refuses days the month does not have, such as 31 April or 29 February 2023.
    if (month < 1 || day < 1 || !date.ok())
        return 0;
    // Whole days count from this date and the time is the fraction: noon on 1 January 2024 gives
    // 45292.5.
    const sys_days epoch = std::chrono::year(1899) / December / 30;
    const double days = static_cast<double>((sys_days(date) - epoch).count());
    return days + (hour * 3600 + minute * 60 + second) / 86400.0;
}

TDateTime ParseExifDateText(const std::string& text) {
    int y, mo, d, h, mi, s;
    // The last field ends at character 19, so a shorter text gives 0, while anything after it is
    // ignored.
    if (!FieldAt(text, 1, 4, y) || !FieldAt(text, 6, 2, mo) || !FieldAt(text, 9, 2, d) || !FieldAt(text, 12, 2, h) ||
        !FieldAt(text, 15, 2, mi) || !FieldAt(text, 18, 2, s))
        return 0;
    return EncodeDateTimeValue(y, mo, d, h, mi, s);
}

TDateTime FileModificationDateTime(const std::string& fileName) {
    struct stat st;
    if (::stat(fileName.c_str(), &st) != 0)
        return 0;
    std::tm local{};
    const time_t t = st.st_mtime;
    if (!localtime_r(&t, &local))
        return 0;
    return EncodeDateTimeValue(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
                               local.tm_sec);
}
