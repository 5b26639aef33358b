/*
 * Points the resource manager at a folder, fills that folder with pictures and a design, and hands
 * hand-made input events straight to a widget. SetUp chooses the folder first, because PutPicture
 * writes below it. The events go through sendEvent, so they are handled before the helper returns,
 * but whatever a widget posts in response waits until the test runs processEvents.
 */
#pragma once
// Widget tests: the process-wide resource manager pointed at a sandbox folder
// (or the sample data), and mouse and key events sent to a real widget.
#include "ui/XVDesign.h"
#include "ui/XVResource.h"

#include "tests/common/TestSupport.h"
#include "tests/ui/UiTestSupport.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>

#include <filesystem>

class SkinnedWidgetTest : public StyleRegistryTest {
protected:
    // The base class clears the style registry first, so each test starts without styles and with
    // an empty design.
    void SetUp() override {
        StyleRegistryTest::SetUp();
        UseProgramFolder(testsupport::SandboxFolder() / "prog");
    }
    void TearDown() override {
        // Delivers what the test left posted while the folder and the recording prompt handlers
        // are still in place.
        QApplication::processEvents();
        // The resource manager is process-wide: later tests find the data folder as the program does.
        ResourceManager().SetDataFolderResolver({});
        StyleRegistryTest::TearDown();
    }

    // Folder 1 is <folder>/Resources, folder 3 <folder>/Data; no language.
    void UseProgramFolder(const std::filesystem::path& folder, const std::filesystem::path& data = {}) {
        program = folder;
        std::filesystem::create_directories(program / "Resources");
        auto& manager = ResourceManager();
        manager.SetWarningHandler([](const std::string&) {});
        manager.SetProgramFolder(program.string());
        const std::string dataFolder = (data.empty() ? program / "Data" : data).string();
        // The path is captured by value, since the manager keeps the resolver after this function
        // has returned.
        manager.SetDataFolderResolver([dataFolder](const std::string&) { return dataFolder; });
        manager.ResourceFile = "Resources";
        manager.DesignFile = "Design.dat";
        manager.SetLanguageExt("");
    }
    // The id may name a subfolder, as in "B/TUp.png". UpdateFolders follows each write so that the
    // manager takes notice of the new file.
    void PutPicture(const std::string& id, const QImage& image, const char* format = "PNG") {
        testsupport::WriteFile(program / "Resources" / id, EncodeImage(image, format));
        ResourceManager().UpdateFolders();
    }
    // A failed ASSERT leaves only this helper; the calling test is marked as failed but runs on.
    void Design(const std::string& body) {
        ASSERT_TRUE(LoadDesignText("<design>" + body + "</design>", "Design.dat", "test"));
    }

    std::filesystem::path program;
};

inline void SendMouse(QWidget* widget, QEvent::Type type, QPoint pos, Qt::MouseButton button = Qt::NoButton,
                      Qt::MouseButtons buttons = Qt::NoButton) {
    // "button" is the one that caused the event and "buttons" those held afterwards: a press names
    // the left button in both, a release only in the first, and a drag only in the second.
    QMouseEvent event(type, QPointF(pos), QPointF(widget->mapToGlobal(pos)), button, buttons, Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
}

inline void MoveTo(QWidget* w, QPoint pos, Qt::MouseButtons held = Qt::NoButton) {
    SendMouse(w, QEvent::MouseMove, pos, Qt::NoButton, held);
}
inline void Press(QWidget* w, QPoint pos) { SendMouse(w, QEvent::MouseButtonPress, pos, Qt::LeftButton, Qt::LeftButton); }
inline void Release(QWidget* w, QPoint pos) { SendMouse(w, QEvent::MouseButtonRelease, pos, Qt::LeftButton, Qt::NoButton); }
inline void Key(QWidget* w, QEvent::Type type, int key) {
    QKeyEvent event(type, key, Qt::NoModifier);
    QApplication::sendEvent(w, &event);
}
