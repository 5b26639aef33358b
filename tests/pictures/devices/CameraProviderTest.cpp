/*
 * Checks that attached cameras appear as items of the computer folder and that the import
 * recognises them there. A list file stands for the attached cameras; the provider is started
 * after the file is set, and the items are then read through the same shell folder calls a tree
 * would use. Reading the items is also what sets off the first detection, so the tests poll the
 * listing instead of expecting a camera in the first answer.
 */
#include "pictures/devices/CameraProvider.h"
#include "pictures/devices/DevCheckHandler.h"
#include "core/PIDLTools.h"
#include "pictures/shelltree/ShellNamespace.h"
#include "platform/camera/Camera.h"

#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"

#include <gtest/gtest.h>

#include <chrono>

namespace {

const bool resetCameras = testsupport::AddStateReset([] {
    StopCameraProvider();
    platform::camera::SetCameraListFile("");
});

std::vector<std::string> ComputerItems() {
    std::vector<TShellEnumItem> items;
    if (auto computer = BindAbsolute({{ComputerElement}}))
        computer->EnumObjects(SHCONTF_FOLDERS, items);
    std::vector<std::string> elements;
    for (const auto& item : items)
        elements.push_back(item.Element);
    return elements;
}

// Each try enumerates the folder anew, so the wait itself asks for the cameras and then picks up
// what the detection found.
bool Lists(const std::string& element) {
    return testsupport::WaitUntil([&] {
        for (const std::string& e : ComputerItems())
            if (e == element)
                return true;
        return false;
    });
}

}  // namespace

TEST(CameraProviderTest, AttachedCamerasAreComputerItemsThatTheImportRecognises) {
    const auto list = testsupport::SandboxFolder() / "cameras";
    testsupport::WriteFile(list, "Nikon DSC D50\tusb:001,004\n");
    platform::camera::SetCameraListFile(list.string());
    StartCameraProvider();
    const std::string element = ProviderElement(CameraProviderId, "usb:001,004");
    ASSERT_TRUE(Lists(element));
    auto computer = BindAbsolute({{ComputerElement}});
    ASSERT_TRUE(computer);
    EXPECT_EQ(computer->GetDisplayNameOf({{element}}, 0), "Nikon DSC D50");
    EXPECT_EQ(computer->KindOf({{element}}), TShellItemKind::Device);
    EXPECT_EQ(GetWiaDeviceIdOfItem({ComputerElement, element}), "usb:001,004");
    EXPECT_TRUE(IsCameraFolderItem({ComputerElement, element}));
    EXPECT_FALSE(IsCameraFolderItem({ComputerElement}));
    // The camera goes: so does its item, once the trees are told.
    testsupport::WriteFile(list, "");
    // No wait follows: the old item has to be gone from the first listing after this call returns.
    RefreshCameraProvider();
    for (const std::string& e : ComputerItems())
        EXPECT_NE(e, element);
}

TEST(CameraProviderTest, TheCamerasAreDetectedOnlyOnceTheyAreAskedFor) {
    const auto list = testsupport::SandboxFolder() / "cameras";
    testsupport::WriteFile(list, "Canon EOS 500D\tusb:002,007\n");
    platform::camera::SetCameraListFile(list.string());
    // The counter is compared with its value at this point, so detections started by earlier tests
    // do not matter.
    const int before = CameraDetectionsStarted();
    StartCameraProvider();
    // The program's start loads no camera drivers: nothing is detected until the trees ask.
    EXPECT_EQ(CameraDetectionsStarted(), before);
    const std::string element = ProviderElement(CameraProviderId, "usb:002,007");
    ASSERT_TRUE(Lists(element));
    // Lists may have enumerated many times while it waited, and still only one detection may have
    // been started.
    EXPECT_EQ(CameraDetectionsStarted(), before + 1);
    // Asked again, the cameras found serve: no second first detection.
    ComputerItems();
    EXPECT_EQ(CameraDetectionsStarted(), before + 1);
}
