// The cart's file dialog as Qt shows it: mode, proposed name, filter, extension and folder.
#include "app/windows/CartFileDialog.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>

#include <memory>

// The input alternates descriptions and patterns, separated by bars. The patterns end up in the
// brackets after the description: "*.psc;*.qmv" becomes "(*.psc *.qmv)", a description without
// brackets such as "B" gets them added, and several filters are joined by ";;".
TEST(CartFileDialog, FiltersTakeQtsForm) {
    EXPECT_EQ(QtCartFileFilter("Vantogo Warenkorb (*.psc)|*.psc"), "Vantogo Warenkorb (*.psc)");
    EXPECT_EQ(QtCartFileFilter("Vantogo Warenkorb (*.psc)|*.psc;*.qmv"), "Vantogo Warenkorb (*.psc *.qmv)");
    EXPECT_EQ(QtCartFileFilter("A (*.a)|*.a|B|*.b"), "A (*.a);;B (*.b)");
}

TEST(CartFileDialog, TheSaveDialogShowsTheNameAndTheFilter) {
    const std::string folder = testsupport::SandboxFolder().string();
    TCartFileDialog dialog{true, "Warenkorb", CartFileFilter(), "psc", folder};
    // Created without a parent, so the test owns the dialog.
    std::unique_ptr<QFileDialog> box(CreateCartFileDialog(nullptr, dialog));
    box->show();
    EXPECT_EQ(box->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(box->defaultSuffix(), "psc");
    EXPECT_EQ(box->directory().absolutePath(), QString::fromStdString(folder));
    EXPECT_TRUE(box->testOption(QFileDialog::DontConfirmOverwrite)) << "the cart asks its own question";
    // These are the object names inside Qt's own file dialog. A native system dialog would have no
    // such children, and both lookups would give null.
    auto* name = box->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->text(), "Warenkorb");
    auto* filter = box->findChild<QComboBox*>("fileTypeCombo");
    ASSERT_NE(filter, nullptr);
    EXPECT_EQ(filter->currentText(), "Vantogo Warenkorb (*.psc)");
    EXPECT_FALSE(box->grab().isNull());
}

TEST(CartFileDialog, TheOpenDialogWantsAnExistingFileOfEitherKind) {
    // "qmv" adds a second pattern to the one filter instead of a second filter. The folder does
    // not exist, and the dialog must still be created.
    TCartFileDialog dialog{false, "", CartFileFilter("qmv"), "psc", "/nonexistent/folder"};
    std::unique_ptr<QFileDialog> box(CreateCartFileDialog(nullptr, dialog));
    EXPECT_EQ(box->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_EQ(box->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(box->nameFilters(), QStringList{"Vantogo Warenkorb (*.psc *.qmv)"});
}
