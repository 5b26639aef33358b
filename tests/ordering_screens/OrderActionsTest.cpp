// The application object's account order actions against the lab server:
// what each request records, Retry and Abort after a communication failure,
// other failures shown, and the steps that follow success.
#include "app/services/OrderActions.h"

#include "ordering/HttpClient.h"
#include "ordering/OrderInterface.h"
#include "tests/ordering_screens/ScreenFixture.h"

#include <gtest/gtest.h>

namespace {

// Starts order requests on the application object and reads the outcome from what the fixture
// collects: Errors for failures shown, Pages for screens opened and Sent for the requests the lab
// server got. A test scripts an answer or arms a fault first, sets ErrorAnswer as the reply to the
// coming error, and only then starts the request. Where the outcome comes in after the call,
// RunUntil waits for it before anything is checked.
class OrderActionsTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override { ConnectOrderInterface(); }

    // The next request of the root fails as a broken connection does.
    void Break(const std::string& root) {
        labserver::XtciAnswer broken;
        broken.HttpStatus = 503;
        Server().Xtci().Script(root, broken);
    }
};

TEST_F(OrderActionsTest, RetryRepeatsTheSecurityQuestionWithTheFirstAddress) {
    AddAccount("erst@example.org", "pw");
    Break("secquestion_request");
    labserver::XtciAnswer question;
    question.Content = "<question>Lieblingsfarbe?</question>";
    // Scripted after Break, so the first request meets the 503 and the repeat gets the question.
    // The other way round, no error would come up before the page opens.
    Server().Xtci().Script("secquestion_request", question);
    ErrorAnswer = 4;  // Retry
    App().RequestSecurityQuestion("erst@example.org");
    EXPECT_EQ(App().CurrentAction, orderaction::SecurityQuestion);
    EXPECT_EQ(App().NextAction, orderaction::OpenForgotPassword);
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Code, 40);
    EXPECT_EQ(Pages, (std::vector<std::string>{"27 Open"}));
    // Two equal entries show that the repeat carried the address of the first attempt.
    std::vector<std::string> logins;
    for (const auto& request : Server().Xtci().Requests())
        if (request.Root == "secquestion_request")
            logins.push_back(request.Value("login"));
    EXPECT_EQ(logins, (std::vector<std::string>{"erst@example.org", "erst@example.org"}));
}

TEST_F(OrderActionsTest, AbortKeepsTheScreenAndOtherFailuresAreShown) {
    Break("countrylist_request");
    ErrorAnswer = 3;  // Abort
    App().StartRegistration();
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }));
    EXPECT_EQ(Errors[0].Code, 40);
    // The count of 1 is the broken request itself; a repeat after Abort would make it 2.
    EXPECT_EQ(Sent("countrylist_request"), 1u);
    EXPECT_TRUE(Pages.empty());

    // A refusal is no communication failure: shown once, nothing repeated.
    Errors.clear();
    App().RequestNewPassword("falsch");
    ASSERT_TRUE(RunUntil([&] { return !Errors.empty(); }));
    EXPECT_EQ(Errors[0].Code, 110);  // no such user
    EXPECT_EQ(Errors[0].Text, ErrorCodeToText(110));
}

TEST_F(OrderActionsTest, Code49OffersRetryAndItsAbortGoesToTheOverview) {
    TUVOError error;
    MakeError(49, "test", "", "", error);
    ErrorAnswer = 3;
    App().CurrentAction = orderaction::UserLogin;
    // The completion is called directly with a made error, so no server takes part and the result
    // can be read without RunUntil.
    App().OrderInterfaceActionDone(error);
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Pages, (std::vector<std::string>{"14"}));
}

TEST_F(OrderActionsTest, RetryOfTheLoginGoesOnToTheOrderListsAgain) {
    AddAccount("retry@example.org", "pw");
    // The next connection breaks: the login's new session fails once.
    GetINA().DisconnectAll();
    Server().ArmFault({labserver::FaultKind::Reset, labserver::FaultSide::Request, 0, 1});
    ErrorAnswer = 4;
    App().User.Email = "retry@example.org";
    App().User.Password = "pw";
    App().RequestUserLogin(orderaction::OrderListsAfterLogin);
    ASSERT_TRUE(RunUntil([&] { return !Pages.empty(); }));
    EXPECT_EQ(Pages, (std::vector<std::string>{"14 AfterLogin"}));
    EXPECT_EQ(Errors.size(), 1u);
    // One error but one login: the break came before a login was recorded, and only the repeat got
    // that far.
    EXPECT_EQ(Sent("login_request"), 1u);
    EXPECT_FALSE(App().CountryList.empty());
    EXPECT_FALSE(App().PaymentInfoList.empty());
    EXPECT_EQ(App().CurrentAction, orderaction::OrderListsAfterLogin);
}

TEST_F(OrderActionsTest, WithoutAnOrderInterfaceARequestFailsAtOnce) {
    App().OrderInterface.reset();
    App().RequestUpdateUserData();
    // Checked without RunUntil: the failure has to be reported within the call, and the action is
    // recorded all the same.
    ASSERT_EQ(Errors.size(), 1u);
    EXPECT_EQ(Errors[0].Code, 2);
    EXPECT_EQ(App().CurrentAction, orderaction::UpdateUserData);
}

}  // namespace
