/*
 * Runs the wizard that fills a photo book step by step. ShowPhotobookWizard makes the controller
 * and the input record, publishes both through TWizardScope, creates the form and runs it modally.
 * Init prepares the controls and binds their events; from then on ShowPage switches the steps, and
 * CollectInput copies a page's choices into UserInput before the page is left. The thumbnail views
 * share one way of marking a choice, and the chosen layout's picture count drives the Next button,
 * the page count and the price. CreateClick finally collects everything and has UserInput build
 * the book.
 */
#include "photobook/wizard/SmallPhotobookWizard.h"

#include "core/DebugUtils.h"
#include "core/FileUtils.h"
#include "core/ResStrings.h"
#include "core/UVOErrors.h"
#include "photobook/XVPhotobookGauge.h"
#include "photobook/editor/PhotoBookBase.h"
#include "photobook/render/LayoutView.h"
#include "pictures/foldertree/UVOShellTreeView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"
#include "ui/XVButton.h"
#include "ui/XVCtrls.h"
#include "ui/XVImage.h"
#include "ui/XVLayout.h"

#include <QDialog>
#include <QEvent>
#include <QKeyEvent>
#include <QScrollBar>
#include <QSignalBlocker>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <system_error>

namespace {

// The wizard's texts (the language pack may replace them).
std::string IntroText() {
    return ResString(417001,
                     "Ich helfe Ihnen bei der Erstellung Ihres Fotobuchs, indem wir zusammen Bilder, Layouts, "
                     "Hintergründe, Umschlagfarbe und Titelbild auswählen. So erzeugen wir ein komplettes "
                     "Fotobuch.<br><br>Natürlich können Sie anschließend jede Seite manuell anpassen.");
}
std::string BackgroundText() {
    return ResString(417002,
                     "Bitte markieren Sie einen Hintergrund für alle Seiten Ihres Fotobuches. Später können Sie für "
                     "jede Seite einen individuellen Hintergrund auswählen.");
}
std::string NoPicturesText() {
    return ResString(417003, "Der Ordner enthält keine Bilder, die dem Fotobuch hinzugefügt werden können.");
}
std::string AlreadyAddedText() {
    return ResString(417004, "Der Ordner wurde bereits hinzugefügt. Kein erneutes Hinzufügen möglich.");
}
std::string BookFullText() {
    return ResString(417005,
                     "Die maximale Größe des Fotobuchs ist erreicht. Der Ordner kann nicht hinzugefügt werden.");
}
std::string OverflowText() {
    return ResString(
        417006,
        "Die maximale Größe des Fotobuchs ist erreicht. Einige Bilder des Ordners passen nicht mehr in das Fotobuch.");
}
std::string NoFolderText() {
    return ResString(417007,
                     "Sie haben noch keine Bilder zum Einfügen in das Fotobuch gewählt. Bitte wählen Sie einen Ordner "
                     "und betätigen Sie den Schalter \"Ordner einfügen\".");
}
std::string NoLayoutWithText() {
    return ResString(417008, "Für die aktuelle Anzahl an Bildern pro Seite ist kein Layout mit Text verfügbar.");
}
std::string NoLayoutWithoutText() {
    return ResString(417009, "Für die aktuelle Anzahl an Bildern pro Seite ist kein Layout ohne Text verfügbar.");
}
std::string TurnedOffText() {
    return ResString(417010,
                     "Der Fotobuch-Assistent wird beim nächsten Erstellen eines Fotobuchs nicht mehr angezeigt. In den "
                     "Programm-Optionen können Sie den Fotobuch-Assistenten wieder aktivieren.");
}
// FormClosed writes false under this name when the user ticks the box; ShowPhotobookWizard reads
// it with true as the default, so a missing entry means the wizard is shown.
constexpr const char* kRegistryShowWizard = "ShowPhotobookWizard";
constexpr const char* kHeaderPicture = "PhotobookWizard_PageX";

// The static inside the function is constructed on first use, so services can be set during
// start-up without depending on the order in which translation units are initialised.
TWizardServices& Services() {
    static TWizardServices services;
    return services;
}

TWizardFormClass& FormClass() {
    static TWizardFormClass formClass;
    return formClass;
}

// Neither pointer owns its object. TWizardScope sets and restores both, and they are null while no
// wizard runs.
TWizardBase* currentWizard = nullptr;
TUserInput* currentInput = nullptr;

// Reads a whole number from the editor's settings. The text has to be a number to its last
// character: "3" gives 3, while "3px" stops after one of three characters and gives the default.
// Text that is no number, or is out of range, makes stoi throw and ends in the default too.
int SettingInt(TPhotoBookBase& editor, const std::string& name, int defaultValue) {
    const std::string text = editor.Host().GetSetting(name);
    if (text.empty()) return defaultValue;
    try {
        size_t used = 0;
        const int value = std::stoi(text, &used);
        return used == text.size() ? value : defaultValue;
    } catch (...) {
        return defaultValue;
    }
}

// Without an installed reader the default stands, so callers need no check of their own.
bool RegistryBool(const std::string& name, bool defaultValue) {
    const auto& read = Services().ReadRegistryBool;
    return read ? read(name, defaultValue) : defaultValue;
}

// Folders are the same when their canonical paths are equal (exactly, letter case included).
std::string CanonicalFolder(const std::string& path) {
    // The error code overload reports a path that cannot be resolved through error instead of
    // throwing; such a path is then compared as it was given.
    std::error_code error;
    const std::filesystem::path canonical = std::filesystem::weakly_canonical(path, error);
    return error ? path : canonical.string();
}

void SetShown(QWidget* widget, bool shown) {
    if (widget) widget->setVisible(shown);
}

// To be called from inside a catch block, because the details are taken from the exception being
// handled at that moment.
void RecordFailure(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string("Ctx_SmallPhotobookWizard.TWizardBase.") + method, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, error);
}

// Runs an event handler; a failure is recorded, never passed to the event loop.
template <class F>
void Guarded(const char* method, F&& handler) {
    try {
        handler();
    } catch (...) {
        RecordFailure(method);
    }
}

// The item's rectangle is turned from content into viewport coordinates, then the view scrolls
// just far enough. Example: offset 100, viewport width 300, item's right edge at 450 in the
// content. In the viewport that is 350, the new offset is 100 + 350 - 300 + 1 = 151, and the edge
// lands on 299, the last visible column.
void ScrollIntoView(TCustomListViewEx& view, const TListItem* item) {
    const QRect r = view.ItemRect(item).translated(-view.ScrollOffset());
    const QWidget* port = view.viewport();
    if (r.right() > port->width())
        view.horizontalScrollBar()->setValue(view.ScrollOffset().x() + r.right() - port->width() + 1);
    // Tested after the right edge, so that for an item wider than the viewport the left edge wins.
    // The same order holds for bottom and top below.
    if (r.left() < 0) view.horizontalScrollBar()->setValue(view.ScrollOffset().x() + r.left());
    if (r.bottom() > port->height())
        view.verticalScrollBar()->setValue(view.ScrollOffset().y() + r.bottom() - port->height() + 1);
    if (r.top() < 0) view.verticalScrollBar()->setValue(view.ScrollOffset().y() + r.top());
}

}  // namespace

// ---- the program's services, the form class, the open wizard ---------------------------------------

void SetWizardServices(TWizardServices services) { Services() = std::move(services); }
TWizardServices& WizardServices() { return Services(); }

void RegisterPhotobookWizardForm(TWizardFormClass formClass) { FormClass() = std::move(formClass); }
const TWizardFormClass& PhotobookWizardFormClass() { return FormClass(); }

// Null while no wizard runs. The caller gets a borrowed pointer that is good for the length of the
// current TWizardScope.
TWizardBase* GetWizardBase() { return currentWizard; }
TUserInput* GetWizardUserInput() { return currentInput; }

// Remembers the pair that was current before, so that scopes can be nested. They have to end in
// reverse order of their creation, otherwise an older pair would be put back over a newer one.
TWizardScope::TWizardScope(TWizardBase* wizard, TUserInput* input)
    : previousWizard_(currentWizard), previousInput_(currentInput) {
    currentWizard = wizard;
    currentInput = input;
}

TWizardScope::~TWizardScope() {
    currentWizard = previousWizard_;
    currentInput = previousInput_;
}

// Returns true when the dialog was accepted, and also when the user has turned the wizard off and
// it is not shown at all. A missing form class, a book of another price model, a form that could
// not be made and a rejected dialog give false. Exceptions pass to the caller after everything has
// been released.
bool ShowPhotobookWizard(TPhotoBookBase& editor, bool force) {
    // With force set the user's switch is not even read.
    if (!force && !RegistryBool(kRegistryShowWizard, true)) return true;
    const TWizardFormClass& formClass = PhotobookWizardFormClass();
    if (!formClass) return false;
    if (editor.PriceModel != 1) {
        // The wizard fills books of price model 1 only; the mismatch lies in the
        // product data, so it is reported once instead of bothering the user each time.
        static bool reported = false;
        if (!reported) {
            reported = true;
            WriteReport("Fotobuch-Assistent: interner Fehler, invalid parameter (price model " +
                        std::to_string(editor.PriceModel) + ")");
        }
        return false;
    }

    const TWizardServices& services = Services();
    auto input = std::make_unique<TUserInput>();
    auto wizard = std::make_unique<TWizardBase>(editor);
    // The controller holds a plain pointer to the input, which is why the input is created before
    // it and released after it.
    wizard->UserInput = input.get();
    // Becomes null by itself if the form is destroyed elsewhere, so the delete in release cannot
    // hit a form that is already gone.
    QPointer<QDialog> form;
    bool pushed = false;
    std::optional<TWizardScope> scope;
    // Has to stand before the form is created, because the form looks for the running controller
    // while it is being constructed.
    scope.emplace(wizard.get(), input.get());
    // The controller goes first (it unbinds the form's controls), then the form, then the input.
    auto release = [&] {
        // The form is popped only if it was pushed, which covers a failure while the form was
        // being created.
        if (pushed && services.PopModalForm) services.PopModalForm();
        pushed = false;
        // The global pointers go back to the earlier pair before the controller is destroyed, so
        // they never point to a freed one.
        scope.reset();
        wizard.reset();
        delete form.data();
        input.reset();
    };
    int result = QDialog::Rejected;
    try {
        // An installed CreateForm service takes precedence over calling the registered form class
        // directly.
        form = services.CreateForm ? services.CreateForm(formClass) : formClass();
        if (!form) {
            release();
            return false;
        }
        if (services.PushModalForm) services.PushModalForm(form.data());
        pushed = true;
        result = services.RunModal ? services.RunModal(*form) : form->exec();
        release();
    } catch (...) {
        release();
        throw;
    }
    return result == QDialog::Accepted;
}

// Lets the editor start the wizard by itself. The user's switch is respected, the result is
// ignored, and a failure is recorded here so that it does not reach the editor's code that made
// the call.
void InstallPhotobookWizard(TPhotoBookBase& editor) {
    editor.OnRunWizard = [](TPhotoBookBase& book) {
        try {
            ShowPhotobookWizard(book, false);
        } catch (...) {
            TUVOError error;
            CurrentExceptionToError("Ctx_SmallPhotobookWizard.ShowPhotobookWizard", error);
            SetError(error.Code, error.Location, error.Detail, error.Extra, error);
        }
    };
}

// ---- TWizardBase ---------------------------------------------------------------------------------

TWizardBase::TWizardBase(TPhotoBookBase& editor) : Editor(editor) {
    // An empty list takes the place of a missing one, so the page limits and the loops over the
    // steps need no null check.
    PriceSteps = editor.BuildPriceSteps();
    if (!PriceSteps) PriceSteps = std::make_unique<TPhotobookSizeList>();
    SelectionBorderColor = static_cast<uint32_t>(SettingInt(editor, "pb_wizard_selectionborder_color", 255));
    SelectionBorderWidth = SettingInt(editor, "pb_wizard_selectionborder_width", 3);
    // One row more than the largest picture count, so that a count can be used directly as the row
    // index.
    LayoutTable.assign(kMaxLayoutPictures + 1, {});
}

// Runs while the form usually still exists. First the folder tree that was attached before the
// wizard gets its place back, then the handlers that capture this controller are removed, then
// thumbnail work is stopped. If the form went first, Controls is empty and the steps on controls
// do nothing. The catch is needed because an exception leaving a destructor would end the program.
TWizardBase::~TWizardBase() {
    try {
        if (previousTree_ && Services().AttachFolderTree) Services().AttachFolderTree(previousTree_, false);
        UnbindEvents();
        for (TAreaThumbView* view : {Controls.LayoutView, Controls.CoverBkgndView})
            if (view) view->StopThumbnails();
        if (Controls.BkThumbView) Controls.BkThumbView->StopThumbGen();
    } catch (...) {
        RecordFailure("Destroy");
    }
}

// Both limits rely on the steps being sorted by size: the last one gives the upper limit, the
// first one the lower. An empty list gives 0 for both.
int TWizardBase::LargestPageCount() const { return PriceSteps->Empty() ? 0 : PriceSteps->Last()->MaxPages; }
int TWizardBase::SmallestPageCount() const { return PriceSteps->Empty() ? 0 : (*PriceSteps)[0]->MinPages; }

void TWizardBase::Message(const std::string& text, bool warning) {
    Editor.Host().ShowMessage("", text, TBookButtons::Ok, warning ? TBookHeader::Warning : TBookHeader::Information);
}

// Expects Controls to be filled already; a control that is null is skipped. The order matters:
// events are bound before the views get their content, so that thumbnails made early are noticed,
// and the combo is filled before the layouts are filtered by its value.
void TWizardBase::Init() {
    const TWizardControls& c = Controls;
    if (c.Form) {
        // A form freed before the controller takes its controls with it.
        connections_.push_back(connect(c.Form, &QObject::destroyed, this, [this] {
            // This drops just the handles, as Qt ends the connections together with their senders.
            // With Controls emptied, the destructor later touches none of the freed widgets.
            connections_.clear();
            Controls = {};
            Gauge = nullptr;
        }));
    }
    if (c.GaugePlaceholder) {
        Gauge = new TXVPhotobookGauge(c.GaugePlaceholder);
        SetAlign(Gauge, TAlign::alClient);
        Gauge->SetStyle("Standard");
        Gauge->SetShowLegendText(false);
        Gauge->SetMinValue(0);
        // The scale runs 20 pages past the largest book, because the second position set in
        // UpdateFill is not capped. With a limit of 100 pages the scale ends at 120, and a folder
        // that would lead to 110 pages can still be shown.
        Gauge->SetMaxValue(LargestPageCount() + 20);
        Gauge->SetMinPosition(SmallestPageCount());
        Gauge->SetMaxPosition(LargestPageCount());
        Gauge->ClearPriceMarks();
        Realign(c.GaugePlaceholder);
        Gauge->show();
    }
    if (Services().UpdateCartPrices) Services().UpdateCartPrices();
    // Prices are held in ten-thousandths: 249900 becomes a mark of 24.99 at the step's last page.
    if (Gauge)
        for (const auto& step : *PriceSteps)
            // A step whose price is not known (no price list) gets no mark.
            if (step->Price >= 0) Gauge->AddPriceMark(step->MaxPages, static_cast<double>(step->Price) / 10000.0);

    // From here on the views can report thumbnails, and the first one reported decides which entry
    // is chosen at the start.
    BindEvents();
    for (TCustomListViewEx* view :
         std::initializer_list<TCustomListViewEx*>{c.CoverBkgndView, c.BkThumbView, c.LayoutView}) {
        if (!view) continue;
        view->SetSelectionBorderColor(SelectionBorderColor);
        view->SetSelectionBorderWidth(SelectionBorderWidth);
        view->SetUseSelectionBorder(true);
    }

    FillPicsPerPageCombo();
    SetUpLayoutView();

    // Keeps the proportions of the page thumbnails at the width used for layouts: with a layout
    // width of 120 and page thumbnails of 200 by 150, the height is 120 * 150 / 200 = 90. A page
    // width of 0 would divide by zero, so the height is then taken as it is.
    const int thumbHeight = Editor.PageThumbWidth > 0
                                ? Editor.LayoutThumbWidth * Editor.PageThumbHeight / Editor.PageThumbWidth
                                : Editor.PageThumbHeight;
    if (c.BkGndCombo) {
        std::vector<std::string> captions;
        Editor.FillBackgroundFolders(captions, backgroundFolders_);
        // Clearing and filling the combo would otherwise call ShowBackgroundFolder for
        // intermediate states. It is called once below, after the thumbnail size is set.
        const QSignalBlocker block(c.BkGndCombo);
        c.BkGndCombo->clear();
        for (const std::string& caption : captions) c.BkGndCombo->addItem(QString::fromStdString(caption));
        c.BkGndCombo->setCurrentIndex(0);
    }
    if (c.BkThumbView) {
        c.BkThumbView->SetThumbWidth(Editor.LayoutThumbWidth);
        c.BkThumbView->SetThumbHeight(thumbHeight);
        ShowBackgroundFolder();
    }

    if (c.IntroHtmlViewer) c.IntroHtmlViewer->setHtml(QString::fromStdString(IntroText()));
    if (c.BackgroundHtmlViewer) c.BackgroundHtmlViewer->setHtml(QString::fromStdString(BackgroundText()));

    const bool allTypes = RegistryBool("ExtTypes", false);
    if (c.PicImageView) {
        // The same order that SortClick sets when sorting by name is not chosen.
        c.PicImageView->SetSortOrder(1, false);
        c.PicImageView->SetAllImageTypes(allTypes);
    }
    if (c.PicImageView2) c.PicImageView2->SetAllImageTypes(allTypes);

    ShowPage(c.IntroPage);

    // The tree attached so far is remembered before the wizard's own tree takes its place; the
    // destructor attaches it again.
    if (c.TreeView2) {
        if (Services().GetTreeViewServer)
            if (TTreeViewServer* server = Services().GetTreeViewServer()) previousTree_ = server->Tree();
        if (Services().AttachFolderTree) Services().AttachFolderTree(c.TreeView2, false);
        // The starting folder for both trees. ShowPage keeps it up to date when a page with a tree
        // is left.
        NodePath = c.TreeView2->GetNodePath();
    }

    if (c.PicImageView) CurrentFolderFiles = c.PicImageView->GetFileNames(true);
    UpdateFill();
    // No folder has been added yet, so there is nothing to take back. AddFolder enables the
    // button.
    if (c.RemoveFolderButton) c.RemoveFolderButton->setEnabled(false);
}

// Even without a view the filter runs, because it also fills OfferedLayouts and updates the Next
// button.
void TWizardBase::SetUpLayoutView() {
    TAreaThumbView* view = Controls.LayoutView;
    if (!view) {
        FilterLayouts();
        return;
    }
    const int thumbHeight = Editor.PageThumbWidth > 0
                                ? Editor.LayoutThumbWidth * Editor.PageThumbHeight / Editor.PageThumbWidth
                                : Editor.PageThumbHeight;
    view->SetThumbWidth(Editor.LayoutThumbWidth);
    view->SetThumbHeight(thumbHeight);
    view->SetRenderInfoPictureFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyPhoto.jpg"));
    view->SetRenderInfoPictureStretch(true);
    view->SetRenderInfoTextFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyText.bmp"));
    view->SetOptimizeThumbInBorder(true);
    // Comes last, so the view knows its thumbnail size and placeholder pictures before it receives
    // the layouts.
    FilterLayouts();
}

void TWizardBase::ShowBackgroundFolder() {
    TThumbView* view = Controls.BkThumbView;
    if (!view) return;
    // The combo's entries and backgroundFolders_ run in parallel, with entry 0 standing for all
    // folders. An index of -1 or one past the end is treated like entry 0.
    const int index = Controls.BkGndCombo ? Controls.BkGndCombo->currentIndex() : 0;
    if (index > 0 && index < static_cast<int>(backgroundFolders_.size())) {
        view->SetSearchSubDirs(false);
        view->SetDirectory(Editor.BackgroundFolder(backgroundFolders_[static_cast<size_t>(index)]));
    } else {
        // "Alle": the backgrounds lie in the sub-folders.
        view->SetSearchSubDirs(true);
        view->SetDirectory(Editor.BackgroundFolder(""));
    }
}

// ---- events ------------------------------------------------------------------------------------------

void TWizardBase::BindEvents() {
    // The handlers capture this controller, while the controls belong to the form and outlive it
    // in the normal order of release. A binding added here therefore has to be undone in
    // UnbindEvents or be kept in connections_.
    const TWizardControls& c = Controls;
    // The name is kept as a plain pointer inside the handler, so it has to be a string literal or
    // something else that lives as long as the button.
    auto click = [this](TXVButton* button, const char* name, void (TWizardBase::*handler)()) {
        if (button) button->OnClick = [this, name, handler](TXVButton*) { Guarded(name, [&] { (this->*handler)(); }); };
    };
    // The form is looked up at the time of the click. Its done call ends the modal run with the
    // given result and emits finished, which leads to FormClosed.
    auto close = [this](TXVButton* button, int result) {
        if (!button) return;
        button->OnClick = [this, result](TXVButton*) {
            if (Controls.Form) Controls.Form->done(result);
        };
    };
    close(c.NoButton, QDialog::Rejected);
    close(c.CancelButton, QDialog::Rejected);
    // This is the button that makes ShowPhotobookWizard return true after the dialog was shown.
    close(c.ReadyButton, QDialog::Accepted);
    click(c.YesButton, "YesButtonClick", &TWizardBase::YesClick);
    click(c.NextButton, "NextButtonClick", &TWizardBase::NextClick);
    click(c.BackButton, "BackButtonClick", &TWizardBase::BackClick);
    click(c.CreateButton, "CreateButtonClick", &TWizardBase::CreateClick);
    click(c.AddFolderButton, "AddFolderButtonClick", &TWizardBase::AddFolder);
    click(c.RemoveFolderButton, "RemoveFolderButtonClick", &TWizardBase::RemoveLastFolder);

    if (c.TreeView)
        c.TreeView->OnSelectionDone = [this](TUVOSHellTreeView*) {
            Guarded("TreeViewChange", [&] { TreeViewChange(); });
        };
    // No reaction is needed here, since ShowPage reads this tree's path when the cover picture
    // page is left.
    if (c.TreeView2) c.TreeView2->OnSelectionDone = [](TUVOSHellTreeView*) {};
    if (c.PicImageView)
        c.PicImageView->OnScanFinished = [this](TImageView*) {
            Guarded("PicImageViewScanFinished", [&] { PicImageViewScanFinished(); });
        };
    // Qt emits clicked for the user's clicks but not for setChecked, so the corrections made to
    // the box in code do not call the handler again.
    if (c.LayoutWithLabelsCheckbox)
        connections_.push_back(connect(c.LayoutWithLabelsCheckbox, &QAbstractButton::clicked, this, [this] {
            Guarded("LayoutWithLabelsCheckboxClick", [&] { LayoutWithLabelsClick(); });
        }));
    // Qt emits activated for a choice by the user, not for an index set in code.
    if (c.PicsPerPageCombo)
        connections_.push_back(connect(c.PicsPerPageCombo, &QComboBox::activated, this,
                                       [this] { Guarded("PicsPerPageComboSelect", [&] { PicsPerPageSelect(); }); }));
    // Unlike activated above, currentIndexChanged also fires for changes made in code, hence the
    // blocked signals in Init.
    if (c.BkGndCombo)
        connections_.push_back(connect(c.BkGndCombo, &QComboBox::currentIndexChanged, this,
                                       [this] { Guarded("BkGndComboChange", [&] { ShowBackgroundFolder(); }); }));
    for (TXVRadioButton* radio : {c.SortChronologicallyRB, c.SortAlphabeticallyRB})
        if (radio)
            connections_.push_back(connect(radio, &QAbstractButton::clicked, this,
                                           [this] { Guarded("SortClick", [&] { SortClick(); }); }));
    // Qt emits finished however the dialog is ended through done, including the Escape key, so the
    // switch is saved on those ways as well.
    if (c.Form)
        connections_.push_back(
            connect(c.Form, &QDialog::finished, this, [this] { Guarded("FormClose", [&] { FormClosed(); }); }));

    for (TCustomListViewEx* view :
         std::initializer_list<TCustomListViewEx*>{c.CoverBkgndView, c.BkThumbView, c.LayoutView}) {
        if (!view) continue;
        // Reacts to an item that becomes selected and ignores the loss of selection, which
        // ViewItemFocused itself causes.
        view->OnChange = [this, view](TListItem* item) {
            if (item && item->Selected) Guarded("ViewChange", [&] { ViewItemFocused(*view, view->IndexOf(item)); });
        };
        auto made = [this, view](TListItem* item) {
            Guarded("ViewThumbnailMade", [&] { ViewThumbnailMade(*view, view->IndexOf(item)); });
        };
        view->OnThumbnailMade = made;
        // The folder thumbnails come with their items.
        if (view == c.BkThumbView) view->OnAdded = made;
        // The keys of the three views arrive in eventFilter before the views see them.
        view->installEventFilter(this);
    }
}

// Undoes BindEvents. It has to run before the controller's members are destroyed, because the
// handlers and the definition lists below lead back into them.
void TWizardBase::UnbindEvents() {
    for (const auto& connection : connections_) disconnect(connection);
    connections_.clear();
    const TWizardControls& c = Controls;
    for (TXVButton* button : {c.NoButton, c.CancelButton, c.ReadyButton, c.YesButton, c.NextButton, c.BackButton,
                              c.CreateButton, c.AddFolderButton, c.RemoveFolderButton})
        if (button) button->OnClick = nullptr;
    if (c.TreeView) c.TreeView->OnSelectionDone = nullptr;
    if (c.TreeView2) c.TreeView2->OnSelectionDone = nullptr;
    if (c.PicImageView) c.PicImageView->OnScanFinished = nullptr;
    for (TCustomListViewEx* view :
         std::initializer_list<TCustomListViewEx*>{c.CoverBkgndView, c.BkThumbView, c.LayoutView}) {
        if (!view) continue;
        view->OnChange = nullptr;
        view->OnThumbnailMade = nullptr;
        view->OnAdded = nullptr;
        view->removeEventFilter(this);
    }
    // The two views point to offeredDefs_ and coverDefs_, which are members of this controller, so
    // they have to let go before the controller is gone.
    if (c.LayoutView) c.LayoutView->SetAreaDefs(nullptr);
    if (c.CoverBkgndView) c.CoverBkgndView->SetAreaDefs(nullptr);
}

// Returning true keeps the key from the view, false passes it on.
bool TWizardBase::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const TWizardControls& c = Controls;
    for (TCustomListViewEx* view :
         std::initializer_list<TCustomListViewEx*>{c.CoverBkgndView, c.BkThumbView, c.LayoutView}) {
        if (!view || view != watched) continue;
        bool consumed = false;
        // If the handler fails, consumed stays false and the view still gets the key.
        Guarded("ViewKeyDown", [&] { consumed = ViewKeyDown(*view, static_cast<QKeyEvent*>(event)->key()); });
        return consumed;
    }
    return false;
}

// ---- pages -------------------------------------------------------------------------------------------

void TWizardBase::ShowPage(TXVPanel* page) {
    // A page the form does not have leaves the current one in place.
    if (!page) return;
    const TWizardControls& c = Controls;
    // The steps for leaving a page come first, while currentPage_ still names the old one.
    if (currentPage_ == c.IntroPage && page != c.IntroPage) TurnOffNotice();
    // Both trees share NodePath, so the folder opened for the cover picture is the one the picture
    // step starts with, and the other way round.
    if (currentPage_ == c.CoverPicturePage && c.TreeView2) NodePath = c.TreeView2->GetNodePath();
    if (currentPage_ == c.PictureSelectPage && c.TreeView) NodePath = c.TreeView->GetNodePath();

    for (TXVPanel* each : {c.IntroPage, c.CoverColorPage, c.CoverPicturePage, c.BackgroundSelectPage, c.LayoutPage,
                           c.PictureSelectPage, c.FinishPage})
        if (each && each != page) each->setVisible(false);
    page->setVisible(true);
    if (c.ContentPanel && page->parentWidget() == c.ContentPanel) c.ContentPanel->SetActivePage(page);
    // Set before ShowButtons, because UpdateNextEnabling decides by the current page.
    currentPage_ = page;

    std::string title;
    if (page == c.IntroPage)
        title = ResString(417011, "Erste Schritte leicht gemacht");
    else if (page == c.CoverColorPage)
        title = ResString(417012, "Umschlagfarbe wählen");
    else if (page == c.CoverPicturePage)
        title = HasCoverTitle() ? ResString(417013, "Umschlag-Titel und Titelbild angeben")
                                : ResString(417019, "Titelbild angeben");
    else if (page == c.BackgroundSelectPage)
        title = ResString(417014, "Seiten-Hintergrund wählen");
    else if (page == c.LayoutPage)
        title = ResString(417015, "Layout wählen");
    else if (page == c.PictureSelectPage)
        title = ResString(417016, "Bilder ins Fotobuch einfügen");
    else if (page == c.FinishPage)
        title = ResString(417017, "Ihr Fotobuch wurde erstellt");
    if (c.HeaderButton) {
        c.HeaderButton->SetCaption(title);
        c.HeaderButton->SetIndivImageID(page == c.IntroPage ? "" : kHeaderPicture);
        // The header shows the step of the five choice pages.
        const TXVPanel* steps[] = {c.CoverColorPage, c.CoverPicturePage, c.BackgroundSelectPage, c.LayoutPage,
                                   c.PictureSelectPage};
        // Steps count from 0, so the cover colour page is 0 and the picture page 4. A book without
        // a cover picture enters at the background page and thus starts with step 2.
        for (int step = 0; step < 5; ++step)
            if (page == steps[step])
                SetStepIndicator(c.HeaderButton, step);
    }
    ShowButtons(page);

    if (page == c.CoverColorPage && c.CoverBkgndView) {
        TAreaThumbView* view = c.CoverBkgndView;
        // Done on the first visit only, so that a colour already chosen survives going back and
        // forth.
        if (!CoverViewInitialised) {
            CoverViewInitialised = true;
            view->SetRenderInfoPictureFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyPhoto.jpg"));
            view->SetRenderInfoPictureStretch(true);
            view->SetRenderInfoTextFN(ExpandPathPlaceholder("{Data}/Images/PhotoBook/EmptyText.bmp"));
            view->SetThumbOffsetX(0);
            view->SetThumbOffsetY(0);
            coverDefs_.clear();
            // The list borrows the editor's designs. CollectInput passes the same pointers on as
            // the cover design, so the editor has to keep them.
            for (const auto& design : Editor.CoverBackgrounds) coverDefs_.push_back(design.get());
            view->SetAreaDefs(&coverDefs_);
            // A book without cover colours shows the note behind the view instead of an empty list.
            SetShown(view, !coverDefs_.empty());
            // On the first visit there is often no choice yet, because ViewThumbnailMade sets it
            // once the first thumbnail is there.
            if (const int chosen = ChosenIndex(*view); chosen >= 0) ScrollIntoView(*view, view->Item(chosen));
        }
        // With the focus in the view, the arrow keys go through ViewKeyDown at once.
        if (view->isEnabled()) view->setFocus();
    } else if (page == c.CoverPicturePage) {
        // A cover without a text field takes no title: the wizard does not ask for one.
        const bool title = HasCoverTitle();
        SetShown(c.CoverTextEdit, title);
        SetShown(c.CoverTextLabel, title);
        if (c.CoverPictureText)
            c.CoverPictureText->SetCaption(
                title ? ResString(417233,
                                  "Bitte geben Sie einen Titel für den Umschlag ein und markieren Sie ein Titelbild.")
                      : ResString(417250, "Bitte markieren Sie ein Titelbild für den Umschlag."));
        // The tree is moved to the shared folder only while no cover picture is selected; a
        // selection made earlier is left alone.
        if (c.TreeView2 && (!c.PicImageView2 || c.PicImageView2->GetFileNames(false).empty()))
            c.TreeView2->SetNodePath(NodePath);
        if (c.CoverTextEdit && title) c.CoverTextEdit->setFocus();
    } else if (page == c.BackgroundSelectPage) {
        if (c.BkThumbView && c.BkThumbView->isEnabled()) c.BkThumbView->setFocus();
    } else if (page == c.LayoutPage) {
        UpdateTextCheckEnabling();
    } else if (page == c.PictureSelectPage) {
        if (c.TreeView) c.TreeView->SetNodePath(NodePath);
        // The layout may have changed since the last visit, and with it the pages and the price
        // for the same pictures.
        UpdateFill();
        UpdateAddFolderEmphasis();
    }
}

void TWizardBase::ShowButtons(TXVPanel* page) {
    const TWizardControls& c = Controls;
    const bool intro = page == c.IntroPage;
    const bool finish = page == c.FinishPage;
    const bool pictures = page == c.PictureSelectPage;
    // Covers the background page too: both have a page before them only if the book has a cover
    // picture.
    const bool coverPage = page == c.CoverPicturePage || page == c.BackgroundSelectPage;
    SetShown(c.YesButton, intro);
    SetShown(c.NoButton, intro);
    SetShown(c.TurnWizardOffCheckbox, intro);
    SetShown(c.TurnWizardOffLabel, intro);
    SetShown(c.NextButton, !intro && !finish && !pictures);
    SetShown(c.CancelButton, !intro && !finish);
    // For a book without a cover picture the background page comes right after the intro, so Back
    // would have no target there.
    SetShown(c.BackButton, page == c.LayoutPage || pictures || (coverPage && HasCoverPicture()));
    SetShown(c.CreateButton, pictures);
    SetShown(c.ReadyButton, finish);
    if (pictures) {
        SetShown(c.AddFolderButton, true);
        SetShown(c.RemoveFolderButton, true);
    }
    UpdateNextEnabling();
}

void TWizardBase::UpdateNextEnabling() {
    // Without a layout the picture step has nothing to divide the pictures by.
    if (Controls.NextButton)
        Controls.NextButton->setEnabled(currentPage_ != Controls.LayoutPage || PicturesPerPage() > 0);
}

// A book without a cover picture skips both cover pages.
void TWizardBase::YesClick() { ShowPage(HasCoverPicture() ? Controls.CoverColorPage : Controls.BackgroundSelectPage); }

void TWizardBase::NextClick() {
    const TWizardControls& c = Controls;
    TXVPanel* next = nullptr;
    if (currentPage_ == c.CoverColorPage)
        next = c.CoverPicturePage;
    else if (currentPage_ == c.CoverPicturePage)
        next = c.BackgroundSelectPage;
    else if (currentPage_ == c.BackgroundSelectPage)
        next = c.LayoutPage;
    else if (currentPage_ == c.LayoutPage && PicturesPerPage() > 0)
        next = c.PictureSelectPage;
    // On a page without a successor, or on the layout page without a chosen layout, nothing is
    // collected and the page stays.
    if (!next) return;
    // Has to come before ShowPage, which replaces currentPage_.
    CollectInput(currentPage_);
    ShowPage(next);
}

void TWizardBase::BackClick() {
    const TWizardControls& c = Controls;
    TXVPanel* back = nullptr;
    if (currentPage_ == c.PictureSelectPage)
        back = c.LayoutPage;
    else if (currentPage_ == c.LayoutPage)
        back = c.BackgroundSelectPage;
    else if (currentPage_ == c.BackgroundSelectPage && HasCoverPicture())
        back = c.CoverPicturePage;
    else if (currentPage_ == c.CoverPicturePage)
        back = c.CoverColorPage;
    if (!back) return;
    // Choices are collected on the way back as well, so UserInput reflects the page just left in
    // both directions.
    CollectInput(currentPage_);
    ShowPage(back);
}

// The leading colons call the free function; without them the name would mean this method itself.
// The same goes for HasCoverTitle. Without a book both answer false.
bool TWizardBase::HasCoverPicture() const { return Editor.Book && ::HasCoverPicture(*Editor.Book); }

bool TWizardBase::HasCoverTitle() const { return Editor.Book && ::HasCoverTitle(*Editor.Book); }

// Copies the choices of one page into UserInput, or those of all pages when page is null, as
// CreateClick does. Values are cleared or overwritten first, so a choice that has since been
// undone does not linger.
void TWizardBase::CollectInput(TXVPanel* page) {
    if (!UserInput) return;
    const TWizardControls& c = Controls;
    const bool all = page == nullptr;
    // Takes the first of the selected pictures, or leaves the path empty if none is selected.
    auto coverPicture = [&] {
        UserInput->CoverPicture.clear();
        if (c.PicImageView2) {
            const std::vector<std::string> selected = c.PicImageView2->GetFileNames(false);
            if (!selected.empty()) UserInput->CoverPicture = selected.front();
        }
    };
    if (all || page == c.CoverPicturePage) {
        // Text left in the edit field does not count when the cover has no field for a title.
        UserInput->Title =
            c.CoverTextEdit && HasCoverTitle() ? c.CoverTextEdit->text().toStdString() : std::string();
        coverPicture();
    }
    if (all || page == c.LayoutPage) {
        // Stays null when no layout is chosen, and SetLayout is told so.
        const TPrintDef* layout = nullptr;
        if (c.LayoutView) {
            const int chosen = ChosenIndex(*c.LayoutView);
            if (chosen >= 0) layout = dynamic_cast<const TPrintDef*>(c.LayoutView->ItemDef(c.LayoutView->Item(chosen)));
        }
        UserInput->SetLayout(layout);
    }
    if (all || page == c.CoverColorPage) {
        UserInput->CoverDesign = nullptr;
        if (c.CoverBkgndView) {
            const int chosen = ChosenIndex(*c.CoverBkgndView);
            if (chosen >= 0)
                UserInput->CoverDesign =
                    dynamic_cast<TPageDef*>(c.CoverBkgndView->ItemDef(c.CoverBkgndView->Item(chosen)));
        }
        coverPicture();
    }
    if (all || page == c.BackgroundSelectPage) {
        UserInput->Background.clear();
        if (c.BkThumbView) {
            const int chosen = ChosenIndex(*c.BkThumbView);
            // The index may be -1 here. The code relies on Item returning null for it, which
            // leaves the background empty.
            const TListItem* item = c.BkThumbView->Item(chosen);
            if (item && !item->SubItems.empty()) UserInput->Background = item->SubItems.front();
        }
    }
    if (all || page == c.PictureSelectPage) {
        // UserInput gets borrowed pointers; the objects belong to the controller's own list. Since
        // RemoveLastFolder frees entries of that list, the pointers are gathered afresh right
        // before the book is built.
        UserInput->ImageDirectories.clear();
        for (const auto& directory : ImageDirectories) UserInput->ImageDirectories.push_back(directory.get());
    }
}

// ---- thumbnail views ---------------------------------------------------------------------------------

int TWizardBase::ChosenIndex(const TCustomListViewEx& view) {
    // The choice is kept in the overlay mark and not in the list's selection: -1 means not chosen,
    // any other value chosen. -1 is also the result when nothing is chosen or the view is empty.
    for (int i = 0; i < view.Count(); ++i)
        if (view.Item(i)->OverlayIndex != -1) return i;
    return -1;
}

void TWizardBase::ChooseIndex(TCustomListViewEx& view, int index) {
    TListItem* target = view.Item(index);
    // An index without an item keeps the existing choice.
    if (!target) return;
    // Clearing the marks before setting the new one ensures that at most one item is chosen.
    for (int i = 0; i < view.Count(); ++i) view.Item(i)->OverlayIndex = -1;
    target->OverlayIndex = 1;
    view.viewport()->update();
}

void TWizardBase::ViewItemFocused(TCustomListViewEx& view, int index) {
    TListItem* item = view.Item(index);
    // Changing the selection below can report a change again; the flag stops that inner call.
    if (!item || choosing_) return;
    choosing_ = true;
    ChooseIndex(view, index);
    // The selection is removed at once, so that the overlay alone shows the choice and a later
    // click on the same item counts as a new selection.
    view.SetItemSelected(item, false);
    choosing_ = false;
    if (&view == Controls.LayoutView) UpdateNextEnabling();
}

void TWizardBase::ViewThumbnailMade(TCustomListViewEx& view, int index) {
    // The first entry is chosen once its thumbnail shows, unless the user chose
    // one before it came (a late thumbnail must not undo that choice).
    if (index != 0 || ChosenIndex(view) >= 0) return;
    view.Item(0)->OverlayIndex = 1;
    view.viewport()->update();
    // A chosen layout may be what makes the Next button available.
    if (&view == Controls.LayoutView) UpdateNextEnabling();
}

bool TWizardBase::ViewKeyDown(TCustomListViewEx& view, int key) {
    // Keys that belong to the dialog (closing, the default button, focus moves).
    if (key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Tab ||
        key == Qt::Key_Backtab)
        return false;
    const int chosen = ChosenIndex(view);
    // Without a choice the first key merely chooses the first item, and the view gets the key as
    // well.
    if (chosen < 0) {
        ChooseIndex(view, 0);
        if (&view == Controls.LayoutView) UpdateNextEnabling();
        return false;
    }
    int target = -1;
    switch (key) {
        case Qt::Key_Down:
        case Qt::Key_Right:
            target = chosen + 1;
            break;
        case Qt::Key_Up:
        case Qt::Key_Left:
            target = chosen - 1;
            break;
        // Paging moves by three items and does not stop at the ends: from item 1, Page Up would
        // lead to -2, so the choice stays at 1.
        case Qt::Key_PageUp:
            target = chosen - 3;
            break;
        case Qt::Key_PageDown:
            target = chosen + 3;
            break;
        case Qt::Key_Home:
            target = 0;
            break;
        case Qt::Key_End:
            target = view.Count() - 1;
            break;
        // Other keys leave the target at -1 and change nothing.
        default:
            break;
    }
    if (target >= 0 && target < view.Count()) {
        ChooseIndex(view, target);
        ScrollIntoView(view, view.Item(target));
        if (&view == Controls.LayoutView) UpdateNextEnabling();
    }
    // Once there is a choice, keys are consumed even if they had no effect, so the view's own key
    // handling cannot move a selection next to the mark.
    return true;
}

// ---- layouts -------------------------------------------------------------------------------------------

void TWizardBase::FillPicsPerPageCombo() {
    TXVComboBox* combo = Controls.PicsPerPageCombo;
    // Held by pointer because the combo may be missing, while the block has to last until the end
    // of the method.
    std::unique_ptr<QSignalBlocker> block;
    if (combo) {
        block = std::make_unique<QSignalBlocker>(combo);
        combo->clear();
    }
    LayoutTable.assign(kMaxLayoutPictures + 1, {});
    for (const auto& entry : Editor.Layouts) {
        auto* layout = dynamic_cast<TPrintDef*>(entry.get());
        if (!layout) continue;
        // The row is the picture count, the column the variant from 1 to 4; column 0 stays unused.
        // A layout with 3 pictures and variant 2 goes to row 3, column 2. Of several layouts for
        // one place the last one stays.
        const int count = layout->Pictures.Count();
        const int variant = layout->LayoutVariant;
        // Keeps both indexes inside the table.
        if (count > kMaxLayoutPictures || variant < 1 || variant > 4) continue;
        LayoutTable[static_cast<size_t>(count)][static_cast<size_t>(variant)] = layout;
    }
    if (!combo) return;
    // The item's data carries the count, and 0 stands for no restriction. FilterLayouts and
    // LayoutAvailable use the same meaning.
    combo->addItem(QString::fromStdString(ResString(417018, "Alle")), 0);
    for (int count = 1; count <= kMaxLayoutPictures; ++count) {
        // A count is offered only if the table has some variant for it, so the combo may skip
        // numbers.
        const auto& variants = LayoutTable[static_cast<size_t>(count)];
        if (std::any_of(variants.begin() + 1, variants.end(), [](const TPrintDef* p) { return p != nullptr; }))
            combo->addItem(QString::number(count), count);
    }
    combo->setCurrentIndex(0);
}

int TWizardBase::PicsPerPageValue() const {
    const TXVComboBox* combo = Controls.PicsPerPageCombo;
    // A missing combo or one without a current entry behaves like the entry for all counts.
    if (!combo || combo->currentIndex() < 0) return 0;
    return combo->currentData().toInt();
}

bool TWizardBase::LayoutAvailable(int count, int variant) const {
    // A count of 0 asks whether the variant exists for some number of pictures from 1 up. The
    // variant is used as an index without a check; the callers pass 1 or 2.
    if (count > 0)
        return count <= kMaxLayoutPictures && LayoutTable[static_cast<size_t>(count)][static_cast<size_t>(variant)];
    for (int n = 1; n <= kMaxLayoutPictures; ++n)
        if (LayoutTable[static_cast<size_t>(n)][static_cast<size_t>(variant)]) return true;
    return false;
}

void TWizardBase::FilterLayouts() {
    const TXVCheckBox* box = Controls.LayoutWithLabelsCheckbox;
    const int value = PicsPerPageValue();
    // Only a box the form hides on purpose is "not visible" (the form is not shown yet).
    const bool checkText = box && !(box->isHidden() && box->testAttribute(Qt::WA_WState_ExplicitShowHide));
    // Variant 2 is the one with text, 1 the one without. With the box ticked and 4 pictures
    // chosen, only variant 2 layouts with 4 pictures remain; if the box is missing or hidden on
    // purpose, the variant does not matter.
    const int wantedVariant = checkText && box->isChecked() ? 2 : 1;
    // The view has to release the list before it is cleared, since the entries point to copies
    // that are freed in the next lines.
    if (Controls.LayoutView) Controls.LayoutView->SetAreaDefs(nullptr);
    offeredDefs_.clear();
    OfferedLayouts.clear();
    for (const auto& entry : Editor.Layouts) {
        const auto* layout = dynamic_cast<const TPrintDef*>(entry.get());
        if (!layout) continue;
        const int count = layout->Pictures.Count();
        if (count > kMaxLayoutPictures || (value != 0 && count != value)) continue;
        if (checkText && layout->LayoutVariant != wantedVariant) continue;
        // The view works with copies. OfferedLayouts owns them and offeredDefs_ lists the same
        // objects in the same order for the view.
        auto copy = std::make_unique<TPrintDef>(nullptr);
        copy->Assign(*layout);
        offeredDefs_.push_back(copy.get());
        OfferedLayouts.push_back(std::move(copy));
    }
    if (Controls.LayoutView) {
        Controls.LayoutView->SetAreaDefs(&offeredDefs_);
        // The first layout is chosen straight away. If the filter left none, there is no choice,
        // and Next is disabled on the layout page.
        ChooseIndex(*Controls.LayoutView, 0);
    }
    UpdateNextEnabling();
}

void TWizardBase::UpdateTextCheckEnabling() {
    TXVCheckBox* box = Controls.LayoutWithLabelsCheckbox;
    // The box can be used only if the opposite state has a layout: while it is ticked, a variant
    // without text must exist, and the reverse.
    if (box) box->setEnabled(LayoutAvailable(PicsPerPageValue(), box->isChecked() ? 1 : 2));
}

void TWizardBase::PicsPerPageSelect() {
    if (TXVCheckBox* box = Controls.LayoutWithLabelsCheckbox) {
        // If the new count has no layout for the box's present state, the box is switched over
        // without a message, since the user changed the count and not the box.
        if (!LayoutAvailable(PicsPerPageValue(), box->isChecked() ? 2 : 1)) {
            const QSignalBlocker block(box);
            box->setChecked(!box->isChecked());
        }
    }
    FilterLayouts();
    UpdateTextCheckEnabling();
}

void TWizardBase::LayoutWithLabelsClick() {
    if (TXVCheckBox* box = Controls.LayoutWithLabelsCheckbox) {
        // When clicked arrives, the box already has its new state, so this is what the user asks
        // for.
        const bool withText = box->isChecked();
        if (!LayoutAvailable(PicsPerPageValue(), withText ? 2 : 1)) {
            Message(withText ? NoLayoutWithText() : NoLayoutWithoutText());
            // Here the user asked for the state directly, so the refusal is explained before the
            // box is set back.
            const QSignalBlocker block(box);
            box->setChecked(!withText);
        }
    }
    FilterLayouts();
    UpdateTextCheckEnabling();
}

// Gives 0 when there is no view, no chosen layout or no layout definition behind the item. Callers
// divide by the result and have to rule out 0 first.
int TWizardBase::PicturesPerPage() const {
    const TAreaThumbView* view = Controls.LayoutView;
    if (!view) return 0;
    const int chosen = ChosenIndex(*view);
    if (chosen < 0) return 0;
    const auto* layout = dynamic_cast<const TPrintDef*>(view->ItemDef(view->Item(chosen)));
    return layout ? layout->Pictures.Count() : 0;
}

// ---- folders and the fill display ------------------------------------------------------------------

bool TWizardBase::IsBookFull(bool countPartialPage) const {
    // Example with 4 pictures per page and at most 25 pages: 99 pictures fill 24 whole pages, so
    // there is room in both senses. At 100 the book is full if countPartialPage is false, but
    // nothing has spilled over yet. At 101 one picture is left over, and both ways of asking give
    // true.
    const int perPage = PicturesPerPage();
    if (perPage <= 0) return false;
    const int pages = TotalPictures / perPage;
    const int largest = LargestPageCount();
    if (pages == largest) return countPartialPage ? TotalPictures % perPage != 0 : true;
    return largest < pages;
}

std::string TWizardBase::SelectedFolder() const {
    return Controls.TreeView ? Controls.TreeView->GetSelectedPath() : std::string();
}

bool TWizardBase::CanAddFolder(bool quiet) {
    // Holds the first reason that applies, in the order no pictures, already added, book full.
    // With quiet set the reason is not shown, so the display can ask as often as it likes.
    std::string refusal;
    if (CurrentFolderFiles.empty()) {
        refusal = NoPicturesText();
    } else {
        const std::string folder = CanonicalFolder(SelectedFolder());
        for (int i = 0; i < AddedFolders.Count() && refusal.empty(); ++i)
            if (CanonicalFolder(AddedFolders.Strings(i)) == folder) refusal = AlreadyAddedText();
        // Asks just whether the book is full already. A folder that fits in part is accepted, and
        // AddFolder gives the notice.
        if (refusal.empty() && IsBookFull(false)) refusal = BookFullText();
    }
    if (!refusal.empty() && !quiet) Message(refusal);
    return refusal.empty();
}

void TWizardBase::UpdateAddFolderEmphasis() {
    if (Controls.AddFolderButton)
        Controls.AddFolderButton->SetStyle(CanAddFolder(true) ? "FooterEmphasized" : "FooterDeemphasized");
}

void TWizardBase::AddFolder() {
    if (!CanAddFolder(false)) return;
    const std::string folder = SelectedFolder();
    // Read again at the moment of adding, so that the count and the directory below come from the
    // same list.
    if (Controls.PicImageView) CurrentFolderFiles = Controls.PicImageView->GetFileNames(true);
    // The count kept with the folder is the one added to the total, so that removing it takes back exactly that.
    const int count = static_cast<int>(CurrentFolderFiles.size());
    // AddedFolders and ImageDirectories grow together, one entry per folder in the same order.
    // RemoveLastFolder depends on this when it shortens both.
    AddedFolders.AddObject(folder, std::make_unique<TPictureCountObject>(count));
    // Sorting by date is the fallback when the form has no button for it.
    const bool byDate = !Controls.SortChronologicallyRB || Controls.SortChronologicallyRB->isChecked();
    ImageDirectories.push_back(std::make_unique<TImageDirectory>(
        CurrentFolderFiles, byDate ? TImageDirectory::smByDate : TImageDirectory::smByName));
    TotalPictures += count;
    UpdateFill();
    // Checked after the total has grown. The folder stays in the list even if some of its pictures
    // find no place.
    if (IsBookFull(true)) Message(OverflowText());
    if (Controls.RemoveFolderButton) Controls.RemoveFolderButton->setEnabled(true);
    UpdateAddFolderEmphasis();
}

void TWizardBase::RemoveLastFolder() {
    if (AddedFolders.Count() == 0) return;
    const int last = AddedFolders.Count() - 1;
    // The count has to be read before Delete below, because the list owns the object that holds
    // it.
    const auto* count = dynamic_cast<const TPictureCountObject*>(AddedFolders.Objects(last));
    TotalPictures -= count ? count->Value : 0;
    AddedFolders.Delete(last);
    if (!ImageDirectories.empty()) ImageDirectories.pop_back();
    UpdateFill();
    if (Controls.RemoveFolderButton) Controls.RemoveFolderButton->setEnabled(AddedFolders.Count() > 0);
    UpdateAddFolderEmphasis();
}

// The file list is renewed when the picture view has finished its scan; PicImageViewScanFinished
// then repeats this test with the new files.
void TWizardBase::TreeViewChange() { UpdateAddFolderEmphasis(); }

void TWizardBase::PicImageViewScanFinished() {
    if (Controls.PicImageView) CurrentFolderFiles = Controls.PicImageView->GetFileNames(true);
    UpdateFill();
    UpdateAddFolderEmphasis();
}

void TWizardBase::SortClick() {
    if (!Controls.PicImageView) return;
    // Order 2 is by name; anything else means order 1, including a form without the button.
    const bool byName = Controls.SortAlphabeticallyRB && Controls.SortAlphabeticallyRB->isChecked();
    Controls.PicImageView->SetSortOrder(byName ? 2 : 1, false);
}

void TWizardBase::UpdateFill() {
    const int perPage = PicturesPerPage();
    // Without a layout there is no page count, and the display keeps its last state.
    if (perPage <= 0) return;
    // A page begun counts as a whole one: 10 pictures at 4 per page give 2 full pages and 1 more,
    // so 3. The result is capped at the largest book.
    const int pages = std::min(TotalPictures / perPage + (TotalPictures % perPage != 0 ? 1 : 0), LargestPageCount());
    // The page count if the folder shown were added too. With 10 pictures in the book, 7 in the
    // folder and 4 per page it is (7 + 10 - 1) / 4 + 1 = 5. The folder has at least one picture
    // when it can be added, so the numerator is not negative. If it cannot be added, both gauge
    // positions are equal.
    const int withFolder =
        CanAddFolder(true) ? (static_cast<int>(CurrentFolderFiles.size()) + TotalPictures - 1) / perPage + 1 : pages;
    const TPhotobookSize* step = FindPriceStep(PriceSteps.get(), pages);
    if (Controls.PriceLabel) {
        // Stays like this if no price step fits the page count or the step has no price.
        std::string text = "???";
        if (step && step->Price >= 0) {
            const double price = static_cast<double>(step->Price) / 10000.0;
            const auto& format = Services().FormatPrice;
            text = format ? format(price) : std::to_string(price);
        }
        Controls.PriceLabel->SetCaption(text);
    }
    // The second number is the upper limit of the current price step, not of the whole book, so it
    // shows how many pages still cost the same.
    if (Controls.FilledPagesLabel)
        Controls.FilledPagesLabel->SetCaption(std::to_string(pages) + "/" +
                                              (step ? std::to_string(step->MaxPages) : std::string("??")));
    if (Gauge) {
        Gauge->SetPosition1(pages);
        Gauge->SetPosition2(withFolder);
    }
}

// ---- create and close ----------------------------------------------------------------------------------

void TWizardBase::CreateClick() {
    if (AddedFolders.Count() == 0) {
        Message(NoFolderText(), true);
        return;
    }
    // Null collects every page once more, including the picture page, which is still open and has
    // not been left through Next or Back.
    CollectInput(nullptr);
    // The finish page appears only after a successful build. Otherwise the picture page stays
    // open, and the user can change something and try again.
    if (UserInput && UserInput->BuildBook(Editor)) ShowPage(Controls.FinishPage);
}

void TWizardBase::TurnOffNotice() {
    const TXVCheckBox* box = Controls.TurnWizardOffCheckbox;
    // Called both on leaving the intro and on closing the form; the flag keeps the notice to one
    // showing per run.
    if (!box || !box->isChecked() || TurnOffNoticeShown) return;
    TurnOffNoticeShown = true;
    Message(TurnedOffText());
}

void TWizardBase::FormClosed() {
    TurnOffNotice();
    const TXVCheckBox* box = Controls.TurnWizardOffCheckbox;
    // The switch is saved when the form closes, whatever its result. Only false is written here,
    // so an unticked box leaves the stored value as it is.
    if (box && box->isChecked() && Services().WriteRegistryBool)
        Services().WriteRegistryBool(kRegistryShowWizard, false);
}
