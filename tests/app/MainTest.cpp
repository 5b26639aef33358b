/*
 * Drives the main window through its buttons, its navigation commands and window messages, with
 * recording screens registered as its pages. The fixture registers the page factories and then
 * builds the form, which opens the start page at once. The navigation object holds the current
 * screen, so the tests act on the form and then look there. Button states are read from the form
 * itself.
 */
#include "core/app/Main.h"
#include "platform/messages/Messages.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

namespace msg = platform::messages;

namespace {
// A screen that answers the cart button as told and remembers its arguments.
class TPageScreen : public TFrame {
public:
    TPageScreen(const char* name, QWidget* owner) : TFrame(owner) { setObjectName(name); }
    // A result other than 0 claims the cart button for this screen; 0 lets the main window go on
    // to the order page.
    intptr_t WndProc(uint32_t message, uintptr_t, intptr_t) override {
        if (message == WM_CartButton) {
            ++cartAsked;
            return HandlesCart ? 1 : 0;
        }
        return 0;
    }
    void Open(int32_t, const std::vector<std::string>& arguments) override { Arguments = arguments; }
    bool HandlesCart = false;
    int cartAsked = 0;
    std::vector<std::string> Arguments;
};

struct MainFormFixture : ::testing::Test {
    void SetUp() override {
        // The factories come before the form, because building the form already asks for the
        // Browse screen.
        for (int32_t page : {pages::Browse, pages::ViewGroup, pages::OrderMain})
            RegisterPageFactory(page, [page](QWidget* owner) {
                return new TPageScreen(("Page" + std::to_string(page)).c_str(), owner);
            });
        form = std::make_unique<TMainForm>(&nav);
    }
    void TearDown() override {
        // The form goes while its navigation object and the page factories are still there.
        form.reset();
        for (int32_t page : {pages::Browse, pages::ViewGroup, pages::OrderMain})
            UnregisterPageFactory(page);
    }
    // The cast is unchecked and holds because the fixture's factories make nothing but
    // TPageScreen.
    TPageScreen* Current() { return static_cast<TPageScreen*>(nav.CurrentFrame.data()); }
    TAppNavigation nav;
    std::unique_ptr<TMainForm> form;
};
}  // namespace

TEST_F(MainFormFixture, StartsOnTheOverviewAndShowsPagesInTheClientPanel) {
    ASSERT_NE(Current(), nullptr);
    EXPECT_EQ(Current(), form->Screen(pages::Browse));
    EXPECT_EQ(Current()->parentWidget(), form->MainFrame);
    // Arguments are separated by semicolons. The bars enclose one argument and are removed, so the
    // blank in the path survives.
    EXPECT_TRUE(nav.ExecuteCommand("ViewGroup(Prints;|/p/My Pics|)"));
    EXPECT_EQ(Current(), form->Screen(pages::ViewGroup));
    EXPECT_EQ(Current()->Arguments, (std::vector<std::string>{"Prints", "/p/My Pics"}));
}

TEST_F(MainFormFixture, PageWithoutAScreenLeavesTheCurrentOne) {
    TFrame* before = nav.CurrentFrame.data();
    // The fixture registers nothing for the settings, the help or page 999, so none of these three
    // steps has a screen to switch to.
    form->SettingsButton->Click();
    form->HelpButton->Click();
    form->NavigateTo(999, {});
    EXPECT_EQ(nav.CurrentFrame.data(), before);
}

TEST_F(MainFormFixture, CartButtonAsksTheCurrentScreenFirst) {
    auto* overview = Current();
    overview->HandlesCart = true;
    form->CartButton->Click();
    EXPECT_EQ(overview->cartAsked, 1);
    EXPECT_EQ(Current(), overview);
    // The same screen now answers 0, so the same click leads to the order page.
    overview->HandlesCart = false;
    form->CartButton->Click();
    EXPECT_EQ(Current(), form->Screen(pages::OrderMain));
    EXPECT_FALSE(form->CartButton->isEnabled()) << "the cart is current";
}

TEST_F(MainFormFixture, LockMessageDisablesSixButtonsButNotHelp) {
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 1);
    for (TXVButton* b : {form->OverviewButton, form->PricelistButton, form->SettingsButton, form->UpdateButton,
                         form->CartButton, form->OrganizingButton})
        EXPECT_FALSE(b->isEnabled()) << b->objectName().toStdString();
    EXPECT_TRUE(form->HelpButton->isEnabled());
    // The value works as a flag: 7 locks just as 1 does, and 0 releases.
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 7);
    EXPECT_TRUE(form->NavButtonsLocked);
    msg::SendMessage(form->Handle(), WM_LockNavButtons, 0);
    EXPECT_TRUE(form->SettingsButton->isEnabled());
    EXPECT_FALSE(form->NavButtonsLocked);
}
