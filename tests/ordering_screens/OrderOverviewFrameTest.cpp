// The order overview (page 14) and the confirmation (page 24): the address and
// store views, the payment box and the card entry with its checks, the terms,
// the way back, and what the confirmation shows and prints.
#include "ordering/screens/OrderConfirmationFrame.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/ScreenSupport.h"

#include "app/AppUtils.h"
#include "core/UVOErrors.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/common/Waits.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <QApplication>
#include <QClipboard>
#include <QDate>
#include <QPrinter>
#include <QTest>

#include <cstdlib>

#include <gtest/gtest.h>

#include <functional>

namespace {

// Fills in a customer, payment types and card brands by hand, then works the overview page as a
// user would and checks what reaches the order. Activate makes the page read this shared
// application data, so a test changes the data first. The page's OK button ends in SendOrder,
// which is replaced here and only notes its argument in sent; an empty sent means that a check
// held the order back. The confirmation page is built later from the same order data.
class OrderOverviewFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void SetUp() override {
        TUVOUserAddress address;
        address.Salutation = "Frau";
        address.Firstname = "Erika";
        address.Lastname = "Muster";
        // The tags are there on purpose: the address tests expect them to be shown as typed and
        // not taken as formatting.
        address.Street = "<b>Hauptstraße</b> 5";
        address.Zip = "10115";
        address.City = "Berlin";
        address.Country = "Deutschland";
        App().User.Email = "erika@example.org";
        App().User.Addresses = {address};
        // The third value is the payment type that ends up in the order, the last one lists the
        // deliveries it is allowed for. By post the card (0) and the invoice (2) are left, for
        // pickup only the cash payment (3).
        App().PaymentInfoList = {{"1", "Kreditkarte", 0, {TDeliveryType::dtPostalDelivery}},
                                 {"2", "Rechnung", 2, {TDeliveryType::dtPostalDelivery}},
                                 {"3", "Bar", 3, {TDeliveryType::dtPickupAtStore}}};
        App().CreditCardTypeList = {{"Visa", "VISA"}, {"Mastercard", "MC"}};
        App().Order.OnlineOrder = true;
        App().Order.DeliveryType = TDeliveryType::dtPostalDelivery;
        frame = std::make_unique<TFrameOrderOverview>();
        // Takes the place of the real sending, so no order leaves the test. Each call adds one
        // entry, which lets the tests count the orders started.
        frame->SendOrder = [this](bool online) { sent.push_back(online); };
        MakeCurrent(frame.get());
    }
    void Activate() { platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0); }
    void FillCard(const char* number, const char* code) {
        frame->CreditcardOwnerEdit->setText("Erika Muster");
        frame->CreditCardNumberEdit->setText(number);
        frame->CVCNumberEdit->setText(code);
        // The list starts at index 0 with January, so 11 is December. Together with the year 2031
        // the order is expected to hold "12" and "31".
        frame->ValidationMonthComboBox->setCurrentIndex(11);
        frame->ValidationYearComboBox->setCurrentText("2031");
    }

    std::unique_ptr<TFrameOrderOverview> frame;
    std::vector<bool> sent;
};

TEST_F(OrderOverviewFrameTest, TheCardIsCheckedAndItsYearKeptInTwoDigits) {
    Activate();
    EXPECT_FALSE(frame->PaymentPanel->isHidden());
    EXPECT_FALSE(frame->PaymentTypeCombo->isHidden()) << "two payment types to choose from";
    // Three types are set up, but the one for pickup is left out for a postal order.
    EXPECT_EQ(frame->PaymentTypeCombo->count(), 2);
    EXPECT_TRUE(frame->CreditCardNumberEdit->isEnabled());
    // The terms are accepted first, so that from here on only the card can hold the order back.
    frame->SellingTermsCheckBox->SetChecked(true);

    FillCard("41111111111111", "123");  // 14 digits
    frame->ShippingOKButton->Click();
    EXPECT_FALSE(frame->CreditcardErrorLabel->isHidden());
    EXPECT_EQ(frame->CreditcardErrorLabel->Caption(), ErrorCodeToText(150));
    EXPECT_TRUE(sent.empty());
    EXPECT_EQ(App().Order.CardData.Number, "") << "a refused card is not kept";

    // Sixteen digits pass where fourteen did not. Only now may the card data enter the order, with
    // the brand's code in place of its shown name.
    FillCard("4111111111111111", "123");
    frame->ShippingOKButton->Click();
    EXPECT_EQ(sent, (std::vector<bool>{true}));
    EXPECT_EQ(App().Order.Payment.PaymentType, 0);
    EXPECT_EQ(App().Order.CardData.Brand, "VISA");
    EXPECT_EQ(App().Order.CardData.ValidMonth, "12");
    EXPECT_EQ(App().Order.CardData.ValidYear, "31");

    // Invoice: the card controls are off and nothing of a card is asked.
    frame->PaymentTypeCombo->setCurrentIndex(1);
    // Setting the index from code does not act as a user's choice, so the page's handler is called
    // by hand. Index 1 is the invoice.
    frame->PaymentTypeChange();
    EXPECT_FALSE(frame->CreditCardNumberEdit->isEnabled());
    frame->ShippingOKButton->Click();
    EXPECT_EQ(App().Order.Payment.PaymentType, 2);
    EXPECT_EQ(sent.size(), 2u);
}

TEST_F(OrderOverviewFrameTest, TheCardsValidityStartsAtThisMonthAndARefusalNamesTheFieldToMend) {
    const QDate today = QDate::currentDate();
    Activate();
    frame->show();
    frame->activateWindow();
    // focusWidget is null unless a window of the application is active, so the focus checks below
    // need the page shown and active first.
    ASSERT_TRUE(QTest::qWaitForWindowActive(frame.get(), int(testsupport::WaitBound().count())));
    frame->SellingTermsCheckBox->SetChecked(true);
    // The month is padded to two digits: March is expected as "03", not "3".
    EXPECT_EQ(frame->ValidationMonthComboBox->currentText(), QString("%1").arg(today.month(), 2, 10, QChar('0')));
    EXPECT_EQ(frame->ValidationYearComboBox->currentText(), QString::number(today.year()));

    // Left as it starts, the validity is taken.
    frame->CreditcardOwnerEdit->setText("Erika Muster");
    frame->CreditCardNumberEdit->setText("4111111111111111");
    frame->CVCNumberEdit->setText("123");
    frame->ShippingOKButton->Click();
    EXPECT_TRUE(frame->CreditcardErrorLabel->isHidden()) << frame->CreditcardErrorLabel->Caption();
    ASSERT_EQ(sent, (std::vector<bool>{true}));
    EXPECT_EQ(App().Order.CardData.ValidMonth.size(), 2u);

    struct Case {
        const char* name;
        std::function<void()> change;
        std::string text;
        QWidget* field;
    };
    // Each change spoils an otherwise valid card, and field is where the cursor should then stand.
    // The month list is zero-based, so in March, month 3, the current entry is index 2 and
    // today.month() - 2 gives 1, which is February. That case is added last, so its changed month
    // cannot reach another one.
    std::vector<Case> cases = {
        {"a number of 14 digits", [&] { frame->CreditCardNumberEdit->setText("41111111111111"); },
         "Die Kreditkartennummer ist zu kurz", frame->CreditCardNumberEdit},
        {"a check code of 2 digits", [&] { frame->CVCNumberEdit->setText("12"); }, "Die CVV-/CVC-Nummer ist zu kurz",
         frame->CVCNumberEdit},
        {"no holder", [&] { frame->CreditcardOwnerEdit->clear(); },
         "Bitte geben Sie noch folgende Daten ein: Kreditkarteninhaber.", frame->CreditcardOwnerEdit},
        {"no holder, number and code",
         [&] {
             // With several entries missing, one message lists them all and the focus goes to the
             // first of them.
             frame->CreditcardOwnerEdit->clear();
             frame->CreditCardNumberEdit->clear();
             frame->CVCNumberEdit->clear();
         },
         "Bitte geben Sie noch folgende Daten ein: Kreditkarteninhaber, Kreditkartennummer und CVV-/CVC-Nummer.",
         frame->CreditcardOwnerEdit},
    };
    // In January no month of the years offered is past.
    if (today.month() > 1)
        cases.push_back({"last month", [&] { frame->ValidationMonthComboBox->setCurrentIndex(today.month() - 2); },
                         "Die Kreditkarte ist abgelaufen. Bitte prüfen Sie das Datum unter „Gültig bis“.",
                         frame->ValidationMonthComboBox});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        sent.clear();
        // The valid card is entered anew after each activation, so a case starts without the
        // damage done to these fields by the one before.
        Activate();
        frame->CreditcardOwnerEdit->setText("Erika Muster");
        frame->CreditCardNumberEdit->setText("4111111111111111");
        frame->CVCNumberEdit->setText("123");
        c.change();
        // The focus is put on the button first; otherwise it could already be on the expected
        // field and the check would prove nothing.
        frame->ShippingOKButton->setFocus();
        frame->ShippingOKButton->Click();
        EXPECT_TRUE(sent.empty());
        EXPECT_FALSE(frame->CreditcardErrorLabel->isHidden());
        EXPECT_EQ(frame->CreditcardErrorLabel->Caption(), c.text);
        EXPECT_EQ(QApplication::focusWidget(), c.field);
    }
    frame->hide();
}

TEST_F(OrderOverviewFrameTest, TheCardEditsTakeDigitsOnlyUpToTheirLengthAndHideThemWhenLeft) {
    Activate();
    frame->show();
    frame->CreditCardNumberEdit->setFocus();
    QTest::keyClicks(frame->CreditCardNumberEdit, "12ab34");
    EXPECT_EQ(frame->CreditCardNumberEdit->text().toStdString(), "1234");
    // Four digits are already there and thirteen more are typed, seventeen in all. The last one
    // must be dropped, which leaves sixteen.
    QTest::keyClicks(frame->CreditCardNumberEdit, "5678901234567");
    EXPECT_EQ(frame->CreditCardNumberEdit->text().toStdString(), "1234567890123456") << "no 17th digit";
    // Pasted text keeps its digits.
    QApplication::clipboard()->setText("12x3");
    // Besides preparing the paste, this takes the focus from the card number, which is what has to
    // mask it.
    frame->CVCNumberEdit->setFocus();
    QTest::keySequence(frame->CVCNumberEdit, QKeySequence::Paste);
    // The letter is filtered out of the pasted text; the paste is not refused as a whole.
    EXPECT_EQ(frame->CVCNumberEdit->text().toStdString(), "123");
    EXPECT_EQ(frame->CreditCardNumberEdit->echoMode(), QLineEdit::Password) << "masked once left";
    frame->hide();
}

TEST_F(OrderOverviewFrameTest, WithoutTheTermsNoOrderStarts) {
    // Replaced before Activate, as the payment box is filled then. The single type left needs no
    // card, so only the terms can stop this order.
    App().PaymentInfoList = {{"2", "Rechnung", 2, {TDeliveryType::dtPostalDelivery}}};
    Activate();
    EXPECT_TRUE(frame->PaymentTypeCombo->isHidden()) << "one payment type: nothing to choose";
    EXPECT_TRUE(frame->PaymentTypeLabel->isHidden());
    frame->ShippingOKButton->Click();
    EXPECT_EQ(frame->ShippingErrorLabel->Caption(), "Sie müssen die AGB akzeptieren.");
    EXPECT_FALSE(frame->ShippingErrorLabel->isHidden());
    EXPECT_TRUE(sent.empty());
}

TEST_F(OrderOverviewFrameTest, TheAddressShowsMarkupAsTextAndBackFollowsTheDelivery) {
    Activate();
    // Read as plain text on purpose: had the street been inserted as markup, its tags would be
    // missing here and only "Hauptstraße 5" would be left.
    const std::string shown = frame->DeliveryHTMLViewer->toPlainText().toStdString();
    EXPECT_NE(shown.find("<b>Hauptstraße</b> 5"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Frau Erika Muster"), std::string::npos) << shown;
    EXPECT_NE(shown.find("10115 Berlin"), std::string::npos) << shown;
    frame->OrderInfoBackButton->Click();
    // Changed without another Activate, so the way back has to follow the delivery type at the
    // time of the click: 13 for the post, 41 for the pickup.
    App().Order.DeliveryType = TDeliveryType::dtPickupAtStore;
    frame->OrderInfoBackButton->Click();
    EXPECT_EQ(Pages, (std::vector<std::string>{"13", "41"}));
}

// The address as its lines, one a row; a company only when there is one.
TEST_F(OrderOverviewFrameTest, TheAddressHasALineForTheCompanyOnlyWhenThereIsOne) {
    struct Case {
        const char* company;
        TDeliveryType delivery;
        std::vector<std::string> lines;
    };
    const std::vector<std::string> withoutCompany = {"Frau Erika Muster", "<b>Hauptstraße</b> 5", "10115 Berlin",
                                                     "Deutschland"};
    const std::vector<std::string> withCompany = {"Frau Erika Muster", "Muster & Söhne", "<b>Hauptstraße</b> 5",
                                                  "10115 Berlin", "Deutschland"};
    const Case cases[] = {{"", TDeliveryType::dtPostalDelivery, withoutCompany},
                          {"Muster & Söhne", TDeliveryType::dtPostalDelivery, withCompany},
                          {"", TDeliveryType::dtPickupAtStore, withoutCompany}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.company);
        App().User.Addresses.front().CompanyName = c.company;
        App().Order.DeliveryType = c.delivery;
        Activate();
        // The address's lines from the name on, as many as it should have.
        const QStringList shown = frame->DeliveryHTMLViewer->toPlainText().split('\n');
        // Looks for the name as a whole line. The result is -1 when it is missing, so the ASSERT
        // has to come before the loop that uses it as an index.
        const qsizetype first = shown.indexOf(QString::fromStdString(c.lines.front()));
        ASSERT_GE(first, 0) << frame->DeliveryHTMLViewer->toPlainText().toStdString();
        std::vector<std::string> lines;
        // Takes as many lines as expected, starting at the name. An empty row for a missing
        // company would push the rest down and cost the last line, so the comparison would fail.
        for (qsizetype i = first; i < shown.size() && lines.size() < c.lines.size(); ++i)
            lines.push_back(shown[i].toStdString());
        EXPECT_EQ(lines, c.lines);
        // Pictures are saved only when the variable names a folder, and only for the cases without
        // a company. The delivery type in the file name keeps those two apart.
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"); folder && !*c.company)
            frame->DeliveryHTMLViewer->grab().save(QString(folder) + "/overview-address-" +
                                                   QString::number(int(c.delivery)) + ".png");
    }
}

TEST_F(OrderOverviewFrameTest, PickupPaysAtTheStoreAndTheConfirmationSaysSo) {
    App().Order.DeliveryType = TDeliveryType::dtPickupAtStore;
    // The angle brackets in the store's name test three places below: the overview, the label on
    // the confirmation and the printed page.
    App().Order.PickupStore = {"1001", "Foto <am> Markt", "Marktplatz 3", "10115", "Berlin", {}, {}, {}, {}, {}};
    Activate();
    EXPECT_TRUE(frame->PaymentPanel->isHidden());
    EXPECT_NE(frame->DeliveryHTMLViewer->toPlainText().toStdString().find("Foto <am> Markt"), std::string::npos);
    frame->SellingTermsCheckBox->SetChecked(true);
    frame->ShippingOKButton->Click();
    EXPECT_EQ(sent, (std::vector<bool>{true}));
    // Nothing was chosen in the hidden payment panel, so the page itself has to pick the type
    // allowed for pickup, which is 3.
    EXPECT_EQ(App().Order.Payment.PaymentType, 3);

    // SendOrder was only recorded, so the values that the confirmation reads are put into the
    // order by hand before that page is built.
    App().Order.OrderNumber = "L12345";
    App().Order.OrderTotal = -1;
    App().Order.ItemQuantity = 7;
    App().Order.Customer = App().User;
    TFrameOrderConfirmation confirmation;
    platform::messages::SendMessage(confirmation.Handle(), WM_FrameActivate, 0);
    EXPECT_EQ(confirmation.PaymentTypeLabel->Caption(), "Bei Abholung");
    EXPECT_EQ(confirmation.SummaryPriceInfoLabel->Caption(), "(Bestellwert inkl. gesetzlicher Mehrwertsteuer)");
    EXPECT_EQ(confirmation.ShippingAddressLabel1->Caption(), "Kunde:");
    EXPECT_FALSE(confirmation.PickupBranchLabel->isHidden());
    EXPECT_EQ(confirmation.PickupBranchLabel->Caption(), "Foto <am> Markt\nMarktplatz 3\n10115 Berlin");
    EXPECT_EQ(confirmation.OrderNumberLabel->Caption(), "L12345");
    EXPECT_EQ(confirmation.ItemsQuantityLabel->Caption(), "7");
    std::string zero;
    // The expected text comes from the program's own formatter, so the check does not depend on
    // how the locale writes a price. The total of -1 set above must look the same as 0.
    FormatPrice(true, false, zero, 0);
    EXPECT_EQ(confirmation.OrderValueLabel->Caption(), zero) << "a negative value counts as 0";
    EXPECT_EQ(confirmation.SummaryEMailLabel->Caption(), "erika@example.org");
    // A pickup is not delivered, on the page as on paper.
    EXPECT_EQ(confirmation.ThanksLabel->Caption().find("ausliefern"), std::string::npos)
        << confirmation.ThanksLabel->Caption();
    EXPECT_NE(confirmation.ThanksLabel->Caption().find("Filiale abholen"), std::string::npos);

    // The printed confirmation escapes what came from outside and is a real document.
    const std::string html = confirmation.ConfirmationHTML();
    EXPECT_NE(html.find("Foto &lt;am&gt; Markt"), std::string::npos) << html;
    // Besides finding the escaped name, the test makes sure that the raw one is nowhere else in
    // the document.
    EXPECT_EQ(html.find("<am>"), std::string::npos);
    EXPECT_EQ(html.find("verschicken"), std::string::npos) << html;
    EXPECT_EQ(html.find("Postversand"), std::string::npos) << html;
    QPrinter printer;
    // Printing goes to a PDF file, so the test needs no printer. A PDF begins with "%PDF", and the
    // check with rfind at position 0 looks for just that start.
    printer.setOutputFormat(QPrinter::PdfFormat);
    const std::string pdf = (testsupport::SandboxFolder() / "confirmation.pdf").string();
    printer.setOutputFileName(QString::fromStdString(pdf));
    confirmation.PrintTo(printer);
    EXPECT_EQ(testsupport::ReadFile(pdf).rfind("%PDF", 0), 0u);

    // OK remembers the coupon as used and goes back to the start.
    App().Order.Coupon.CouponId = "GUTSCHEIN5";
    confirmation.OKButton->Click();
    // The code now counts as used in the same configuration that the order page asks, so entering
    // it again would stop the next order there.
    EXPECT_FALSE(App().Configuration->IsActionCodeUnused("GUTSCHEIN5"));
    EXPECT_EQ(Pages.back(), "2");
}

TEST_F(OrderOverviewFrameTest, AFailedOrderIsToldInTheMessageBoxAndStaysToldOnThePage) {
    // A pickup hides the payment panel: the page's word must not live there.
    App().Order.DeliveryType = TDeliveryType::dtPickupAtStore;
    Activate();
    ASSERT_TRUE(frame->PaymentPanel->isHidden());
    TErrorMsgParams params;
    params.Text = "Die Kreditkarte wurde abgelehnt.";
    params.Buttons = {TAppMsgDlgBtn::bAbort, TAppMsgDlgBtn::bRetry};
    // The page takes the text into its own label but returns 0, which leaves the sender to show
    // the message box with Abort and Retry. The order page answers 1 in this case, as it offers no
    // choice.
    EXPECT_EQ(platform::messages::SendMessage(frame->Handle(), WM_ShowErrorDialog, 40,
                                              reinterpret_cast<intptr_t>(&params)),
              0)
        << "the message box shows it, with its choices";
    // isHidden tells only whether the label itself was hidden, so a label inside a hidden panel
    // would still pass. The check therefore takes the frame as well as the label.
    EXPECT_TRUE(screens::IsShownIn(frame->ShippingErrorLabel, frame.get()));
    EXPECT_EQ(frame->ShippingErrorLabel->Caption(),
              "Ihre Bestellung wurde nicht abgeschickt.\nDie Kreditkarte wurde abgelehnt.");
    // The upload window closing after the failure refreshes the page (5): the word stays.
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 5);
    EXPECT_TRUE(screens::IsShownIn(frame->ShippingErrorLabel, frame.get()));
    // Showing the page again starts without it.
    platform::messages::SendMessage(frame->Handle(), WM_FrameActivate, 0);
    EXPECT_TRUE(frame->ShippingErrorLabel->isHidden());
}

}  // namespace
