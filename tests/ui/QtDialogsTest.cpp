// Qt's own dialogs as the program shows them: in the program's language from
// Qt's translations, and the file dialog with the program's folders in its
// side bar, starting in the program's home folder.
#include "ui/QtDialogs.h"

#include "platform/files/SpecialFolders.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QPushButton>
#include <QUrl>

#include <cstdlib>
#include <filesystem>
#include <map>

namespace fs = std::filesystem;

namespace {

// The '&' that marks a label's shortcut key is removed from a copy, so the dialog keeps its text.
// A label that is missing gives an empty string, which fails the comparison instead of crashing
// the test.
QString LabelText(QFileDialog& dialog, const char* name) {
    auto* label = dialog.findChild<QLabel*>(name);
    return label ? label->text().remove('&') : QString();
}

// The language is a state of the whole application, so it is reset by a destructor, which also
// runs when an ASSERT leaves the test early. Declare it before the dialogs: they are then
// destroyed first, while their language is still set.
struct TLanguageReset {
    ~TLanguageReset() { ApplyQtLanguage(0); }
};

}  // namespace

TEST(QtDialogs, WindowsLanguageIdsNameQtsLanguages) {
    // The low ten bits of an id name the language and the rest the region: 1031 (0x407) and 2055
    // (0x807) share 0x07 and both give "de". Ids without a language of Qt's give an empty code.
    const struct {
        uint16_t id;
        const char* code;
    } cases[] = {{1031, "de"}, {2055, "de"}, {1033, "en"}, {2057, "en"}, {1036, "fr"}, {1043, "nl"}, {0, ""}, {0x7F, ""}};
    for (const auto& c : cases)
        EXPECT_EQ(QtLanguageCode(c.id).toStdString(), c.code) << c.id;
}

TEST(QtDialogs, TheSaveDialogSpeaksTheProgramsLanguageAndShowsItsFolders) {
    const TLanguageReset reset;
    const fs::path home = platform::files::SpecialFolderPath(platform::files::SpecialFolder::Home);
    fs::create_directories(home / "Bilder");
    // This file moves the pictures folder to "Bilder", and the second side bar entry must follow
    // it. The folder and the file have to exist before PrepareFileDialog looks them up.
    testsupport::WriteFile(home / ".config" / "user-dirs.dirs", "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n");

    ASSERT_TRUE(ApplyQtLanguage(1031));
    {
        QFileDialog dialog(nullptr, "Speichern unter...");
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setNameFilter("JPG-Grafikdatei (*.jpg)");
        PrepareFileDialog(dialog);
        // A bare file name leaves the dialog in the folder that PrepareFileDialog chose, which is
        // checked below.
        dialog.selectFile("Neu_1_Bild.jpg");
        dialog.resize(640, 420);
        dialog.show();
        QApplication::processEvents();
        EXPECT_EQ(LabelText(dialog, "lookInLabel"), "Suchen in:");
        EXPECT_EQ(LabelText(dialog, "fileNameLabel"), "Dateiname:");
        EXPECT_EQ(LabelText(dialog, "fileTypeLabel"), "Dateien des Typs:");
        // The side bar: the program's home (its documents folder is the home here), its pictures, the computer.
        const QList<QUrl> urls = dialog.sidebarUrls();
        // An ASSERT, as the next lines read three entries by index.
        ASSERT_EQ(urls.size(), 3);
        EXPECT_EQ(urls[0].toLocalFile().toStdString(), home.string());
        EXPECT_EQ(urls[1].toLocalFile().toStdString(), (home / "Bilder").string());
        EXPECT_EQ(urls[2], QUrl("file:"));
        EXPECT_EQ(QDir::cleanPath(dialog.directory().absolutePath()).toStdString(), home.string());
        if (const char* folder = std::getenv("ALBARO_SCREENSHOT_DIR"))
            dialog.grab().save(QString(folder) + "/save-dialog-german.png");
    }

    // An English pack: Qt's own texts, no translation needed.
    EXPECT_TRUE(ApplyQtLanguage(1033));
    QFileDialog english;
    english.setAcceptMode(QFileDialog::AcceptSave);
    PrepareFileDialog(english);
    english.show();
    QApplication::processEvents();
    EXPECT_EQ(LabelText(english, "lookInLabel"), "Look in:");
}

// The "Typ" column names the program's files and pictures in the program's language, and
// a file the system's types do not know is no "unknown".
TEST(QtDialogs, TheFileDialogsNameTheTypesInTheProgramsLanguage) {
    const TLanguageReset reset;
    ASSERT_TRUE(ApplyQtLanguage(1031));
    const fs::path folder = testsupport::SandboxFolder() / "Bücher";
    // The cases cover a known ending, one in capitals, a name without an ending, an unknown ending
    // (shown in capitals before "-Datei") and a folder.
    const std::map<std::string, std::string> expected = {
        {"Urlaub.pbf", "Fotobuch"},         {"Warenkorb.psc", "Warenkorb"}, {"Alt.qmv", "Warenkorb (älteres Format)"},
        {"See.JPG", "JPEG-Bild"},           {"Notiz", "Datei"},             {"daten.xyz", "XYZ-Datei"},
        {"Urlaub-Dateien", "Ordner"}};
    for (const auto& [name, type] : expected)
        if (type == "Ordner")
            fs::create_directories(folder / name);
        else
            testsupport::WriteFile(folder / name, "x");
    QFileDialog dialog(nullptr, "Fotobuch öffnen", QString::fromStdString(folder.string()));
    dialog.setFileMode(QFileDialog::ExistingFile);
    PrepareFileDialog(dialog);
    dialog.setViewMode(QFileDialog::Detail);
    dialog.resize(700, 420);
    dialog.show();
    // The dialog's own model is read, so the names are those its view shows.
    auto* model = dialog.findChild<QFileSystemModel*>();
    ASSERT_NE(model, nullptr);
    const QModelIndex root = model->index(QString::fromStdString(folder.string()));
    QElapsedTimer timer;
    timer.start();
    // The model reads the folder in a thread of its own and reports through the event loop, so the
    // rows appear only while events run. After ten seconds the loop gives up and the comparison
    // fails, rather than the test hanging.
    while (model->rowCount(root) < int(expected.size()) && timer.elapsed() < 10000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    std::map<std::string, std::string> shown;
    // Column 0 holds the name and column 2 the type. Collected in a map, the result does not
    // depend on how the dialog sorts.
    for (int row = 0; row < model->rowCount(root); ++row)
        shown[model->index(row, 0, root).data().toString().toStdString()] =
            model->index(row, 2, root).data().toString().toStdString();
    EXPECT_EQ(shown, expected);
    if (const char* screenshots = std::getenv("ALBARO_SCREENSHOT_DIR"))
        dialog.grab().save(QString(screenshots) + "/open-dialog-types.png");
}
