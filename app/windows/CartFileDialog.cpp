#include "app/windows/CartFileDialog.h"
#include "app/Application.h"

#include "app/FormUtils.h"
#include "ui/QtDialogs.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QRegularExpression>
#include <QStringList>

#include <filesystem>

namespace fs = std::filesystem;

QString QtCartFileFilter(const std::string& filter) {
    // Pairs of name and patterns, all separated by "|".
    const QStringList parts = QString::fromStdString(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString name = parts[i].trimmed();
        // The name shows its own pattern list; Qt reads the patterns from the last parentheses.
        name.remove(QRegularExpression(R"(\s*\([^()]*\)\s*$)"));
        const QStringList patterns = parts[i + 1].split(';', Qt::SkipEmptyParts);
        filters << name + " (" + patterns.join(' ') + ")";
    }
    if (filters.isEmpty() && !parts.isEmpty()) filters << parts[0];
    return filters.join(";;");
}

QFileDialog* CreateCartFileDialog(QWidget* parent, const TCartFileDialog& dialog) {
    auto* box = new QFileDialog(parent);
    box->setOption(QFileDialog::DontConfirmOverwrite, true);
    box->setAcceptMode(dialog.Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
    box->setFileMode(dialog.Save ? QFileDialog::AnyFile : QFileDialog::ExistingFile);
    box->setNameFilter(QtCartFileFilter(dialog.Filter));
    box->setDefaultSuffix(QString::fromStdString(dialog.DefaultExt));
    std::error_code ec;
    if (!dialog.InitialFolder.empty() && fs::is_directory(dialog.InitialFolder, ec))
        box->setDirectory(QString::fromStdString(dialog.InitialFolder));
    PrepareFileDialog(*box);
    if (!dialog.FileName.empty()) box->selectFile(QString::fromStdString(dialog.FileName));
    return box;
}

TAppCartFileUI::TAppCartFileUI(std::function<QWidget*()> parent, TBox box, TSetting setting)
    : parent_(std::move(parent)), box_(std::move(box)), setting_(std::move(setting)) {}

TAppCartFileUI::~TAppCartFileUI() {
    while (waitDepth_ > 0) SetWaitCursor(false);
}

bool TAppCartFileUI::RunFileDialog(const TCartFileDialog& dialog, std::string& fileName) {
    if (!qApp) return false;
    QFileDialog* box = CreateCartFileDialog(parent_ ? parent_() : nullptr, dialog);
    const bool accepted = box->exec() == QDialog::Accepted && !box->selectedFiles().isEmpty();
    if (accepted) fileName = box->selectedFiles().first().toStdString();
    delete box;
    return accepted;
}

void TAppCartFileUI::ShowMessage(const std::string& text) {
    if (box_) box_(text, 0, false);
}

bool TAppCartFileUI::AskYesNo(const std::string& text) { return box_ && box_(text, 3, true) == 6; }

void TAppCartFileUI::Notify(uint8_t code, const std::string& text, float fraction) {
    NotifyApp(code, text, fraction);
}

void TAppCartFileUI::ProcessMessages() {
    // Repaints only; a save or load is never entered a second time from here.
    if (!qApp || processing_) return;
    // At the end of a session the display may be gone already: taking its events ends the
    // process at once, in the middle of the save that keeps the cart.
    if (const TUVOApp* app = GetApp(); app && app->SessionEnding()) return;
    processing_ = true;
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    processing_ = false;
}

void TAppCartFileUI::SetWaitCursor(bool on) {
    if (!qApp) return;
    if (on) {
        QApplication::setOverrideCursor(Qt::WaitCursor);
        ++waitDepth_;
    } else if (waitDepth_ > 0) {
        QApplication::restoreOverrideCursor();
        --waitDepth_;
    }
}

std::string TAppCartFileUI::Setting(const std::string& name) { return setting_ ? setting_(name) : std::string(); }
