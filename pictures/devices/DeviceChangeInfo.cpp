/*
 * Builds device records for a drive or a camera and passes them to one process-wide handler. A
 * record's kind is not stored but read from which of its two short strings is non-empty.
 */
#include "pictures/devices/DeviceChangeInfo.h"

#include <algorithm>
#include <cstring>

namespace {

TDeviceImportHandler& Handler() {
    // Constructed on the first call, so it is ready even when a handler is installed during static
    // initialisation.
    static TDeviceImportHandler handler;
    return handler;
}

}  // namespace

void SetShortString(uint8_t (&field)[256], const std::string& text) {
    // Clearing first leaves no bytes of an earlier, longer text behind the new one.
    std::memset(field, 0, sizeof field);
    const size_t length = std::min<size_t>(text.size(), 255);
    field[0] = static_cast<uint8_t>(length);
    std::memcpy(field + 1, text.data(), length);
}

std::string GetShortString(const uint8_t (&field)[256]) {
    return std::string(reinterpret_cast<const char*>(field + 1), field[0]);
}

int DeviceKindOf(const TDeviceChangeInfo& info) {
    // Byte 0 is the length, so above 0 means set; the drive wins if both are.
    if (info.DrivePath[0] > 0)
        return 1;
    if (info.DeviceName[0] > 0)
        return 2;
    return 99;
}

TDeviceChangeInfo DriveDeviceRecord(const std::string& drivePath) {
    TDeviceChangeInfo info;
    SetShortString(info.DrivePath, drivePath);
    return info;
}

TDeviceChangeInfo CameraDeviceRecord(const std::string& deviceId) {
    TDeviceChangeInfo info;
    SetShortString(info.DeviceName, deviceId);
    return info;
}

void SetDeviceImportHandler(TDeviceImportHandler handler) { Handler() = std::move(handler); }
bool HasDeviceImportHandler() { return static_cast<bool>(Handler()); }

bool SendDeviceRecord(const TDeviceChangeInfo& info) {
    if (!Handler())
        return false;
    Handler()(info);
    return true;
}
