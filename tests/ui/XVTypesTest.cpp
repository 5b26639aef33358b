/*
 * Exercises the style registry directly, without a design text: lookup and creation, the fallback
 * to a default style, error prompts and the lifetime of cleared styles. The fixture records the
 * prompts and message boxes, and its answer decides whether a prompt returns or throws. The answer
 * and the reporting switch stay in force until changed, so the order of steps within a test
 * matters.
 */
#include "ui/XVStyles.h"
#include "ui/XVTypes.h"

#include "core/SysUtils.h"
#include "tests/ui/UiTestSupport.h"

#include <gtest/gtest.h>

namespace {

using StyleLookupTest = StyleRegistryTest;

TEST_F(StyleLookupTest, ClassAndStyleNamesIgnoreCase) {
    // With true a missing style is created; the lookups with false only find, so the count below
    // stays at one.
    TStylePtr made = FindStyleData("button", "default", true);
    ASSERT_NE(made, nullptr);
    EXPECT_EQ(FindStyleData("BUTTON", "Default", false), made);
    EXPECT_NE(std::dynamic_pointer_cast<TButtonStyle>(made), nullptr);
    EXPECT_EQ(StyleCount(), 1);
    // Registering a further style class means raising this number.
    EXPECT_EQ(StyleClassNames().size(), 16u);
    EXPECT_TRUE(prompts.empty());
}

TEST_F(StyleLookupTest, MissingStylesAreSilentUntilReportingIsOn) {
    EXPECT_EQ(FindStyleData("button", "nope", false), nullptr);
    ReportMissingStyles() = true;
    EXPECT_EQ(FindStyleData("button", "", false), nullptr);  // the default style is never reported
    EXPECT_TRUE(prompts.empty());
    EXPECT_EQ(FindStyleData("button", "nope", false), nullptr);
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_EQ(PromptMessage(prompts[0]), "Style \"nope\" of class \"button\" does not exist.");
    EXPECT_NE(prompts[0].find("\r\n Ignore this error ([No] raises an exception and might crash the application)?"),
              std::string::npos);
}

TEST_F(StyleLookupTest, ControlsFallBackToTheDefaultStyle) {
    // Before any design: silently the class's default style, made once.
    TStylePtr first = GetStyleDataFromReload("panel", "missing");
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first, FindStyleData("panel", "", false));
    EXPECT_EQ(GetStyleDataFromReload("panel", "other"), first);
    EXPECT_TRUE(prompts.empty());

    // Answering No to the missing-style prompt: the same text once more in a
    // plain message box, and still the default style.
    ReportMissingStyles() = true;
    answer = TPromptAnswer::No;
    // No makes the prompt throw, but the exception ends inside this call: its text goes to the
    // message box and the caller still gets a style.
    EXPECT_EQ(GetStyleDataFromReload("panel", "missing"), first);
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0], "GetStyleDataFromReload: Style \"missing\" of class \"panel\" does not exist.");

    // An unknown class gives nothing, after the prompt for the style and for its default.
    answer = TPromptAnswer::Yes;
    prompts.clear();
    EXPECT_EQ(GetStyleDataFromReload("gadget", "x"), nullptr);
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_EQ(PromptMessage(prompts[0]), "Unknown style class: \"gadget\" with style \"x\".");
    EXPECT_EQ(PromptMessage(prompts[1]), "Unknown style class: \"gadget\" with style \"\".");
}

TEST_F(StyleLookupTest, YesToAllSilencesEveryLaterPrompt) {
    answer = TPromptAnswer::YesToAll;
    StyleErrorPrompt("first %s", {"error"});
    // Would raise an exception if the prompt were still shown; after YesToAll the answer is no
    // longer asked for.
    answer = TPromptAnswer::No;
    EXPECT_NO_THROW(StyleErrorPrompt("second", {}));
    EXPECT_NO_THROW(FindStyleData("nothing", "x", false));
    EXPECT_EQ(prompts.size(), 1u);
    EXPECT_FALSE(PromptEnabled());
}

TEST_F(StyleLookupTest, NoRaisesTheMessageWithoutTheQuestion) {
    answer = TPromptAnswer::No;
    try {
        StyleErrorPrompt("Node %s has no style.", {"gizmo"});
        FAIL() << "no exception";
    } catch (const Exception& e) {
        EXPECT_EQ(e.Message, "Node gizmo has no style.");
    }
    // Unlike YesToAll, No settles one error only, and the next one prompts again.
    EXPECT_TRUE(PromptEnabled());
}

TEST_F(StyleLookupTest, ClearedStylesStayValidForTheirHolders) {
    auto held = std::dynamic_pointer_cast<TButtonStyle>(FindStyleData("button", "ok", true));
    held->Color = 0x123456;
    // Watches the style without owning it, so that held is the last owner once the registry is
    // cleared.
    std::weak_ptr<TButtonStyle> watch = held;
    EXPECT_TRUE(ClearAllStyles());
    // The result tells whether there was anything to clear, hence false the second time.
    EXPECT_FALSE(ClearAllStyles());
    EXPECT_EQ(StyleCount(), 0);
    EXPECT_EQ(held->Color, 0x123456);
    EXPECT_EQ(FindStyleData("button", "ok", false), nullptr);
    // Once the last holder lets it go, the replaced style is freed.
    held.reset();
    EXPECT_TRUE(watch.expired());
}

TEST_F(StyleLookupTest, RegisteringAClassTwiceFails) {
    // "Button" collides with the built-in "button", as class names ignore case.
    EXPECT_THROW(RegisterStyleClass("Button", [] { return std::make_shared<TButtonStyle>(); }), Exception);
}

}  // namespace
