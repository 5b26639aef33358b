// The CD burn screen (page 16) on the sample data: with the ISO entry only, on
// a fake writer whose medium the test sets, and a whole offline CD order written
// as an ISO image by the real libraries.
#include "ordering/screens/CDBurnFrame.h"

#include "app/MainWindow.h"
#include "ordering/OrderInterface.h"
#include "ordering/cart/Cart.h"
#include "ordering/cart/CartItems.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/xtci/XTCI.h"
#include "photobook/ProductDef.h"
#include "photobook/ProductItem.h"
#include "platform/messages/Messages.h"
#include "tests/common/TestSupport.h"
#include "tests/disc/DiscSupport.h"
#include "tests/disc/FakeBurner.h"
#include "tests/ordering_screens/ScreenFixture.h"
#include "ui/XVButton.h"
#include "ui/XVForms.h"
#include "ui/XVImage.h"
#include "ui/XVTable.h"

#include <QApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

using disctest::FakeBurner;

// Drives the CD burn page by calling its methods and clicking its buttons, then checks captions,
// enabled states and the page's state value. A test first picks the burner through one of the Use
// helpers, because the recorder gets its burner from the installed factory, and then calls Show,
// after which the page is active and its recorder can be reached. Medium changes and write results
// are fed in through the fake, while the ISO test clicks through a real write and pumps messages
// until it ends. Recorder, factory, dialog handler and running flag are global, so TearDown resets
// them between tests.
class CDBurnFrameTest : public ::testing::Test, public screentest::ScreenFixture {
protected:
    void TearDown() override {
        FreeDiscRecorder();
        SetDiscBurnerFactory({});
        SetISOSaveDialogHandler({});
        CDOrderRunning = false;
    }
    // The next recorder gets a fake writer; the fake stays reachable.
    void UseFakeWriter(platform::disc::TMedium medium) {
        // The lambda keeps `this` and its own copy of the medium, so it may run after this helper
        // has returned but not after the fixture is gone. Until it runs, `fake` is null, which is
        // why the tests touch `fake` only after Show.
        SetDiscBurnerFactory([this, medium] {
            auto burner = std::make_unique<FakeBurner>();
            burner->Drives = {{"CD writer", platform::disc::CapWriteCDRW}};
            burner->MediumNow = medium;
            // The raw pointer has to be taken before the move below, which leaves `burner` empty.
            fake = burner.get();
            return std::unique_ptr<platform::disc::TBurner>(std::move(burner));
        });
    }
    void UseNoWriter() {
        // No fake is made on this path, so `fake` stays null in tests that use it.
        SetDiscBurnerFactory([] { return platform::disc::CreateLibBurnBurner({}, false); });
    }
    void Show(TFrameCDBurn& frame) {
        TFormConfig::ApplyFormConfig(&frame, 0);
        frame.resize(1024, 660);
        MakeCurrent(&frame);
        frame.Activate();
    }
    void Shoot(TFrameCDBurn& frame, const char* name) {
        // A grab needs a laid out widget, so the frame is shown and the pending events are run
        // first. The picture goes to disk only when the environment variable names a folder;
        // without it just the non-null check remains. A failing assertion here leaves this helper,
        // not the calling test.
        frame.show();
        QApplication::processEvents();
        const QImage image = frame.grab().toImage();
        ASSERT_FALSE(image.isNull());
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
            image.save(QString::fromStdString(std::string(folder) + "/" + name + ".png"));
    }
    // Queued calls are delivered before each look at the condition, so a state change that arrives
    // as a message is seen in the same round.
    bool Pump(const std::function<bool()>& done, int timeoutMs = 60000) {
        return disctest::RunUntil([&] {
            platform::messages::ProcessPendingCalls();
            return done();
        }, timeoutMs);
    }

    // Not owned: the burner handed out by the factory is the object, and the pointer is good only
    // as long as that burner lives.
    FakeBurner* fake = nullptr;
};

TEST_F(CDBurnFrameTest, WithoutAWriterOnlyTheISOEntryIsOffered) {
    UseNoWriter();
    TFrameCDBurn frame;
    Show(frame);
    ASSERT_EQ(frame.RecorderComboBox->count(), 1);
    EXPECT_EQ(frame.RecorderComboBox->itemText(0).toStdString(), "Als ISO-Image speichern...");
    EXPECT_FALSE(frame.CDDeleteButton->isEnabled());
    EXPECT_EQ(frame.CDBurnButton->Caption(), "ISO-Image erzeugen");
    EXPECT_TRUE(frame.CDBurnButton->isEnabled());
    EXPECT_FALSE(frame.CDBurnFinishedButton->isEnabled());
    EXPECT_EQ(frame.MediumInfoLabel->Caption(), "Der Auftrag wird als ISO-Image gespeichert.");
}

TEST_F(CDBurnFrameTest, AMediumArrivingEnablesBurningWithoutUpdate) {
    UseFakeWriter({-1, 0, false, 0, ""});
    TFrameCDBurn frame;
    Show(frame);
    EXPECT_EQ(frame.CDBurnButton->Caption(), "CD schreiben");
    EXPECT_FALSE(frame.CDBurnButton->isEnabled());
    EXPECT_EQ(frame.MediumInfoLabel->Caption(), "Es ist kein Rohling eingelegt.");
    // Setting the fake's medium notifies nobody. DeviceChanged carries the news to the page, and
    // the update button is never clicked.
    fake->MediumNow = {0, 0, true, 359000, "CD-RW"};
    GetDiscRecorder()->DeviceChanged();
    EXPECT_TRUE(frame.CDBurnButton->isEnabled());
    EXPECT_TRUE(frame.CDDeleteButton->isEnabled());
    EXPECT_EQ(frame.MediumInfoLabel->Caption(), "Der eingelegte Rohling kann verwendet werden.");
    // Once the page is left, media events no longer reach it.
    frame.Deactivate();
    // This is the same medium value that disabled the burn button at the start, so a button that
    // is still enabled proves the event did not reach the page.
    fake->MediumNow = {-1, 0, false, 0, ""};
    GetDiscRecorder()->DeviceChanged();
    EXPECT_TRUE(frame.CDBurnButton->isEnabled());
}

TEST_F(CDBurnFrameTest, NoToTheEraseQuestionChangesNothing) {
    UseFakeWriter({1, 1, true, 300000, "CD-RW"});
    TFrameCDBurn frame;
    Show(frame);
    ASSERT_TRUE(frame.CDDeleteButton->isEnabled());
    // Drops anything shown while the page opened, so the count below covers the click alone.
    Boxes.clear();
    frame.CDDeleteButton->Click();  // the fixture's box answers 1, not Yes
    ASSERT_EQ(Boxes.size(), 1u);
    EXPECT_EQ(Boxes[0], "Beim Löschen gehen alle Daten auf der CD verloren.\r\nMöchten Sie wirklich fortfahren?");
    EXPECT_EQ(fake->Erased, 0);
    EXPECT_EQ(frame.State(), TFrameCDBurn::TState::Idle);
    EXPECT_TRUE(frame.CDDeleteButton->isEnabled());
    EXPECT_TRUE(frame.CDBurnButton->isEnabled());
}

TEST_F(CDBurnFrameTest, AMissingMediumEndsIdleWithItsText) {
    UseFakeWriter({0, 0, false, 300000, "CD-R"});
    TFrameCDBurn frame;
    Show(frame);
    TDiscRecorder* recorder = GetDiscRecorder();
    // The write is started on the recorder directly, not through the button, so the page is put
    // into Busy by hand. Without this the Idle check below would pass even if the error never
    // reached the page.
    frame.SetState(TFrameCDBurn::TState::Busy);
    recorder->WriteDisc(false, true, "Photo Order");
    ASSERT_EQ(fake->Started, 1);
    fake->FinishWrite(platform::disc::ErrorMediumNotPresent);
    EXPECT_EQ(frame.State(), TFrameCDBurn::TState::Idle);
    EXPECT_EQ(frame.BurnStatusLabel->Caption(), "Es ist kein Rohling eingelegt.");
    EXPECT_TRUE(frame.CDBurnButton->isEnabled());
    EXPECT_FALSE(frame.CDBurnFinishedButton->isEnabled());
    EXPECT_EQ(frame.CDProgressBar->Progress(), 0);
}

TEST_F(CDBurnFrameTest, AnOfflineCDOrderBecomesAnISOImageAndOnlyOKLeadsOn) {
    UseNoWriter();
    RegisterXTCIProtocol();
    App().InitializeOrderInterface();
    ASSERT_TRUE(App().OrderInterface);
    App().LocalPricing = true;
    // One print of a real picture.
    const fs::path picture = testsupport::TempFolder() / "urlaub.jpg";
    QImage pixels(600, 400, QImage::Format_RGB888);
    pixels.fill(QColor(30, 120, 200));
    ASSERT_TRUE(pixels.save(QString::fromStdString(picture.string()), "JPG"));
    TProductItem* product = nullptr;
    ASSERT_TRUE(App().Products->FindById("prints.10x15", product));
    auto item = std::make_unique<TPrintCartItemData>();
    item->SetProductItem(product);
    // Two prints of one picture: the image is still expected to hold that picture once, as
    // File_1.jpg, next to order.txt.
    item->Lines[0].Quantity = 2;
    item->GetPictureDef()->Photo->SetPhoto({picture.string(), picture.string(), false, "", paOutsideDefault});
    App().Cart->AddItem(std::move(item));
    App().UpdateCartPrices(true);
    App().Order.Coupon.CouponId = "CD-GUTSCHEIN";

    const std::string image = (testsupport::TempFolder() / "Bestellung.iso").string();
    // Answers the save dialog at once with the chosen path. The lambda refers to the local
    // `image`, so TearDown has to replace the handler before another test could call it.
    SetISOSaveDialogHandler([&](const TISOSaveDialog&) { return image; });
    TFrameCDBurn frame;
    Show(frame);
    Shoot(frame, "page16-cd-burn-iso");
    Boxes.clear();
    frame.CDBurnButton->Click();
    // Waits for the end of Busy and not for Done, so a failed write stops the wait at once and the
    // next check prints the page's own error text.
    ASSERT_TRUE(Pump([&] { return frame.State() != TFrameCDBurn::TState::Busy; }));
    EXPECT_EQ(frame.State(), TFrameCDBurn::TState::Done) << frame.BurnStatusLabel->Caption() << " / "
                                                         << frame.ErrorLabel->Caption();
    EXPECT_EQ(frame.BurnStatusLabel->Caption(), "Das Schreiben der ISO-Datei wurde erfolgreich abgeschlossen.");
    ASSERT_EQ(Boxes.size(), 1u);
    // A result of 0 from rfind with start position 0 means the box begins with this sentence; text
    // may follow it.
    EXPECT_EQ(Boxes[0].rfind("Die Bestellung ist nun als ISO-Image gespeichert worden.", 0), 0u) << Boxes[0];
    // How to burn it, without a program that only runs elsewhere.
    EXPECT_NE(Boxes[0].find("Legen Sie einen leeren Rohling ein"), std::string::npos) << Boxes[0];
    EXPECT_NE(Boxes[0].find("\"Image brennen...\""), std::string::npos) << Boxes[0];
    EXPECT_EQ(Boxes[0].find("Nero"), std::string::npos) << Boxes[0];
    EXPECT_TRUE(frame.CDBurnFinishedButton->isEnabled());
    // Once the image is written the order is settled, so nothing that could write, erase, switch
    // the recorder or go back stays usable; only the finish button leads on.
    for (QWidget* control : std::initializer_list<QWidget*>{frame.CDBurnButton, frame.CDBurnBackButton,
                                                             frame.UpdateInfoButton, frame.CDDeleteButton,
                                                             frame.RecorderComboBox})
        EXPECT_FALSE(control->isEnabled()) << control->objectName().toStdString();
    const auto files = disctest::ImageFiles(image);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], "/File_1.jpg");
    EXPECT_EQ(files[1], "/order.txt");
    EXPECT_FALSE(fs::exists(App().Order.OrderFolder));  // the order folder goes after the write
    EXPECT_FALSE(CDOrderRunning);
    Shoot(frame, "page16-cd-burn-iso-written");
}

}  // namespace
