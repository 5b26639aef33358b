/*
 * Shows a completed order and prints it. Activate copies the order, the customer and the payment
 * from the application into the labels, in two variants: delivery to an address and pickup at a
 * store. ConfirmationHTML builds the printed page from the captions of those labels, so Activate
 * has to run before printing. PrintClick lets the user choose a printer and hands it to PrintTo;
 * OKClick records the order's coupon and goes back to browsing.
 */
#include "ordering/screens/OrderConfirmationFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "core/UVOErrors.h"
#include "ordering/screens/OrderOverviewFrame.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QDateTime>
#include <QTime>

#include <algorithm>
#include <cmath>
#include <QPrintDialog>
#include <QPrinter>
#include <QTextDocument>

using namespace screens;

namespace {

constexpr const char* Place = "FrmOrderConfirmation.TFrameOrderConfirmation";

// When the order was made (its time stamp, days since 30 Dec 1899); a resumed order
// was made before this start. Only a day is known of a resume record of an earlier
// run; without any stamp, now.
std::string OrderDateTimeText(double stamp) {
    // Written as a negation so that NaN, too, counts as no stamp; a test for stamp <= 0 would let
    // it through.
    if (!(stamp > 0))
        return QDateTime::currentDateTime().toString("dd.MM.yyyy hh:mm:ss").toStdString();
    // The whole part is the day and the fraction the time: 45000.5 is day 45000, 15.03.2023, and
    // 0.5 * 86400000 = 43200000 ms, which gives 12:00:00.
    const double day = std::floor(stamp);
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(day));
    // Rounded, not cut, because a time such as 10:00:00 has no exact binary fraction and could
    // come out a second early.
    const auto ms = static_cast<int>(std::llround((stamp - day) * 86400000.0));
    // A stamp without a fraction is taken as a day without a time; an order made exactly at
    // midnight looks the same.
    if (ms == 0)
        return date.toString("dd.MM.yyyy").toStdString();
    // Rounding can reach 86400000, for example for 45000.9999999999. QTime wraps at midnight, so
    // without the limit the text would show 00:00:00 of the same day; with it, 23:59:59.
    return QDateTime(date, QTime(0, 0).addMSecs(std::min(ms, 86399999))).toString("dd.MM.yyyy hh:mm:ss").toStdString();
}

std::string PaymentText(uint8_t type, const std::string& name) {
    // The name from the order is used for types above 3; for 0 to 3 the fixed text wins even if a
    // name is given.
    switch (type) {
        case 0:
            return Text(514520, "Kreditkarte");
        case 1:
            return Text(514521, "Lastschrift");
        case 2:
            return Text(514522, "Rechnung");
        case 3:
            return Text(514523, "Bei Abholung");
        default:
            return name;
    }
}

// Plain text lines as HTML lines.
std::string HtmlLines(const std::string& text) {
    // Each line is escaped by itself and the break added afterwards, so the break's own tag is not
    // escaped. An empty text gives an empty result, and a newline at the end leaves a break at the
    // end.
    std::string html;
    size_t from = 0;
    for (;;) {
        const size_t at = text.find('\n', from);
        html += HtmlEscapeText(text.substr(from, at == std::string::npos ? std::string::npos : at - from));
        if (at == std::string::npos)
            return html;
        html += "<br/>";
        // This may equal the length when the text ends with a newline; find and substr accept that
        // position, and the last piece is empty.
        from = at + 1;
    }
}

std::string DeliveryThanks() {
    return Text(514501, "Vielen Dank für Ihre Bestellung. Wir werden sie an folgende Adresse ausliefern. Sie erhalten "
                        "zusätzlich eine Bestätigung Ihrer Bestellung an diese eMail-Adresse:");
}

std::string PickupThanks() {
    return Text(514515, "Vielen Dank für Ihre Bestellung. Sie können sie in der unten genannten Filiale abholen. Sie "
                        "erhalten zusätzlich eine Bestätigung Ihrer Bestellung an diese eMail-Adresse:");
}

}  // namespace

TFrameOrderConfirmation::TFrameOrderConfirmation(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameOrderConfirmation");
    SetFormClassName(this, "TFrameOrderConfirmation");
    resize(1024, 660);
    EnableAlignment(this);
    // Default of a replaceable member: true means print. The dialog works on the printer passed by
    // reference, so the user's choice is in it on return.
    PrintDialog = [this](QPrinter& printer) {
        QPrintDialog dialog(&printer, this);
        return dialog.exec() == QDialog::Accepted;
    };

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(142, 50, 740, 560));
    ContentPanel->SetFillCenter(true);
    QWidget* box = ContentPanel;

    TitleLabel =
        MakeLabel(box, "TitleLabel", Text(514500, "Bestätigung Ihrer Bestellung"), "caption", QRect(24, 20, 690, 22));
    ThanksLabel = MakeLabel(box, "ThanksLabel", DeliveryThanks(), "standard", QRect(24, 50, 690, 36), true);
    SummaryEMailLabel = MakeLabel(box, "SummaryEMailLabel", "", "bold", QRect(24, 90, 690, 20));
    const int title = 24, value = 230;
    ShippingAddressLabel1 =
        MakeLabel(box, "ShippingAddressLabel1", Text(514502, "Lieferadresse:"), "bold", QRect(title, 126, 200, 20));
    ShippingAddressLabel = MakeLabel(box, "ShippingAddressLabel", "", "standard", QRect(value, 126, 480, 96), true);
    PickupBranchLabel1 = MakeLabel(box, "PickupBranchLabel1", Text(514503, "Abholung bei Filiale:"), "bold",
                                   QRect(title, 228, 200, 20));
    PickupBranchLabel = MakeLabel(box, "PickupBranchLabel", "", "standard", QRect(value, 228, 480, 60), true);
    // Makes one row of title and value and stores both in the members passed by reference. The
    // value stays empty until Activate; the rows are 26 pixels apart, from 300 to 404.
    auto pair = [&](TXVLabel*& titleLabel, TXVLabel*& valueLabel, const char* titleName, const char* valueName,
                    int id, const char* text, int top) {
        titleLabel = MakeLabel(box, titleName, Text(id, text), "bold", QRect(title, top, 200, 20));
        valueLabel = MakeLabel(box, valueName, "", "standard", QRect(value, top, 480, 20));
    };
    pair(OrderNumberTitleLabel, OrderNumberLabel, "OrderNumberTitleLabel", "OrderNumberLabel", 514504,
         "Auftrags-Nummer:", 300);
    pair(OrderDateTitleLabel, OrderDateLabel, "OrderDateTitleLabel", "OrderDateLabel", 514505, "Auftrags-Datum:", 326);
    pair(ItemsQuantityTitleLabel, ItemsQuantityLabel, "ItemsQuantityTitleLabel", "ItemsQuantityLabel", 514506,
         "Anzahl Abzüge / Produkte:", 352);
    pair(OrderValueTitleLabel, OrderValueLabel, "OrderValueTitleLabel", "OrderValueLabel", 514507, "Auftrags-Wert:",
         378);
    pair(PaymentTypeTitleLabel, PaymentTypeLabel, "PaymentTypeTitleLabel", "PaymentTypeLabel", 514508,
         "Zahlungsart:", 404);
    SummaryPriceInfoLabel = MakeLabel(box, "SummaryPriceInfoLabel", "", "small", QRect(title, 436, 690, 20), true);

    OKButton = MakeButton(box, "OKButton", Text(514509, "OK"), "Footer", QPoint(0, 0));
    PrintButton = MakeButton(box, "PrintButton", Text(514510, "Drucken"), "Footer", QPoint(0, 0));
    OKButton->SetIndivImageID("OKF");
    OKButton->move(box->width() - 16 - OKButton->width(), box->height() - 16 - OKButton->height());
    PrintButton->move(OKButton->x() - 10 - PrintButton->width(), OKButton->y());
    for (TXVButton* button : {OKButton, PrintButton}) {
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }
    OKButton->OnClick = [this](TXVButton*) { OKClick(); };
    PrintButton->OnClick = [this](TXVButton*) { PrintClick(); };
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

intptr_t TFrameOrderConfirmation::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                // With any other wParam the message is answered as well, but the labels are left
                // as they are.
                if (wParam == 0)
                    Activate();
                return 0;
            case WM_FrameCanLeave:
                return 0;
            case WM_FrameDeactivate:
                // Unlike the cases above, this one goes on to the base class after the application
                // has been told.
                if (TUVOApp* app = GetApp())
                    app->ConfirmationLeft();
                break;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(Place) + ".WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

void TFrameOrderConfirmation::Activate() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    const TUVOOrder& order = app->Order;
    // 1.
    const bool pickup = order.DeliveryType == TDeliveryType::dtPickupAtStore;
    // A pickup is not delivered: the thanks name the store instead.
    ThanksLabel->SetCaption(pickup ? PickupThanks() : DeliveryThanks());
    // Both branches set the captions they share, because the screen may be activated again for an
    // order of the other kind. A delivery does not touch the store's caption, as its label is
    // hidden then.
    if (pickup) {
        ShippingAddressLabel1->SetCaption(Text(514511, "Kunde") + ":");
        const TUVOPickupStore& store = order.PickupStore;
        // The newlines matter beyond the screen: HtmlLines turns them into breaks for the printed
        // page.
        PickupBranchLabel->SetCaption(store.Name + "\n" + store.Street + "\n" + JoinBlank({store.Zip, store.City}));
        SummaryPriceInfoLabel->SetCaption(Text(514512, "(Bestellwert inkl. gesetzlicher Mehrwertsteuer)"));
    } else {
        ShippingAddressLabel1->SetCaption(Text(514513, "Lieferadresse") + ":");
        SummaryPriceInfoLabel->SetCaption(
            Text(514514, "(Bestellwert inkl. Transfer Postversand und gesetzlicher Mehrwertsteuer)"));
    }
    PickupBranchLabel1->setVisible(pickup);
    PickupBranchLabel->setVisible(pickup);
    // 2.
    SummaryEMailLabel->SetCaption(order.Customer.Email.empty() ? app->User.Email : order.Customer.Email);
    // E-mail and address fall back separately: a customer with an e-mail but no address is shown
    // with that e-mail and the address of app->User.
    const TUVOUser& user = order.Customer.Addresses.empty() ? app->User : order.Customer;
    // When the chosen user has no address either, an empty one stands in, because front() needs an
    // element.
    const TUVOUserAddress address = user.Addresses.empty() ? TUVOUserAddress() : user.Addresses.front();
    std::string text = JoinBlank({address.Salutation, address.Firstname, address.Lastname}) + "\n";
    // The company has a line of its own, which is left out when empty so that the address has no
    // gap.
    if (!address.CompanyName.empty())
        text += address.CompanyName + "\n";
    text += address.Street + "\n" + JoinBlank({address.Zip, address.City}) + "\n" + address.Country;
    ShippingAddressLabel->SetCaption(text);
    // 3.
    OrderNumberLabel->SetCaption(order.OrderNumber);
    OrderDateLabel->SetCaption(OrderDateTimeText(order.OrderTimeStamp));
    ItemsQuantityLabel->SetCaption(std::to_string(order.ItemQuantity));
    std::string price;
    // A total below zero, such as -1, is shown as 0.
    FormatPrice(true, false, price, order.OrderTotal < 0 ? 0.0f : order.OrderTotal);
    OrderValueLabel->SetCaption(price);
    // 4.
    PaymentTypeLabel->SetCaption(PaymentText(order.Payment.PaymentType, order.Payment.Name));
    // The acceptance of the terms was this order's.
    TFrameOrderOverview::ForgetAcceptedTerms();
}

std::string TFrameOrderConfirmation::ConfirmationHTML() const {
    TUVOApp* app = GetApp();
    // The kind of order is read afresh from the application, while the values below come from the
    // labels. The two fit together as long as Activate has run for the current order.
    const bool pickup = app && app->Order.DeliveryType == TDeliveryType::dtPickupAtStore;
    std::string html = "<html><body><br/><br/><h2>" + HtmlEscapeText(Text(514530, "Auftragsbestätigung")) +
                       "</h2><br/><br/>";
    html += HtmlEscapeText(pickup ? Text(514539, "Vielen Dank für Ihren Auftrag. Sie können Ihre Bestellung in der "
                                                 "folgenden Filiale abholen. Sie erhalten zusätzlich eine Bestätigung "
                                                 "Ihrer Bestellung an diese eMail-Adresse: ")
                                  : Text(514531, "Vielen Dank für Ihren Auftrag. Wir werden Ihre Lieferung an "
                                                 "folgende Adresse verschicken. Sie erhalten zusätzlich eine "
                                                 "Bestätigung Ihrer Bestellung an diese eMail-Adresse: ")) +
            "<b>" + HtmlEscapeText(SummaryEMailLabel->Caption()) + "</b><br/><br/>";
    html += "<table border=\"0\" cellpadding=\"2\" cellspacing=\"0\">";
    // The head is escaped here but the value is not, so callers must pass finished HTML; a raw
    // caption with an ampersand or a less-than sign could spoil the row.
    auto row = [&html](const std::string& head, const std::string& valueHtml) {
        html += "<tr><td valign=\"top\"><b>" + HtmlEscapeText(head) + "</b></td><td>" + valueHtml + "</td></tr>";
    };
    // One address is printed: for a pickup it is the store's, and the customer's address, though
    // shown on the screen, is left out.
    if (pickup)
        row(Text(514532, "Filiale"), HtmlLines(PickupBranchLabel->Caption()));
    else
        row(Text(514533, "Lieferadresse"), HtmlLines(ShippingAddressLabel->Caption()));
    row(Text(514534, "Auftrags-Nummer"), HtmlEscapeText(OrderNumberLabel->Caption()));
    row(Text(514535, "Auftrags-Datum"), HtmlEscapeText(OrderDateLabel->Caption()));
    row(Text(514536, "Anzahl Abzüge / Fotogeschenke:"), HtmlEscapeText(ItemsQuantityLabel->Caption()));
    row(Text(514537, "Auftrags-Wert"), HtmlEscapeText(OrderValueLabel->Caption()));
    row("", HtmlEscapeText(SummaryPriceInfoLabel->Caption()));
    row(Text(514538, "Zahlart"), HtmlEscapeText(PaymentTypeLabel->Caption()));
    return html + "</table></body></html>";
}

void TFrameOrderConfirmation::PrintTo(QPrinter& printer) const {
    QTextDocument document;
    document.setHtml(QString::fromStdString(ConfirmationHTML()));
    // PrintClick runs the print dialog before this, so the call overrides a page range chosen
    // there: a longer document ends after its first page.
    printer.setFromTo(1, 1);
    document.print(&printer);
}

void TFrameOrderConfirmation::PrintClick() {
    QPrinter printer(QPrinter::HighResolution);
    if (PrintDialog && PrintDialog(printer))
        PrintTo(printer);
}

void TFrameOrderConfirmation::OKClick() {
    // The coupon is recorded on OK and not on activation, so merely showing the confirmation does
    // not mark it as used.
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        app->Configuration->AddUsedActionCode(app->Order.Coupon.CouponId);
    AppNavigation().Navigate(pages::Browse);
}
