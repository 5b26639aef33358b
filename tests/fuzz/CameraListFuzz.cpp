// The camera list on arbitrary lists: the lines that stand in for the detection
// ("model<TAB>port", or a "disk:" port alone) are read as the camera layer, the
// picture import's device list, the device check program's watch and the
// cameras under Computer read them. No camera is opened. Besides the
// sanitizers' findings, a run fails when the detection and the import list
// other cameras than the lines give, when the import cannot find a listed
// camera by its port (also as the folder tree names it), or when Computer names
// a camera by another port than its own.
#include "pictures/devices/CameraProvider.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/Wia.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/camera/Camera.h"
#include "platform/devices/DeviceMonitor.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace cam = platform::camera;
using namespace fuzzsupport;

namespace {

fs::path ListFile() { return Scratch() / "cameras.txt"; }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    Start();
    cam::SetCameraListFile(ListFile().string());
    // The cameras' watch reads tables of its own that never change: only the driver refreshes the list.
    WriteBytes(Scratch() / "mountinfo", nullptr, 0);
    WriteBytes(Scratch() / "no-cameras.txt", nullptr, 0);
    fs::create_directories(Scratch() / "sys");
    setenv("ALBARO_DD_MOUNTINFO", (Scratch() / "mountinfo").c_str(), 1);
    setenv("ALBARO_DD_SYSFS", (Scratch() / "sys").c_str(), 1);
    setenv("ALBARO_DD_CAMERAS", (Scratch() / "no-cameras.txt").c_str(), 1);
    StartCameraProvider();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::vector<cam::CameraInfo> cameras = cam::ParseCameraList(text);
    for (const cam::CameraInfo& camera : cameras)
        if (camera.Port.empty()) Fail("a camera without a port", camera.Model);
    WriteBytes(ListFile(), data, size);
    if (cam::Autodetect() != cameras) Fail("the detection lists other cameras than the list file");

    // The import's device list.
    TIEWia wia;
    if (wia.GetDeviceCount() != int(cameras.size())) Fail("the import lists another number of cameras");
    for (size_t i = 0; i < cameras.size(); ++i) {
        const TIEWiaDeviceInfo* info = wia.GetDeviceInfo(int(i));
        if (!info || info->ID != cameras[i].Port || info->Name != cameras[i].Model)
            Fail("the import lists another camera", cameras[i].Port);
        // The first camera of a port is the one found, by the port alone and as the folder tree names it.
        const int found = wia.FindDevice(cameras[i].Port);
        const std::string treeName = std::string(CameraProviderId) + "/" + cameras[i].Port;
        const int fromTree = wia.FindDevice(treeName);
        // A list may hold a port that is another camera's name in the tree: that camera is the one meant.
        bool portLikeTreeName = false;
        for (const cam::CameraInfo& other : cameras) portLikeTreeName = portLikeTreeName || other.Port == treeName;
        if (found < 0 || found > int(i) || cameras[size_t(found)].Port != cameras[i].Port ||
            (fromTree != found && !portLikeTreeName))
            Fail("the import does not find a listed camera by its port", cameras[i].Port);
    }

    // The device check program's watch reads such a list too; what is there when it starts is no arrival.
    {
        platform::devices::DeviceMonitorOptions options;
        options.MountInfoFile = (Scratch() / "mountinfo").string();
        options.SysfsRoot = (Scratch() / "sys").string();
        options.CameraListFile = ListFile().string();
        platform::devices::DeviceMonitor monitor(options, [](const platform::devices::DeviceEvent& event) {
            Fail("a camera of the first look counted as an arrival", event.CameraPort);
        });
    }

    // The cameras under Computer.
    RefreshCameraProvider();
    if (const PNamespaceFolder computer = BindAbsolute(TShellIDList{{ComputerElement}})) {
        std::vector<TShellEnumItem> items;
        computer->EnumObjects(0x20, items);
        for (const TShellEnumItem& item : items) {
            std::string id, key;
            if (!IsProviderElement(item.Element, &id, &key)) continue;
            if (id != CameraProviderId) Fail("a camera under another provider", item.Element);
            bool listed = false;
            for (const cam::CameraInfo& camera : cameras) listed = listed || camera.Port == key;
            if (!listed) Fail("Computer names a camera by a port the list does not have", key);
            computer->GetDisplayNameOf(TShellIDList{{item.Element}}, 0);
            computer->BindToObject(TShellIDList{{item.Element}}, true);
        }
    }
    return 0;
}
