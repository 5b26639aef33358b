#include "core/app/AppUtils.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QDialog>
#include <QLocale>
#include <QTimer>
#include <QWidget>

namespace fs = std::filesystem;

TEST(AppUtils, KeyFilters) {
    struct TCase {
        char16_t key;
        bool kept;
    };
    for (TCase c : {TCase{u'a', false}, TCase{u'-', false}, TCase{u'7', true}, TCase{8, true},
                    TCase{22, true}, TCase{u'0', true}, TCase{u' ', false}}) {
        char16_t key = c.key;
        FilterDigitKey(key);
        EXPECT_EQ(key, c.kept ? c.key : 0) << int(c.key);
    }
    char16_t key = u'x';
    LimitKeyToLength(key, 5, 5);
    EXPECT_EQ(key, 0);
    key = 8;
    LimitKeyToLength(key, 5, 9);
    EXPECT_EQ(key, 8);
    key = u'x';
    LimitKeyToLength(key, 5, 4);
    EXPECT_EQ(key, u'x');
}

TEST(AppUtils, InfoWindowSize) {
    struct TCase {
        std::string text;
        int width, height;
    };
    const TCase cases[] = {
        {"InfoWndWidth=620 InfoWndHeight=300 rest", 620, 300},
        {"", 500, 440},
        {"x InfoWndWidth=abc InfoWndHeight=310 ", 500, 310},
        {"InfoWndHeight=310 InfoWndWidth=700", 500, 310},  // no blank after the width
    };
    for (const auto& c : cases) {
        int w = 0, h = 0;
        ParseInfoWindowSize(c.text, w, h);
        EXPECT_EQ(w, c.width) << c.text;
        EXPECT_EQ(h, c.height) << c.text;
    }
}

TEST(AppUtils, TitleBecomesOneSafeFileNamePart) {
    struct TCase {
        std::string title, part;
    };
    const TCase cases[] = {
        {"Vantogo", "Vantogo"},      {"../../etc", ".._.._etc"}, {"..", "_"},
        {"", "_"},                   {"a/b\\c", "a_b_c"},        {"Foto Welt 2.0", "Foto Welt 2.0"},
        {std::string("x\0y", 3), "x_y"}, {"name. ", "name"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(SafeFileNamePart(c.title), c.part) << c.title;
}

TEST(AppUtils, AutoSaveFolderStaysBelowTheUsersDataFolder) {
    const fs::path folder = GetAutoSaveFolderFor("../../outside");
    EXPECT_TRUE(fs::is_directory(folder));
    const fs::path base = fs::canonical(testsupport::HomeFolder());
    const std::string canonical = fs::canonical(folder).string();
    EXPECT_EQ(canonical.rfind(base.string(), 0), 0u) << canonical;
    EXPECT_EQ(folder.string().back(), '/');
    EXPECT_EQ(fs::path(canonical).filename(), "AutoSave");
}

TEST(ModalForms, StackKnowsTheTopmostWindowAndForgetsFreedOnes) {
    EXPECT_EQ(TopModalForm(), nullptr);
    EXPECT_TRUE(NoModalFormUp(true));
    QWidget first;
    auto* second = new QWidget;
    PushModalForm(&first);
    PushModalForm(second);
    EXPECT_EQ(TopModalForm(), second);
    second->setEnabled(false);
    EXPECT_FALSE(NoModalFormUp(true));
    EXPECT_TRUE(second->isEnabled());
    delete second;  // freed while up: the next one is the top
    EXPECT_EQ(TopModalForm(), &first);
    EXPECT_TRUE(ModalFormUp());
    PopModalForm();
    EXPECT_FALSE(ModalFormUp());
}

TEST(ModalForms, ShowModalFormKeepsTheWindowOnTheStackWhileItRuns) {
    QDialog dialog;
    QWidget* topWhileShown = nullptr;
    QTimer::singleShot(0, &dialog, [&] {
        topWhileShown = TopModalForm();
        dialog.done(5);
    });
    EXPECT_EQ(ShowModalForm(&dialog), 5);
    EXPECT_EQ(topWhileShown, &dialog);
    EXPECT_EQ(TopModalForm(), nullptr);
}

TEST(AppUtils, EnableChildControlsReachesGrandchildrenOnlyWhenRecursive) {
    QWidget parent;
    auto* child = new QWidget(&parent);
    auto* grandchild = new QWidget(child);
    grandchild->setEnabled(false);
    parent.setEnabled(true);
    EnableChildControls(&parent, false, false, false);
    EXPECT_TRUE(parent.isEnabled());
    EXPECT_FALSE(child->isEnabled());
    EnableChildControls(&parent, true, false, false);
    EXPECT_TRUE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled()) << "not recursive: the grandchild keeps its own state";
    child->setEnabled(false);
    EnableChildControls(&parent, true, false, true);
    EXPECT_FALSE(child->isEnabled()) << "a container is passed through, itself only with includeSelf";
    child->setEnabled(true);
    EXPECT_TRUE(grandchild->isEnabled());
    EnableChildControls(&parent, false, true, true);
    EXPECT_FALSE(parent.isEnabled());
    EXPECT_FALSE(child->isEnabled());
    EXPECT_FALSE(grandchild->isEnabled());
    EXPECT_FALSE(OpenURL(""));
}

TEST(AppUtils, FormatPriceUsesTheLocalesSeparatorAndThePriceInfoText) {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    std::string text;
    FormatPrice(true, false, text, 12.5f);
    EXPECT_EQ(text, "12,50 €");
    FormatPrice(false, false, text, 3.0f);
    EXPECT_EQ(text, "3,00");
    SetPriceInfoText("*");
    FormatPrice(true, true, text, 1.0f);
    EXPECT_EQ(text, "1,00&nbsp;&euro;*");
    SetPriceInfoText("");
    QLocale::setDefault(QLocale::c());
    FormatPrice(false, false, text, 2.25f);
    EXPECT_EQ(text, "2.25");
}
