/*
 * Runs one modal notice three times, ended by each of its two buttons and then by closing the
 * window, and checks that unticking its box is stored in the configuration.
 */
#include "app/windows/UpsellingForm.h"
#include "core/RegConfiguration.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"

#include <gtest/gtest.h>

#include <QCheckBox>
#include <QTimer>

TEST(UpsellingForm, TheCheckBoxFollowsShowUpsellingAndTheButtonsAnswerThreeAndFive) {
    TRegConfiguration config("\\Software\\Photolab\\Albaro", "\\Software\\Photolab\\Albaro\\Account", "");
    ASSERT_TRUE(config.GetBoolean("ShowUpselling"));  // on by default
    TUpsellingForm notice(nullptr, &config);
    notice.SetText("Ab 100 Abzügen sparen Sie 10 %.");
    EXPECT_EQ(notice.InfoLabel->Caption(), "Ab 100 Abzügen sparen Sie 10 %.");
    bool shownChecked = false;
    // Queued before exec(), which blocks; the lambda runs inside its event loop and ends it.
    QTimer::singleShot(0, &notice, [&] {
        shownChecked = notice.UpsellingCheckbox->isChecked();
        notice.UpsellingCheckbox->setChecked(false);
        notice.AbortButton->Click();
    });
    EXPECT_EQ(notice.exec(), TUpsellingForm::ResultAbort);
    EXPECT_TRUE(shownChecked);
    EXPECT_FALSE(config.GetBoolean("ShowUpselling"));
    // A second object over the same keys shows that the value was stored, not just held by the
    // first.
    TRegConfiguration reread("\\Software\\Photolab\\Albaro", "\\Software\\Photolab\\Albaro\\Account", "");
    EXPECT_FALSE(reread.GetBoolean("ShowUpselling"));

    QTimer::singleShot(0, &notice, [&] { notice.ContinueButton->Click(); });
    EXPECT_EQ(notice.exec(), TUpsellingForm::ResultContinue);
    QTimer::singleShot(0, &notice, [&] { notice.close(); });
    EXPECT_EQ(notice.exec(), 2);
}
