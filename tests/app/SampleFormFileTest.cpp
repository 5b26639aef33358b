// The sample data's form file speaks of the program's own windows and controls only.
#include "app/windows/DialogForm.h"
#include "app/MainWindow.h"
#include "app/windows/MessageBox.h"
#include "app/windows/ProgressWindow.h"
#include "app/windows/Splash.h"
#include "ordering/screens/CVCInfoFrame.h"
#include "ordering/screens/EditDeliveryInfoFrame.h"
#include "ordering/screens/EditUserDataFrame.h"
#include "ordering/screens/ForgotPwdFrame.h"
#include "ordering/screens/LoginFrame.h"
#include "ordering/screens/RegisterFrame.h"
#include "pictures/editor/EditPictureDialog.h"
#include "pictures/editor/EditPictureTextDialog.h"
#include "pictures/editor/EffectDialogs.h"
#include "photobook/screens/EditTextDialog.h"
#include "photobook/screens/PBPreview.h"
#include "photobook/wizard/PhotobookWizard.h"
#include "tests/common/TestSupport.h"
#include "ui/XVForms.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>

// The check runs one way: each window and control the form file names must exist, while a window
// the file leaves out is no failure. A window newly named in the file has to be added to the list
// here, or the lookup reports it as unknown.
TEST(SampleFormFile, NamesOnlyWindowsAndControlsThatExist) {
    ReadFormsConfigText(testsupport::ReadFile(testsupport::SourceFolder() / "data" / "Forms.dat"));
    // Declared before the windows and so destroyed after them, as the main form is given a pointer
    // to it.
    TAppNavigation nav;
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.emplace_back(new TMainForm(&nav));
    windows.emplace_back(new TFormInfoBox());
    windows.emplace_back(new TProgressForm());
    windows.emplace_back(new TDialogForm());
    windows.emplace_back(new TSplashForm());
    windows.emplace_back(new TFrameLogin());
    windows.emplace_back(new TForgotPwdFrame());
    windows.emplace_back(new TFrameRegister());
    windows.emplace_back(new TEditUserDataFrame());
    windows.emplace_back(new TFrameEditDeliveryInfo());
    windows.emplace_back(new TCVCInfoFrame());
    windows.emplace_back(new TEditPictureDialog_2());
    windows.emplace_back(new TEditPictureTextDialog());
    windows.emplace_back(new TColorizeDialog());
    windows.emplace_back(new TColorRunDialog());
    windows.emplace_back(new TMosaicDialog());
    windows.emplace_back(new TFramePBPreview());
    windows.emplace_back(new TEditTextDialog(nullptr, "", TEditTextFont{}, 0, nullptr));
    windows.emplace_back(new TPhotobookWizard());
    // Holds plain pointers into the list above, which keeps ownership. Names are matched by the
    // map's own ordering, so two spellings count as one window when TFormNameLess ranks neither
    // before the other.
    std::map<std::string, QWidget*, TFormNameLess> byClass;
    for (const auto& window : windows)
        byClass[FormClassName(window.get())] = window.get();
    // Without any entry the loops below would pass without checking anything.
    ASSERT_FALSE(FormConfigs().empty());
    for (const auto& [name, config] : FormConfigs()) {
        auto it = byClass.find(name);
        // An assertion, not an expectation, because the control search below goes through this
        // iterator.
        ASSERT_NE(it, byClass.end()) << "the form file names the unknown window \"" << name << "\"";
        for (const auto& control : config->Controls)
            EXPECT_NE(it->second->findChild<QWidget*>(QString::fromStdString(control->Name)), nullptr)
                << "no control \"" << control->Name << "\" in " << name;
    }
    // The message box keeps its design size: its callers size it.
    EXPECT_EQ(byClass.at("TFormInfoBox")->size(), QSize(396, 264));
    // The configurations are shared by the whole process; cleared here, they do not reach the
    // windows of later tests.
    ClearFormConfigs();
}
