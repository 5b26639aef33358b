/*
 * Runs CheckDesignFile on a design file and a list of resource folders, and examines the Styles
 * and Problems lists it returns. The sample data must come through without problems, and its
 * styles can afterwards be looked up in the style registry; a small faulty design must give an
 * exact list of messages.
 */
#include "ui/XVDesignCheck.h"
#include "ui/XVStyles.h"

#include "tests/common/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

using DesignCheckTest = StyleRegistryTest;

TEST_F(DesignCheckTest, SampleDesignIsCleanAndCoversEveryStyleClass) {
    const auto data = testsupport::SourceFolder() / "data";
    const TDesignCheckResult result = CheckDesignFile(data / "Design.dat", {data / "Resources"});
    for (const auto& problem : result.Problems)
        ADD_FAILURE() << problem;
    for (const std::string& className : StyleClassNames()) {
        // An entry of Styles is the class name, a space and the style name in quotes.
        const bool hasDefault = std::find(result.Styles.begin(), result.Styles.end(), className + " \"\"") !=
                                result.Styles.end();
        EXPECT_TRUE(hasDefault) << "no default style of class " << className;
    }
    // The sample look really took: the navigation buttons are exclusive and use icons.
    auto nav = std::dynamic_pointer_cast<TButtonStyle>(FindStyleData("button", "nav", false));
    ASSERT_NE(nav, nullptr);
    EXPECT_TRUE(nav->Exclusive);
    EXPECT_EQ(nav->IndivImageUsage, TIndivImageUsage::IconLeft);
    ASSERT_NE(nav->FontStyle(5), nullptr);
    EXPECT_TRUE(nav->FontStyle(5)->Font.Bold);
}

TEST_F(DesignCheckTest, ProblemsAreListed) {
    const auto folder = testsupport::DataFolder();
    // One letter is enough as content, because the picture only has to be found. The design refers
    // to it in lower case and with a backslash, and this must still match.
    testsupport::WriteFile(folder / "Resources" / "Panels" / "There.png", "x");
    testsupport::WriteFile(folder / "Design.dat", R"(<design>
        <panel style="ok" back_image_id="panels\there.png"/>
        <panel style="gone" back_image_id="Panels\Missing.png"/>
        <label style="early" font="later"/>
        <font style="later"/>
        <button style="bad" color="blue"/>
        <stray/>
      </design>)");
    const TDesignCheckResult result = CheckDesignFile(folder / "Design.dat", {folder / "Resources"});
    // Styles with a problem are listed too; only the stray node is not.
    EXPECT_EQ(result.Styles.size(), 5u);
    ASSERT_EQ(result.Problems.size(), 4u) << ::testing::PrintToString(result.Problems);
    EXPECT_NE(result.Problems[0].find("'blue'"), std::string::npos);
    // Problems met while reading come first, then those of references, so label "early" precedes
    // panel "gone" although it stands later in the design.
    EXPECT_EQ(result.Problems[1], "Node stray has no style.");
    EXPECT_EQ(result.Problems[2], "label \"early\": font style \"later\" is not defined before it");
    EXPECT_EQ(result.Problems[3], "panel \"gone\": picture \"Panels\\Missing.png\" not found");
}

}  // namespace
