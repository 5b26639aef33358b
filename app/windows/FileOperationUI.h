#pragma once
// What the user sees of a file operation (core/FileOperations.h): the progress
// dialog (pictures/ProgressDialog.h) once the work takes longer than a moment,
// the program's message box for a name conflict (replace, keep both as
// "name (2)", skip; with "for all"), for the confirmation of a deletion and
// for the second question where an item has no trash, and a report of every
// item that failed. The application object installs it at start-up.
#include "platform/shell/FileOperations.h"

#include <QPointer>
#include <QWidget>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class TProgressDialog;

// Texts of the operation's dialogs and questions, exposed for the tests.
std::string FileOperationTitle(platform::shell::FileOperationKind kind);
std::string FileConflictQuestion(const platform::shell::FileConflict& conflict);
std::string DeleteQuestion(const std::vector<std::string>& items, bool forGood);
std::string WithoutTrashQuestion(const std::vector<std::string>& items);
// One line per failure (at most ten, then how many more); "" without failures.
std::string FileOperationFailureReport(const platform::shell::FileOperationResult& result);

class TFileOperationUI : public platform::shell::FileOperationObserver {
public:
    // owner: the window the dialogs belong to (the main window); without one
    // no progress dialog is shown, the questions are still asked.
    TFileOperationUI(const platform::shell::FileOperation& op, QWidget* owner);
    ~TFileOperationUI() override;

    bool ConfirmDelete(const platform::shell::FileOperation& op, bool forGood) override;
    bool ConfirmDeleteWithoutTrash(const std::vector<std::string>& items) override;
    void Started(const platform::shell::FileOperation& op, const platform::shell::FileOperationTotals& totals) override;
    void Progress(const platform::shell::FileOperationProgress& progress) override;
    platform::shell::ConflictAnswer AskConflict(const platform::shell::FileConflict& conflict) override;
    bool CancelRequested() override;
    void Finished(const platform::shell::FileOperation& op, const platform::shell::FileOperationResult& result) override;

    // How long the work runs before the progress dialog shows.
    static std::chrono::milliseconds ShowDelay;

    // The dialog while the operation runs (tests look at it).
    TProgressDialog* Dialog() const { return dialog_.get(); }

private:
    QWidget* QuestionParent() const;  // main thread
    int Ask(const std::string& text, uint8_t kind);  // yes/no box; 6 for yes

    platform::shell::FileOperationKind kind_;
    QPointer<QWidget> owner_;
    std::unique_ptr<TProgressDialog> dialog_;
    std::chrono::steady_clock::time_point started_;
    bool shown_ = false;
};

// Makes every later file operation report to a TFileOperationUI owned by the
// window that owner gives (asked on the thread that starts the operation).
void InstallFileOperationUI(QWidget* owner);
void RemoveFileOperationUI();
