/*
 * Takes the application object's device detection through repeated stops and starts and checks
 * which mode the check handler ends up with. Each round stops detection, changes the setting and
 * starts again, so the new value is met by a fresh start. The expected mode also decides whether
 * the application offers a switch function. The registered reset clears the check program and
 * closes the message endpoint, which are state outside the application object.
 */
#include "app/Application.h"
#include "core/RegConfiguration.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/devices/DeviceChangeInfo.h"
#include "platform/messages/Endpoints.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

namespace {

const bool resetDeviceServices = testsupport::AddStateReset([] {
    TDevCheckHandler::SetDevCheckProgram("");
    platform::messages::CloseEndpoint();
});

}  // namespace

TEST(DeviceServicesTest, DetectionFollowsUsedevcheckInAnyCaseAndTheRegistryMode) {
    TTestApp test;
    TUVOApp& app = *GetApp();
    TDevCheckHandler::SetDevCheckProgram("/bin/true");
    // The registry mode is 1, so "true" in either case gives mode 1, while "false" and an empty
    // setting give 0 despite it.
    app.Configuration->WriteElement("DD State", 1);
    struct Case {
        const char* usedevcheck;
        int32_t mode;
    } cases[] = {{"false", 0}, {"", 0}, {"true", 1}, {"TRUE", 1}};
    for (const Case& c : cases) {
        app.StopDeviceDetection();
        test.SetSetting("usedevcheck", c.usedevcheck);
        app.StartDeviceDetection();
        ASSERT_NE(ExistingDevCheckHandler(), nullptr);
        EXPECT_EQ(ExistingDevCheckHandler()->Mode(), c.mode) << c.usedevcheck;
        // The folder tree's import has its handler either way.
        EXPECT_TRUE(HasDeviceImportHandler());
        EXPECT_EQ(static_cast<bool>(app.SwitchDeviceDetection), c.mode != 0);
    }
    // The settings screen's switch reaches the handler; "DD State" is its own business.
    app.SwitchDeviceDetection(2);
    EXPECT_EQ(ExistingDevCheckHandler()->Mode(), 2);
    EXPECT_EQ(app.Configuration->GetInteger("DD State"), 1);
    app.StopDeviceDetection();
    EXPECT_EQ(ExistingDevCheckHandler(), nullptr);
    EXPECT_FALSE(HasDeviceImportHandler());
}
