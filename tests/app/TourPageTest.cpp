// The tour of page 40 in the main window: shown modally over an enabled main
// window, its start choice written, freed afterwards; while it is up, the
// application's deactivation keeps it in front and taking input.
#include "app/screens/AppTour.h"
#include "app/Application.h"
#include "app/MainWindow.h"
#include "core/RegConfiguration.h"
#include "tests/app/TestApp.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QTimer>

namespace {

TEST(TourPage, TheTourIsShownOverAnEnabledMainWindowAndFreedWithItsChoiceKept) {
    TTestApp app;
    testsupport::WriteFile(std::filesystem::path(GetApp()->DataFolder) / "Tour" / "Tour.html",
                           "<html><body><p>Willkommen beim Rundgang.</p></body></html>");
    TAppNavigation nav;
    TMainForm form(&nav);
    form.setEnabled(false);
    bool mainEnabled = false, keptInFront = false;
    std::string page;
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [&, timer] {
        auto* tour = dynamic_cast<TAppTourForm*>(QApplication::activeModalWidget());
        if (!tour)
            return;
        timer->stop();
        timer->deleteLater();
        mainEnabled = form.isEnabled();
        page = tour->Browser->toPlainText().toStdString();
        EXPECT_EQ(form.TourForm(), tour);
        tour->setEnabled(false);
        form.OnAppDeActivate();
        keptInFront = tour->isEnabled();
        tour->ShowIntroOnStartCheck->setChecked(false);
        tour->CloseButton->Click();
    });
    timer->start();
    form.IntroButtonClick();
    EXPECT_TRUE(mainEnabled);
    EXPECT_TRUE(keptInFront);
    EXPECT_NE(page.find("Willkommen beim Rundgang."), std::string::npos);
    EXPECT_EQ(form.TourForm(), nullptr);
    EXPECT_FALSE(GetApp()->Configuration->GetBoolean("ShowTour"));
    form.OnAppDeActivate();  // no tour: nothing to do
}

}  // namespace
