#pragma once
// The 520-byte device record of the device reports: a card drive's root (here
// the mount point) or a camera's identifier, with the event and device type.
// The folder tree's picture import hands one to the device-import handler,
// which the import work installs in the process; without one there is no import.
#include <cstdint>
#include <functional>
#include <string>

#pragma pack(push, 1)
struct TDeviceChangeInfo {
    uint8_t DrivePath[256] = {};   // short string: length byte, up to 255 bytes
    uint8_t DeviceName[256] = {};  // short string: the camera's identifier
    uint32_t Event = 0;
    uint32_t DeviceType = 0;
};
#pragma pack(pop)
static_assert(sizeof(TDeviceChangeInfo) == 520, "the device record is 520 bytes");

// 1 a card drive (DrivePath set), 2 a camera (DeviceName set), 99 nothing.
int DeviceKindOf(const TDeviceChangeInfo& info);

// Short strings: longer texts are cut to 255 bytes.
void SetShortString(uint8_t (&field)[256], const std::string& text);
std::string GetShortString(const uint8_t (&field)[256]);

TDeviceChangeInfo DriveDeviceRecord(const std::string& drivePath);
TDeviceChangeInfo CameraDeviceRecord(const std::string& deviceId);

using TDeviceImportHandler = std::function<void(const TDeviceChangeInfo& info)>;
// Main thread. Null removes the handler.
void SetDeviceImportHandler(TDeviceImportHandler handler);
bool HasDeviceImportHandler();
// Hands the record to the handler; false without one.
bool SendDeviceRecord(const TDeviceChangeInfo& info);
