/*
 * Drives the organizing page and the disc backup page. RefreshKeywords counts the keywords of the
 * folder's pictures into KeywordCounts, which the filter list, the filter itself and the editor
 * rows all index. Keyword changes go into the pictures' lists in memory first; SaveKeywords then
 * writes them to the files and has everything counted again. A backup runs from PrepareBackup
 * through WriteDisc to BackupWritten: BurnState tells which controls may be used, and laidOut_
 * carries the files from laying out to recording them in the ledger. A function set in Hooks takes
 * the place of the application service it is named for.
 */
#include "pictures/screens/CtxOrganizing.h"

#include "app/AppUtils.h"
#include "app/Application.h"
#include "app/Commands.h"
#include "app/services/OrderProductSelection.h"
#include "app/MainWindow.h"
#include "app/Navigation.h"
#include "core/AppSettings.h"
#include "core/DebugUtils.h"
#include "core/RegConfiguration.h"
#include "core/ResStrings.h"
#include "ordering/disc/DiscRecorder.h"
#include "ordering/prints/PrintsOrder.h"
#include "pictures/imageserver/ImageServer.h"
#include "pictures/screens/FrameCDBackup.h"
#include "pictures/screens/FrameOrganizing.h"
#include "pictures/screens/PictureEditor.h"
#include "pictures/screens/RenameKeywordDialog.h"
#include "pictures/slideshow/SlideShow.h"
#include "pictures/views/ImageInfo.h"
#include "pictures/views/XVImageView.h"
#include "platform/exif/Exif.h"
#include "ui/XVButton.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"
#include "ui/XVTable.h"

#include <QApplication>
#include <QEvent>
#include <QListWidget>
#include <QMouseEvent>
#include <QScrollArea>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

// Distance in pixels from one keyword row to the next. Cloning the rows and computing the height
// of their container both use it, so the two stay in step.
constexpr int kRowStep = 17;
// Name of the dynamic property that marks the labels whose clicks eventFilter handles.
constexpr const char* kRowRole = "KeywordRowPart";

// The holder is a static inside the function, so it is built at first use, whatever the order in
// which other static objects start up.
std::unique_ptr<TCtxOrganizing>& Instance() {
    static std::unique_ptr<TCtxOrganizing> instance;
    return instance;
}

// Order of KeywordCounts; the binary search in RefreshKeywords depends on it. Comparing as QString
// ignores case beyond ASCII too, so "Übung" equals "übung". An empty keyword sorts before all
// others, which puts the entry for untagged pictures at index 0.
int CompareKeywords(const std::string& a, const std::string& b) {
    return QString::fromStdString(a).compare(QString::fromStdString(b), Qt::CaseInsensitive);
}

bool SameKeyword(const std::string& a, const std::string& b) { return CompareKeywords(a, b) == 0; }

// Calls can be chained to fill several numbers from left to right: "%d von %d" with 3 becomes "3
// von %d", and with 10 then "3 von 10". Unlike printf, a caption without a placeholder does no
// harm and comes back unchanged.
std::string FormatInt(const std::string& format, int32_t value) {
    // The format comes from a caption; only its first "%d" is filled.
    const size_t at = format.find("%d");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + std::to_string(value) + format.substr(at + 2);
}

// The inserted value is not searched again here, but a later call would find a placeholder inside
// it. Callers therefore fill in numbers first and free text last.
std::string FormatText(const std::string& format, const std::string& value) {
    const size_t at = format.find("%s");
    if (at == std::string::npos)
        return format;
    return format.substr(0, at) + value + format.substr(at + 2);
}

// Caption of one backup mode, with a megabyte taken as 1024 * 1024 bytes: 5767168 bytes in 3 files
// give 3 and 5.5. The caption's "%.1f" is replaced by hand, since the text may come from the
// resources and is not used as a printf format.
std::string ModeCount(const TBackupStat& stat) {
    std::string text = FormatInt(ResString(311712, "%d Dateien - %.1f MB"), stat.FileCount);
    char megabytes[32];
    std::snprintf(megabytes, sizeof megabytes, "%.1f", double(stat.Bytes) / 1024 / 1024);
    const size_t at = text.find("%.1f");
    return at == std::string::npos ? text : text.substr(0, at) + megabytes + text.substr(at + 4);
}

// Enables a button and shows it enabled or not.
void Enable(QWidget* control, bool on) {
    if (control)
        control->setEnabled(on);
}

}  // namespace

// Builds the message from one sentence with the two counts and then one line per cause, in the
// order of the table below. A failure whose reason is not in the table is still part of the failed
// count but is not named.
std::string KeywordSaveFailureText(int32_t failed, int32_t tried, const std::vector<TKeywordSaveFailure>& files) {
    using platform::exif::MetadataFailure;
    std::string text = ResString(311703, "Bei %d von %d Dateien konnten die Stichworte nicht gespeichert werden.");
    // The captions have to name the failed files before the tried ones, because the two calls fill
    // the placeholders by position.
    text = FormatInt(text, failed);
    text = FormatInt(text, tried);
    struct Cause {
        MetadataFailure Reason;
        std::string Text;
    };
    const Cause causes[] = {
        {MetadataFailure::Gone, ResString(311714, "Nicht mehr vorhanden: %s")},
        {MetadataFailure::NoPicture, ResString(311715, "Kein lesbares Bild: %s")},
        {MetadataFailure::NotTaken,
         ResString(311716, "Dateityp nimmt keine Stichworte auf (nur JPEG, JPEG 2000, PNG und TIFF): %s")},
        {MetadataFailure::NoAccess, ResString(311717, "Keine Schreibrechte: %s")},
        {MetadataFailure::Changed,
         ResString(311719, "Das Bild wäre beim Speichern verändert worden, die Datei bleibt, wie sie war: %s")},
        {MetadataFailure::NotReadBack,
         ResString(311722, "Die Stichworte wären nicht lesbar gespeichert worden, die Datei bleibt, wie sie war: %s")},
        {MetadataFailure::Other, ResString(311718, "Fehler beim Schreiben: %s")},
    };
    // The message is rich text: the names are shown as they are.
    constexpr size_t kNamed = 12;
    // The first cause is set off from the sentence by an empty line; further causes follow line by
    // line.
    bool first = true;
    for (const Cause& cause : causes) {
        std::string names;
        size_t count = 0;
        for (const TKeywordSaveFailure& file : files) {
            if (file.Reason != cause.Reason)
                continue;
            // Names beyond the limit are counted but not listed, which keeps the message box
            // readable for large folders.
            if (count < kNamed)
                names += (count > 0 ? ", " : "") + QString::fromStdString(file.FileName).toHtmlEscaped().toStdString();
            ++count;
        }
        if (count == 0)
            continue;
        // With 15 files of one cause, twelve are named and " und 3 weitere" follows.
        if (count > kNamed)
            names += " und " + std::to_string(count - kNamed) + " weitere";
        text += (first ? "<br><br>" : "<br>") + FormatText(cause.Text, names);
        first = false;
    }
    return text;
}

// Creates the object on demand, so the result is not null. After FreeCtxOrganizing a further call
// starts with a new object that has no page attached.
TCtxOrganizing* GetCtxOrganizing() {
    if (!Instance())
        Instance() = std::make_unique<TCtxOrganizing>();
    return Instance().get();
}

void FreeCtxOrganizing() { Instance().reset(); }

// Row 0 exists from the start, with its controls filled in by FrameActivated. It is the template
// the other rows are cloned from.
TCtxOrganizing::TCtxOrganizing() { KeywordRows.resize(1); }

TCtxOrganizing::~TCtxOrganizing() = default;

// --- Hooks -------------------------------------------------------------------------------

int64_t TCtxOrganizing::Ticks() const {
    // Milliseconds of a clock that does not jump when the system time is set. Only differences
    // between two calls mean anything.
    if (Hooks.Clock)
        return Hooks.Clock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

void TCtxOrganizing::Notify(uint8_t code, float fraction, TCancelHandler cancel) {
    if (Hooks.Notify)
        Hooks.Notify(code, fraction, std::move(cancel));
    else
        NotifyApp(code, "", fraction, std::move(cancel));
}

// Without an application or its callback the result is 0, which a caller asking a question must
// not take for consent. An empty title is replaced by the application's, but a hook receives it as
// it was passed.
int TCtxOrganizing::MessageBox(const std::string& text, const std::string& title, uint8_t kind,
                               const std::vector<TAppMsgDlgBtn>& buttons, int32_t width, int32_t height) {
    if (Hooks.MessageBox)
        return Hooks.MessageBox(text, title, kind, buttons, width, height);
    TUVOApp* app = GetApp();
    if (!app || !app->MessageBoxCallback)
        return 0;
    return app->MessageBoxCallback(title.empty() ? app->Title : title, text, 0, kind, buttons, width, height, 0,
                                   false);
}

void TCtxOrganizing::Navigate(int32_t pageId, const std::string& arguments) {
    if (Hooks.Navigate)
        Hooks.Navigate(pageId, arguments);
    else
        AppNavigation().Navigate(pageId, arguments);
}

// Created and loaded at first use and then kept. If loading fails, the error is reported once and
// the same object stays in use, so the page goes on working and later calls do not load again.
TBackupLedger& TCtxOrganizing::Ledger() {
    if (Hooks.Ledger)
        return Hooks.Ledger();
    if (!ledger_) {
        ledger_ = std::make_unique<TBackupLedger>();
        try {
            ledger_->Load();
        } catch (const std::exception& e) {
            WriteReport(std::string("Ctx_Organizing.TCtxOrganizing.Ledger: ") + e.what());
        }
    }
    return *ledger_;
}

// --- The page ------------------------------------------------------------------------------

TFrameOrganizing* TCtxOrganizing::Frame() const { return frame_.data(); }

// Null while no page is attached, which callers check before they use it.
TImageViewEx* TCtxOrganizing::ImageViewer() const { return frame_ ? frame_->ImageViewer : nullptr; }

// Wires up a page when it is a new one; coming back to the same page refreshes the keywords
// without connecting anything twice. A null frame leaves the attached page in place.
void TCtxOrganizing::Activate(TFrameOrganizing* frame) {
    if (frame && frame_ != frame)
        FrameActivated(frame);
    if (!frame_)
        return;
    // Taken once and before the rows are first filled. UpdateKeywordEditor may give this very
    // label the style with "Sel" appended, and reading it back later would lead to "SelSel".
    if (KeywordLabelStyle.empty())
        KeywordLabelStyle = frame_->KeywordMasterLabel->Style();
    // The view decides whether sub-folders are shown; the member and the check box follow it.
    RecursiveSearch = frame_->ImageViewer->Recursive();
    frame_->RecursiveSearchCheckBox->setChecked(RecursiveSearch);
    RefreshKeywords(0);
}

void TCtxOrganizing::FrameActivated(TFrameOrganizing* frame) {
    if (frame_ == frame)
        return;
    frame_ = frame;
    if (KeywordLabelStyle.empty())
        KeywordLabelStyle = frame->KeywordMasterLabel->Style();
    // Never read back from the template row: once filled, it shows the first keyword's count.
    KeywordCountFormat = TFrameOrganizing::KeywordCountText;
    // Assigning a single row forgets the clones made for an earlier page. Further rows are cloned
    // again into this page's container when UpdateKeywordEditor needs them.
    KeywordRows.assign(1, TKeywordRow{frame->KeywordMasterLabel, frame->KeywordCountMasterLabel,
                                      frame->KeywordAddMasterButton, frame->KeywordRemoveMasterButton});
    HookRow(KeywordRows[0]);
    // The signal also comes when the code itself sets a check state. The filling_ flag holds those
    // back, as otherwise each item would load the view anew.
    QObject::connect(frame->KeywordFilterBox, &QListWidget::itemChanged, this, [this](QListWidgetItem*) {
        if (!filling_)
            ApplyKeywordFilter();
    });
    TImageViewEx* view = frame->ImageViewer;
    SetupImageView(view, frame->ZoomSlider, 0);
    // Reason 1 lets RefreshKeywords put the filter back after a scan, in case some keywords are
    // unchecked.
    view->OnScanFinished = [this](TImageView*) { RefreshKeywords(1); };
    view->SetShowExtendedHint(true);
    view->SetRestoreSelection(true);
    view->SetKeywordsNeeded(true);
}

// Called for the template row and for each clone. Only the keyword label needs the event filter,
// because the two buttons bring their own click handler.
void TCtxOrganizing::HookRow(const TKeywordRow& row) {
    for (TXVLabel* label : {row.KeywordLabel}) {
        label->installEventFilter(this);
        label->setProperty(kRowRole, 1);
        label->setCursor(Qt::PointingHandCursor);
    }
    row.AddButton->OnClick = [this](TXVButton* button) { AddKeywordClick(button); };
    row.RemoveButton->OnClick = [this](TXVButton* button) { RemoveKeywordClick(button); };
}

// Treats a left click on a keyword label as a request to rename it. The label that was pressed
// also receives the release when the pointer has left it, so the position is checked: dragging off
// the label cancels the click.
bool TCtxOrganizing::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonRelease && watched->property(kRowRole).toInt() == 1) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        auto* label = qobject_cast<QWidget*>(watched);
        if (mouse->button() == Qt::LeftButton && label && label->rect().contains(mouse->position().toPoint())) {
            // An exception must not pass through Qt's event dispatch, so it ends here in a report.
            try {
                RenameKeywordClick(label);
            } catch (const std::exception& e) {
                WriteReport(std::string("Ctx_Organizing.TCtxOrganizing.RenameKeywordClick: ") + e.what());
            }
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}

// Compares without case and gives -1 for an unlisted keyword. An empty keyword would find the
// entry of the untagged pictures, so callers that mean real keywords sort it out first.
int32_t TCtxOrganizing::IndexOfKeyword(const std::string& keyword) const {
    for (size_t i = 0; i < KeywordCounts.size(); ++i)
        if (SameKeyword(KeywordCounts[i].Name, keyword))
            return int32_t(i);
    return -1;
}

// Turns an editor row into its keyword. The untagged entry has no row, so with KeywordCounts
// holding "", "Berge" and "See", row 1 is entry 2, "See". An empty result means there is no such
// row, and the click handlers then do nothing.
std::string TCtxOrganizing::RowKeyword(int32_t row) const {
    const size_t index = size_t(row + (HasUntagged ? 1 : 0));
    return row >= 0 && index < KeywordCounts.size() ? KeywordCounts[index].Name : std::string();
}

// Counts again and refills the filter list and the editor. The reason is -1 after keyword changes,
// 0 when the page is activated and 1 when the view has finished a scan; it decides whether check
// states are kept and whether the filter is applied at the end.
void TCtxOrganizing::RefreshKeywords(int32_t reason) {
    // The button stays off during the rebuild; UpdateKeywordActions at the end switches it on
    // again if there are pictures to back up.
    if (frame_)
        Enable(frame_->RecorderButton, false);
    if (!frame_ || !frame_->KeywordFilterBox)
        return;
    QListWidget* box = frame_->KeywordFilterBox;

    // The check states of the filter before the change, by keyword.
    std::vector<std::pair<std::string, bool>> snapshot;
    // The filter's choices hold while the folder stays: after keyword changes,
    // on coming back to the page and when the folder's pictures change. A scan the
    // customer did not ask for must not bring back the pictures they filtered out.
    TImageViewEx* shown = ImageViewer();
    // The suffix makes the same folder with and without sub-folders count as two, so switching the
    // recursion starts with everything checked.
    const std::string folder = shown ? shown->Folder() + (shown->Recursive() ? "|sub" : "") : std::string();
    const bool keep = reason == -1 || folder == filterFolder_;
    filterFolder_ = folder;
    // Item i of the box belongs to KeywordCounts[i] of the last fill. The states have to be read
    // before both are cleared below.
    if (keep)
        for (int i = 0; i < box->count() && i < int(KeywordCounts.size()); ++i)
            snapshot.emplace_back(KeywordCounts[size_t(i)].Name, box->item(i)->checkState() == Qt::Checked);

    KeywordCounts.clear();
    HasUntagged = false;
    // Inserts in sorted place or raises the count. Spellings that differ only in case share one
    // entry, which keeps the spelling met first.
    auto add = [this](const std::string& name) {
        auto it = std::lower_bound(KeywordCounts.begin(), KeywordCounts.end(), name,
                                   [](const TKeywordCount& e, const std::string& n) { return CompareKeywords(e.Name, n) < 0; });
        if (it != KeywordCounts.end() && SameKeyword(it->Name, name))
            ++it->Count;
        else
            KeywordCounts.insert(it, TKeywordCount{name, 1});
    };
    for (const TISImage* image : FolderPictures()) {
        const TStringList keywords = image->Keywords ? image->Keywords->GetKeywords() : TStringList();
        bool any = false;
        for (int32_t k = 0; k < keywords.Count(); ++k)
            if (!keywords[k].empty()) {
                add(keywords[k]);
                any = true;
            }
        // A picture without a keyword list, or with nothing but empty keywords, goes to the entry
        // with the empty name.
        if (!any) {
            add("");
            HasUntagged = true;
        }
    }

    // Filling the box sets check states, which sends itemChanged. The flag keeps the filter from
    // running on a half-built list.
    filling_ = true;
    box->setUpdatesEnabled(false);
    box->clear();
    for (size_t i = 0; i < KeywordCounts.size(); ++i) {
        const TKeywordCount& entry = KeywordCounts[i];
        const std::string name = entry.Name.empty() ? ResString(311704, "Bilder ohne Keyword") : entry.Name;
        // The count first, so that a "%d" inside a keyword stays as it is.
        const std::string text = FormatText(FormatInt(ResString(311705, "%s (%d)"), entry.Count), name);
        auto* item = new QListWidgetItem(QString::fromStdString(text), box);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsUserCheckable);
        item->setData(Qt::UserRole, int(i));
        // Keywords not in the snapshot start checked. If "Berge" was off and "See" is new, "Berge"
        // stays off and "See" is on, so pictures that just got a new keyword are not hidden by it.
        // For another folder the snapshot is empty and all entries are checked.
        bool checked = true;
        for (const auto& [old, state] : snapshot)
            if (SameKeyword(old, entry.Name)) {
                checked = state;
                break;
            }
        item->setCheckState(checked ? Qt::Checked : Qt::Unchecked);
    }
    box->setUpdatesEnabled(true);
    filling_ = false;
    Enable(frame_->SelAllButton, box->count() > 0);
    Enable(frame_->SelNoneButton, box->count() > 0);
    // With everything checked each listed picture would pass, so loading again after a scan is
    // worthwhile only when at least one entry is off.
    bool narrowed = false;
    for (int i = 0; i < box->count(); ++i)
        narrowed = narrowed || box->item(i)->checkState() != Qt::Checked;
    // After keyword changes, and after the view loaded its whole folder while
    // the filter hides some of it.
    if (reason == -1 || (reason == 1 && narrowed))
        ApplyKeywordFilter();
    UpdateKeywordActions();
}

// Passes the view a condition built from the check states. One checked keyword is enough: with
// "Berge" on and "See" off, a picture with both is shown and one with only "See" is hidden.
void TCtxOrganizing::ApplyKeywordFilter() {
    TImageViewEx* view = ImageViewer();
    if (!view || !frame_)
        return;
    QListWidget* box = frame_->KeywordFilterBox;
    std::vector<std::pair<std::string, bool>> states;
    for (int i = 0; i < box->count() && i < int(KeywordCounts.size()); ++i)
        states.emplace_back(KeywordCounts[size_t(i)].Name, box->item(i)->checkState() == Qt::Checked);
    // The states are captured by value, so the condition does not depend on the box or
    // KeywordCounts, both of which a later refresh rebuilds. Gives 1 for checked and 0 for
    // unchecked.
    auto checkedEntry = [states](const std::string& keyword) {
        for (const auto& [name, checked] : states)
            if (SameKeyword(name, keyword))
                return checked ? 1 : 0;
        return -1;  // not listed
    };
    view->LoadFromServer([checkedEntry](const TAbstractImage& image, bool& accept) {
        const auto* picture = dynamic_cast<const TISImage*>(&image);
        const TStringList keywords =
            picture && picture->Keywords ? picture->Keywords->GetKeywords() : TStringList();
        bool any = false;
        for (int32_t k = 0; k < keywords.Count(); ++k) {
            if (keywords[k].empty())
                continue;
            any = true;
            if (checkedEntry(keywords[k]) == 1) {
                accept = true;
                return;
            }
        }
        // Reached when no checked keyword was found. Only a picture without any keyword can still
        // pass, and only if the untagged entry is listed and checked.
        accept = !any && checkedEntry("") == 1;
    });
    UpdateKeywordActions();
}

// Sets all items under the filling_ flag and applies the filter once at the end, instead of once
// per item.
void TCtxOrganizing::SelectAllKeywords() {
    if (!frame_)
        return;
    QListWidget* box = frame_->KeywordFilterBox;
    filling_ = true;
    for (int i = 0; i < box->count(); ++i)
        box->item(i)->setCheckState(Qt::Checked);
    filling_ = false;
    ApplyKeywordFilter();
}

// With nothing checked the filter accepts no picture, not even untagged ones. The list of keywords
// is left as it is, so single ones can be checked again.
void TCtxOrganizing::SelectNoKeyword() {
    if (!frame_)
        return;
    QListWidget* box = frame_->KeywordFilterBox;
    filling_ = true;
    for (int i = 0; i < box->count(); ++i)
        box->item(i)->setCheckState(Qt::Unchecked);
    filling_ = false;
    ApplyKeywordFilter();
}

// Taken from the view's FolderImages, whereas the backup goes through ImageList. Items of another
// type are left out, the result is empty without a view, and the pointers are not owned by the
// caller.
std::vector<TISImage*> TCtxOrganizing::FolderPictures() const {
    std::vector<TISImage*> pictures;
    if (TImageViewEx* view = ImageViewer())
        if (const TAbstractImageList* list = view->FolderImages())
            for (int32_t i = 0; i < list->Count(); ++i)
                if (auto* picture = dynamic_cast<TISImage*>(list->Items(i)))
                    pictures.push_back(picture);
    return pictures;
}

// Selected items without a picture of the expected type are skipped, so the result can be shorter
// than the view's selection.
std::vector<TISImage*> TCtxOrganizing::SelectedServerPictures() const {
    std::vector<TISImage*> pictures;
    if (TImageViewEx* view = ImageViewer())
        for (TImageInfo* item : view->Selection())
            if (auto* picture = item ? dynamic_cast<TISImage*>(item->Image) : nullptr)
                pictures.push_back(picture);
    return pictures;
}

// Called after each change of filter, selection counts or keyword text that matters to the
// buttons. Editing needs exactly one selected picture; ordering, the slide show and keywords need
// at least one.
void TCtxOrganizing::UpdateKeywordActions() {
    TImageViewEx* view = ImageViewer();
    if (!view || !frame_)
        return;
    const int selected = view->Selection().Count();
    Enable(frame_->SlideshowButton, selected > 0);
    Enable(frame_->OrderButton, selected > 0);
    Enable(frame_->EditButton, selected == 1);
    Enable(frame_->NewKeywordEdit, selected > 0);
    Enable(frame_->NewKeywordButton, selected > 0 && !frame_->NewKeywordEdit->text().isEmpty());
    Enable(frame_->RecorderButton, BackupEnabled());
    UpdateKeywordEditor();
}

// Shows one row for each real keyword. Rows are cloned when they are first needed and afterwards
// only hidden, so a shrinking list destroys no controls, not even the one whose click is being
// handled.
void TCtxOrganizing::UpdateKeywordEditor() {
    if (!frame_)
        return;
    const int32_t offset = HasUntagged ? 1 : 0;
    const int32_t rows = int32_t(KeywordCounts.size()) - offset;
    QWidget* content = frame_->KeywordContent;
    const TKeywordRow templ = KeywordRows[0];  // a copy: the rows grow below
    // The new row's index is the current number of rows. The click handlers look up the keyword by
    // the row number in the control's tag, so that number and the place in KeywordRows have to
    // agree.
    while (int32_t(KeywordRows.size()) < rows) {
        const int index = int(KeywordRows.size());
        TKeywordRow row;
        row.KeywordLabel = static_cast<TXVLabel*>(CloneControlAt(templ.KeywordLabel, content, index, kRowStep));
        row.CountLabel = static_cast<TXVLabel*>(CloneControlAt(templ.CountLabel, content, index, kRowStep));
        row.AddButton = static_cast<TXVButton*>(CloneControlAt(templ.AddButton, content, index, kRowStep));
        row.RemoveButton = static_cast<TXVButton*>(CloneControlAt(templ.RemoveButton, content, index, kRowStep));
        HookRow(row);
        KeywordRows.push_back(row);
    }
    for (size_t j = 0; j < KeywordRows.size(); ++j) {
        const bool shown = int32_t(j) < rows;
        for (QWidget* part : {static_cast<QWidget*>(KeywordRows[j].KeywordLabel),
                              static_cast<QWidget*>(KeywordRows[j].CountLabel),
                              static_cast<QWidget*>(KeywordRows[j].AddButton),
                              static_cast<QWidget*>(KeywordRows[j].RemoveButton)})
            part->setVisible(shown);
    }
    // Sized for at least one row even without keywords. With the label at y = 4 and 10 rows this
    // gives 4 + 170 + 4 = 178 pixels.
    content->setMinimumHeight(templ.KeywordLabel->y() + std::max(rows, 1) * kRowStep + 4);

    // The counts among the selected pictures.
    SelectedCounts.assign(KeywordCounts.size(), 0);
    const std::vector<TISImage*> selected = SelectedServerPictures();
    for (TISImage* picture : selected) {
        if (!picture->Keywords)
            continue;
        const TStringList keywords = picture->Keywords->GetKeywords();
        // Counts a keyword once per picture, even if the picture lists it as both "See" and "see".
        // The count thus stays within the number of selected pictures, which the add button's
        // condition below relies on.
        std::vector<bool> seen(KeywordCounts.size(), false);
        for (int32_t k = 0; k < keywords.Count(); ++k) {
            const int32_t index = keywords[k].empty() ? -1 : IndexOfKeyword(keywords[k]);
            if (index >= 0 && !seen[size_t(index)]) {
                seen[size_t(index)] = true;
                ++SelectedCounts[size_t(index)];
            }
        }
    }
    const int32_t selectedCount = ImageViewer() ? ImageViewer()->Selection().Count() : 0;
    // Width shared by the keyword and its count, ending 8 pixels before the add button. With the
    // label at 4 and the button at 204 it is 192; a count 20 pixels wide leaves 172 for the
    // keyword.
    const int limit = templ.AddButton->x() - templ.KeywordLabel->x() - 8;
    for (int32_t j = 0; j < rows; ++j) {
        const TKeywordRow& row = KeywordRows[size_t(j)];
        const int32_t count = SelectedCounts[size_t(j + offset)];
        row.KeywordLabel->SetCaption(KeywordCounts[size_t(j + offset)].Name);
        row.CountLabel->SetCaption(FormatInt(KeywordCountFormat, count));
        row.KeywordLabel->SetStyle(count > 0 ? KeywordLabelStyle + "Sel" : KeywordLabelStyle);
        // An earlier pass may have fixed the label's width for a longer keyword, so automatic
        // sizing is switched on again before the widths are read.
        row.KeywordLabel->SetAutoSize(false);
        row.KeywordLabel->SetAutoSize(true);
        row.CountLabel->SetAutoSize(false);
        row.CountLabel->SetAutoSize(true);
        const int room = limit - row.CountLabel->width();
        // A keyword that is too long is cut to the room left, so it cannot run under the count or
        // the buttons. The width does not go below 0.
        if (row.KeywordLabel->width() > room) {
            row.KeywordLabel->SetAutoSize(false);
            row.KeywordLabel->resize(std::max(room, 0), row.KeywordLabel->height());
        }
        // A left-aligned count follows directly after its keyword, which only works once the
        // keyword has its final width. Other alignments keep their place.
        if (row.CountLabel->Alignment() == taLeftJustify)
            row.CountLabel->move(row.KeywordLabel->x() + row.KeywordLabel->width() + 4, row.CountLabel->y());
        // Adding is offered while at least one selected item lacks the keyword, removing as soon
        // as one has it. For a mixed selection both are enabled.
        row.AddButton->setEnabled(count < selectedCount);
        row.RemoveButton->setEnabled(count > 0);
    }
}

// --- Keyword changes ---------------------------------------------------------------------

void TCtxOrganizing::NewKeyword() {
    if (!frame_ || saving_)
        return;
    // Trimmed, so that input of nothing but spaces counts as empty.
    const std::string text = frame_->NewKeywordEdit->text().trimmed().toStdString();
    if (text.empty() || SelectedServerPictures().empty())
        return;
    if (!KeywordFits(text))
        return;  // the edit keeps the text to be shortened
    // This also saves the files and refreshes the counts. The edit is cleared afterwards, and the
    // last call then turns off the button that depends on its text.
    ChangeSelectionKeyword(text, true);
    frame_->NewKeywordEdit->clear();
    UpdateKeywordActions();
}

// The limit is in UTF-8 bytes, not characters: "ü" takes two. A keyword of exactly the limit is
// accepted; a longer one is explained to the customer and refused, and the callers then change
// nothing.
bool TCtxOrganizing::KeywordFits(const std::string& keyword) {
    if (keyword.size() <= platform::exif::MaxKeywordBytes)
        return true;
    // Cut short in the file, the keyword would no longer be the one typed.
    const std::string text = FormatText(
        FormatInt(ResString(311713), int32_t(platform::exif::MaxKeywordBytes)),
        QString::fromStdString(keyword).toHtmlEscaped().toStdString());
    MessageBox(text, "", 1, {TAppMsgDlgBtn::bOK}, 400, 260);
    return false;
}

void TCtxOrganizing::AddKeywordClick(TXVButton* button) {
    const std::string keyword = RowKeyword(GetControlTag(button));
    if (!keyword.empty())
        ChangeSelectionKeyword(keyword, true);
}

void TCtxOrganizing::RemoveKeywordClick(TXVButton* button) {
    const std::string keyword = RowKeyword(GetControlTag(button));
    if (!keyword.empty())
        ChangeSelectionKeyword(keyword, false);
}

void TCtxOrganizing::RenameKeywordClick(QWidget* label) {
    if (saving_)
        return;
    // A copy, not a reference: the dialog runs its own message loop, in which a finished scan can
    // rebuild KeywordCounts.
    const std::string old = RowKeyword(GetControlTag(label));
    if (old.empty())
        return;
    TRenameKeywordDialog dialog(frame_ ? frame_->window() : nullptr);
    dialog.SetKeyword(old);
    const int result = Hooks.ShowRenameDialog ? Hooks.ShowRenameDialog(dialog) : ShowModalForm(&dialog);
    if (result == QDialog::Accepted && !dialog.Keyword().empty() && KeywordFits(dialog.Keyword()))
        RenameKeyword(old, dialog.Keyword());
}

// Changes the lists of all selected pictures in memory and then writes them in a single pass, so
// there is one progress display and one failure message for the whole selection.
void TCtxOrganizing::ChangeSelectionKeyword(const std::string& keyword, bool add) {
    if (saving_ || keyword.empty())
        return;
    for (TISImage* picture : SelectedServerPictures()) {
        if (!picture->Keywords)
            continue;
        if (add)
            picture->Keywords->AddKeyword(keyword);
        else
            picture->Keywords->RemoveKeyword(keyword);
    }
    SaveKeywords();
}

// Works on the whole folder, not just the selection. The comparison is exact, so a change of case
// alone, such as "see" to "See", is carried out.
void TCtxOrganizing::RenameKeyword(const std::string& oldKeyword, const std::string& newKeyword) {
    if (saving_ || oldKeyword == newKeyword || newKeyword.empty())
        return;
    if (!ImageViewer())
        return;
    // The new keyword is added only where the old one was really removed, so other pictures are
    // not tagged by the rename.
    for (TISImage* picture : FolderPictures())
        if (picture->Keywords && picture->Keywords->RemoveKeyword(oldKeyword))
            picture->Keywords->AddKeyword(newKeyword);
    SaveKeywords();
}

// Writes each modified keyword list to its picture's file, one after the other, and collects the
// failures for a single message at the end. One failing file does not stop the rest.
void TCtxOrganizing::SaveKeywords() {
    if (saving_)
        return;
    if (!ImageViewer())
        return;
    // The screen takes no input while the files are written: the progress lets
    // messages run, and no second change may start inside them.
    saving_ = true;
    // The messages that run during the progress may close the page. The guarded pointer turns null
    // in that case, and enabling it again at the end is skipped.
    QPointer<TFrameOrganizing> frame = frame_;
    if (frame)
        frame->setEnabled(false);
    SaveCancelled = false;
    int32_t done = 0, saved = 0, failed = 0;
    std::vector<TKeywordSaveFailure> failedFiles;
    bool progressShown = false;
    try {
        // Holds file names and shared ownership of the lists, not picture pointers, so the work
        // stays valid if the view drops its pictures while messages run.
        std::vector<std::pair<std::string, std::shared_ptr<TKeywords>>> work;
        // The pictures of the shown folder (the selection's items share their
        // keyword lists), also when another screen has pointed the server elsewhere.
        std::vector<TISImage*> pictures = FolderPictures();
        const std::vector<TISImage*> selected = SelectedServerPictures();
        pictures.insert(pictures.end(), selected.begin(), selected.end());
        // A selected picture usually turns up twice, in the folder and in the selection, with the
        // same list. Comparing the list pointers has each list written once.
        std::vector<const TKeywords*> seen;
        for (TISImage* picture : pictures)
            if (picture->Keywords && picture->Keywords->IsModified() &&
                std::find(seen.begin(), seen.end(), picture->Keywords.get()) == seen.end()) {
                seen.push_back(picture->Keywords.get());
                work.emplace_back(picture->FileName, picture->Keywords);
            }
        const int32_t total = int32_t(work.size());
        const int64_t start = Ticks();
        bool estimating = true;
        for (const auto& [file, keywords] : work) {
            // Cancelling takes effect between two files; the one being written is finished first.
            if (SaveCancelled)
                break;
            const std::string name = fs::path(file).filename().string();
            try {
                keywords->Save(file);
                ++saved;
            } catch (const platform::exif::MetadataWriteError& e) {
                failedFiles.push_back({name, e.Reason()});
                WriteReport("Ctx_Organizing.TCtxOrganizing.SaveKeywords: " + file + ": " + e.what());
            } catch (const std::exception& e) {
                failedFiles.push_back({name});
                WriteReport("Ctx_Organizing.TCtxOrganizing.SaveKeywords: " + file + ": " + e.what());
            } catch (...) {
                failedFiles.push_back({name});
            }
            ++done;
            // The progress appears only for long saves. After 300 ms the total is projected from
            // the files done so far: 400 ms for 2 of 20 files gives 400 * 20 / 2 = 4000, over
            // 3000, so it is shown; with 4 files done it would be 2000 and wait. Once shown, it
            // stays.
            if (estimating) {
                const int64_t elapsed = Ticks() - start;
                if (elapsed > 300 && elapsed * total / std::max(done, 1) > 3000)
                    estimating = false;
            }
            if (!estimating) {
                progressShown = true;
                Notify(AppNotify::Calculate, float(done) / float(std::max(total, 1)),
                       [this](QObject*) { SaveCancelled = true; });
            }
        }
        // Counted from the files tried, so those left out by a cancel are no failures. Stopped
        // after 4 of 10 with 3 saved, the message speaks of 1 of 4.
        failed = done - saved;
        // Lists that still hold changes, after a failure or a cancel, give them up here. Otherwise
        // the next save would pick them up again.
        for (const auto& [file, keywords] : work)
            if (keywords->IsModified())
                keywords->DiscardChanges();
    } catch (const std::exception& e) {
        WriteReport(std::string("Ctx_Organizing.TCtxOrganizing.SaveKeywords: ") + e.what());
    }
    if (progressShown)
        Notify(AppNotify::Done, 0, {});
    // Has to be reset before the refresh below: BackupEnabled is false while saving_ is set, and
    // the recorder button would stay disabled.
    saving_ = false;
    if (frame)
        frame->setEnabled(true);
    if (failed > 0)
        MessageBox(KeywordSaveFailureText(failed, done, failedFiles), "", 1, {TAppMsgDlgBtn::bOK}, 400, 300);
    // Reason -1 keeps the check states and applies the filter again, as the changed keywords may
    // show or hide pictures.
    RefreshKeywords(-1);
}

// --- Scan, order, slide show ----------------------------------------------------------------

void TCtxOrganizing::SetRecursiveSearch(bool checked) {
    // The warning depends on a setting that defaults to off. It only informs: the recursive search
    // is switched on whatever is answered.
    RecursiveSearch = checked;
    if (checked) {
        bool warn = false;
        if (TUVOApp* app = GetApp(); app && app->Settings)
            warn = app->Settings->GetBool(
                TSettingKey{"show_recursive_scan_warning", TSettingReading::Boolean, "false", ""});
        if (warn)
            MessageBox(ResString(311706, "Das Durchsuchen der Unterordner kann eine lange Zeit in Anspruch nehmen. "
                                         "Sie können das Durchsuchen aber jederzeit abbrechen."),
                       "", 0, {TAppMsgDlgBtn::bOK}, 400, 280);
    }
    if (TImageViewEx* view = ImageViewer())
        view->SetRecursive(checked);
}

void TCtxOrganizing::OrderPrints() {
    TImageViewEx* view = ImageViewer();
    if (!view || view->Selection().Empty())
        return;
    // The product is chosen before anything is added, so backing out here leaves the order as it
    // was.
    const std::string group = "Prints";
    if (Hooks.SelectOrderProduct && !Hooks.SelectOrderProduct(group))
        return;
    if (!Hooks.SelectOrderProduct) {
        TProductItem* product = nullptr;
        if (!SelectOrderProduct(group, product))
            return;
    }
    if (Hooks.AddPrints)
        Hooks.AddPrints(view->GetFileNames(false));
    else
        AddImageViewSelectionAsPrints(*view, false, {}, frame_.data());
    if (TUVOApp* app = GetApp(); app && app->Cart)
        app->Cart->SetModified(true);
    // The prints screen's tree is the shared one: it opens on this screen's folder.
    Navigate(pages::ViewGroup, group);
}

void TCtxOrganizing::SlideStart() {
    TImageViewEx* view = ImageViewer();
    if (!view || view->Selection().Empty())
        return;
    // The file names are copied before the show opens, so it does not depend on the view's
    // selection while it runs.
    const std::vector<std::string> files = view->GetFileNames(false);
    TSlideShowForm show(MainScreenHost() ? MainScreenHost() : (frame_ ? frame_->window() : nullptr));
    show.SetControlFrame(SlideControlFrameClass());
    show.SetSlides(files);
    try {
        if (Hooks.ShowSlideShow)
            Hooks.ShowSlideShow(show);
        else
            ShowModalForm(&show);
    } catch (const std::exception& e) {
        WriteReport(std::string("Ctx_Organizing.TCtxOrganizing.SlideStart: ") + e.what());
    }
}

// Goes by the pictures in the view's ImageList, not by the selection, and is false while keywords
// are being written to the files.
bool TCtxOrganizing::BackupEnabled() const {
    TImageViewEx* view = ImageViewer();
    return view && view->ImageList() && view->ImageList()->Count() > 0 && !saving_;
}

void TCtxOrganizing::Backup() {
    if (!BackupEnabled())
        return;
    // Stays false when there is neither a hook nor an application, and the page is then not left.
    bool found = false;
    if (Hooks.CheckDiscRecorder)
        found = Hooks.CheckDiscRecorder(true);
    else if (TUVOApp* app = GetApp())
        found = app->CheckDiscRecorder(true);
    if (found)
        Navigate(pages::DiscBackup, "");
}

// --- Backup -------------------------------------------------------------------------------------

void TCtxOrganizing::AttachBackupFrame(TFrameCDBackup* frame) {
    // A null frame detaches the page without touching the recorder.
    backup_ = frame;
    if (!frame)
        return;
    TDiscRecorder* recorder = GetDiscRecorder();
    // The recorder can outlive the page and still report progress. Its callbacks therefore hold a
    // guarded pointer and do nothing once the page is gone.
    QPointer<TFrameCDBackup> guarded = frame;
    recorder->OnProgress = [guarded](int32_t percent, const std::string& text) {
        if (!guarded)
            return;
        guarded->CDProgressBar->SetProgress(std::clamp(percent, 0, 100));
        guarded->BurnStatusLabel->SetCaption(text);
    };
    recorder->OnEraseProgress = [guarded](const std::string& text) {
        if (guarded)
            guarded->BurnStatusLabel->SetCaption(text);
    };
    PrepareBackup();
}

// Clears the pointer only for the page that is attached, so an old page leaving late does not cut
// off its successor.
void TCtxOrganizing::DetachBackupFrame(TFrameCDBackup* frame) {
    if (backup_ == frame)
        backup_ = nullptr;
}

// Brings the page to its starting state. The files are counted before the captions are set, and
// the recorder is chosen last, because checking the medium needs the counted sizes.
void TCtxOrganizing::PrepareBackup() {
    if (!backup_)
        return;
    SetBurnState(0);
    ScanBackupFiles(0);
    backup_->SetModeCaptions(ModeCount(BackupStats[0]), ModeCount(BackupStats[1]), ModeCount(BackupStats[2]));
    TDiscRecorder* recorder = GetDiscRecorder();
    recorder->MultisessionMode = 0;
    recorder->OfferISOEntry = false;
    recorder->DVDAllowed = true;
    recorder->OnStatus = [this](const std::string& text, int code) { BackupWritten(text, code); };
    recorder->OnEraseDone = [this](const std::string& text, int) { MediumErased(text); };
    TXVComboBox* box = backup_->RecorderComboBox;
    {
        // Signals are blocked while the box is filled, so the change of entry is not handled for
        // each step. RecorderChanged is called once afterwards instead.
        const QSignalBlocker block(box);
        box->clear();
        for (int32_t i = 0; i < recorder->GetRecorderCount(); ++i)
            box->addItem(QString::fromStdString(recorder->GetRecorderName(i)));
        box->setCurrentIndex(box->count() > 0 ? 0 : -1);
    }
    RecorderChanged();
}

void TCtxOrganizing::RecorderChanged() {
    if (!backup_)
        return;
    if (backup_->RecorderComboBox->count() > 0)
        GetDiscRecorder()->SelectRecorder(backup_->RecorderComboBox->currentText().toStdString());
    UpdateMediaInfo();
}

// The result is an index into BackupStats: 0 for files the ledger says need a backup, 1 for all
// and 2 for the selected ones. ScanBackupFiles uses the same order. Without a page it is 0.
int32_t TCtxOrganizing::SelectedMode() const {
    if (!backup_)
        return 0;
    if (backup_->BackupAllRadioButton->isChecked())
        return 1;
    if (backup_->BackupSelectedRadioButton->isChecked())
        return 2;
    return 0;
}

// Stamps the folder name with local date and time, as in "Backup YYYY-MM-DD HH-MM". The time is
// written with a hyphen because Windows does not allow a colon in file names. tm_year counts from
// 1900 and tm_mon from 0, hence the additions.
std::string TCtxOrganizing::BackupFolderName() const {
    const std::time_t now = Hooks.Now ? Hooks.Now() : std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d-%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min);
    return FormatText(ResString(311707, "Backup %s"), stamp);
}

// Has three uses: mode 0 counts files and bytes for all three choices, mode 1 hands the chosen
// files to the recorder and notes them in laidOut_, and mode 2 records those notes in the ledger
// after a successful write. Mode 2 depends on a mode 1 before it.
void TCtxOrganizing::ScanBackupFiles(int32_t mode) {
    TImageViewEx* view = ImageViewer();
    if (!view || !view->ImageList())
        return;
    // The wait cursor is on a stack in Qt and must be taken off again. The catch below leads an
    // error to the restoring call as well.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    try {
        const int32_t selected = SelectedMode();
        std::string base, discFolder;
        if (mode == 1) {
            // Normalised so that "." and ".." parts in the folder's path do not disturb the
            // relative paths computed from it.
            base = fs::path(view->Folder()).lexically_normal().string();
            discFolder = BackupFolderName();
            laidOut_.clear();
        }
        if (mode == 0)
            BackupStats.fill(TBackupStat{});
        TDiscRecorder* recorder = mode == 1 ? GetDiscRecorder() : nullptr;
        TBackupLedger& ledger = Ledger();
        bool ledgerChanged = false;
        const TAbstractImageList& list = *view->ImageList();
        for (int32_t i = 0; i < list.Count(); ++i) {
            const std::string file = list.Items(i)->FileName;
            if (file.empty())
                continue;
            const std::optional<TFileStamp> stamp = TBackupLedger::Stamp(file);
            if (!stamp)
                continue;  // gone since the scan
            // One file can count for several choices: already backed up but selected, it belongs
            // to 1 and 2 and not to 0.
            const bool modes[3] = {ledger.NeedsBackup(file), true, view->IsImageSelected(i)};
            for (int32_t m = 0; m < 3; ++m) {
                if (!modes[m])
                    continue;
                if (mode == 0) {
                    ++BackupStats[size_t(m)].FileCount;
                    BackupStats[size_t(m)].Bytes += stamp->Size;
                } else if (mode == 1 && m == selected) {
                    // Keeps the sub-folders on the disc: with the base /pics, the file
                    // /pics/a/b.jpg becomes a\b.jpg inside the backup folder. A file outside the
                    // base gives a path starting with ".." or none, and then just its name is
                    // used.
                    std::string relative = fs::path(file).lexically_relative(base).string();
                    if (relative.empty() || relative.rfind("..", 0) == 0)
                        relative = fs::path(file).filename().string();
                    std::replace(relative.begin(), relative.end(), '/', '\\');
                    recorder->AddFile(file, "\\" + discFolder + "\\" + relative);
                    laidOut_.emplace_back(file, *stamp);
                }
            }
        }
        if (mode == 2) {
            // What was written is recorded as it was laid out: a file changed
            // meanwhile still needs a backup.
            for (const auto& [file, stamp] : laidOut_) {
                ledger.Record(file, stamp);
                ledgerChanged = true;
            }
            // Emptied once recorded, so the same files are not entered again by a later call.
            laidOut_.clear();
        }
        if (ledgerChanged)
            ledger.Save();
    } catch (const std::exception& e) {
        WriteReport(std::string("Ctx_Organizing.TCtxOrganizing.ScanBackupFiles: ") + e.what());
        if (backup_)
            backup_->ErrorLabel->SetCaption(e.what());
    }
    QApplication::restoreOverrideCursor();
}

// State 0 is idle, 1 erasing, 2 writing and 3 written. Outside 0 the choices are locked, so the
// mode and recorder cannot change under a running job.
void TCtxOrganizing::SetBurnState(uint8_t state) {
    BurnState = state;
    if (backup_) {
        const bool idle = state == 0;
        for (QWidget* control :
             {static_cast<QWidget*>(backup_->CloseMediumCheckBox), static_cast<QWidget*>(backup_->RecorderComboBox),
              static_cast<QWidget*>(backup_->BackupArchiveRadioButton),
              static_cast<QWidget*>(backup_->BackupAllRadioButton),
              static_cast<QWidget*>(backup_->BackupSelectedRadioButton)})
            control->setEnabled(idle);
    }
    UpdateBackupActions();
}

// Closing is possible when idle or written but not during erasing or writing, the same condition
// as in CloseBackup. The other buttons need the idle state.
void TCtxOrganizing::UpdateBackupActions() {
    if (!backup_)
        return;
    Enable(backup_->UpdateInfoButton, BurnState == 0);
    Enable(backup_->ErasewMediumButton, MediumErasable && BurnState == 0);
    Enable(backup_->CDBurnButton, CanWrite && BurnState == 0);
    Enable(backup_->CloseButton, BurnState == 0 || BurnState == 3);
}

void TCtxOrganizing::UpdateMediaInfo() {
    if (!backup_)
        return;
    // Whole kilobytes, rounded down: 2047 bytes count as 1.
    const int64_t neededKB = BackupStats[size_t(SelectedMode())].Bytes / 1024;
    // Also sets MediumErasable, which the erase button depends on, so the actions are updated only
    // after this call.
    CanWrite = GetDiscRecorder()->CheckMedium(false, backup_->MediumInfoLabel, 1, neededKB, MediumErasable);
    UpdateBackupActions();
}

void TCtxOrganizing::EraseMedium() {
    if (!backup_ || BurnState != 0)
        return;
    // Checked again right before asking, since the disc may have been changed since the last look.
    UpdateMediaInfo();
    if (!MediumErasable)
        return;
    const int answer =
        MessageBox(ResString(311708, "Beim Löschen gehen alle Daten auf der CD verloren.\r\nMöchten Sie wirklich "
                                     "fortfahren?"),
                   ResString(311709, "CD löschen"), 3, {TAppMsgDlgBtn::bYes, TAppMsgDlgBtn::bNo}, 360, 266);
    // Any answer but 6 ends here, including the 0 that MessageBox gives when there is no
    // application to ask.
    if (answer != 6)
        return;
    // Set before the erasing starts, because MediumErased sets it back to 0. In the reverse order,
    // an end reported during the call would be overwritten and the page would stay locked.
    SetBurnState(1);
    GetDiscRecorder()->EraseDisc();
}

// Returns to idle whatever the text says and looks at the medium again, since its free space and
// whether it can be written may have changed.
void TCtxOrganizing::MediumErased(const std::string& text) {
    SetBurnState(0);
    if (backup_)
        backup_->BurnStatusLabel->SetCaption(text);
    UpdateMediaInfo();
}

void TCtxOrganizing::WriteDisc() {
    if (!backup_ || BurnState != 0)
        return;
    TDiscRecorder* recorder = GetDiscRecorder();
    const int64_t neededKB = BackupStats[size_t(SelectedMode())].Bytes / 1024;
    // The medium is checked again for the size of the chosen mode, as counted by PrepareBackup. If
    // it does not fit, nothing has been laid out or changed yet.
    const bool usable = recorder->CheckMedium(true, backup_->MediumInfoLabel, 1, neededKB, MediumErasable);
    if (!usable)
        return;
    // Clears what an earlier attempt laid out, before the last session and then the new files are
    // put in. After that ScanBackupFiles fills the recorder and laidOut_ together.
    recorder->ClearFiles();
    recorder->ImportLastSession();
    ScanBackupFiles(1);
    // Set before the writing starts, as BackupWritten moves the state on and may be called before
    // WriteDisc returns.
    SetBurnState(2);
    recorder->WriteDisc(backup_->CloseMediumCheckBox->isChecked(), true, ResString(311710, "Backup Bilder"));
}

void TCtxOrganizing::BackupWritten(const std::string& text, int32_t code) {
    if (backup_)
        backup_->BurnStatusLabel->SetCaption(text);
    // Any code other than 0 is a failure. The notes are dropped, so the ledger still lists the
    // files as needing a backup, and the idle state allows another try.
    if (code != 0) {
        laidOut_.clear();
        SetBurnState(0);
        return;
    }
    // In this state only the close button is left enabled; a further backup starts with
    // PrepareBackup.
    SetBurnState(3);
    if (backup_)
        backup_->CloseButton->SetCaption(ResString(311711, "Schließen"));
    ScanBackupFiles(2);
}

// Refused during erasing and writing, because the recorder that is freed here is still at work
// then.
void TCtxOrganizing::CloseBackup() {
    if (BurnState != 0 && BurnState != 3)
        return;
    FreeDiscRecorder();
}
