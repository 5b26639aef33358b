/*
 * Asks for the folder that a device's photos are copied to and starts the copy. Open sets a base
 * folder, and each change of it refills the list of targets below it; OKClick joins the two and
 * hands the result to the device handler. Both OK and Cancel can silence further reports and then
 * close the dialog around the frame, with the results 1 and 2.
 */
#include "pictures/screens/ImageImport.h"

#include "app/Application.h"
#include "app/Commands.h"
#include "core/FileUtils.h"
#include "core/RegConfiguration.h"
#include "pictures/devices/DevCheckHandler.h"
#include "pictures/editor/EditorControls.h"
#include "ui/XVForms.h"
#include "ui/XVLayout.h"
#include "ui/QtDialogs.h"

#include <QDate>
#include <QDialog>
#include <QFileDialog>
#include <QLocale>

#include <dirent.h>
#include <filesystem>
#include <sys/stat.h>

using namespace editorforms;
namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 480, kHeight = 300;
constexpr int32_t kHelpContext = 29;

// Offers a date folder below each directory, parents before their children. With a/b under the
// base and the date 05.03.24 it adds "a/05.03.24" and then "a/b/05.03.24". The first call passes 3
// levels, so nothing deeper than three directories is listed. A directory that cannot be opened
// adds nothing of its own, and the order is the one readdir gives.
void AddFolders(const std::string& base, const std::string& relative, int levelsLeft, const std::string& date,
                std::vector<std::string>& entries) {
    const std::string folder = relative.empty() ? base : base + "/" + relative;
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return;
    std::vector<std::string> names;
    while (dirent* entry = ::readdir(dir)) {
        const std::string name = entry->d_name;
        if (name.empty() || name[0] == '.')
            continue;
        // lstat does not follow symbolic links, so a link to a directory is left out and cannot
        // lead the search in a circle or out of the base folder.
        struct stat st {};
        if (::lstat((folder + "/" + name).c_str(), &st) == 0 && S_ISDIR(st.st_mode))
            names.push_back(name);
    }
    ::closedir(dir);
    // The names are collected first and the directory is closed before descending, so only one
    // directory handle is open at a time.
    for (const std::string& name : names) {
        const std::string path = relative.empty() ? name : relative + "/" + name;
        entries.push_back(path + "/" + date);
        if (levelsLeft > 1)
            AddFolders(base, path, levelsLeft - 1, date, entries);
    }
}

// Stops at one character, so the root "/" stays intact while "/a//" becomes "/a".
std::string WithoutTrailingSlash(std::string path) {
    while (path.size() > 1 && path.back() == '/')
        path.pop_back();
    return path;
}

}  // namespace

// Held in a variable, so another way of asking can be put in without changing ChangeFolderClick.
// An empty result means that no folder was chosen.
std::function<std::string(QWidget*, const std::string&, const std::string&)> TImageImportFrame::BrowseForFolder =
    [](QWidget* parent, const std::string& title, const std::string& start) {
        return AskFolder(parent, QString::fromStdString(title), QString::fromStdString(start)).toStdString();
    };

// The date becomes a single folder name, so separators in the locale's short format are replaced:
// "3/5/24" turns into "3-5-24" and would otherwise make three nested folders. The cast keeps UTF-8
// bytes from 0x80 up from counting as negative and being taken for control characters. An unusable
// name gives way to the ISO date.
std::string ImportDateEntry() {
    std::string date = QLocale().toString(QDate::currentDate(), QLocale::ShortFormat).toStdString();
    for (char& c : date)
        if (c == '/' || c == '\\' || c == ':' || static_cast<unsigned char>(c) < 0x20)
            c = '-';
    if (date.empty() || date == "." || date == "..")
        date = QDate::currentDate().toString(Qt::ISODate).toStdString();
    return date;
}

std::vector<std::string> ImportTargetEntries(const std::string& baseFolder, const std::string& date) {
    // The plain date directly below the base comes first, so the list has an entry even for an
    // empty or unreadable base, and FillTargets can preselect index 0.
    std::vector<std::string> entries{date};
    if (!baseFolder.empty())
        AddFolders(WithoutTrailingSlash(baseFolder), "", 3, date, entries);
    return entries;
}

TImageImportFrame::TImageImportFrame(QWidget* parent) : TFrame(parent) {
    setObjectName("ImageImportFrame");
    SetFormClassName(this, "TImageImportFrame");
    HelpContext = kHelpContext;
    resize(kWidth, kHeight);
    setWindowTitle(QStringLiteral("Fotos kopieren"));
    TXVPanel* box = Panel(this, "ContentPanel", "ContentBox", rect());
    SetAlign(box, TAlign::alClient);

    HeaderButton = Button(box, "HeaderButton", "Fotos auf Computer kopieren", "HeaderDesc", QPoint(12, 10));
    HeaderButton->SetIndivImageID("MsgDlgInformation");
    HeaderButton->setEnabled(false);
    HelpLabel = Label(box, "HelpLabel", "", QRect(12, 50, kWidth - 24, 36), "standard", true);
    Label(box, "BaseFolderLabel", "Basisordner:", QRect(12, 96, 120, 18));
    BaseFolderEdit = new TXVEdit(box);
    BaseFolderEdit->setObjectName("BaseFolderEdit");
    BaseFolderEdit->SetStyle("");
    // The user changes the base only through the browse button, which goes through SetBaseFolder
    // and so keeps the target list in step.
    BaseFolderEdit->setReadOnly(true);
    SetControlBounds(BaseFolderEdit, QRect(12, 116, kWidth - 140, 24));
    ChangeFolderButton = Button(box, "ChangeFolderButton", "Durchsuchen", "standard", QPoint(kWidth - 120, 114), 108);
    Label(box, "TargetFolderLabel", "Zielordner:", QRect(12, 150, 120, 18));
    TargetFolderCombo = new TXVComboBox(box);
    TargetFolderCombo->setObjectName("TargetFolderCombo");
    TargetFolderCombo->SetStyle("");
    SetControlBounds(TargetFolderCombo, QRect(12, 170, kWidth - 24, 26));
    SupressFormCheckBox = new TXVCheckBox(box);
    SupressFormCheckBox->setObjectName("SupressFormCheckBox");
    SupressFormCheckBox->setText(QStringLiteral("Dieses Fenster nicht mehr anzeigen."));
    SetControlBounds(SupressFormCheckBox, QRect(12, 206, kWidth - 24, 22));
    HelpButton = Button(box, "HelpButton", "Hilfe", "standard", QPoint(12, kHeight - 44), 90);
    CancelButton = Button(box, "CancelButton", "Abbrechen", "standard", QPoint(kWidth - 250, kHeight - 44), 112);
    OKButton = Button(box, "OKButton", "Fotos kopieren", "standard", QPoint(kWidth - 130, kHeight - 44), 118);

    ChangeFolderButton->OnClick = [this](TXVButton*) { ChangeFolderClick(); };
    OKButton->OnClick = [this](TXVButton*) { OKClick(); };
    CancelButton->OnClick = [this](TXVButton*) { CancelClick(); };
    HelpButton->OnClick = [](TXVButton*) { AppNavigation().Navigate(pages::Help, std::to_string(kHelpContext)); };
    LinkToResources(this);
}

void TImageImportFrame::Open(int32_t, const std::vector<std::string>&) {
    std::string base;
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        base = app->Configuration->Values("ImageImportPath");
    std::error_code ec;
    if (base.empty() || !fs::is_directory(base, ec))
        base = GetMyPicturesFolder();
    SetBaseFolder(base);
    std::string name;
    if (TDevCheckHandler* handler = ExistingDevCheckHandler())
        name = handler->GetDeviceDisplayName();
    std::string text = "Kopieren Sie alle Fotos von %s in einen Ordner auf Ihrem Computer.";
    // find must succeed here, since replace throws for a position of npos; the text has to keep
    // its "%s".
    text.replace(text.find("%s"), 2, name);
    HelpLabel->SetCaption(text);
}

// Each change of the base goes through here, because the targets are read from the disc below it
// and the old list would belong to another folder.
void TImageImportFrame::SetBaseFolder(const std::string& folder) {
    BaseFolderEdit->setText(QString::fromStdString(WithoutTrailingSlash(folder)));
    FillTargets();
}

std::string TImageImportFrame::BaseFolder() const { return BaseFolderEdit->text().toStdString(); }

void TImageImportFrame::FillTargets() {
    TargetFolderCombo->clear();
    for (const std::string& entry : ImportTargetEntries(BaseFolder(), ImportDateEntry()))
        TargetFolderCombo->addItem(QString::fromStdString(entry));
    TargetFolderCombo->setCurrentIndex(0);
}

// The result ends in one slash: base "/p" and entry "a/05.03.24" give "/p/a/05.03.24/".
std::string TImageImportFrame::TargetFolder() const {
    return WithoutTrailingSlash(BaseFolder()) + "/" + TargetFolderCombo->currentText().toStdString() + "/";
}

void TImageImportFrame::ChangeFolderClick() {
    const std::string chosen = BrowseForFolder(this, "Bitte Basisordner wählen", BaseFolder());
    if (!chosen.empty())
        SetBaseFolder(chosen);
}

// The base folder is stored only on this path, so cancelling leaves the remembered one alone. The
// copy is started before the dialog is closed.
void TImageImportFrame::OKClick() {
    TDevCheckHandler* handler = GetDevCheckHandler();
    if (TUVOApp* app = GetApp(); app && app->Configuration)
        app->Configuration->WriteElement("ImageImportPath", BaseFolder());
    // No further reports for the rest of this run; "DD State" stays as it is.
    if (SupressFormCheckBox->isChecked())
        handler->SetMode(0);
    TFileCopyInfo info;
    info.TargetFolder = TargetFolder();
    info.Extensions = {"JPG"};
    info.Depth = 99;
    info.Flags = 136;
    handler->StartCopy(info);
    // window() is the frame itself when nothing surrounds it; only a separate dialog is closed,
    // otherwise the frame stays.
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->done(1);
}

void TImageImportFrame::CancelClick() {
    // The check box counts on cancelling too, so the user can refuse the copy and the later
    // reports in one step.
    if (SupressFormCheckBox->isChecked())
        GetDevCheckHandler()->SetMode(0);
    if (auto* dialog = qobject_cast<QDialog*>(window()); dialog && static_cast<QWidget*>(dialog) != this)
        dialog->done(2);
}
