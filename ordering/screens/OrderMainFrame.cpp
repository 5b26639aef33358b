/*
 * Shows the cart as a list of rows with quantity, edit and delete buttons, lets the user choose
 * shipping, coupon and order type, and passes the order on to the next step. Activate refreshes
 * prices, shipping choices and rows from the application's cart and order. Row clicks change the
 * cart, report the change and then call RebuildRows, which draws the list anew while keeping the
 * panels still needed. Shipping choices are written to the shared order at once, whereas coupon
 * and order type are written when NextButtonClick has passed its checks.
 */
#include "ordering/screens/OrderMainFrame.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/FormUtils.h"
#include "app/windows/MessageBox.h"
#include "core/DebugUtils.h"
#include "core/UserCopies.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "ordering/cart/OrderGlobals.h"
#include "ordering/screens/BookFiles.h"
#include "ordering/screens/OrderRoad.h"
#include "ordering/screens/ScreenSupport.h"
#include "photobook/PhotoBookFiles.h"
#include "photobook/ProductItem.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QDateTime>
#include <QScrollArea>

#include <chrono>

#include <cstdio>
#include <filesystem>

using namespace screens;

namespace {

// Prefix for the place given with an error: a failure in WndProc is reported as
// "FrmOrderMain.TFrameOrderMain.WndProc".
constexpr const char* Place = "FrmOrderMain.TFrameOrderMain";
// Bounds the plus button of a row: at quantity 98 it can still be pressed, at 99 it is disabled.
constexpr int32_t MaxRowQuantity = 99;
// Light grey, 0xE6E6E6. The three channels are equal, so the order of red and blue in the number
// makes no difference.
constexpr int32_t RowColorB = 230 | (230 << 8) | (230 << 16);
constexpr int32_t RowColorA = 0xFFFFFF;

TUVOApp* App() { return GetApp(); }

// Without an application or settings the result is an empty text, so the callers have to supply a
// default, as SettingBool and the StrToIntDef call in DeleteRow do.
std::string Setting(const char* name) {
    TUVOApp* app = App();
    return app && app->Settings ? app->Settings->Values(name) : std::string();
}

bool SettingBool(const char* name, bool fallback) { return StrToBoolDef(Setting(name), fallback); }

std::string Price(float value) {
    std::string text;
    FormatPrice(true, false, text, value);
    return text;
}

// The online order's text by delivery type.
const char* kOnlinePost =
    "Wählen Sie diese Option, wenn Sie Ihre Bilder direkt online übertragen wollen. Sie erhalten Ihre Bilder dann "
    "nach wenigen Tagen auf dem Postweg.";
const char* kOnlinePickup =
    "Wählen Sie diese Option, wenn Sie Ihre Bilder direkt online übertragen wollen. Sie können Ihre Bilder in "
    "wenigen Tagen in der Filiale abholen.";

// An unknown type still gets a text, so FillShippingBox can add one entry per choice and a combo
// index stays equal to the index in ShippingChoices.
std::string ShippingName(TDeliveryType type) {
    switch (type) {
        case TDeliveryType::dtPostalDelivery:
            return Text(514130, "Post");
        case TDeliveryType::dtPickupAtStore:
            return Text(514131, "Filialabholung");
        default:
            return Text(514132, "Unbekannt");
    }
}

// The date of the oldest price-list file ("al*.dat", "tl*.dat") of the data folder.
std::string PriceListDate() {
    TUVOApp* app = App();
    if (!app)
        return {};
    std::error_code ec;
    // The largest possible time stands for "no file found yet"; if it is still there after the
    // loop, the date stays empty.
    std::filesystem::file_time_type oldest = std::filesystem::file_time_type::max();
    // The lists the program reads: a downloaded one is in the user's copy of the folder.
    for (const std::string& name : NamesWithUserCopy(app->DataFolder)) {
        // Six characters is the shortest name that can match, "al.dat". The prefix is compared
        // exactly, the extension through SameText.
        if (name.size() < 6 || !(name.rfind("al", 0) == 0 || name.rfind("tl", 0) == 0) ||
            !SameText(std::filesystem::path(name).extension().string(), ".dat"))
            continue;
        // A file whose time cannot be read sets ec and is passed over. The call clears ec when it
        // succeeds, so one failure does not affect the files after it.
        const auto time = std::filesystem::last_write_time(ReadablePath(app->DataFolder + name), ec);
        if (!ec)
            oldest = std::min(oldest, time);
    }
    if (oldest == std::filesystem::file_time_type::max())
        return {};
    // The file clock may count from another epoch than the system clock, so the age of the file is
    // carried over instead of its raw value: a file written 3600 seconds before the file clock's
    // now becomes the system clock's now minus 3600 seconds.
    const auto system = std::chrono::time_point_cast<std::chrono::seconds>(
        oldest - std::filesystem::file_time_type::clock::now() + std::chrono::system_clock::now());
    return QDateTime::fromSecsSinceEpoch(system.time_since_epoch().count()).toString("dd.MM.yyyy").toStdString();
}

void PlaceChild(QWidget* child, const QRect& bounds) { SetControlBounds(child, bounds); }

}  // namespace

// Builds the controls with fixed design positions and connects their events last. Cart data is not
// read here except for what decides the coupon field and the price note; rows and prices come with
// Activate.
TFrameOrderMain::TFrameOrderMain(QWidget* parent) : TFrame(parent) {
    setObjectName("FrameOrderMain");
    SetFormClassName(this, "TFrameOrderMain");
    resize(1024, 660);
    EnableAlignment(this);
    // Default way to ask the user, held in a replaceable function. It answers 0 when there is no
    // application or callback, a value that DeleteRow treats like a cancelled question. An empty
    // title is replaced by the application's title.
    MessageBox = [](const std::string& title, const std::string& text, const std::vector<TAppMsgDlgBtn>& buttons,
                    int32_t width, int32_t height) {
        TUVOApp* app = GetApp();
        if (!app || !app->MessageBoxCallback)
            return 0;
        return app->MessageBoxCallback(title.empty() ? app->Title : title, text, 0, 3, buttons, width, height, 0,
                                       false);
    };

    BackgroundPanel = MakePanel(this, "BackgroundPanel", "Background", rect());
    SetAlign(BackgroundPanel, TAlign::alClient);
    ContentPanel = MakePanel(BackgroundPanel, "ContentPanel", "ContentBoxF", QRect(22, 24, 980, 612));
    ContentPanel->SetFillCenter(true);
    QWidget* box = ContentPanel;

    CartTitleLabel = MakeLabel(box, "CartTitleLabel", Text(514100, "Warenkorb"), "caption", QRect(20, 16, 260, 22));
    CartActionLabel =
        MakeLabel(box, "CartActionLabel", Text(514101, " Warenkorb verwalten:"), "standard", QRect(300, 19, 140, 20));
    CartActionComboBox = MakeCombo(box, "CartActionComboBox", QRect(440, 15, 170, 24));
    // The order of the entries matters: CartActionChange derives the cart action from the index,
    // and index 0 is just the heading shown at rest.
    for (const auto& [id, text] : {std::pair{514102, "Warenkorb..."}, std::pair{514103, "... laden"},
                                   std::pair{514104, "... speichern"}, std::pair{514105, "... löschen"}})
        CartActionComboBox->addItem(QString::fromStdString(Text(id, text)));
    QuantityHeadLabel = MakeLabel(box, "QuantityHeadLabel", Text(514106, "Anzahl"), "bold", QRect(24, 52, 70, 18));
    ProductHeadLabel = MakeLabel(box, "ProductHeadLabel", Text(514107, "Produkt"), "bold", QRect(124, 52, 220, 18));
    PriceHeadLabel = MakeLabel(box, "PriceHeadLabel", Text(514108, "Preis"), "right", QRect(360, 52, 86, 18));

    GroupViewer = new QScrollArea(box);
    GroupViewer->setObjectName("GroupViewer");
    GroupViewer->setFrameShape(QFrame::StyledPanel);
    GroupViewer->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    SetControlBounds(GroupViewer, QRect(20, 72, 600, 388));
    rowBox_ = new QWidget;
    rowBox_->setObjectName("GroupViewerContent");
    rowBox_->resize(580, 388);
    // The scroll area takes ownership of the box and, not being set to resize it, leaves it the
    // size given by RebuildRows. Twelve rows of 34 pixels need 408, more than the view's 388, and
    // so can be scrolled.
    GroupViewer->setWidget(rowBox_);

    // The row template: its children are found by their tags, in this order.
    GroupPanel = MakePanel(rowBox_, "GroupPanel", "plain", QRect(0, 0, 580, 34));
    // The tags are the link between template and rows: MakeRowPanel uses them to connect the
    // buttons of a clone and RowChild to find its labels. A control added without its tag cannot
    // be reached by either.
    auto tagged = [](QWidget* control, int32_t tag) {
        SetControlTag(control, tag);
        return control;
    };
    tagged(MakeLabel(GroupPanel, "QuantityLabel", "1", "standard", QRect(8, 8, 30, 18)), ordertags::Quantity);
    tagged(MakeLabel(GroupPanel, "ProductLabel", "", "standard", QRect(104, 8, 236, 18)), ordertags::Product);
    tagged(MakeLabel(GroupPanel, "PriceLabel", "", "right", QRect(340, 8, 86, 18)), ordertags::Price);
    auto rowButton = [&](const char* name, const std::string& caption, int32_t tag, const QRect& bounds) {
        TXVButton* button = MakeButton(GroupPanel, name, caption, "Blank", bounds.topLeft());
        PlaceChild(button, bounds);
        tagged(button, tag);
    };
    rowButton("EditButton", Text(514109, "Bearbeiten"), ordertags::Edit, QRect(432, 5, 70, 24));
    rowButton("IncreaseButton", "+", ordertags::Increase, QRect(42, 5, 24, 24));
    rowButton("DecreaseButton", "-", ordertags::Decrease, QRect(70, 5, 24, 24));
    rowButton("DeleteButton", Text(514110, "Löschen"), ordertags::Delete, QRect(506, 5, 64, 24));
    // The template itself is never a row, so it stays hidden; MakeRowPanel shows each clone
    // explicitly.
    GroupPanel->hide();

    InsertProductButton =
        MakeButton(box, "InsertProductButton", Text(514111, "Produkt hinzufügen"), "Blank", QPoint(20, 470));

    // Left edge of the right-hand column. Its widest controls are 300 pixels, so they end at 950
    // in a box 980 wide.
    const int right = 650;
    OrderValueTitleLabel =
        MakeLabel(box, "OrderValueTitleLabel", Text(514112, "Bestellwert:"), "standard", QRect(right, 52, 150, 20));
    OrderPriceLabel = MakeLabel(box, "OrderPriceLabel", "", "right", QRect(right + 160, 52, 140, 20));
    ShippingCostsLabel =
        MakeLabel(box, "ShippingCostsLabel", Text(514113, "Versandkosten:"), "standard", QRect(right, 78, 150, 20));
    ShippingPriceLabel = MakeLabel(box, "ShippingPriceLabel", "", "right", QRect(right + 160, 78, 140, 20));
    ShippingTypeLabel =
        MakeLabel(box, "ShippingTypeLabel", Text(514114, "Versandart:"), "standard", QRect(right, 106, 90, 20));
    ShippingCombo = MakeCombo(box, "ShippingCombo", QRect(right + 90, 102, 210, 24));
    OverallSumTitleLabel =
        MakeLabel(box, "OverallSumTitleLabel", Text(514115, "Gesamtsumme:"), "bold", QRect(right, 136, 150, 20));
    SumPriceLabel = MakeLabel(box, "SumPriceLabel", "", "right", QRect(right + 160, 136, 140, 20));
    PriceInfoLabel = MakeLabel(box, "PriceInfoLabel", "", "small", QRect(right, 158, 300, 30), true);
    PriceInfoLabel->hide();

    CouponLabel = MakeLabel(box, "CouponLabel", Text(514116, "Gutschein-Nr.:"), "standard", QRect(right, 196, 100, 20));
    CouponEdit = MakeEdit(box, "CouponEdit", QRect(right + 100, 192, 200, 24), 40);
    CouponHintLabel = MakeLabel(box, "CouponHintLabel",
                                Text(514117, "Sie haben einen Geschenk-Gutschein? Bitte tragen Sie hier die "
                                             "Gutschein-Nr. ein. Der Gutschein wird automatisch mit der Bestellsumme "
                                             "verrechnet."),
                                "small", QRect(right, 220, 300, 44), true);
    CouponNotActiveLabel =
        MakeLabel(box, "CouponNotActiveLabel",
                  Text(514118, "Mit dieser Anwendung können Sie nur einen Gutschein einlösen."), "small",
                  QRect(right, 264, 300, 28), true);

    OrderTypeTitleLabel =
        MakeLabel(box, "OrderTypeTitleLabel", Text(514119, "Bestellart"), "caption", QRect(right, 292, 300, 22));
    OnlineOrderRadio = new TXVRadioButton(box);
    OnlineOrderRadio->setObjectName("OnlineOrderRadio");
    OnlineOrderRadio->setText(QString::fromStdString(Text(514120, "Online bestellen")));
    SetControlBounds(OnlineOrderRadio, QRect(right, 318, 300, 20));
    // Set before the toggled signal is connected further down, so OrderTypeClick does not run
    // while the controls are still being created. Both radio buttons share the parent box, which
    // makes Qt keep them mutually exclusive.
    OnlineOrderRadio->setChecked(true);
    Label1 = MakeLabel(box, "Label1", Text(514121, kOnlinePost), "small", QRect(right + 20, 340, 280, 44), true);
    JPG2000CheckBox = MakeCheckBox(box, "JPG2000CheckBox", Text(514122, "Komprimierung JPG2000"),
                                   QRect(right + 20, 386, 190, 20));
    JPG2000InfoButton = MakeButton(box, "JPG2000InfoButton", "?", "Blank", QPoint(right + 214, 384));
    PlaceChild(JPG2000InfoButton, QRect(right + 214, 384, 24, 24));
    JPG2000Description = MakeLabel(box, "JPG2000Description",
                                   Text(514123, "Vantogo kann Ihre Bilder mit dem JPG2000-Verfahren komprimieren, "
                                                "was zu einer zwei- bis dreimal schnelleren Übertragung führt."),
                                   "small", QRect(right + 20, 410, 280, 44), true);
    CDBurnAndSendRadio = new TXVRadioButton(box);
    CDBurnAndSendRadio->setObjectName("CDBurnAndSendRadio");
    CDBurnAndSendRadio->setText(
        QString::fromStdString(Text(514124, "CD schreiben und in einer Filiale abgeben")));
    SetControlBounds(CDBurnAndSendRadio, QRect(right, 460, 300, 20));
    CDBurnLabel = MakeLabel(box, "CDBurnLabel",
                            Text(514125, "Wählen Sie diese Option, wenn Sie Ihre Bilder auf eine CD schreiben wollen. "
                                         "Hierzu benötigt Ihr PC einen CD-Brenner, welcher automatisch erkannt wird. "
                                         "Ihre CD stecken Sie dann in einer unserer Filialen in die bewährte "
                                         "Fototasche."),
                            "small", QRect(right + 20, 482, 280, 70), true);

    ErrorLabel = MakeLabel(box, "ErrorLabel", "", "Information", QRect(20, 510, 600, 40), true);
    ErrorLabel->hide();
    NextButton = MakeButton(box, "NextButton", Text(514126, " Weiter "), "Footer", QPoint(0, 0));
    NextButton->SetIndivImageID("OKF");
    // Places the button 16 pixels from the lower right corner by its own size: in the 980 pixel
    // wide box a button 100 wide would start at 864. The anchors set below hold it to the right
    // and bottom edges.
    NextButton->move(box->width() - 16 - NextButton->width(), box->height() - 16 - NextButton->height());
    SetControlBounds(NextButton, NextButton->geometry());
    SetAnchors(NextButton, {false, false, true, true});

    CouponEdit->setVisible(road::IsCouponVisible());
    // The page is not on screen yet, so isVisible would be false here in any case; isVisibleTo
    // tells whether the field will show once the box does.
    CouponLabel->setVisible(CouponEdit->isVisibleTo(box));
    // The resource with the blank text carries the price-list note, "%s" the price lists' date.
    const std::string priceInfo = Text(514127, " ");
    // A blank text means there is no note, and the label keeps the hidden state it was created
    // with. A text without "%s" is shown unchanged.
    if (!Trim(priceInfo).empty()) {
        std::string formatted = priceInfo;
        if (const size_t at = formatted.find("%s"); at != std::string::npos)
            formatted.replace(at, 2, PriceListDate());
        PriceInfoLabel->SetCaption(formatted);
        PriceInfoLabel->show();
    }

    CartActionComboBox->setCurrentIndex(0);
    // The activated signal comes from the user's choice and not from setCurrentIndex, so setting
    // the combo back to 0 in CartActionChange does not call it again. The same holds for
    // ShippingCombo, which FillShippingBox sets itself.
    connect(CartActionComboBox, QOverload<int>::of(&QComboBox::activated), this,
            [this](int index) { CartActionChange(index); });
    connect(ShippingCombo, QOverload<int>::of(&QComboBox::activated), this, [this](int) { ShippingComboChange(); });
    // Unlike activated, toggled also reports changes made by code, so ticking the online radio in
    // ShippingComboChange updates the dependent fields through OrderTypeClick. One connection is
    // enough, as the two radios exclude each other.
    connect(CDBurnAndSendRadio, &QRadioButton::toggled, this, [this](bool) { OrderTypeClick(); });
    InsertProductButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::Browse); };
    JPG2000InfoButton->OnClick = [](TXVButton*) {
        if (TUVOApp* app = GetApp())
            app->ShowJPEG2000Info();
    };
    NextButton->OnClick = [this](TXVButton*) { NextButtonClick(); };
    CentreContentsOnResize(BackgroundPanel);

    // Runs last, when the whole tree of named controls exists.
    LinkToResources(this);
}

TFrameOrderMain::~TFrameOrderMain() = default;

// Handles the page's activation, leaving and error messages and hands other messages to the base
// class. A standard exception raised on the way is turned into an error carrying this place, after
// which the message continues to the base class like an unhandled one.
intptr_t TFrameOrderMain::WndProc(uint32_t message, uintptr_t wParam, intptr_t lParam) {
    try {
        switch (message) {
            case WM_FrameActivate:
                Activate(wParam);
                return 0;
            case WM_FrameCanLeave:
                return 0;
            case WM_ShowErrorDialog:
                if (OffersChoices(lParam))
                    return 0;  // the message box with its choices
                ShowError(ErrorRequestText(lParam));
                return 1;
            default:
                break;
        }
    } catch (const std::exception& e) {
        TUVOError error;
        ExceptionToError(e, std::string(Place) + ".WndProc", error);
    }
    return TFrame::WndProc(message, wParam, lParam);
}

// Puts the text into the page's own label instead of a message box. It stays there until
// NextButtonClick starts, or the order type goes back to online, and hides the label.
void TFrameOrderMain::ShowError(const std::string& text) {
    ErrorLabel->SetCaption(text);
    NotifyApp(AppNotify::Done);
    ErrorLabel->show();
}

// Fills the page whenever it is shown. With wParam 1 it stops after setting up the order type,
// leaving cart, prices and shipping as they are; CartActionChange calls it with 0 to get the
// complete refresh.
void TFrameOrderMain::Activate(uintptr_t wParam) {
    // 1.
    const bool online = SettingBool("support_online_order", true);
    const bool cd = SettingBool("support_cd_order", true);
    // When not both order types are offered, the choice is made here and the radios are hidden.
    // The ticked state still counts: NextButtonClick reads the hidden radio to decide between
    // online and CD.
    if (!(online && cd)) {
        (online ? OnlineOrderRadio : CDBurnAndSendRadio)->setChecked(true);
        JPG2000CheckBox->setVisible(online);
        JPG2000InfoButton->setVisible(online);
        OnlineOrderRadio->hide();
        CDBurnAndSendRadio->hide();
    }
    // 2.
    if (wParam == 1)
        return;
    TUVOApp* app = App();
    if (!app)
        return;
    // 3.
    if (app->Configuration)
        JPG2000CheckBox->setChecked(app->Configuration->GetBoolean("JPG2000"));
    // 4.
    GroupPanel->hide();
    // Comes before the number of choices is read and before RebuildRows, because it updates the
    // prices and sets the shipping charge that the price labels show.
    FillShippingBox();
    const size_t choices = app->Order.ShippingChoices.size();
    // The shipping price keeps its title in its own row; the choice of the
    // shipping type comes as a row of its own below it.
    ShippingCostsLabel->setVisible(true);
    // A choice needs at least two entries; with none or one the row is left out, though the charge
    // is still shown under its own title.
    ShippingTypeLabel->setVisible(choices >= 2);
    ShippingCombo->setVisible(choices >= 2);
    // 5.
    RebuildRows();
    SetOrderTypeText();
    // Must follow the setVisible calls above, which would otherwise bring labels hidden here back
    // into view.
    road::HidePriceLabels({PriceHeadLabel, OrderValueTitleLabel, ShippingCostsLabel, ShippingTypeLabel,
                           OverallSumTitleLabel, ShippingCombo});
    // Setting the combo by code sends no signal, so the handler is called directly to bring order,
    // prices and CD option into line with the selected entry.
    ShippingComboChange();
}

// Refills the combo from the order's shipping choices and writes the selected one back to the
// order. It uses the application without testing it, so the caller has to do that first, as
// Activate does. With an empty cart the combo is left empty and disabled and the order's charge is
// not touched.
void TFrameOrderMain::FillShippingBox() {
    TUVOApp* app = App();
    road::UpdateCartPrices();
    ShippingCombo->clear();
    if (!app->Cart || app->Cart->IsEmpty()) {
        ShippingCombo->setEnabled(false);
        SetOrderTypeText();
        return;
    }
    ShippingCombo->setEnabled(true);
    const TUVOShippingChargesList& choices = app->Order.ShippingChoices;
    int selected = 0;
    for (size_t i = 0; i < choices.size(); ++i) {
        ShippingCombo->addItem(QString::fromStdString(ShippingName(choices[i].DeliveryType)));
        // Each price is compared with the one before it, and the last drop sets the preselection:
        // prices of 4.99 and 0.00 select index 1, while equal prices leave index 0.
        if (i > 0 && choices[i].Price < choices[i - 1].Price)
            selected = int(i);
    }
    // The page is filled each time it is shown: an entry already chosen stays while it is offered.
    if (app->Order.ShippingChosen) {
        // Looks for the delivery type and not for the old index, since the same index can mean
        // another type once the list has changed. If the type is no longer offered, the
        // preselection by price stands.
        for (size_t i = 0; i < choices.size(); ++i)
            if (choices[i].DeliveryType == app->Order.DeliveryType) {
                selected = int(i);
                break;
            }
    }
    if (!choices.empty()) {
        // A preselection counts as chosen too, so the next time the page is filled it is kept
        // while it is offered, even if the prices have changed meanwhile.
        app->Order.ShippingChosen = true;
        app->Order.ShippingCharges = choices[size_t(selected)];
        app->Order.DeliveryType = choices[size_t(selected)].DeliveryType;
        ShippingCombo->setCurrentIndex(selected);
    }
    if (ShippingCombo->currentIndex() < 0 && ShippingCombo->count() > 0)
        ShippingCombo->setCurrentIndex(0);
    SetOrderTypeText();
}

// Matches the text under the online option to the delivery type. The entry selected in the combo
// has priority; without a valid one the type stored in the order is used. For types other than
// post and pickup the label keeps its present text.
void TFrameOrderMain::SetOrderTypeText() {
    TUVOApp* app = App();
    if (!app)
        return;
    TDeliveryType type = app->Order.ShippingCharges.DeliveryType;
    const int index = ShippingCombo->currentIndex();
    if (index >= 0 && size_t(index) < app->Order.ShippingChoices.size())
        type = app->Order.ShippingChoices[size_t(index)].DeliveryType;
    if (type == TDeliveryType::dtPostalDelivery)
        Label1->SetCaption(Text(514121, kOnlinePost));
    else if (type == TDeliveryType::dtPickupAtStore)
        Label1->SetCaption(Text(514128, kOnlinePickup));
}

// The total is shown in either case, but with teaser items in the cart the shipping and order
// values are replaced by a dash. Reads the charge from the order, so a new shipping choice must be
// stored there first.
void TFrameOrderMain::UpdatePriceLabels() {
    TUVOApp* app = App();
    float total = 0;
    road::GetCartTotal(total, true);
    SumPriceLabel->SetCaption(Price(total));
    if (app->Cart && app->Cart->HasTeaserItems()) {
        ShippingPriceLabel->SetCaption("-");
        OrderPriceLabel->SetCaption("-");
    } else {
        ShippingPriceLabel->SetCaption(Price(app->Order.ShippingCharges.Price));
        OrderPriceLabel->SetCaption(Price(app->Cart ? app->Cart->GetTotalPrice() : 0.0f));
    }
}

// Stores the selected choice in the order before texts and prices are refreshed, since both are
// read from there. An index of -1, as with an empty combo, leaves the stored charge in place.
void TFrameOrderMain::ShippingComboChange() {
    TUVOApp* app = App();
    if (!app)
        return;
    const int index = ShippingCombo->currentIndex();
    if (index >= 0 && size_t(index) < app->Order.ShippingChoices.size()) {
        app->Order.ShippingCharges = app->Order.ShippingChoices[size_t(index)];
        app->Order.DeliveryType = app->Order.ShippingCharges.DeliveryType;
    }
    SetOrderTypeText();
    UpdatePriceLabels();
    // The CD is handed in at a store, so it cannot be combined with postal delivery. If it was
    // ticked, the switch to online unticks it, and OrderTypeClick then enables the coupon and
    // JPG2000 controls again.
    const bool cdAllowed = app->Order.ShippingCharges.DeliveryType != TDeliveryType::dtPostalDelivery;
    CDBurnAndSendRadio->setEnabled(cdAllowed);
    if (!cdAllowed)
        OnlineOrderRadio->setChecked(true);
}

// Makes a row by cloning the template and connecting its four buttons to the row handlers. A
// button does not remember a row number: it reads the panel's tag when clicked. After row 0 is
// deleted, the panel of row 1 gets tag 0 and its buttons act on the right item without being
// connected again.
TXVPanel* TFrameOrderMain::MakeRowPanel() {
    auto* panel = static_cast<TXVPanel*>(ClonePanel(GroupPanel));
    // RebuildRows positions the rows by explicit bounds, so no alignment may move them.
    SetAlign(panel, TAlign::alNone);
    SetAnchors(panel, {true, true, true, false});
    panel->show();
    // Becomes null when the panel is destroyed, so a click handler can notice that its row is
    // gone.
    QPointer<TXVPanel> guard(panel);
    auto wire = [&](int32_t tag, void (TFrameOrderMain::*handler)(int)) {
        for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (GetControlTag(child) == tag)
                if (auto* button = dynamic_cast<TXVButton*>(child))
                    button->OnClick = [this, guard, handler](TXVButton*) {
                        if (!guard)
                            return;
                        // Exceptions must not escape into Qt's event handling, so they are
                        // reported and shown on the page. This includes the one that rows_.at
                        // throws for a row number out of range.
                        try {
                            (this->*handler)(GetControlTag(guard.data()));
                        } catch (const std::exception& e) {
                            TUVOError error;
                            ExceptionToError(e, std::string(Place) + ".RowButtonClick", error);
                            ShowError(e.what());
                        }
                    };
    };
    wire(ordertags::Edit, &TFrameOrderMain::EditRow);
    wire(ordertags::Delete, &TFrameOrderMain::DeleteRow);
    wire(ordertags::Increase, &TFrameOrderMain::IncreaseRow);
    wire(ordertags::Decrease, &TFrameOrderMain::DecreaseRow);
    return panel;
}

// Brings the rows into line with the cart: recalculates prices, reuses or creates panels, discards
// the rest, then fills and places the rows. Call it after every change to the cart, since rows_
// holds pointers to cart items. References obtained from RowData do not survive it.
void TFrameOrderMain::RebuildRows() {
    TUVOApp* app = App();
    // 1.
    road::UpdateCartPrices();
    TCartSummaryArray summary;
    // The call does two things: it fills the summary for the rows below, and its result decides
    // whether another product can be added.
    InsertProductButton->setEnabled(road::GetCartSummary(summary));
    // 2.
    std::vector<TRow> old = std::move(rows_);
    // A moved-from vector has no guaranteed content, so it is cleared before it is filled again.
    rows_.clear();
    for (const TCartSummaryData& data : summary) {
        TRow row{nullptr, data};
        for (TRow& previous : old) {
            if (!previous.Panel)
                continue;
            // A row with a cart item is recognised by that item; one without by its product,
            // provided the old row had no item either. The pointers are just compared and not
            // followed, which matters because DeleteRow may already have destroyed the old item.
            const bool same = data.CartItem ? previous.Data.CartItem == data.CartItem
                                            : !previous.Data.CartItem && previous.Data.Product == data.Product;
            if (same) {
                row.Panel = previous.Panel;
                // Marks the panel as taken, so no second row can use it and the clean-up below
                // leaves it alone.
                previous.Panel = nullptr;
                break;
            }
        }
        if (!row.Panel)
            row.Panel = MakeRowPanel();
        rows_.push_back(std::move(row));
    }
    // 3. The panels no row took go; a button of theirs may be running.
    for (TRow& previous : old)
        if (previous.Panel) {
            previous.Panel->hide();
            // Takes the discarded panel out of the box before the box is passed on for colouring.
            // The object itself lives until control is back in the event loop, so a click handler
            // that led here can finish.
            previous.Panel->setParent(nullptr);
            previous.Panel->deleteLater();
        }
    ColorRowsAlternately(rowBox_, RowColorA, RowColorB);
    // 4.
    const int step = GroupPanel->height();
    for (size_t i = 0; i < rows_.size(); ++i) {
        TXVPanel* panel = rows_[i].Panel;
        const TCartSummaryData& data = rows_[i].Data;
        // The tag is the row number the button handlers read, so it has to be renewed for reused
        // panels too.
        SetControlTag(panel, int32_t(i));
        const bool ofItem = data.CartItem != nullptr;
        // Rows without a cart item of their own have no quantity or deletion to offer here; they
        // keep just the edit button.
        for (int32_t tag : {ordertags::Delete, ordertags::Increase, ordertags::Decrease})
            RowChild(int(i), tag)->setVisible(ofItem);
        // The casts rely on the template having labels under these three tags; changing a
        // control's type there requires a change here.
        static_cast<TXVLabel*>(RowChild(int(i), ordertags::Product))->SetCaption(data.Name);
        static_cast<TXVLabel*>(RowChild(int(i), ordertags::Price))->SetCaption(Price(data.Amount));
        static_cast<TXVLabel*>(RowChild(int(i), ordertags::Quantity))->SetCaption(std::to_string(data.Quantity));
        if (ofItem) {
            const TCartItemLine& line = data.CartItem->Lines[0];
            RowChild(int(i), ordertags::Increase)->setEnabled(line.Quantity < MaxRowQuantity);
            // The check gets a local variable with the reduced quantity, so trying out whether one
            // less is allowed leaves the cart line as it is.
            int32_t less = line.Quantity - 1;
            RowChild(int(i), ordertags::Decrease)->setEnabled(CheckMaxQuantity(less, line.Product, false, true, 0));
        }
        // Rows are stacked by the template's height: with 34 pixels, row 3 starts 102 below the
        // first.
        SetControlBounds(panel, QRect(GroupPanel->x(), GroupPanel->y() + step * int(i), GroupPanel->width(), step));
    }
    // The rows keep the template's width whatever the view's size before it is first shown.
    rowBox_->resize(GroupPanel->width(), std::max(GroupViewer->height() - 4, step * int(rows_.size())));
    // 5.
    float total = 0;
    // UpdatePriceLabels fills the same three labels by the same rule; a change to one has to be
    // made in the other.
    road::GetCartTotal(total, true);
    SumPriceLabel->SetCaption(Price(total));
    if (app->Cart && app->Cart->HasTeaserItems()) {
        ShippingPriceLabel->SetCaption("-");
        OrderPriceLabel->SetCaption("-");
    } else {
        ShippingPriceLabel->SetCaption(Price(app->Order.ShippingCharges.Price));
        OrderPriceLabel->SetCaption(Price(app->Cart ? app->Cart->GetTotalPrice() : 0.0f));
    }
    // 6.
    NextButton->setEnabled(app->Cart && !app->Cart->IsEmpty());
}

// Throws for a row out of range. The result is null if the panel has been destroyed in the
// meantime.
TXVPanel* TFrameOrderMain::RowPanel(int row) const { return rows_.at(size_t(row)).Panel.data(); }

// The reference points into rows_ and becomes invalid when RebuildRows replaces the list; copy
// what is needed beyond that.
const TCartSummaryData& TFrameOrderMain::RowData(int row) const { return rows_.at(size_t(row)).Data; }

// Searches the panel's direct children for the tag. It throws instead of returning null, which is
// why callers use the result without testing it.
QWidget* TFrameOrderMain::RowChild(int row, int32_t tag) const {
    TXVPanel* panel = RowPanel(row);
    if (panel)
        for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
            if (GetControlTag(child) == tag)
                return child;
    throw Exception("the row has no control of tag " + std::to_string(tag));
}

// Sets the quantity of a row's item and rebuilds the list if it really changed. The result does
// not say whether the value was accepted, but whether one more than requested would be allowed,
// which IncreaseRow needs for its button. A row without an item changes nothing and gives true.
bool TFrameOrderMain::SetRowQuantity(int row, int32_t value) {
    TCartItemData* item = RowData(row).CartItem;
    // 1.
    if (!item)
        return true;
    TCartItemLine& line = item->Lines[0];
    // 2.
    int32_t oneMore = value + 1;
    // Tried on a separate variable, so that the test for one more does not disturb the value to be
    // set.
    const bool result = CheckMaxQuantity(oneMore, line.Product, false, true, line.Quantity);
    // 3.
    CheckMaxQuantity(value, line.Product, false, false, line.Quantity);
    // The quantity cannot fall below one, as removing an item is left to DeleteRow. A request for
    // 0 on a line holding 1 ends at 1 again, and neither the cart nor the list is touched.
    if (value < 1)
        value = 1;
    // 4.
    if (value != line.Quantity) {
        // The new quantity must be in the cart line before the change is announced and the rows
        // are rebuilt from it.
        line.Quantity = value;
        road::CartChanged();
        RebuildRows();
    }
    return result;
}

void TFrameOrderMain::IncreaseRow(int row) {
    TCartItemData* item = RowData(row).CartItem;
    if (!item)
        return;
    // The item was fetched beforehand, because the rebuild inside this call replaces the row data.
    const bool more = SetRowQuantity(row, item->Lines[0].Quantity + 1);
    // The rebuild enables the button by quantity alone, so the product's own limit is applied
    // afterwards. The row is compared with the item first, as its number may now belong to another
    // one. Going from 98 to 99 disables the button even if the product would allow more.
    if (row < RowCount() && RowData(row).CartItem == item)
        RowChild(row, ordertags::Increase)->setEnabled(more && item->Lines[0].Quantity < MaxRowQuantity);
}

void TFrameOrderMain::DecreaseRow(int row) {
    TCartItemData* item = RowData(row).CartItem;
    if (!item)
        return;
    SetRowQuantity(row, item->Lines[0].Quantity - 1);
}

// Opens the editor that fits the product's edit type: prints and products go to the group page,
// photo books to the book editor. Rows without a product and other edit types are ignored.
void TFrameOrderMain::EditRow(int row) {
    const TCartSummaryData& data = RowData(row);
    TProductItem* product = data.Product;
    if (!product)
        return;
    switch (product->EditType) {
        case etPrints:
            AppNavigation().Navigate(pages::ViewGroup, product->GetFullId());
            break;
        case etProducts:
            // The item is stored before navigating, so it is already set when the group page
            // opens. It becomes null if the row's item is of another type.
            CurrentProductCartItem() = dynamic_cast<TProductCartItemData*>(data.CartItem);
            AppNavigation().Navigate(pages::ViewGroup, product->GetFullId() + " GoToCartItem");
            break;
        case etBooks: {
            auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(data.CartItem);
            if (!book)
                break;
            std::error_code ec;
            // With an error code the test does not throw: a missing or unreachable file simply
            // gives false and leads to the message below.
            if (std::filesystem::is_regular_file(book->BookFile, ec)) {
                road::EditPhotobookCartItem(book);
                break;
            }
            std::string text = Text(514140,
                                    "Die Fotobuch-Datei \n\r'%s'\n\r konnte nicht gefunden werden. Bitte überprüfen "
                                    "Sie den Dateipfad oder löschen Sie das Fotobuch aus dem Warenkorb.");
            if (const size_t at = text.find("%s"); at != std::string::npos)
                text.replace(at, 2, HtmlEscapeText(book->BookFile));
            // The box text is HTML, where line breaks in the source have no effect, so each pair
            // becomes a tag. The search can resume at the same position because the replacement
            // does not contain the pair.
            for (size_t at = text.find("\n\r"); at != std::string::npos; at = text.find("\n\r", at))
                text.replace(at, 2, "<br>");
            Ask({}, text, {TAppMsgDlgBtn::bOK}, 390, 280);
            break;
        }
        default:
            break;
    }
}

// Removes a row's item after up to two questions. The general one is asked when its setting is 1,
// and any answer but 6 (yes) stops the deletion, including the 0 given when no box could be shown.
// The second concerns the files of a photo book.
void TFrameOrderMain::DeleteRow(int row) {
    TUVOApp* app = App();
    // 1.
    if (StrToIntDef(Setting("confirm_cart_item_deletion"), 0) == 1 &&
        Ask(Text(514141, "Löschen"), Text(514142, "Wollen Sie diesen Artikel wirklich löschen?"),
            {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bCancel}, 320, 250) != 6)
        return;
    // 2.
    TCartItemData* item = RowData(row).CartItem;
    if (!item)
        return;
    // 3.
    if (auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(item);
        book && SettingBool("cart_show_del_pb_question", true)) {
        // If the setting turns this question off, the book leaves the cart and its files stay on
        // disk.
        std::string text = Text(514143, "Wollen Sie die Fotobuchdatei '*' mit den zugehörigen Dateien behalten?");
        if (const size_t at = text.find('*'); at != std::string::npos)
            text.replace(at, 1, HtmlEscapeText(std::filesystem::path(book->BookFile).stem().string()));
        const int answer = Ask(Text(514141, "Löschen"), text,
                               {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo, TAppMsgDlgBtn::bCancel}, 360, 270);
        // Yes (6) keeps the files and No (7) deletes them; in both cases the item leaves the cart.
        // Any other answer ends here with nothing changed.
        if (answer != 6 && answer != 7)
            return;
        if (answer == 7) {
            std::string refused;
            // Done while the cart item still exists, because the file name is read from it. A
            // refusal is written to the report and does not keep the item in the cart.
            if (!DeleteBookFileAndFolder(book->BookFile, refused))
                WriteReport("Order page: the photo book was not deleted: " + refused);
        }
    }
    // 4.
    GroupViewer->setEnabled(false);
    road::DeleteCartItem(item);
    GroupViewer->setEnabled(true);
    road::CartChanged();
    // Until this call the row data still points to the deleted item, so it must not be read
    // between the deletion and here.
    RebuildRows();
    (void)app;
}

// Enables the JPG2000 and coupon controls for online orders only. A coupon number already typed
// stays visible when CD is chosen, with a notice that it will not count, and is available again
// after switching back; NextButtonClick clears it if the order goes ahead as CD.
void TFrameOrderMain::OrderTypeClick() {
    const bool cd = CDBurnAndSendRadio->isChecked();
    for (QWidget* control : std::initializer_list<QWidget*>{JPG2000CheckBox, JPG2000Description, JPG2000InfoButton,
                                                           CouponEdit, CouponLabel})
        control->setEnabled(!cd);
    if (cd) {
        if (!CouponEdit->text().isEmpty())
            ShowInLabel(ErrorLabel, Text(514144, "Bitte beachten Sie, dass Ihr Gutschein nur bei "
                                                 "Online-Bestellungen berücksichtigt wird."));
    } else {
        ErrorLabel->hide();
    }
}

// Index 0 is the heading and does nothing. The others are passed on one higher: load (1) as 2,
// save (2) as 3, delete (3) as 4. The cart may be a different one afterwards, hence the full
// refresh.
void TFrameOrderMain::CartActionChange(int index) {
    if (index > 0) {
        road::CartHandling(index + 1);
        Activate(0);
    }
    CartActionComboBox->setCurrentIndex(0);
    // Takes the keyboard focus off the combo, so arrow keys no longer move its selection.
    GroupViewer->setFocus();
}

// Checks coupon, incomplete items and missing book pictures in turn; the first problem is shown
// and the user stays on the page. The order's coupon and type are written after all checks, so a
// stopped attempt leaves them as they were.
void TFrameOrderMain::NextButtonClick() {
    TUVOApp* app = App();
    if (!app)
        return;
    // 1.
    ErrorLabel->SetCaption("");
    ErrorLabel->hide();
    // A disabled field means a CD order, see OrderTypeClick. Clearing it here keeps its number out
    // of the checks and out of the order.
    if (!CouponEdit->isEnabled())
        CouponEdit->clear();
    shippingIndex_ = ShippingCombo->currentIndex();
    const std::string coupon = Trim(TextOf(CouponEdit));
    // 2.
    if (!coupon.empty() && app->Configuration && !app->Configuration->IsActionCodeUnused(coupon)) {
        Inform(Text(514145, "Es wurde schon ein Gutschein eingelöst."));
        return;
    }
    // 3.
    if (app->Cart && app->Cart->HasIncompleteItems(nullptr)) {
        Inform(Text(514146, "Bei mindestens einem ausgewählten Produkt sind noch ein oder mehrere Platzhalter für "
                            "Bilder leer. Bitte füllen Sie diese, bevor Sie die Bestellung tätigen."));
        return;
    }
    // A book whose pictures are gone would reach the lab with empty fields.
    if (app->Cart) {
        for (int i = 0; i < app->Cart->GetCount(); ++i) {
            auto* book = dynamic_cast<TPhotoBookRefCartItemData*>(app->Cart->GetItem(i));
            if (!book) continue;
            std::unique_ptr<TPhotoBookDef> def;
            try {
                def = LoadPhotoBookDef(book->BookFile);
            } catch (const std::exception&) {
                // The order's own check names a book that cannot be read.
            }
            // A book that could not be loaded counts as having no missing pictures here, so the
            // loop goes on to the next item.
            const std::vector<std::string> missing = def ? MissingBookPictures(*def) : std::vector<std::string>();
            if (missing.empty()) continue;
            std::string advice = "Bitte legen Sie die Bilder wieder an ihren Platz oder setzen Sie im Fotobuch %s "
                                 "andere ein, bevor Sie die Bestellung tätigen.";
            // The placeholder must remain in the text above: without it find gives npos, and
            // replace would throw. The file name is escaped because the message is HTML.
            advice.replace(advice.find("%s"), 2,
                           HtmlEscapeText(std::filesystem::path(book->BookFile).filename().string()));
            Inform(MissingBookPicturesText(missing) + "<br/><br/>" + advice);
            return;
        }
    }
    // 4.
    app->Order.Coupon.CouponId = coupon;
    // Also resets what an earlier coupon left in the order, so that going back and emptying the
    // field removes its value too.
    if (coupon.empty()) {
        app->Order.Coupon.Value = 0;
        app->Order.Coupon.Number = 0;
        app->Order.Coupon.CouponArticle = nullptr;
    }
    const bool online = OnlineOrderRadio->isChecked();
    app->Order.OnlineOrder = online;
    // The box keeps its tick when CD is chosen, so the order type has to be tested as well.
    app->Order.JPEG2000 = online && JPG2000CheckBox->isChecked();
    // 5.
    if (online)
        road::RequestCheckCoupon();
    else
        AppNavigation().Navigate(pages::DeliveryInfo);
}

// Gives 0 when no message function is set, the same answer as for a box that could not be shown.
// Callers must therefore not take 0 as consent.
int TFrameOrderMain::Ask(const std::string& title, const std::string& text, const std::vector<TAppMsgDlgBtn>& buttons,
                         int32_t width, int32_t height) {
    return MessageBox ? MessageBox(title, text, buttons, width, height) : 0;
}

// For messages with nothing to decide: a single Close button, and the answer is dropped.
void TFrameOrderMain::Inform(const std::string& text) {
    Ask(Text(514147, "Informationen"), text, {TAppMsgDlgBtn::bClose}, 340, 260);
}
