/*
 * Shows the tour dialog a page written into the test's data folder, and follows the start choice
 * from the configuration into the check box and, after closing, back into the configuration.
 */
#include "app/screens/AppTour.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QMouseEvent>
#include <QTimer>

TEST(AppTour, ShowsTheTourPageAndKeepsTheStartChoice) {
    std::string dataFolder;
    RegisterPathPlaceholder(dataFolder, "{Data}", testsupport::DataFolder().string());
    testsupport::WriteFile(testsupport::DataFolder() / "Tour" / "Tour.html",
                           "<html><body><h1>Willkommen</h1><p>So bestellen Sie Fotos.</p></body></html>");
    TRegConfiguration config("\\Software\\Photolab\\Albaro", "\\Software\\Photolab\\Albaro\\Account", "");
    config.WriteElement("ShowTour", true);
    TAppTourForm tour(nullptr, &config);
    EXPECT_TRUE(tour.Browser->toPlainText().contains("So bestellen Sie Fotos."));
    EXPECT_TRUE(tour.ShowIntroOnStartCheck->isChecked());

    // The label toggles the check box; closing keeps the choice.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton, Qt::NoButton,
                        Qt::NoModifier);
    QCoreApplication::sendEvent(tour.ShowIntroOnStartLabel, &release);
    EXPECT_FALSE(tour.ShowIntroOnStartCheck->isChecked());
    // The click has to be queued before exec(), which blocks until the dialog ends. The zero timer
    // fires inside the dialog's own event loop; a direct click here would come before that loop
    // runs.
    QTimer::singleShot(0, &tour, [&] { tour.CloseButton->Click(); });
    EXPECT_EQ(tour.exec(), 2);
    EXPECT_FALSE(config.GetBoolean("ShowTour"));
    ClearPathPlaceholders();
}
