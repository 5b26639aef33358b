/*
 * Shows the user how a file operation proceeds and brings back the answers it needs. The installed
 * factory makes a TFileOperationUI for an operation: Started prepares the progress window,
 * Progress fills it and shows it once the delay is over, CancelRequested passes on its cancel
 * state, and Finished removes it and reports failures. The free functions build the texts; the
 * questions and the final report open their boxes through RunOnMainThread.
 */
#include "app/windows/FileOperationUI.h"

#include "app/windows/MessageBox.h"
#include "core/FileOperations.h"
#include "core/ResStrings.h"
#include "core/StringUtils.h"
#include "core/UVOErrors.h"
#include "pictures/ProgressDialog.h"
#include "platform/messages/Messages.h"
#include "platform/shell/Folder.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVLayout.h"
#include "ui/XVStdCtrls.h"

#include <QApplication>

#include <initializer_list>

namespace shell = platform::shell;
namespace messages = platform::messages;

// Counted from Started and checked only when progress arrives: with reports at 200 and 620 ms the
// window appears at the second one, and an operation that ends sooner shows none.
std::chrono::milliseconds TFileOperationUI::ShowDelay{500};

namespace {

// "/home/a/b.txt" gives "b.txt"; a path without a slash is taken whole.
std::string NameOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    return shell::DisplayText(at == std::string::npos ? path : path.substr(at + 1));
}

// "/home/a/b.txt" gives "/home/a"; "/b.txt", whose only slash is at position 0, gives "/" instead
// of an empty text.
std::string FolderOf(const std::string& path) {
    const size_t at = path.find_last_of('/');
    return shell::DisplayText(at == std::string::npos || at == 0 ? std::string("/") : path.substr(0, at));
}

// Texts of the file operations: 312010 and up.
std::string FailureLine(const shell::FileOperationFailure& failure) {
    using R = shell::FailureReason;
    // The start value covers a reason the switch does not list; it then reads like a write
    // failure.
    int id = 312046;
    switch (failure.Reason) {
    case R::Missing: id = 312041; break;
    case R::NotAFolder: id = 312042; break;
    case R::IntoItself: id = 312043; break;
    case R::Exists: id = 312044; break;
    case R::Read: id = 312045; break;
    case R::Write: id = 312046; break;
    case R::Verify: id = 312047; break;
    case R::RemoveSource: id = 312048; break;
    case R::Trash: id = 312049; break;
    case R::Delete: id = 312050; break;
    case R::NotSupported: id = 312051; break;
    }
    std::string text = ResString(id);
    // With NotAFolder the trouble lies with the target, so that path is named instead of the
    // source.
    const std::string item = failure.Reason == R::NotAFolder ? failure.Target : failure.Source;
    if (failure.Error.empty()) {
        // Without an error text the five characters " (%s)" are cut out: "%s failed (%s)" becomes
        // "%s failed", and no empty brackets remain.
        if (const size_t at = text.find(" (%s)"); at != std::string::npos)
            text.erase(at, 5);
        return FillPlaceholders(text, {shell::DisplayText(item)});
    }
    return FillPlaceholders(text, {shell::DisplayText(item), failure.Error});
}

}  // namespace

std::string FileOperationTitle(shell::FileOperationKind kind) {
    switch (kind) {
    case shell::FileOperationKind::Copy: return ResString(312010);
    case shell::FileOperationKind::Move: return ResString(312011);
    case shell::FileOperationKind::Trash: return ResString(312012);
    case shell::FileOperationKind::Delete: return ResString(312013);
    }
    return {};
}

std::string FileConflictQuestion(const shell::FileConflict& conflict) {
    // The question is shown as HTML, so paths are escaped before they are filled in: a name such
    // as "a&b" appears as written, while the line breaks added below still work.
    const std::string folder = HtmlEscapeText(FolderOf(conflict.Target));
    const std::string name = HtmlEscapeText(NameOf(conflict.Target));
    std::string text =
        FillPlaceholders(ResString(conflict.TargetIsFolder && conflict.SourceIsFolder ? 312026 : 312020), {folder, name});
    text += "<br><br>" + FillPlaceholders(ResString(312025), {HtmlEscapeText(NameOf(conflict.KeepBothPath))});
    return text;
}

std::string DeleteQuestion(const std::vector<std::string>& items, bool forGood) {
    // A single item is named; otherwise the text gets the number of items, which is 0 for an empty
    // list.
    if (items.size() == 1)
        return FillPlaceholders(ResString(forGood ? 312032 : 312030), {HtmlEscapeText(NameOf(items[0]))});
    return FillPlaceholders(ResString(forGood ? 312033 : 312031), {std::to_string(items.size())});
}

std::string WithoutTrashQuestion(const std::vector<std::string>& items) {
    if (items.size() == 1)
        return FillPlaceholders(ResString(312034), {HtmlEscapeText(NameOf(items[0]))});
    return FillPlaceholders(ResString(312035), {std::to_string(items.size())});
}

std::string FileOperationFailureReport(const shell::FileOperationResult& result) {
    if (result.Failures.empty())
        return {};
    std::string text = ResString(312040);
    // Ten lines at most keep the box readable: 13 failures give ten lines and a last one with the
    // number 3.
    const size_t shown = std::min<size_t>(result.Failures.size(), 10);
    for (size_t i = 0; i < shown; ++i)
        text += "\n" + FailureLine(result.Failures[i]);
    if (result.Failures.size() > shown)
        text += "\n" + FillPlaceholders(ResString(312052), {std::to_string(result.Failures.size() - shown)});
    return text;
}

TFileOperationUI::TFileOperationUI(const shell::FileOperation& op, QWidget* owner)
    : kind_(op.Kind), owner_(owner), started_(std::chrono::steady_clock::now()) {}

TFileOperationUI::~TFileOperationUI() = default;

// Picks the window that lies on top, so that a question does not open behind the progress window
// or another modal one; the owner comes last and may be null.
QWidget* TFileOperationUI::QuestionParent() const {
    if (dialog_ && dialog_->Window() && dialog_->Window()->isVisible())
        return dialog_->Window();
    if (QWidget* modal = QApplication::activeModalWidget())
        return modal;
    return owner_.data();
}

int TFileOperationUI::Ask(const std::string& text, uint8_t kind) {
    // Callers accept only 6 as Yes, so the start value already counts as a refusal if no answer is
    // given.
    int answer = 7;
    messages::RunOnMainThread([&] {
        answer = ShowMessageBox(QuestionParent(), {}, text, 0, kind, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 0, 0, 0,
                                false);
    });
    return answer;
}

bool TFileOperationUI::ConfirmDelete(const shell::FileOperation& op, bool forGood) {
    return Ask(DeleteQuestion(op.Sources, forGood), 3) == 6;
}

bool TFileOperationUI::ConfirmDeleteWithoutTrash(const std::vector<std::string>& items) {
    return Ask(WithoutTrashQuestion(items), 0) == 6;
}

void TFileOperationUI::Started(const shell::FileOperation& op, const shell::FileOperationTotals& totals) {
    // Restarts the clock set in the constructor, so that time spent before the real start does not
    // use up the delay.
    started_ = std::chrono::steady_clock::now();
    // Without an owner there is no progress window: Progress then does nothing and CancelRequested
    // stays false, while questions can still be asked.
    if (!owner_)
        return;
    try {
        dialog_ = std::make_unique<TProgressDialog>(owner_.data());
    } catch (const std::exception& e) {
        // Failing to make the window must not stop the file operation; dialog_ stays empty and the
        // work goes on without a display.
        TUVOError error;
        ExceptionToError(e, "FileOperationUI.TFileOperationUI.Started", error);
        return;
    }
    dialog_->SetTitle(FileOperationTitle(op.Kind));
    dialog_->SetAnimation(op.Kind == shell::FileOperationKind::Copy ? 1 : op.Kind == shell::FileOperationKind::Move ? 2 : 3);
    dialog_->SetLine1(ResString(312017));
    dialog_->SetCancelMessage(ResString(312016));
    dialog_->SetModal(true);
    dialog_->SetAutoTime(true);
    dialog_->SetNoMinimize(true);
}

void TFileOperationUI::Progress(const shell::FileOperationProgress& progress) {
    if (!dialog_)
        return;
    // Bytes give the finer measure; when no byte total is known, the bar counts files instead.
    const bool byBytes = progress.BytesTotal > 0;
    dialog_->SetTotal(byBytes ? progress.BytesTotal : progress.FilesTotal);
    dialog_->SetCompleted(byBytes ? progress.BytesDone : progress.FilesDone);
    if (!progress.Source.empty()) {
        const std::string name = NameOf(progress.Source);
        // The file in work is one beyond those done, capped at the total: 4 done of 9 shows 5, 9
        // done of 9 stays at 9, and a total of 0 shows 1.
        const int64_t number = std::min(progress.FilesDone + 1, std::max<int64_t>(progress.FilesTotal, 1));
        dialog_->SetLine1(FillPlaceholders(ResString(312015), {name, std::to_string(number), std::to_string(progress.FilesTotal)}));
        dialog_->SetLine2(progress.Target.empty()
                              ? FillPlaceholders(ResString(312018), {FolderOf(progress.Source)})
                              : FillPlaceholders(ResString(312014), {FolderOf(progress.Source), FolderOf(progress.Target)}));
    }
    // shown_ lets Execute run only once, however many progress reports follow.
    if (!shown_ && std::chrono::steady_clock::now() - started_ >= ShowDelay) {
        shown_ = true;
        dialog_->Execute();
    }
}

shell::ConflictAnswer TFileOperationUI::AskConflict(const shell::FileConflict& conflict) {
    // Cancel is the start value, so without a choice nothing gets replaced.
    shell::ConflictAnswer answer{shell::ConflictAction::Cancel, false};
    messages::RunOnMainThread([&] {
        TFormInfoBox box(QuestionParent());
        box.Fill(FileConflictQuestion(conflict), 0, 3, {}, 600, 300, false);
        struct Choice {
            int id;
            const char* picture;
            int result;
        };
        // The results 100 to 102 are private to this box and are mapped back in the switch below;
        // 2 and everything else end as Cancel.
        const Choice choices[] = {{312021, "OKF", 100}, {312022, "OKF", 101}, {312023, "Cancel", 102}, {62403, "Cancel", 2}};
        for (const Choice& choice : choices) {
            auto* button = new TXVButton(box.BottomPanel);
            button->setObjectName(QString("Choice%1").arg(choice.result));
            button->SetCaption(ResString(choice.id));
            button->SetIndivImageID(choice.picture);
            button->SetAllowAllUp(false);
            button->SetStyle("FooterMessage");
            button->ModalResult = choice.result;
            button->show();
            box.Buttons.push_back(button);
        }
        auto* forAll = new TXVCheckBox(box.BackgroundPanel);
        forAll->setObjectName("ForAllCheckBox");
        forAll->setText(QString::fromStdString(ResString(312024)));
        // The check box takes its room from the browser's lower edge. With y 10 and height 200 the
        // browser shrinks to 172 and ends at 181, and the check box covers 185 to 208, inside the
        // old bottom of 209.
        const QRect browser = box.Browser->geometry();
        SetControlBounds(box.Browser, QRect(browser.x(), browser.y(), browser.width(), browser.height() - 28));
        SetControlBounds(forAll, QRect(browser.x(), browser.bottom() - 24, browser.width(), 24));
        SetAnchors(forAll, {true, false, true, true});
        forAll->show();
        // Runs after the loop, because the buttons must be in box.Buttons before they are
        // arranged.
        box.ArrangeButtons();
        const int result = box.exec();
        // Read while the box still exists, since the check box is destroyed along with it.
        answer.ForAll = forAll->isChecked();
        switch (result) {
        case 100: answer.Action = shell::ConflictAction::Replace; break;
        case 101: answer.Action = shell::ConflictAction::KeepBoth; break;
        case 102: answer.Action = shell::ConflictAction::Skip; break;
        default: answer.Action = shell::ConflictAction::Cancel; break;
        }
    });
    return answer;
}

bool TFileOperationUI::CancelRequested() { return dialog_ && dialog_->Cancelled(); }

void TFileOperationUI::Finished(const shell::FileOperation& op, const shell::FileOperationResult& result) {
    // The progress window goes first, so that QuestionParent cannot choose it as parent of the
    // failure box.
    dialog_.reset();
    const std::string report = FileOperationFailureReport(result);
    if (report.empty())
        return;
    TUVOError error;
    // The error record gets the plain report; only the box below gets the escaped form.
    SetError(1, "FileOperationUI.TFileOperationUI.Finished", report, {}, error);
    messages::RunOnMainThread([&] {
        ShowMessageBox(QuestionParent(), {}, HtmlEscapeText(report), 0, 1, {TAppMsgDlgBtn::bOK}, 460, 320, 0, true);
    });
}

void InstallFileOperationUI(QWidget* owner) {
    // The factory outlives this call and perhaps the window too; the guarded pointer then yields
    // null, and the operation runs without a progress window.
    QPointer<QWidget> window = owner;
    SetFileOperationObserverFactory([window](const shell::FileOperation& op) -> std::unique_ptr<shell::FileOperationObserver> {
        return std::make_unique<TFileOperationUI>(op, window.data());
    });
}

void RemoveFileOperationUI() { SetFileOperationObserverFactory(nullptr); }
