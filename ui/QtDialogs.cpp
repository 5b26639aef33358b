/*
 * Puts Qt's own texts, number formats and file dialogs into the program's language.
 * ApplyQtLanguage swaps the installed translators and sets the default QLocale, which the column
 * model and the width measuring read later, so it belongs before a dialog is opened.
 * PrepareFileDialog equips a dialog with type names, columns, side bar and widths; the asking
 * functions build a dialog, send it through there, run it modally and return the path or an empty
 * string.
 */
#include "ui/QtDialogs.h"

#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "platform/files/SpecialFolders.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileIconProvider>
#include <QFileSystemModel>
#include <QFontMetrics>
#include <QHeaderView>
#include <QFileInfo>
#include <QLibraryInfo>
#include <QIdentityProxyModel>
#include <QList>
#include <QLocale>
#include <QSplitter>
#include <QTreeView>
#include <QTranslator>
#include <QUrl>

#include <algorithm>
#include <memory>
#include <vector>

namespace {

// The translators in force, replaced as a whole when the language changes.
std::vector<std::unique_ptr<QTranslator>>& Installed() {
    // Qt does not own installed translators, so this list keeps them alive while they are in use.
    static std::vector<std::unique_ptr<QTranslator>> translators;
    return translators;
}

QString FolderOf(platform::files::SpecialFolder folder) {
    return QString::fromStdString(platform::files::SpecialFolderPath(folder).string());
}

QString Text(int id, const char* text, const std::string& value = {}) {
    // With an empty value the text is returned as it is, any placeholder included.
    return QString::fromStdString(value.empty() ? ResString(id, text) : FillPlaceholders(ResString(id, text), {value}));
}

// The dialogs' "Typ" column in the program's language: the system's file types
// name most files in English, and those it does not know "unknown".
class TFileTypeNames : public QFileIconProvider {
public:
    QString type(const QFileInfo& info) const override {
        // Tested before isDir, since a root is a directory too and would be named a folder.
        if (info.isRoot())
            return Text(62597, "Laufwerk");
        if (info.isDir())
            return Text(62590, "Ordner");
        // Lower case lets "JPG" match the table below.
        const QString suffix = info.suffix().toLower();
        if (suffix == "pbf")
            return Text(62591, "Fotobuch");
        if (suffix == "psc")
            return Text(62592, "Warenkorb");
        if (suffix == "qmv")
            return Text(62593, "Warenkorb (älteres Format)");
        static const std::vector<std::pair<QString, const char*>> pictures = {
            {"jpg", "JPEG"}, {"jpeg", "JPEG"}, {"jpe", "JPEG"}, {"png", "PNG"}, {"tif", "TIFF"},
            {"tiff", "TIFF"}, {"bmp", "BMP"}, {"gif", "GIF"}, {"jp2", "JPEG 2000"}};
        for (const auto& [extension, kind] : pictures)
            if (suffix == extension)
                return Text(62594, "%s-Bild", kind);
        // Without this test an empty suffix would make Text return the next pattern unfilled.
        if (suffix.isEmpty())
            return Text(62596, "Datei");
        // An unlisted suffix names itself: "a.xyz" becomes "XYZ-Datei".
        return Text(62595, "%s-Datei", suffix.toUpper().toStdString());
    }
};

TFileTypeNames& FileTypeNames() {
    // One provider serves the dialogs; the dialog does not take ownership, so it has to outlive
    // them, which a static does.
    static TFileTypeNames names;
    return names;
}

// The dialogs' "Größe" and "Änderungsdatum" columns in the program's language: the file
// model writes them in the system's, which Qt takes from the environment.
class TFileColumnsInLanguage : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;
    QVariant data(const QModelIndex& index, int role) const override {
        constexpr int SizeColumn = 1, DateColumn = 3;
        const auto* files = qobject_cast<const QFileSystemModel*>(sourceModel());
        // Icons, alignment and the other columns come unchanged from the file model, as does
        // everything when the source is not a QFileSystemModel.
        if (role != Qt::DisplayRole || !files || (index.column() != SizeColumn && index.column() != DateColumn))
            return QIdentityProxyModel::data(index, role);
        // The index belongs to this proxy; the file model understands only its own.
        const QModelIndex source = mapToSource(index);
        if (index.column() == DateColumn) {
            const QDateTime modified = files->lastModified(source);
            return modified.isValid() ? QLocale().toString(modified, QLocale::ShortFormat) : QString();
        }
        // A folder has no size to show.
        if (files->isDir(source))
            return QIdentityProxyModel::data(index, role);
        // A default-constructed QLocale is the one ApplyQtLanguage set, so a language change takes
        // effect without rebuilding the model.
        return QLocale().formattedDataSize(files->size(source));
    }
};

}  // namespace

// 1031 is 0x407, and masking leaves 0x07, "de"; 0x807, Swiss German, gives the same, as the region
// bits are dropped.
QString QtLanguageCode(uint16_t languageId) {
    // The primary language is the low ten bits of a Windows language id.
    switch (languageId & 0x3FF) {
        case 0x05: return "cs";
        case 0x06: return "da";
        case 0x07: return "de";
        case 0x09: return "en";
        case 0x0A: return "es";
        case 0x0B: return "fi";
        case 0x0C: return "fr";
        case 0x0E: return "hu";
        case 0x10: return "it";
        case 0x13: return "nl";
        case 0x14: return "nb";
        case 0x15: return "pl";
        case 0x16: return "pt";
        case 0x19: return "ru";
        case 0x1D: return "sv";
        case 0x1F: return "tr";
        default: return {};
    }
}

bool ApplyQtLanguage(uint16_t languageId) {
    const QString code = QtLanguageCode(languageId);
    // Numbers, sizes and dates in the program's language, whatever the system's is; a
    // language Qt is not told of leaves the system's.
    QLocale::setDefault(code.isEmpty() ? QLocale::system() : QLocale(code));
    // The locale is set even without an application object, but translators can only be installed
    // into one.
    if (!qApp)
        return false;
    // Taken out of the application first, then freed by the clear.
    for (auto& translator : Installed())
        QCoreApplication::removeTranslator(translator.get());
    Installed().clear();
    if (code.isEmpty())
        return false;
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    bool any = false;
    // qtbase holds the dialogs' texts; "qt" is the catalogue that draws in the others.
    for (const char* catalogue : {"qtbase", "qt"}) {
        auto translator = std::make_unique<QTranslator>();
        if (!translator->load(QString(catalogue) + "_" + code, folder))
            continue;
        QCoreApplication::installTranslator(translator.get());
        // Moving the unique_ptr leaves the translator at its address, so the pointer Qt was given
        // stays valid.
        Installed().push_back(std::move(translator));
        any = true;
    }
    // English succeeds even when no catalogue file was loaded.
    return any || code == "en";
}

QStringList FileDialogSidebarFolders() {
    using platform::files::SpecialFolder;
    QStringList folders;
    for (SpecialFolder kind : {SpecialFolder::Home, SpecialFolder::Documents, SpecialFolder::Pictures}) {
        // Cleaning drops trailing slashes, so "/a/b/" and "/a/b" count as one folder in the
        // duplicate check.
        const QString folder = QDir::cleanPath(FolderOf(kind));
        if (!folder.isEmpty() && QFileInfo(folder).isDir() && !folders.contains(folder))
            folders << folder;
    }
    return folders;
}

void PrepareFileDialog(QFileDialog& dialog) {
    // The proxy model, side bar and inner widgets used below belong to Qt's own dialog; a native
    // one would not show them.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    // A second call keeps the proxy already there. The dialog is its parent and frees it.
    if (!dynamic_cast<TFileColumnsInLanguage*>(dialog.proxyModel()))
        dialog.setProxyModel(new TFileColumnsInLanguage(&dialog));
    dialog.setIconProvider(&FileTypeNames());
    QList<QUrl> urls;
    for (const QString& folder : FileDialogSidebarFolders())
        urls << QUrl::fromLocalFile(folder);
    // "file:" is the dialog's own "Computer" with the drives.
    urls << QUrl("file:");
    dialog.setSidebarUrls(urls);
    // Wide enough for the folders' names, and the details' sizes, types and dates read whole.
    if (dialog.width() < 880)
        dialog.resize(880, std::max(dialog.height(), 460));
    // "splitter" and "treeView" are object names inside Qt's dialog; if one is not found, only the
    // widths are lost.
    if (auto* splitter = dialog.findChild<QSplitter*>("splitter"))
        splitter->setSizes({150, 730});
    if (auto* view = dialog.findChild<QTreeView*>("treeView")) {
        const QFontMetrics metrics(view->font());
        const QLocale language;
        constexpr int Padding = 24;
        QHeaderView* header = view->header();
        header->resizeSection(0, 240);
        // 1023 * 1024 + 1000 bytes is about 1023.98 KiB, just short of the next unit and so among
        // the longest size texts.
        header->resizeSection(1, metrics.horizontalAdvance(language.formattedDataSize(1023 * 1024 + 1000)) + Padding);
        header->resizeSection(2, metrics.horizontalAdvance(Text(62593, "Warenkorb (älteres Format)")) + Padding);
        // Day, month, hour and minute have two digits each, so the sample gives a wide date.
        const QDateTime longest(QDate(2026, 12, 28), QTime(23, 58));
        header->resizeSection(3, metrics.horizontalAdvance(language.toString(longest, QLocale::ShortFormat)) + Padding);
    }
    const QString home = QDir::cleanPath(FolderOf(platform::files::SpecialFolder::Home));
    const QString current = QDir::cleanPath(dialog.directory().absolutePath());
    // The working directory or the system's home is taken as a sign that no folder was asked for;
    // a caller naming one of them is sent to the program's home too.
    if (!home.isEmpty() && QFileInfo(home).isDir() &&
        (current == QDir::cleanPath(QDir::currentPath()) || current == QDir::cleanPath(QDir::homePath())))
        dialog.setDirectory(home);
}

namespace {

QString Ask(QFileDialog& dialog) {
    PrepareFileDialog(dialog);
    // An accepted dialog without a selection counts as a cancel.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

}  // namespace

QString AskFileToOpen(QWidget* parent, const QString& caption, const QString& folder, const QString& filter) {
    QFileDialog dialog(parent, caption, folder, filter);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    return Ask(dialog);
}

QString AskFileToSave(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                      QString* chosenFilter) {
    QFileDialog dialog(parent, caption, QString(), filter);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    const QFileInfo info(proposed);
    // Only an absolute proposal sets the folder; a relative one contributes just its file name.
    if (!proposed.isEmpty() && info.isAbsolute())
        dialog.setDirectory(info.absolutePath());
    // Runs before selectFile because it may change the directory. Ask is not used here, as the
    // chosen filter has to be read while the dialog still exists.
    PrepareFileDialog(dialog);
    if (!proposed.isEmpty())
        dialog.selectFile(info.fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    // Left untouched on a cancel.
    if (chosenFilter) *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().first();
}

QString AskFolder(QWidget* parent, const QString& caption, const QString& folder) {
    QFileDialog dialog(parent, caption, folder);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setOption(QFileDialog::ShowDirsOnly, true);
    return Ask(dialog);
}
