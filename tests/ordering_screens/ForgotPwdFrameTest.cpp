// The forgotten-password screen: what opening it shows, its hint before
// anything is sent, the wrong answer from the server in its label, and the
// mailed password.
#include "ordering/screens/ForgotPwdFrame.h"

#include "platform/messages/Messages.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

namespace {

// Drives the forgotten-password screen through its own widgets: tests type and click, then read
// the labels, the page requests collected in Pages, the notices in Boxes and what reached the lab
// server. SetUp puts address and question in App().User, which is where the screen takes them
// from. Answers from the server arrive later than the click, so a test that sends must wait with
// RunUntil before it checks.
class ForgotPwdFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        frame = std::make_unique<TForgotPwdFrame>();
        MakeCurrent(frame.get());
        App().User.Email = "lena@example.org";
        App().User.SecurityQuestion = "Lieblingsfarbe?";
    }
    // Being a member of the derived class, the frame is destroyed before the ScreenFixture base,
    // so the fixture outlives it.
    std::unique_ptr<TForgotPwdFrame> frame;
};

TEST_F(ForgotPwdFrameTest, OpeningShowsTheFirstPageWithAddressAndQuestion) {
    // Leftovers of an earlier visit are set up first; on a new frame some checks could pass
    // without Open resetting anything.
    frame->PageControl->SetActivePage(frame->Finished);
    frame->AnswerEdit->setText("alt");
    frame->ErrorLabel->show();
    frame->Open(27, {"Open"});
    EXPECT_EQ(frame->PageControl->ActivePage(), frame->MainContent);
    EXPECT_EQ(frame->eMailLabel->Caption(), "lena@example.org");
    EXPECT_EQ(frame->FinishEMailLabel->Caption(), "lena@example.org");
    EXPECT_EQ(frame->QuestionLabel->Caption(), "Lieblingsfarbe?");
    EXPECT_TRUE(frame->AnswerEdit->text().isEmpty());
    EXPECT_TRUE(frame->ErrorLabel->isHidden());
}

TEST_F(ForgotPwdFrameTest, AnEmptyAnswerShowsTheHintAndSendsNothing) {
    // With the order interface connected, an empty request list is the work of the field check.
    ConnectOrderInterface();
    frame->OKButton->Click();
    EXPECT_FALSE(frame->ErrorLabel->isHidden());
    EXPECT_EQ(frame->ErrorLabel->Caption(), "Bitte geben Sie Ihre Sicherheits-Antwort ein.");
    EXPECT_TRUE(Server().Xtci().Requests().empty());
    EXPECT_EQ(App().CurrentAction, 0);
}

TEST_F(ForgotPwdFrameTest, TheWrongAnswerArrivesInTheLabelAndTheRightOneGetsAPasswordMailed) {
    AddAccount("lena@example.org", "alt");
    frame->AnswerEdit->setText("Rot");
    frame->OKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !frame->ErrorLabel->isHidden(); }));
    EXPECT_EQ(frame->ErrorLabel->Caption(), ErrorCodeToText(111));
    EXPECT_TRUE(Pages.empty());

    // The label may still show the first refusal, so this second wait looks at Pages instead.
    frame->AnswerEdit->setText("Blau");
    frame->OKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"27 Close"}));
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_NE(Boxes[0].find("Ihre eMail-Adresse: </b>lena@example.org"), std::string::npos) << Boxes[0];
    EXPECT_TRUE(Server().Accounts().IssuedPassword("lena@example.org"));
    EXPECT_EQ(App().User.SecurityAnswer, "Blau");
}

TEST_F(ForgotPwdFrameTest, TheMailedNoticeEscapesTheAddress) {
    AddAccount("a<b>@example.org", "alt");
    // Replaces the address from SetUp; the notice is markup, so "a<b>" must arrive as
    // "a&lt;b&gt;".
    App().User.Email = "a<b>@example.org";
    frame->AnswerEdit->setText("Blau");
    frame->OKButton->Click();
    ASSERT_TRUE(RunUntil([&] { return !Boxes.empty(); }));
    EXPECT_NE(Boxes[0].find("a&lt;b&gt;@example.org"), std::string::npos) << Boxes[0];
}

TEST_F(ForgotPwdFrameTest, HelpOpensItsTopic) {
    frame->HelpButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"9 6"}));
}

}  // namespace
