#pragma once
// Qt's own dialogs and texts as the program shows them: in the program's
// language (Qt's translations for it, as the system ships them), and the file
// dialogs with the program's home, documents and pictures folders in their
// side bar rather than the desktop's own dialogs.
#include <QString>

#include <cstdint>

class QFileDialog;
class QWidget;

// Loads Qt's translations for a language (a Windows language id such as 1031
// German, 1033 English) in place of those loaded before, and makes it the language
// numbers, sizes and dates are written in (QLocale's default; an unknown id leaves
// the system's); true when Qt has texts for it (English needs none: it is Qt's own
// language).
bool ApplyQtLanguage(uint16_t languageId);
// The language code of a Windows language id ("de", "en"); "" when unknown.
QString QtLanguageCode(uint16_t languageId);

// The program's own file dialog with its folders in the side bar, its sizes and
// dates in the program's language; a dialog without a folder of its own starts in
// the program's home folder.
void PrepareFileDialog(QFileDialog& dialog);
// The side bar's folders: home, documents, pictures (those that exist, once each).
QStringList FileDialogSidebarFolders();

// The file dialogs the program asks with; an empty result is a cancel.
QString AskFileToOpen(QWidget* parent, const QString& caption, const QString& folder, const QString& filter);
// The filters of a save dialog are parted by ";;"; chosenFilter receives the one in use.
QString AskFileToSave(QWidget* parent, const QString& caption, const QString& proposed, const QString& filter,
                      QString* chosenFilter = nullptr);
QString AskFolder(QWidget* parent, const QString& caption, const QString& folder);
