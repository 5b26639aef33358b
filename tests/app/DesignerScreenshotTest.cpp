// The form designer over the main window with the sample design and form file:
// the info window beside the window with the red frame around a button, the
// hierarchy window and the new-control dialog. With ALBARO_SCREENSHOT set to a
// folder the pictures are saved there.
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/DebugUtils.h"
#include "tests/common/TestSupport.h"
#include "ui/XVButton.h"
#include "ui/XVDesign.h"
#include "ui/XVForms.h"
#include "ui/XVResource.h"
#include "ui/XVTypes.h"
#include "ui/designer/RuntimeFormDesigner.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QPainter>
#include <QTimer>

#include <cstdlib>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

void SaveShot(const QImage& shot, const char* name) {
    if (const char* folder = std::getenv("ALBARO_SCREENSHOT")) {
        fs::create_directories(folder);
        shot.save(QString::fromStdString((fs::path(folder) / name).string()));
    }
}

class DesignerScreenshot : public ::testing::Test {
protected:
    void SetUp() override {
        savedSwitches_ = GetDebugSwitches();
        TDebugSwitches debug = savedSwitches_;
        debug.DebugMode = true;
        SetDebugSwitches(debug);
        const fs::path data = testsupport::SourceFolder() / "data";
        auto& manager = ResourceManager();
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(data.string());
        manager.SetDataFolderResolver([data](const std::string&) { return data.string() + "/"; });
        manager.ResourceFile = "Resources";
        manager.DesignFile = "Design.dat";
        manager.SetLanguageExt("");
        // The form file is never written here; should it be, it goes to the sandbox.
        manager.FormsFolder = (testsupport::SandboxFolder() / "forms").string();
        manager.UpdateFolders();
        manager.LoadDesign();
        ReadFormsConfigText(testsupport::ReadFile(data / "Forms.dat"));

        designer_ = std::make_unique<TRuntimeFormDesigner>();
        designer_->Dialogs.Message = [this](const std::string& text) { told_.push_back(text); };
        designer_->Dialogs.Confirm = [](const std::string&) { return false; };
        designer_->Install();
    }
    void TearDown() override {
        designer_.reset();
        form_.reset();
        QApplication::processEvents();
        ClearFormConfigs();
        ClearAllStyles();
        auto& manager = ResourceManager();
        manager.FormsFolder.clear();
        manager.SetDataFolderResolver({});
        SetDebugSwitches(savedSwitches_);
    }
    void Press(int key) {
        QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
        if (!target)
            target = form_.get();
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
        QApplication::processEvents();
    }
    // Grabs the designer's modal window once it is open, then closes it.
    QImage ShotOfModal(int key, const char* objectName) {
        QImage shot;
        QString name;
        // Looks until the window is up, however late it comes.
        QTimer look;
        look.setInterval(10);
        QObject::connect(&look, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal)
                return;
            look.stop();
            name = modal->objectName();
            QApplication::processEvents();
            shot = modal->grab().toImage();
            modal->close();
        });
        look.start();
        Press(key);
        look.stop();
        EXPECT_EQ(name.toStdString(), objectName);
        return shot;
    }

    TDebugSwitches savedSwitches_;
    TAppNavigation nav_;
    std::unique_ptr<TMainForm> form_;
    std::unique_ptr<TRuntimeFormDesigner> designer_;
    std::vector<std::string> told_;
};

TEST_F(DesignerScreenshot, MainWindowInfoWindowHierarchyAndNewControlDialog) {
    form_ = std::make_unique<TMainForm>(&nav_);
    form_->move(0, 0);
    form_->show();
    form_->activateWindow();
    QApplication::processEvents();
    Press(Qt::Key_F6);
    ASSERT_TRUE(designer_->Active()) << (told_.empty() ? "" : told_.front());
    // On to the first button.
    for (int i = 0; i < 60 && !dynamic_cast<TXVButton*>(designer_->CurrentControl()); ++i)
        Press(Qt::Key_Right);
    ASSERT_NE(dynamic_cast<TXVButton*>(designer_->CurrentControl()), nullptr);
    QWidget* info = designer_->InfoWindow();
    ASSERT_NE(info, nullptr);
    ASSERT_TRUE(info->isVisible());
    const QString title = info->windowTitle();
    EXPECT_TRUE(title.startsWith(designer_->CurrentControl()->objectName())) << title.toStdString();

    // The main window with the info window where the designer placed it.
    QApplication::processEvents();
    const QImage window = form_->grab().toImage();
    const QImage infoShot = info->grab().toImage();
    const QPoint infoAt = info->mapToGlobal(QPoint(0, 0)) - form_->mapToGlobal(QPoint(0, 0));
    const QRect all = QRect(QPoint(0, 0), window.size()).united(QRect(infoAt, infoShot.size()));
    QImage both(all.size(), QImage::Format_RGB32);
    both.fill(QColor(0x30, 0x30, 0x30));
    {
        QPainter p(&both);
        p.drawImage(-all.topLeft(), window);
        p.drawImage(infoAt - all.topLeft(), infoShot);
    }
    SaveShot(both, "designer-main-window.png");
    // The red frame sits around the button.
    QWidget* frame = designer_->SelectionFrame();
    ASSERT_NE(frame, nullptr);
    const QPoint corner = frame->mapTo(form_.get(), QPoint(0, 0));
    const QColor red = window.pixelColor(corner + QPoint(frame->width() / 2, 0));
    EXPECT_GT(red.red(), 180);
    EXPECT_LT(red.green(), 80);

    const QImage hierarchy = ShotOfModal(Qt::Key_H, "HierarchyWindow");
    EXPECT_FALSE(hierarchy.isNull());
    SaveShot(hierarchy, "designer-hierarchy.png");

    // The new-control dialog needs a parent that holds controls: the button's panel.
    Press(Qt::Key_Escape);
    const QImage create = ShotOfModal(Qt::Key_N, "CreateXVCDialog");
    EXPECT_FALSE(create.isNull());
    SaveShot(create, "designer-new-control.png");
    EXPECT_TRUE(designer_->Active());
}

}  // namespace
