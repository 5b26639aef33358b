/*
 * Shows the customer the finished order for checking, takes the payment data and passes the order
 * on. WM_FrameActivate leads to Activate, which refills the address, the cart summary, the total
 * and the payment choices from the application object's shared Order, User and lists. What the
 * customer enters stays in the controls until SendClick copies it into Order, checks the card and
 * then the accepted terms, and calls the SendOrder hook. A failed order comes back as
 * WM_ShowErrorDialog and is shown on the page. The frame outlives a single order, so
 * ForgetAcceptedTerms has to clear the tick in between.
 */
#include "ordering/screens/OrderOverviewFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/screens/OrderRoad.h"
#include "ordering/screens/ScreenSupport.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QDate>
#include <QEvent>
#include <QKeyEvent>
#include <QPointer>

using namespace screens;

namespace {

// Prefix for the location recorded with an exception; WndProc appends the method name to it.
constexpr const char* Place = "FrmOrderOverview.TFrameOrderOverview";
// These two lengths serve both as the edits' own limits and as the limits of the key filter and
// the paste clean-up, so a change here reaches all of them.
constexpr int CardNumberLength = 16;
constexpr int CheckCodeLength = 4;

// Gives an empty string when the application object or its settings do not exist, so callers need
// no check of their own.
std::string Setting(const char* name) {
    TUVOApp* app = GetApp();
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

// Digits, backspace and Ctrl+V only, and nothing more once the edit is full;
// the edit shows its text while it has the focus and "*" otherwise.
class TCardKeyFilter : public QObject {
public:
    // The edit becomes the filter's parent, so Qt deletes the filter together with the edit and
    // edit_ cannot outlive its target.
    TCardKeyFilter(QLineEdit* edit, int maxLength, bool digitsOnly)
        : QObject(edit), edit_(edit), maxLength_(maxLength), digitsOnly_(digitsOnly) {}

    // Returning true swallows the event, returning false lets the edit handle it as usual. The
    // focus events return false because the edit still needs them for its cursor and selection.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != edit_)
            return false;
        switch (event->type()) {
            case QEvent::KeyPress: {
                auto* key = static_cast<QKeyEvent*>(event);
                // Without digitsOnly_ the keys pass untouched, while the switching between plain
                // and masked text still works.
                if (!digitsOnly_)
                    return false;
                char16_t code = 0;
                // Keys are reduced to one character code: 22 and 8 are the control characters of
                // Ctrl+V and backspace. Keys without text leave early, otherwise their code 0
                // would count as rejected at the end and the cursor keys would stop working.
                if (key->matches(QKeySequence::Paste))
                    code = 22;
                else if (key->key() == Qt::Key_Backspace)
                    code = 8;
                else if (!key->text().isEmpty())
                    code = key->text().at(0).unicode();
                else
                    return false;  // cursor keys, Delete, Tab
                // The filter functions take the code by reference and reject a key by setting it
                // to 0. Backspace and paste skip the length check, since a full edit must still
                // allow deleting and replacing; pasted text is trimmed by KeepDigits instead.
                // Selected characters are subtracted because typing replaces them: 16 digits with
                // 4 selected count as 12, so another digit fits.
                FilterDigitKey(code);
                if (code != 0 && code != 8 && code != 22)
                    LimitKeyToLength(code, maxLength_,
                                     int(edit_->text().size()) - int(edit_->selectedText().size()));
                return code == 0;
            }
            case QEvent::FocusIn:
                edit_->setEchoMode(QLineEdit::Normal);
                return false;
            case QEvent::FocusOut:
                edit_->setEchoMode(QLineEdit::Password);
                return false;
            default:
                return false;
        }
    }

private:
    QLineEdit* edit_;
    int maxLength_;
    bool digitsOnly_;
};

// Pasted text keeps only its digits, up to the edit's length.
void KeepDigits(QLineEdit* edit, int maxLength) {
    // textEdited fires for user input but not for setText, so the correction below does not call
    // this handler again. The test for codes under 128 is needed because isDigit also accepts the
    // digits of other scripts. For example, "1234 5678" becomes "12345678".
    QObject::connect(edit, &QLineEdit::textEdited, edit, [edit, maxLength](const QString& text) {
        QString digits;
        for (QChar c : text)
            if (c.isDigit() && c.unicode() < 128)
                digits += c;
        digits.truncate(maxLength);
        // The text is set back only when something was removed, because setText moves the cursor
        // to the end and would disturb typing in the middle of the number.
        if (digits != text)
            edit->setText(digits);
    });
}

// Both helpers escape their text, so a company name with "&" or "<" appears literally and cannot
// break the table. Pass plain text here, not markup.
std::string Row(const std::string& text) { return "<tr><td>" + HtmlEscapeText(text) + "</td></tr>"; }
std::string Header(const std::string& text) { return "<tr><td><b>" + HtmlEscapeText(text) + "</b></td></tr>"; }

}  // namespace

namespace {
// The overview the main window made (it is made once and shown again for every order).
QPointer<TFrameOrderOverview> overviewShown;
}  // namespace

// Works on the overview constructed last. The QPointer becomes null when that frame is destroyed,
// so a call before its creation or after its end does nothing.
void TFrameOrderOverview::ForgetAcceptedTerms() {
    if (overviewShown && overviewShown->SellingTermsCheckBox)
        overviewShown->SellingTermsCheckBox->SetChecked(false);
}

// Builds the controls with fixed coordinates and leaves the order's data to Activate. The two
// hooks are set first to the application's own functions and can be replaced from outside; both
// are tested for being empty before use.
TFrameOrderOverview::TFrameOrderOverview(QWidget* parent) : TFrame(parent) {
    overviewShown = this;
    setObjectName("FrameOrderOverview");
    SetFormClassName(this, "TFrameOrderOverview");
    resize(1024, 660);
    EnableAlignment(this);
    OpenUrl = [](const std::string& url) { return OpenURL(url); };
    // An online order is requested directly, while a CD order still has to go through the burn
    // page. That is why Activate labels the button as sending in one case and as going on in the
    // other.
    SendOrder = [](bool online) {
        TUVOApp* app = GetApp();
        if (!app)
            return;
        if (online)
            app->RequestOnlineOrder();
        else
            app->ShowCDBurnPage();
    };

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(22, 24, 980, 612));
    ContentPanel->SetFillCenter(true);
    QWidget* box = ContentPanel;

    TitleLabel = MakeLabel(box, "TitleLabel", Text(514300, "Zusammenfassung Ihrer Bestellung"), "caption",
                           QRect(20, 16, 600, 22));
    UserDataTitleLabel =
        MakeLabel(box, "UserDataTitleLabel", Text(514301, "Benutzerdaten"), "bold", QRect(20, 50, 300, 18));
    DeliveryHTMLViewer = new TXVHtmlViewer(box);
    DeliveryHTMLViewer->setObjectName("DeliveryHTMLViewer");
    DeliveryHTMLViewer->setTextInteractionFlags(Qt::NoTextInteraction);
    SetControlBounds(DeliveryHTMLViewer, QRect(20, 70, 460, 180));
    ShippingProfileButton =
        MakeButton(box, "ShippingProfileButton", Text(514302, "Benutzerdaten"), "Blank", QPoint(20, 256));
    ConfirmHTMLView = new TXVHtmlViewer(box);
    ConfirmHTMLView->setObjectName("ConfirmHTMLView");
    ConfirmHTMLView->setTextInteractionFlags(Qt::NoTextInteraction);
    SetControlBounds(ConfirmHTMLView, QRect(20, 292, 460, 220));
    TotalTitleLabel = MakeLabel(box, "TotalTitleLabel", Text(514303, "Gesamt-Summe:"), "bold", QRect(20, 520, 200, 20));
    ConfirmTotalPriceLabel = MakeLabel(box, "ConfirmTotalPriceLabel", "", "right", QRect(300, 520, 180, 20));

    const int right = 510;
    // Everything about payment is a child of this panel, with coordinates relative to it. Hiding
    // the panel therefore removes the whole block at once, and SendClick reads its hidden state to
    // decide whether payment data is wanted.
    PaymentPanel = MakePanel(box, "PaymentPanel", "transparent", QRect(right, 46, 450, 300));
    QWidget* pay = PaymentPanel;
    InvoiceNoteLabel = MakeLabel(pay, "InvoiceNoteLabel", Text(514304, "(Eine Rechnung liegt jeder Lieferung bei.)"),
                                 "small", QRect(0, 4, 440, 18));
    PaymentTypeLabel = MakeLabel(pay, "PaymentTypeLabel", Text(514305, "Zahlungsart:"), "standard", QRect(0, 34, 150, 20));
    PaymentTypeCombo = MakeCombo(pay, "PaymentTypeCombo", QRect(160, 30, 260, 24));
    CreditcardTypeLabel =
        MakeLabel(pay, "CreditcardTypeLabel", Text(514306, "Kreditkarteninstitut:"), "standard", QRect(0, 70, 150, 20));
    CreditcardTypeComboBox = MakeCombo(pay, "CreditcardTypeComboBox", QRect(160, 66, 260, 24));
    CreditcardOwnerLabel =
        MakeLabel(pay, "CreditcardOwnerLabel", Text(514307, "Kreditkarteninhaber:"), "standard", QRect(0, 104, 150, 20));
    CreditcardOwnerEdit = MakeEdit(pay, "CreditcardOwnerEdit", QRect(160, 100, 260, 24), 60);
    CreditCardNumberLabel =
        MakeLabel(pay, "CreditCardNumberLabel", Text(514308, "Kreditkartennummer:"), "standard", QRect(0, 138, 150, 20));
    CreditCardNumberEdit = MakeEdit(pay, "CreditCardNumberEdit", QRect(160, 134, 260, 24), CardNumberLength);
    ValidationLabel = MakeLabel(pay, "ValidationLabel", Text(514309, "Gültig bis:"), "standard", QRect(0, 172, 150, 20));
    ValidationMonthComboBox = MakeCombo(pay, "ValidationMonthComboBox", QRect(160, 168, 70, 24));
    // Fills in "01" to "12" in order, so an entry's index is the month minus one. Activate relies
    // on this when it preselects the current month.
    for (int month = 1; month <= 12; ++month)
        ValidationMonthComboBox->addItem(QString("%1").arg(month, 2, 10, QChar('0')));
    ValidationYearComboBox = MakeCombo(pay, "ValidationYearComboBox", QRect(240, 168, 90, 24));
    CVCNumberLabel = MakeLabel(pay, "CVCNumberLabel", Text(514310, "CVV-/CVC-Nummer:"), "standard", QRect(0, 206, 150, 20));
    CVCNumberEdit = MakeEdit(pay, "CVCNumberEdit", QRect(160, 202, 70, 24), CheckCodeLength);
    CVCNumberInfoButton = MakeButton(pay, "CVCNumberInfoButton", "?", "Blank", QPoint(240, 202));
    SetControlBounds(CVCNumberInfoButton, QRect(240, 202, 24, 24));
    // The card number and the check code get the same treatment, differing in length only. The key
    // filter handles typing and KeepDigits handles text that arrives by other edits such as
    // pasting, so both are needed.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(CreditCardNumberEdit), static_cast<QLineEdit*>(CVCNumberEdit)}) {
        MaskAsPassword(edit);
        const int length = edit == CreditCardNumberEdit ? CardNumberLength : CheckCodeLength;
        edit->installEventFilter(new TCardKeyFilter(edit, length, true));
        KeepDigits(edit, length);
    }
    CreditcardErrorLabel = MakeLabel(pay, "CreditcardErrorLabel", "", "Information", QRect(0, 236, 440, 50), true);
    CreditcardErrorLabel->hide();
    // The card fields start disabled; PaymentTypeChange enables them once the chosen payment type
    // is 0.
    EnableCardControls(false);

    SellingTermsCheckBox = new TXVHtmlCheckBox(box);
    SellingTermsCheckBox->setObjectName("SellingTermsCheckBox");
    // The caption is put together from three texts so that just the middle one becomes a link. Its
    // target "click" is no address but a marker that OnLinkClicked compares with; change both
    // together.
    SellingTermsCheckBox->SetCaption(Text(514311, "Mit dem Bestätigen der Bestellung erkennen Sie die ") +
                                     "<a href=\"click\">" + Text(514312, "AGB") + "</a>" + Text(514313, " an."));
    SetControlBounds(SellingTermsCheckBox, QRect(right, 360, 450, 40));
    ShippingErrorLabel = MakeLabel(box, "ShippingErrorLabel", "", "Information", QRect(right, 404, 450, 100), true);
    ShippingErrorLabel->hide();

    ShippingOKButton =
        MakeButton(box, "ShippingOKButton", Text(514314, "Bestellung abschicken"), "Footer", QPoint(0, 0));
    OrderInfoBackButton = MakeButton(box, "OrderInfoBackButton", Text(514315, "Zurück"), "Footer", QPoint(0, 0));
    ShippingOKButton->SetIndivImageID("OKF");
    OrderInfoBackButton->SetIndivImageID("Cancel");
    // The position is computed from the right and bottom edges using the button's size, so it has
    // to follow SetIndivImageID, which may affect that size. With a box of 980 by 612 the button
    // ends at 964 and 596. The back button is then placed 10 pixels to its left.
    ShippingOKButton->move(box->width() - 16 - ShippingOKButton->width(), box->height() - 16 - ShippingOKButton->height());
    OrderInfoBackButton->move(ShippingOKButton->x() - 10 - OrderInfoBackButton->width(), ShippingOKButton->y());
    for (TXVButton* button : {ShippingOKButton, OrderInfoBackButton}) {
        // The bounds are registered after the final move, so that the anchors start from the real
        // position and not from the 0, 0 used at creation.
        SetControlBounds(button, button->geometry());
        SetAnchors(button, {false, false, true, true});
    }

    SellingTermsCheckBox->OnLinkClicked = [](const std::string& url) {
        if (url == "click")
            AppNavigation().Navigate(pages::Terms);
    };
    CVCNumberInfoButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::CVCInfo); };
    ShippingProfileButton->OnClick = [this](TXVButton*) { ShippingProfileClick(); };
    OrderInfoBackButton->OnClick = [this](TXVButton*) { BackClick(); };
    ShippingOKButton->OnClick = [this](TXVButton*) { SendClick(); };
    // activated reports a choice by the user and not a change made by code, so Activate has to
    // call PaymentTypeChange itself after refilling the combo.
    connect(PaymentTypeCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int) { PaymentTypeChange(); });
    CentreContentsOnResize(BackgroundPanel);

    LinkToResources(this);
}

// Activation with wParam 1 refreshes nothing, and 5 refreshes the page but keeps the error labels.
// The three handled messages return 0 without reaching the base class. After an exception the
// error is recorded and the message goes on to TFrame like an unknown one, so nothing is thrown
// out to the caller.
intptr_t TFrameOrderOverview::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                if (wParam != 1)
                    Activate(wParam == 5);
                return 0;
            case WM_FrameCanLeave:
                return 0;
            case WM_ShowErrorDialog:
                // A failed order is told in the message box (with its choices) and stays
                // told on the page, where it is seen whatever the payment panel shows.
                ShowNotSent(ErrorRequestText(lParam));
                return 0;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(Place) + ".WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// The label lies on PaymentPanel, so the text can be seen only while that panel is shown.
// ShowNotSent uses a label on the content panel and does not depend on it.
void TFrameOrderOverview::ShowCreditCardError(const std::string& text) {
    CreditcardErrorLabel->SetCaption(text);
    NotifyApp(AppNotify::Done);
    CreditcardErrorLabel->show();
}

// The fixed sentence always appears; a reason, if there is one, follows on a second line.
void TFrameOrderOverview::ShowNotSent(const std::string& text) {
    NotifyApp(AppNotify::Done);
    std::string shown = Text(514318, "Ihre Bestellung wurde nicht abgeschickt.");
    if (!text.empty())
        shown += "\n" + text;
    ShowInLabel(ShippingErrorLabel, shown);
}

void TFrameOrderOverview::EnableCardControls(bool enabled) {
    // The list names its element type because labels, combos, edits and the button share no type
    // closer than QWidget that could be deduced.
    for (QWidget* control : std::initializer_list<QWidget*>{
             CreditcardTypeLabel, CreditcardTypeComboBox, CreditcardOwnerLabel, CreditcardOwnerEdit,
             CreditCardNumberLabel, CreditCardNumberEdit, ValidationLabel, ValidationMonthComboBox,
             ValidationYearComboBox, CVCNumberLabel, CVCNumberEdit, CVCNumberInfoButton})
        control->setEnabled(enabled);
}

// Brings the page up to date with the order, and runs on every activation since cart, address and
// delivery type may have changed on other pages. The payment combo is filled first because
// PaymentTypeChange at the end reads it.
void TFrameOrderOverview::Activate(bool keepErrors) {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    road::FillPaymentTypeCombo(PaymentTypeCombo);
    // With a single payment type there is nothing to choose, so label and combo disappear. The
    // combo's text is still read by PaymentTypeChange and SendClick.
    const bool choice = PaymentTypeCombo->count() > 1;
    PaymentTypeCombo->setVisible(choice);
    PaymentTypeLabel->setVisible(choice);
    // 2.
    AppNavigation().CurrentFrame = this;
    // 3.
    ShippingOKButton->SetCaption(app->Order.OnlineOrder ? Text(514314, "Bestellung abschicken")
                                                        : Text(514316, " Weiter "));
    // 4.
    CreditcardTypeComboBox->clear();
    // The position in CreditCardTypeList is stored as item data, and SendClick uses it to find the
    // brand again. The entry's text is for display only.
    for (size_t i = 0; i < app->CreditCardTypeList.size(); ++i)
        CreditcardTypeComboBox->addItem(QString::fromStdString(app->CreditCardTypeList[i].Text), int(i));
    if (CreditcardTypeComboBox->count() > 0)
        CreditcardTypeComboBox->setCurrentIndex(0);
    FillCardYearCombo(ValidationYearComboBox);
    // The year starts at this year, so the month starts at this month: the card's
    // validity is never a date already past unless the customer chooses one.
    ValidationMonthComboBox->setCurrentIndex(QDate::currentDate().month() - 1);
    // 5.
    BuildAddressView();
    // 6.
    float total = 0;
    // GetCartTotal returns the sum through its first argument; its result is passed on to the
    // summary.
    const bool changed = road::GetCartTotal(total, true);
    ConfirmHTMLView->LoadFromString(road::GetOrderSummaryHTML(changed));
    std::string price;
    FormatPrice(true, false, price, total);
    ConfirmTotalPriceLabel->SetCaption(price);
    // 7.
    if (!keepErrors) {
        ShippingErrorLabel->hide();
        CreditcardErrorLabel->hide();
    }
    // Pickup at a store needs no payment data here. The hidden panel makes SendClick set payment
    // type 3 and skip the card check.
    PaymentPanel->setVisible(app->Order.DeliveryType != TDeliveryType::dtPickupAtStore);
    PaymentTypeChange();
}

// Uses the customer's first address. Without one an empty address stands in, which leaves the rows
// blank, and the profile button is disabled. Called by Activate and again after the user data page
// was opened.
void TFrameOrderOverview::BuildAddressView() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    const TUVOUser& user = app->User;
    ShippingProfileButton->setEnabled(!user.Addresses.empty());
    const TUVOUserAddress address = user.Addresses.empty() ? TUVOUserAddress() : user.Addresses.front();
    auto addressRows = [&] {
        // A customer without a company gets no empty line for it.
        return Row(JoinBlank({address.Salutation, address.Firstname, address.Lastname})) +
               (address.CompanyName.empty() ? std::string() : Row(address.CompanyName)) + Row(address.Street) +
               Row(JoinBlank({address.Zip, address.City})) + Row(address.Country);
    };
    std::string html = "<html><body><table border=\"0\" cellpadding=\"1\" cellspacing=\"0\" width=\"100%\">";
    // Each case adds just rows to the table; the closing tags come once at the end. Other delivery
    // types leave the table empty.
    switch (app->Order.DeliveryType) {
        case TDeliveryType::dtPostalDelivery:
            html += Header(Text(514320, "Hier können Sie die Lieferadresse überprüfen. Der Versand erfolgt ebenfalls "
                                        "an diese Adresse. Sollten Sie Ihre Benutzer-Daten grundsätzlich ändern "
                                        "wollen, wählen Sie unten 'Mein Konto':")) +
                    addressRows();
            break;
        case TDeliveryType::dtPickupAtStore: {
            const TUVOPickupStore& store = app->Order.PickupStore;
            html += Header(Text(514321, "Kunde")) + addressRows() +
                    Header(Text(514322, "Ausgewählte Filiale für die Abholung:")) + Row(store.Name) +
                    Row(store.Street) + Row(JoinBlank({store.Zip, store.City}));
            break;
        }
        default:
            break;
    }
    DeliveryHTMLViewer->LoadFromString(html + "</table></body></html>");
}

// Turns the code from CheckCreditCardData into a message and puts the focus on the field to
// correct. An unlisted code shows its general text and moves no focus.
void TFrameOrderOverview::ShowCardRefusal(int32_t code, const TUVOCreditCardData& card) {
    // A field's name is its label's caption without the colon.
    auto name = [](const TXVLabel* label) {
        // "Gültig bis:" becomes "Gültig bis", so messages name the field exactly as the form does,
        // in whatever language the caption has.
        std::string text = label->Caption();
        while (!text.empty() && (text.back() == ':' || text.back() == ' '))
            text.pop_back();
        return text;
    };
    std::string text = ErrorCodeToText(code);
    QWidget* field = nullptr;
    switch (code) {
        case 150: field = CreditCardNumberEdit; break;
        case 151:
            text = FillPlaceholders(
                Text(514333, "Die Kreditkarte ist abgelaufen. Bitte prüfen Sie das Datum unter „%s“."),
                {name(ValidationLabel)});
            field = ValidationMonthComboBox;
            break;
        case 152: field = CVCNumberEdit; break;
        case 153: {
            // The fields still empty, in the order of the form.
            const std::pair<bool, std::pair<const TXVLabel*, QWidget*>> fields[] = {
                {card.Brand.empty(), {CreditcardTypeLabel, CreditcardTypeComboBox}},
                {card.Holder.empty(), {CreditcardOwnerLabel, CreditcardOwnerEdit}},
                {card.Number.empty(), {CreditCardNumberLabel, CreditCardNumberEdit}},
                {card.ValidMonth.empty() || card.ValidYear.empty(), {ValidationLabel, ValidationMonthComboBox}},
                {card.ValidationCode.empty(), {CVCNumberLabel, CVCNumberEdit}}};
            std::vector<std::string> names;
            // Collects every missing field for one message, while the first one gets the focus.
            // With holder and check code empty, both names are listed and the cursor goes to the
            // holder. If no field turns out empty, the general text for the code remains.
            for (const auto& [empty, control] : fields) {
                if (!empty)
                    continue;
                names.push_back(name(control.first));
                if (!field)
                    field = control.second;
            }
            if (!names.empty())
                text = Text(513340, "Bitte geben Sie noch folgende Daten ein: ") + JoinNames(names) + ".";
            break;
        }
        default: break;
    }
    ShowInLabel(CreditcardErrorLabel, text);
    // A disabled widget cannot take the focus in Qt, so the call is left out then.
    if (field && field->isEnabled())
        field->setFocus();
}

// Type 2 locks the card fields and clears their error, type 0 unlocks them. Any other value leaves
// the fields as they were.
void TFrameOrderOverview::PaymentTypeChange() {
    const uint8_t type = road::GetPaymentType(TextOf(PaymentTypeCombo));
    if (type == 2) {
        EnableCardControls(false);
        CreditcardErrorLabel->hide();
    } else if (type == 0) {
        EnableCardControls(true);
    }
}

// Runs in a fixed order: old errors are hidden, payment is stored and checked, then the terms,
// then the order goes out. A failed check returns early and leaves the customer on the page with
// its message.
void TFrameOrderOverview::SendClick() {
    TUVOApp* app = GetApp();
    if (!app)
        return;
    // 1.
    ShippingErrorLabel->hide();
    CreditcardErrorLabel->hide();
    TUVOOrder& order = app->Order;
    // 2.
    if (!PaymentPanel->isHidden()) {
        const std::string name = TextOf(PaymentTypeCombo);
        const uint8_t type = road::GetPaymentType(name);
        // The loop has no break, so with several entries of the same name the last one counts. The
        // type is set explicitly afterwards and overrides the one in the list entry.
        for (const TUVOPaymentInfo& info : app->PaymentInfoList)
            if (SameText(info.Name, name))
                order.Payment = info;
        if (type == 2) {
            order.Payment.PaymentType = 2;
        } else if (type == 0) {
            order.Payment.PaymentType = 0;
            TUVOCreditCardData card;
            const int brand = CreditcardTypeComboBox->currentData().toInt();
            // An empty combo has no current data, and toInt turns that into 0, which would pick
            // the first brand. The index test prevents this, so Brand stays empty and can be
            // reported as missing. The cast to size_t makes a negative number fail the range test
            // too.
            if (CreditcardTypeComboBox->currentIndex() >= 0 && size_t(brand) < app->CreditCardTypeList.size())
                card.Brand = app->CreditCardTypeList[size_t(brand)].Brand;
            card.Holder = TextOf(CreditcardOwnerEdit);
            card.Number = TextOf(CreditCardNumberEdit);
            card.ValidationCode = TextOf(CVCNumberEdit);
            card.ValidMonth = TextOf(ValidationMonthComboBox);
            const std::string year = TextOf(ValidationYearComboBox);
            // Keeps the last two digits of a four-digit year, "2031" becoming "31"; a shorter text
            // is taken as it is.
            card.ValidYear = year.size() >= 4 ? year.substr(2, 2) : year;
            order.CardData = card;
            // The local card is a separate copy, so ShowCardRefusal can still tell which fields
            // were empty after the order's payment data has been wiped.
            if (const int32_t code = road::CheckCreditCardData(card); code != 0) {
                WipePaymentData(order);
                ShowCardRefusal(code, card);
                return;
            }
        }
    } else {
        order.Payment.PaymentType = 3;
    }
    // 3.
    if (!SellingTermsCheckBox->Checked()) {
        ShowInLabel(ShippingErrorLabel, Text(514317, "Sie müssen die AGB akzeptieren."));
        return;
    }
    // 4.
    if (SendOrder)
        SendOrder(order.OnlineOrder);
}

// Returns to the step that fits the delivery type: the store search for pickup, otherwise the
// login page, which is also the choice when there is no application object.
void TFrameOrderOverview::BackClick() {
    TUVOApp* app = GetApp();
    const bool pickup = app && app->Order.DeliveryType == TDeliveryType::dtPickupAtStore;
    AppNavigation().Navigate(pickup ? pages::PickupStoreSearch : pages::Login);
}

// The account page on the web is tried first, with its address taken from the settings. If the
// hook is empty or reports failure, the program's own user data page opens and the address is
// rebuilt. After a successful web call the view stays as it is until the next activation.
void TFrameOrderOverview::ShippingProfileClick() {
    if (OpenUrl && OpenUrl(Setting("editaccounturl")))
        return;
    if (TUVOApp* app = GetApp())
        app->OpenPage(pages::UserData);
    BuildAddressView();
}
