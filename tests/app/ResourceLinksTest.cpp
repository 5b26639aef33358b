// Every window of the shell carries its resource link and so the design's standard font.
#include "app/Application.h"
#include "app/windows/DialogForm.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/Splash.h"
#include "tests/app/TestApp.h"
#include "tests/ui/UiWidgetSupport.h"
#include "ui/XVForms.h"
#include "ui/XVStyles.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {
struct ResourceLinks : SkinnedWidgetTest {};
}  // namespace

TEST_F(ResourceLinks, EveryShellWindowTakesTheStandardFontThroughItsLink) {
    TTestApp app;
    // The design is in place before any window is built, so each one can take its font from it.
    Design(R"(<font style="Standard" name="DejaVu Serif" size="14"/>)");
    // The cast gives null for a missing style as well as for one of another type; the assertion
    // below stops before its font is read.
    const auto standard = std::dynamic_pointer_cast<TFontStyle>(FindStyleData("font", "Standard", false));
    ASSERT_NE(standard, nullptr);
    TAppNavigation nav;
    // Makers instead of finished windows: each window is built, checked and destroyed before the
    // next one exists.
    const std::vector<std::pair<const char*, std::function<QWidget*()>>> windows = {
        {"main window", [&] { return new TMainForm(&nav); }},
        {"message box", [] { return new TFormInfoBox(); }},
        {"progress window", [] { return new TProgressForm(); }},
        {"dialog window", [] { return new TDialogForm(); }},
        {"splash", [] { return new TSplashForm(); }},
    };
    for (const auto& [name, make] : windows) {
        std::unique_ptr<QWidget> window(make());
        // Only direct children count, so a link inside a nested frame cannot stand in for the
        // window's own.
        auto* link = window->findChild<TXVResLink*>("XVResLink1", Qt::FindDirectChildrenOnly);
        ASSERT_NE(link, nullptr) << name;
        EXPECT_EQ(link->ResourceWrapper(), GetApp()->XVResManWrapper) << name;
        EXPECT_EQ(window->font().family(), "DejaVu Serif") << name;
        // The family alone would let a wrong size pass; the whole font covers both.
        EXPECT_EQ(window->font(), standard->Font.ToQFont()) << name;
    }
}
