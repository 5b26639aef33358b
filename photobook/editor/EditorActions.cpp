// The editor's action list: the 44 commands the photo-book screen's buttons
// and menus show, their enabled rules in one pass on idle, and the element
// actions on the designer's selection (edit, empty, remove, reset, fit,
// stacking order, moves and zoom), text and picture fields, the layout mode,
// page navigation, refresh, preview and selecting all pictures.
#include "photobook/editor/PhotoBookBase.h"

#include "core/UVOErrors.h"
#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorDragObjects.h"
#include "photobook/editor/EditorSupport.h"
#include "photobook/LabelText.h"
#include "photobook/TextMeasurer.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"

#include <QAbstractEventDispatcher>
#include <QAction>
#include <QMenu>
#include <QScopedValueRollback>
#include <QThread>

#include <algorithm>
#include <cmath>

namespace {

// Put to the customer by ActionTransferLayoutToAllExecute before any page changes.
constexpr const char* kLayoutToAllText =
    "Das ausgewählte Layout wird für alle Album-Seiten ab der angezeigten Doppelseite übernommen. <br/>Bitte "
    "beachten Sie, dass evtl. überschüssige Bilder/Texte nicht übernommen werden können. <br/><br/>Möchten Sie "
    "fortfahren? ";
// Shared by the two actions that set a background for all pages, from the background view and from
// the customer's own pictures.
constexpr const char* kBackgroundToAllText =
    "Der ausgewählte Hintergrund wird für alle Seiten Ihres Fotobuchs übernommen. <br/><br/>Möchten Sie fortfahren? ";

// Call it from a catch block only: it turns the exception being handled into the error record. The
// method name completes the location text.
void RecordFailure(const char* method) {
    TUVOError error;
    CurrentExceptionToError(std::string("Base_PhotoBook_2_0.TPhotoBookBase.") + method, error);
    SetError(error.Code, error.Location, error.Detail, error.Extra, error);
}

// Null without a designer, without a selection, or when the selected element is no picture field;
// the callers rely on this one check.
TPictureArea* SelectedPictureArea(TProductDesigner* designer) {
    return designer ? dynamic_cast<TPictureArea*>(designer->GetSelected()) : nullptr;
}

TLabelArea* SelectedLabelArea(TProductDesigner* designer) {
    return designer ? dynamic_cast<TLabelArea*>(designer->GetSelected()) : nullptr;
}

// A picture or text field leads to the print area it lies in, a print area to itself. Null and
// other objects give null.
TPrintArea* PrintAreaOf(QObject* area) {
    if (auto* graphic = dynamic_cast<TGraphicArea*>(area)) return graphic->PrintArea();
    return dynamic_cast<TPrintArea*>(area);
}

}  // namespace

// Null without a book or when CurrentPage lies outside the page list, so callers need to test just
// the result.
TPageDef* TPhotoBookBase::CurrentPageDef() const {
    if (!Book || CurrentPage < 0 || CurrentPage >= Book->Pages.Count()) return nullptr;
    return Book->Pages[CurrentPage];
}

// Builds the actions from one table: a row names the member that receives the action, its texts,
// its shortcut and its handler. The members are filled in the loop, so code that uses them, such
// as the shortcut contexts further down, has to come after it.
void TPhotoBookBase::CreateActions() {
    struct TActionSpec {
        // Address of the member the new action is stored in.
        QAction** field;
        const char* name;
        const char* caption;
        const char* hint;
        QKeySequence shortcut;
        std::function<void()> execute;
    };
    const TActionSpec specs[] = {
        {&ActionLayoutFree, "ActionLayoutFree", "Freie Platzierung",
         "Hier können Sie die freie Platzierung von Bildern und Texten aktivieren", {},
         [this] { ActionLayoutModusExecute(); }},
        {&ActionLayoutFixed, "ActionLayoutFixed", "Layout fixieren",
         "Lösen Sie die Fixierung, um Elemente auf der Seite anders anzuordnen oder neue hinzuzufügen", {},
         [this] { ActionLayoutModusExecute(); }},
        {&ActionTVShowPreview, "ActionTVShowPreview", "Vorschau anzeigen", "", QKeySequence(Qt::CTRL | Qt::Key_V),
         [this] { ActionTVShowPreviewExecute(); }},
        {&ActionInsertSelectedPictures, "ActionInsertSelectedPictures", "Ausgewählte Bilder übernehmen", "", {},
         [this] { InsertPicturesFromView(true); }},
        {&ActionInsertAllPictures, "ActionInsertAllPictures", "Alle Bilder übernehmen", "", {},
         [this] { InsertPicturesFromView(false); }},
        {&ActionTransferCoverLayout, "ActionTransferCoverLayout", "Titelbild-Layout übernehmen", "", {},
         [this] { ActionTransferCoverLayoutExecute(); }},
        {&ActionTransferCoverColor, "ActionTransferCoverColor", "Umschlagfarbe übernehmen", "", {},
         [this] { ActionTransferCoverColorExecute(); }},
        {&ActionTransferLayout, "ActionTransferLayout", "Layout übernehmen", "", {},
         [this] { ActionTransferLayoutExecute(); }},
        {&ActionTransferLayoutToAll, "ActionTransferLayoutToAll", "Für alle Seiten übernehmen", "", {},
         [this] { ActionTransferLayoutToAllExecute(); }},
        {&ActionTransferBkGnd, "ActionTransferBkGnd", "Hintergrund übernehmen", "", {},
         [this] { ActionTransferBkGndExecute(); }},
        {&ActionTransferBkGndToAll, "ActionTransferBkGndToAll", "Für alle Seiten übernehmen", "", {},
         [this] { ActionTransferBkGndToAllExecute(); }},
        {&ActionTransferPicToBkGnd, "ActionTransferPicToBkGnd", "Bild als Hintergrund übernehmen", "", {},
         [this] { ActionTransferPicToBkGndExecute(); }},
        {&ActionTransferPicToBkGndToAll, "ActionTransferPicToBkGndToAll",
         "Bild für alle Seiten als Hintergrund übernehmen", "", {}, [this] { ActionTransferPicToBkGndToAllExecute(); }},
        {&ActionBkgndRemove, "ActionBkgndRemove", "Hintergrundbild löschen", "", {},
         [this] { ActionBkgndRemoveExecute(); }},
        {&ActionGraphicEdit, "ActionGraphicEdit", "Bearbeiten", "", {}, [this] { ActionGraphicEditExecute(); }},
        {&ActionGraphicRemove, "ActionGraphicRemove", "Entfernen", "", {}, [this] { ActionGraphicRemoveExecute(); }},
        {&ActionPictureEmpty, "ActionPictureEmpty", "Inhalt löschen", "", {}, [this] { ActionPictureEmptyExecute(); }},
        {&ActionPictureFitToPhoto, "ActionPictureFitToPhoto", "Größe anpassen", "", {},
         [this] { ActionPictureFitToPhotoExecute(); }},
        {&ActionPictureToFront, "ActionPictureToFront", "In den Vordergrund", "", {},
         [this] { ActionPictureStackExecute(1000); }},
        {&ActionPictureToBack, "ActionPictureToBack", "In den Hintergrund", "", {},
         [this] { ActionPictureStackExecute(-1000); }},
        {&ActionPictureLevelUp, "ActionPictureLevelUp", "Eine Ebene nach vorne", "", {},
         [this] { ActionPictureStackExecute(1); }},
        {&ActionPictureLevelDown, "ActionPictureLevelDown", "Eine Ebene nach hinten", "", {},
         [this] { ActionPictureStackExecute(-1); }},
        {&ActionTextEmpty, "ActionTextEmpty", "Inhalt löschen", "", {}, [this] { ActionTextEmptyExecute(); }},
        {&ActionTextInsert, "ActionTextInsert", "Text einfügen",
         "Bei 'freier Platzierung' können Sie hier Textfelder hinzufügen", {}, [this] { ActionTextInsertExecute(); }},
        {&ActionTextInsertFromPopup, "ActionTextInsertFromPopup", "Textfeld einfügen", "", {},
         [this] { InsertFromPopup(ActionTextInsertFromPopup, 0); }},
        {&ActionPictureMoveUp, "ActionPictureMoveUp", "", "", {}, [this] {
             if (Designer) Designer->MovePhoto(0, -5);
         }},
        {&ActionPictureMoveDown, "ActionPictureMoveDown", "", "", {}, [this] {
             if (Designer) Designer->MovePhoto(0, 5);
         }},
        {&ActionPictureMoveLeft, "ActionPictureMoveLeft", "", "", {}, [this] {
             if (Designer) Designer->MovePhoto(-5, 0);
         }},
        {&ActionPictureMoveRight, "ActionPictureMoveRight", "", "", {}, [this] {
             if (Designer) Designer->MovePhoto(5, 0);
         }},
        {&ActionPictureZoomIn, "ActionPictureZoomIn", "", "", {}, [this] {
             if (Designer) Designer->ZoomPhoto(1.1);
         }},
        {&ActionPictureZoomOut, "ActionPictureZoomOut", "", "", {}, [this] {
             // The reciprocal of the zoom-in factor, so one step in and one step out multiply to
             // 1.
             if (Designer) Designer->ZoomPhoto(1 / 1.1);
         }},
        {&ActionSaveAs, "ActionSaveAs", "Speichern", "", {}, [this] { SavePhotoBookAs("", false); }},
        {&ActionPictureReset, "ActionPictureReset", "Zurücksetzen", "", {}, [this] { ActionPictureResetExecute(); }},
        {&ActionPageRemove, "ActionPageRemove", "Seite löschen", "", {}, [this] { ActionPageRemoveExecute(); }},
        {&ActionPageAdd, "ActionPageAdd", "Seite anfügen", "", {}, [this] { ActionPageAddExecute(); }},
        {&ActionPageNext, "ActionPageNext", "", "", {}, [this] { ActionPageNextExecute(); }},
        {&ActionPagePrevious, "ActionPagePrevious", "", "", {}, [this] { ActionPagePreviousExecute(); }},
        {&ActionCart, "ActionCart", "Zur Bestellung", "", {}, [this] { ActionCartExecute(); }},
        {&ActionRefreshThumbs, "ActionRefreshThumbs", "A&ktualisieren", "", QKeySequence(Qt::Key_F5),
         [this] { ActionRefreshThumbsExecute(); }},
        {&ActionSelectAllThumbs, "ActionSelectAllThumbs", "&Alle auswählen", "", QKeySequence(Qt::CTRL | Qt::Key_A),
         [this] { ActionSelectAllThumbsExecute(); }},
        {&ActionPageCountOptimization, "ActionPageCountOptimization", "Leere Seiten entfernen",
         "Hier können Sie leere Seiten aus Ihrem Fotobuch entfernen lassen.\n\rDie Seitenzahl Ihres Fotobuchs wird "
         "dabei optimiert. ",
         {}, [this] { RemoveEmptyPages(); }},
        {&ActionRefreshFileSystemViews, "ActionRefreshFileSystemViews", "&Aktualisieren", "",
         QKeySequence(Qt::Key_F5), [this] { ActionRefreshFileSystemViewsExecute(); }},
        {&ActionSaveAsReduced, "ActionSaveAsReduced", "Save[RED.]", "", {}, [this] { SavePhotoBookAs("", true); }},
        {&ActionPictureAreaInsertFromPopup, "ActionPictureAreaInsertFromPopup", "Bildfeld einfügen", "", {},
         [this] { InsertFromPopup(ActionPictureAreaInsertFromPopup, 1); }},
    };
    for (const TActionSpec& spec : specs) {
        auto* action = new QAction(QString::fromUtf8(spec.caption), this);
        action->setObjectName(QString::fromLatin1(spec.name));
        // Without a hint the tool tip is left unset, and Qt then shows the caption instead.
        if (*spec.hint) {
            action->setToolTip(QString::fromUtf8(spec.hint));
            action->setStatusTip(QString::fromUtf8(spec.hint));
        }
        if (!spec.shortcut.isEmpty()) action->setShortcut(spec.shortcut);
        // Name and handler are copied because the table is local: the action is triggered long
        // after this method has returned, when a reference to the row would point nowhere.
        const std::string name = spec.name;
        std::function<void()> execute = spec.execute;
        QObject::connect(action, &QAction::triggered, this, [this, name, execute] {
            // Nothing leaves the menu's or button's handler.
            try {
                EndUndoStep();  // an action is a change of its own
                execute();
            } catch (...) {
                // The name from the table yields the location, for example
                // "ActionPageNextExecute".
                RecordFailure((name + "Execute").c_str());
            }
        });
        *spec.field = action;
        // The list does not own the actions; their parent, this object, deletes them.
        // ActionList1Update also takes an empty list as the sign that the actions are not there
        // yet.
        ActionList1.push_back(action);
    }
    // Taking back a change stands beside the list.
    ActionUndo = new QAction(QStringLiteral("Rückgängig"), this);
    ActionUndo->setObjectName(QStringLiteral("ActionUndo"));
    ActionUndo->setToolTip(QStringLiteral("Die letzte Änderung zurücknehmen"));
    ActionUndo->setShortcut(QKeySequence::Undo);
    // Disabled until ActionList1Update finds that CanUndo allows it. Its handler calls Undo
    // directly, without the EndUndoStep that precedes the listed actions.
    ActionUndo->setEnabled(false);
    QObject::connect(ActionUndo, &QAction::triggered, this, [this] {
        try {
            Undo();
        } catch (...) {
            RecordFailure("ActionUndoExecute");
        }
    });
    // Both refresh actions answer F5: each only where the focus is in the
    // view it belongs to (the screen adds them to the picture views and to
    // the folder trees).
    ActionRefreshThumbs->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    // With the default window-wide context both actions would claim F5 at once, and Qt triggers
    // neither when a shortcut is ambiguous.
    ActionRefreshFileSystemViews->setShortcutContext(Qt::WidgetWithChildrenShortcut);
    ActionLayoutFree->setCheckable(true);
    ActionLayoutFixed->setCheckable(true);
    // The same step values the handlers above pass to ActionPictureStackExecute, readable from the
    // action itself.
    ActionPictureToFront->setData(1000);
    ActionPictureToBack->setData(-1000);
    ActionPictureLevelUp->setData(1);
    ActionPictureLevelDown->setData(-1);

    // The rules run once whenever the event loop is about to wait.
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance(thread()))
        QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, [this] {
            // An exception must not travel through Qt's signal call into the event loop. After a
            // failure the next idle pass simply runs the rules again.
            try {
                ActionList1Update();
            } catch (...) {
                RecordFailure("ActionList1Update");
            }
        });
}

// Derives the state of the actions from the current page, the selection and the designer in one
// pass. It keeps no memory between runs, so handlers need not switch buttons themselves; it can
// also be called directly when the result is wanted before the next idle.
void TPhotoBookBase::ActionList1Update() {
    // Setting an action's state emits signals, and a slot reached that way could come back here;
    // the flag ends such a nested call at once.
    if (updatingActions_ || ActionList1.empty()) return;
    updatingActions_ = true;
    // The destructor clears the flag on every way out. If an exception left it set, the rules
    // would never run again.
    struct TReset {
        bool& flag;
        ~TReset() { flag = false; }
    } reset{updatingActions_};

    ActionPageCountOptimization->setEnabled(ActionPageCountOptimizationEnabled());

    TPageDef* page = CurrentPageDef();  // null: no page
    const bool free = page && page->Collage;
    // Page 0 is left out: its layout mode cannot be switched, and pictures cannot be sent to the
    // background from there.
    const bool inner = page && CurrentPage > 0;
    // The two check marks are opposites of one flag. Qt toggles the mark of a clicked checkable
    // action by itself, so both are set again from the page here. Without a page, the fixed layout
    // counts as checked.
    ActionLayoutFixed->setChecked(!free);
    ActionLayoutFixed->setEnabled(inner);
    ActionLayoutFree->setChecked(free);
    ActionLayoutFree->setEnabled(inner);

    TPictureArea* picture = SelectedPictureArea(Designer);
    TLabelArea* text = SelectedLabelArea(Designer);
    // An empty picture field counts as selected but has nothing to edit, reset, empty or fit, so
    // these actions ask for a photo as well.
    const bool withContent = picture && picture->HasPhoto();
    ActionGraphicEdit->setEnabled(withContent || text);
    ActionPictureReset->setEnabled(withContent);
    ActionPictureEmpty->setEnabled(withContent);
    ActionPictureFitToPhoto->setEnabled(withContent && free);
    if (text) ActionTextEmpty->setEnabled(text->GetLabelDef() && text->GetLabelDef()->Paragraphs.Count() > 0);
    ActionTextInsert->setEnabled(free);
    // These depend on the page's mode alone and stay enabled without a fitting selection. Their
    // handlers therefore check the selected or popup area themselves and return when there is
    // none.
    for (QAction* action : {ActionGraphicRemove, ActionPictureToFront, ActionPictureToBack, ActionPictureLevelUp,
                            ActionPictureLevelDown, ActionTextInsertFromPopup, ActionPictureAreaInsertFromPopup})
        action->setEnabled(free);

    // Tested first in each line below, so the designer is not asked about moves or zoom when it is
    // missing or there is no page.
    const bool designer = Designer && page;
    ActionPictureMoveUp->setEnabled(designer && Designer->CanMovePhotoUp());
    ActionPictureMoveLeft->setEnabled(designer && Designer->CanMovePhotoLeft());
    ActionPictureMoveRight->setEnabled(designer && Designer->CanMovePhotoRight());
    ActionPictureMoveDown->setEnabled(designer && Designer->CanMovePhotoDown());
    ActionPictureZoomIn->setEnabled(designer && Designer->CanZoomPhotoIn());
    ActionPictureZoomOut->setEnabled(designer && Designer->CanZoomPhotoOut());

    const int items = StripCount();
    ActionPageRemove->setEnabled(page && ActionPageRemoveEnabled());
    ActionPageAdd->setEnabled(page && ActionPageAddEnabled());
    ActionPagePrevious->setEnabled(page && CurrentPage > 0);
    // With 5 entries in the strip, index 3 still allows the next page and index 4 does not.
    ActionPageNext->setEnabled(page && CurrentPage < items - 1);

    ActionTransferPicToBkGnd->setEnabled(inner);
    ActionTransferPicToBkGndToAll->setEnabled(inner);
    ActionUndo->setEnabled(CanUndo());
}

// ---- the layout mode and the selection's elements --------------------------------------------------

void TPhotoBookBase::ActionLayoutModusExecute() {
    // Both layout actions end here, and the handler flips the mode whichever was clicked.
    TPageDef* page = CurrentPageDef();
    if (!page) return;
    // Comes before the flip, while the page still has its old mode.
    JoinUndoPages({CurrentPage});
    page->Collage = !page->Collage;
    Modified = true;
    if (Designer) {
        QObject* selected = Designer->SelectedArea();
        // Selecting nothing first makes the second call a real change of selection, made when the
        // page already has its new mode.
        Designer->SetSelected(nullptr);
        Designer->SetSelected(selected);
    }
    // Run now and not on the next idle, so the check marks Qt has just toggled match the page at
    // once.
    ActionList1Update();
}

// Hands the selected element to the matching callback: a picture field with a photo to
// OnEditPicture, a text field to EditTextField. Without the callback nothing happens.
void TPhotoBookBase::ActionGraphicEditExecute() {
    if (TPictureArea* picture = SelectedPictureArea(Designer)) {
        if (picture->HasPhoto() && OnEditPicture) OnEditPicture(picture->GetGraphicDef()->Photo.get());
    } else if (TLabelArea* text = SelectedLabelArea(Designer)) {
        if (OnEditText && text->GetLabelDef()) {
            EditTextField(*text->GetLabelDef());
            text->PrintArea()->update();
        }
    }
}

// Runs the text dialog on a label and then, where the rule below allows it, sizes the box to the
// result. Used for existing fields and for boxes just inserted.
void TPhotoBookBase::EditTextField(TLabelDef& label) {
    if (!OnEditText) return;
    // Has to be read before the dialog: afterwards a first text can no longer be told from a
    // changed one, and a box with earlier text would be resized too.
    const bool wasEmpty = label.Paragraphs.Count() == 0;
    {
        // The clicks and keys in the text dialog do not end the step under way: a new
        // text box and the text typed into it are one change, taken back at once.
        const QScopedValueRollback<bool> open(editingText_, true);
        // The flag returns to its former value at the end of this block, even if the callback
        // throws, so the fitting below already runs without it.
        OnEditText(&label);
    }
    // A text box the customer placed freely grows to its first text; a layout's
    // text fields keep the size the layout gives them.
    if (wasEmpty && label.IsOnCollagePage()) FitTextFieldToText(label);
}

// Sizes a text box in three steps: the width from the paragraph that needs most room, the height
// from the lines that result at that width, then the position, corrected so that the box stays
// inside the print. The order matters because each step uses the one before.
void TPhotoBookBase::FitTextFieldToText(TLabelDef& label) {
    TPrintDef* print = label.GetPrintDef();
    if (!print || label.Paragraphs.Count() == 0) return;
    // Room for 5 units on either side. It also keeps the bounds of the clamps at the end in order:
    // for a print 100 wide the box is at most 90, and both bounds then meet at 50.
    const double maxW = print->GetClientWidth() - 10;
    const double maxH = print->GetClientHeight() - 10;
    if (maxW <= 0 || maxH <= 0) return;
    TTextMeasurer& measurer = GetTextMeasurer();
    const TMeasureFont font{label.Font.GetName(), label.Font.GetStyle(), label.Font.GetSize() / 2.835};
    // The lines are measured on 98 % of the width (TLabelDef::UpdateLines).
    auto fits = [&](const std::string& text, double width) {
        // True when the whole text goes on one line: the number of characters that fit must reach
        // the number there are.
        return measurer.FitCharacters(text, font, 0.98 * width) >= CharCount(text);
    };
    auto canDraw = [&measurer, &font](char32_t c) { return measurer.CanDraw(c, font); };
    double width = label.ClientHSize;
    for (const std::string& paragraph : label.Paragraphs.Items()) {
        // Trimmed and filtered first, so outer blanks and characters the font cannot draw do not
        // widen the box.
        const std::string text = CharsToUtf8(FilterLabelChars(TrimChars(Utf8ToChars(paragraph)), canDraw));
        // A paragraph that fits the width reached so far changes nothing, so the loop only ever
        // widens the box.
        if (text.empty() || fits(text, width)) continue;
        if (!fits(text, maxW)) {
            width = maxW;  // a long paragraph wraps at the widest box the print takes
            break;
        }
        // Bisection between a width known to be too small and one known to be enough; each step
        // keeps that true. From 50 to 180 it takes 11 halvings to come within 0.1, and the step
        // limit merely guards the loop.
        double low = width, high = maxW;
        for (int step = 0; step < 30 && high - low > 0.1; ++step) {
            const double middle = (low + high) / 2;
            (fits(text, middle) ? high : low) = middle;
        }
        // The upper end is taken because that is the side on which the text was found to fit.
        width = high;
    }
    // The label stores its centre, so the corner that is to stay in place must be worked out from
    // the old size before it changes.
    const double left = label.ClientHCenter - label.ClientHSize / 2;
    const double top = label.ClientVCenter - label.ClientVSize / 2;
    // Rounded up so the text measured above still fits, then held to the maximum again because
    // rounding can pass it.
    width = std::min(maxW, std::ceil(width));
    label.SetClientHSize(width);
    // As many lines as the text takes at that width.
    label.SetClientVSize(maxH);
    // Lines must be rebuilt for the new width before they are counted below.
    label.UpdateLines();
    // Each paragraph on a line of its own where the print is wide enough.
    const double lines = static_cast<double>(std::max<size_t>(1, label.Lines.size()));
    // Three lines of height 5.2 make 15.6, rounded up to 16, plus 1 is 17. A label without lines
    // is given the height of one.
    const double height = std::min(maxH, std::ceil(label.GetLineHeight() * lines) + 1);
    label.SetClientVSize(height);
    // The top-left corner stays where it was, the box 5 units inside the print.
    const double printW = print->GetClientWidth(), printH = print->GetClientHeight();
    // In a print 120 wide, a box 60 wide with its left edge at 70 wants its centre at 100. The
    // bounds are 35 and 85, so it becomes 85 and the box runs from 55 to 115: it moves only as far
    // as it must.
    label.SetClientHCenter(std::clamp(left + width / 2, 5 + width / 2, printW - 5 - width / 2));
    label.SetClientVCenter(std::clamp(top + height / 2, 5 + height / 2, printH - 5 - height / 2));
    // Needed a second time because the lines were last built for the maximum height and the old
    // position.
    label.UpdateLines();
    Modified = true;
}

void TPhotoBookBase::ActionGraphicRemoveExecute() {
    if (TPictureArea* picture = SelectedPictureArea(Designer)) {
        TPictureDef* def = picture->GetGraphicDef();
        TPrintDef* print = def ? def->GetPrintDef() : nullptr;
        if (!print) return;
        // The selection is dropped before the definition is deleted, so the designer does not keep
        // an element selected whose data is gone. The pointers to the definition and its print
        // were fetched beforehand for the same reason.
        Designer->SetSelected(nullptr);
        print->DeletePicture(def->GetIndex());
        Modified = true;
    } else if (TLabelArea* text = SelectedLabelArea(Designer)) {
        TLabelDef* def = text->GetLabelDef();
        TPrintDef* print = def ? def->GetPrintDef() : nullptr;
        if (!print) return;
        Designer->SetSelected(nullptr);
        print->DeleteLabel(def->GetIndex());
        Modified = true;
    }
}

void TPhotoBookBase::ActionPictureEmptyExecute() {
    TPictureArea* picture = SelectedPictureArea(Designer);
    // Only the content goes; the field stays on the page and can take another picture.
    if (!picture || !picture->GetGraphicDef()) return;
    picture->GetGraphicDef()->ClearPicture();
    Modified = true;
}

void TPhotoBookBase::ActionTextEmptyExecute() {
    TLabelArea* text = SelectedLabelArea(Designer);
    if (!text || !text->GetLabelDef()) return;
    // A label is emptied through the same call as a picture field, and the box itself stays.
    text->GetLabelDef()->ClearPicture();
    Modified = true;
}

// Shrinks one side of the field until it has the photo's proportions; neither side grows as long
// as both are positive.
void TPhotoBookBase::ActionPictureFitToPhotoExecute() {
    TPictureArea* picture = SelectedPictureArea(Designer);
    TPictureDef* def = picture ? picture->GetGraphicDef() : nullptr;
    // Sizes of zero or less are refused here, which keeps the division below valid.
    if (!def || !def->Photo->HasPicture() || def->Photo->PixelWidth <= 0 || def->Photo->PixelHeight <= 0) return;
    // Converted before dividing, as 3000 / 2000 in whole numbers would give 1 and not 1.5.
    const double ratio = static_cast<double>(def->Photo->PixelWidth) / def->Photo->PixelHeight;
    const double w = def->ClientHSize;
    const double h = def->ClientVSize;
    // For a photo ratio of 1.5, a field of 100 x 50 is too wide and becomes 75 x 50, while one of
    // 60 x 60 is too high and becomes 60 x 40.
    if (h > 0 && w / h > ratio)
        def->SetClientHSize(h * ratio);
    else if (ratio > 0)
        def->SetClientVSize(w / ratio);
    // Aligned after the resize, since the position of the photo depends on the field's new
    // proportions.
    def->Photo->ApplyPosAlign(paOutsideDefault);
    def->Changed();
    Modified = true;
}

void TPhotoBookBase::ActionPictureResetExecute() {
    TPictureArea* picture = SelectedPictureArea(Designer);
    TPictureDef* def = picture ? picture->GetGraphicDef() : nullptr;
    if (!def || !def->Photo->HasPicture()) return;
    TPhotoDef& photo = *def->Photo;
    // Only a photo whose file differs from its unedited one is loaded anew. Otherwise the file is
    // right already, and just its placement goes back to the default.
    if (!photo.UneditedFileName.empty() && photo.UneditedFileName != photo.FileName) {
        // The edited copy gives way to the picture it was made from.
        photo.SetPhoto({photo.UneditedFileName, photo.OriginalFileName, false, "", paOutsideDefault});
    } else {
        photo.ApplyPosAlign(paOutsideDefault);
        photo.Changed();
    }
    Modified = true;
}

// Moves a picture within its print's list, whose order is the stacking order. newIndex counts in
// the list after the picture has been taken out; the print owns the picture again when the method
// ends.
void TPhotoBookBase::MovePictureInStack(TPictureDef& picture, int oldIndex, int newIndex) {
    TPrintDef* print = picture.GetPrintDef();
    // The old index must really be this picture's place, or a different picture would be taken
    // out.
    if (!print || oldIndex < 0 || oldIndex >= print->Pictures.Count() || print->Pictures[oldIndex] != &picture)
        return;
    if (newIndex == oldIndex) return;
    std::unique_ptr<TPictureDef> item = print->Pictures.Extract(oldIndex);
    // In A, B, C, D, moving B from 1 to 2 leaves A, C, D and inserts at 2, which gives A, C, B, D.
    // An index at or past the end appends, so large values mean the very front.
    if (newIndex >= print->Pictures.Count())
        print->Pictures.Add(std::move(item));
    else
        print->Pictures.Insert(newIndex, std::move(item));
    // The areas on screen have an order of their own and must follow the list, or the page would
    // show the old stacking.
    if (Designer)
        if (auto* area = dynamic_cast<TPrintArea*>(Designer->FindArea(print))) {
            area->ReorderPictureAreas();
            area->update();
        }
    Modified = true;
}

// The step is 1 or -1 for one level and 1000 or -1000 for front and back. From index 2, -1000 is
// held at 0 and 1000 gives 1002, which MovePictureInStack treats as the end. Pages with a fixed
// layout are left alone.
void TPhotoBookBase::ActionPictureStackExecute(int d) {
    TPictureArea* picture = SelectedPictureArea(Designer);
    TPictureDef* def = picture ? picture->GetGraphicDef() : nullptr;
    if (!def || !def->IsOnCollagePage()) return;
    const int index = def->GetIndex();
    MovePictureInStack(*def, index, std::max(0, index + d));
}

// Adds an empty text box of 50 x 20 with its top-left corner at the given place, in the print's
// units, and selects it. Note the order of the arguments: y comes before x. The print owns the
// label; the returned pointer is for use while it stays there.
TLabelDef* TPhotoBookBase::AddTextField(TPrintDef& print, double y, double x) {
    auto label = std::make_unique<TLabelDef>(&print);
    label->SetWordWrap(true);
    label->ClientHSize = 50;
    label->ClientVSize = 20;
    const double w = print.GetClientWidth();
    const double h = print.GetClientHeight();
    // Half the box plus a margin of 5 bounds the centre. In a print 200 wide, x = 180 asks for 205
    // and gets 170. If the print is too narrow for both margins, the outer maximum wins and the
    // left edge stays at 5.
    label->ClientHCenter = std::max(std::min(25 + x, w - 25 - 5), 25.0 + 5);
    label->ClientVCenter = std::max(std::min(10 + y, h - 10 - 5), 10.0 + 5);
    label->Font.SetSize(12);
    label->Font.SetColor(0);
    // Kept because the unique pointer is empty once the label has moved into the print.
    TLabelDef* made = label.get();
    print.AddLabel(std::move(label), -1);
    // Only after AddLabel, since the designer is asked for the area that belongs to the new label.
    if (Designer) Designer->SetSelected(Designer->FindArea(made));
    Modified = true;
    return made;
}

void TPhotoBookBase::ActionTextInsertExecute() {
    TPrintDef* print = nullptr;
    // The print of the selected picture or text field comes first. With anything else selected,
    // the first print of the page is used, except on page 0, where nothing is inserted.
    if (Designer)
        if (auto* graphic = dynamic_cast<TGraphicArea*>(Designer->GetSelected()))
            if (graphic->GraphicDef()) print = graphic->GraphicDef()->GetPrintDef();
    if (!print) {
        TPageDef* page = CurrentPageDef();
        if (page && CurrentPage >= 1 && page->Prints.Count() > 0) print = page->Prints[0];
    }
    if (!print) return;
    // The new box asks for its text at once and then fits it.
    if (TLabelDef* made = AddTextField(*print, 0, 0)) EditTextField(*made);
}

// Inserts a field where the context menu was opened: kind 1 adds a picture field, any other value
// a text field. DesignerPopup has stored the area and the point beforehand.
void TPhotoBookBase::InsertFromPopup(QAction* item, int kind) {
    (void)item;
    // Null if the area has been destroyed since the menu opened, in which case nothing is
    // inserted.
    TPrintArea* area = PrintAreaOf(PopupArea.data());
    TPrintDef* print = area ? area->GetPrintDef() : nullptr;
    if (!print) return;
    QPoint point;
    try {
        QPoint global = PopupPoint;
        QMenu* menu = nullptr;
        if (auto* graphic = dynamic_cast<TGraphicArea*>(PopupArea.data()))
            menu = graphic->PopupMenu();
        else
            menu = area->PopupMenu();
        // The menu's own position goes before the stored cursor position; a position of (0, 0)
        // counts as not set.
        if (menu && !menu->pos().isNull()) global = menu->pos();
        point = area->mapFromGlobal(global);
    } catch (...) {
        return;
    }
    if (kind == 1) {
        // A single entry without a file name, so the code that handles dropped files is used for a
        // field with no picture in it.
        TPhotoFileDragObject files;
        files.AddFile("", "");
        AddPictureAreas(area, files, point.x(), point.y());
        Modified = true;
    } else if (area->width() > 0 && area->height() > 0) {
        // Converts widget pixels to the print's units: a click at 150 in an area 300 wide, with a
        // client width of 200, gives 100. The sizes were tested above, so there is no division by
        // zero.
        TLabelDef* made = AddTextField(*print, print->GetClientHeight() * point.y() / area->height(),
                                       print->GetClientWidth() * point.x() / area->width());
        if (made) EditTextField(*made);
    }
}

// ---- pages, preview and the picture sources --------------------------------------------------------

void TPhotoBookBase::ActionPageNextExecute() {
    const int items = StripCount();
    // Also keeps the remainder below from dividing by zero.
    if (items <= 0) return;
    TWaitCursor wait;
    // Wraps at the end: from index 4 of 5 it goes to 0. The rules disable the action on the last
    // page, so the wrap shows only when the handler runs regardless.
    const int index = (CurrentPage + 1) % items;
    if (PageThumbView) PageThumbView->SetSelectedIndex(index);
    PageThumbViewSelect(index);
    host_.ProcessMessages();
}

void TPhotoBookBase::ActionPagePreviousExecute() {
    const int items = StripCount();
    if (items <= 0) return;
    TWaitCursor wait;
    // The count is added first because a remainder of a negative number is negative in C++. From
    // index 0 of 5 this gives 4.
    const int index = (items + CurrentPage - 1) % items;
    if (PageThumbView) PageThumbView->SetSelectedIndex(index);
    PageThumbViewSelect(index);
    host_.ProcessMessages();
}

void TPhotoBookBase::ActionTVShowPreviewExecute() {
    if (PictureThumbView) host_.OpenPicturePreview(PictureThumbView.data());
    host_.PreviewFromView(PictureListView.data(), PictureView.data());
}

void TPhotoBookBase::ActionRefreshThumbsExecute() {
    // The views are optional, and those that are missing are skipped.
    if (PictureThumbView) PictureThumbView->RefreshThumbs();
    if (PictureView) PictureView->StartScan(true);
    if (PictureListView) PictureListView->viewport()->update();
}

void TPhotoBookBase::ActionRefreshFileSystemViewsExecute() {
    if (OnRefreshFileSystemViews) OnRefreshFileSystemViews();
}

void TPhotoBookBase::ActionSelectAllThumbsExecute() {
    auto selectAll = [](TCustomListViewEx& view) {
        // The bracket groups the selection changes into one update of the view, however many items
        // there are.
        view.BeginUpdate();
        for (int i = 0; i < view.Count(); ++i) view.SetItemSelected(view.Item(i), true);
        view.EndUpdate();
    };
    if (PictureThumbView) selectAll(*PictureThumbView);
    if (PictureView) PictureView->SelectAll();
    if (PictureListView) selectAll(*PictureListView);
}

// ---- layouts, cover and backgrounds from the views -------------------------------------------------

TPrintDef* TPhotoBookBase::SelectedLayout() const {
    if (!LayoutView) return nullptr;
    // Null as well when the selected entry is no print definition, so callers test one pointer.
    return dynamic_cast<TPrintDef*>(LayoutView->ItemDef(LayoutView->Selected()));
}

TAreaDef* TPhotoBookBase::SelectedCoverColor() const {
    return CoverColorView ? CoverColorView->ItemDef(CoverColorView->Selected()) : nullptr;
}

TAreaDef* TPhotoBookBase::SelectedCoverLayout() const {
    return CoverLayoutView ? CoverLayoutView->ItemDef(CoverLayoutView->Selected()) : nullptr;
}

std::string TPhotoBookBase::SelectedBackgroundFile() const {
    if (!BackgroundThumbView) return {};
    const TListItem* item = BackgroundThumbView->Selected();
    // The first sub-item is taken as the file name. An empty result means nothing is selected, and
    // the callers stop on it.
    return item && !item->SubItems.empty() ? item->SubItems[0] : std::string();
}

std::string TPhotoBookBase::SelectedPictureFile() const {
    // Where the thumbnail view exists it decides alone, even with nothing selected; the other view
    // is asked only in its absence.
    if (PictureThumbView) {
        const TListItem* item = PictureThumbView->Selected();
        return item && !item->SubItems.empty() ? item->SubItems[0] : std::string();
    }
    if (PictureView) {
        const std::vector<std::string> names = PictureView->GetFileNames(false);
        if (!names.empty()) return names.front();
    }
    return {};
}

// Lets a menu command take the same path as a drop with the mouse: the caller builds the drag
// object and DesignerDragDrop does the work. The object is freed on return, and a null area makes
// the command do nothing.
void TPhotoBookBase::DropFromAction(TPrintArea* printArea, std::unique_ptr<TDragObject> object) {
    if (printArea) DesignerDragDrop(printArea, object.get(), 0, 0);
}

// Chooses the print that receives a background: first the one holding the selected element if it
// has no background picture, then the first print without one, and at last the first print of all.
TPrintArea* TPhotoBookBase::BackgroundTargetArea() const {
    if (!Designer || !Designer->PageArea() || !Designer->GetPageDef()) return nullptr;
    const auto& prints = Designer->PageArea()->PrintAreas();
    if (prints.empty()) return nullptr;
    auto firstWithout = [&prints]() -> TPrintArea* {
        for (TPrintArea* area : prints)
            if (area->GetPrintDef() && !area->GetPrintDef()->Photo->HasPicture()) return area;
        return nullptr;
    };
    TPrintArea* found = nullptr;
    if (auto* graphic = dynamic_cast<TGraphicArea*>(Designer->SelectedArea())) {
        TPrintArea* own = graphic->PrintArea();
        // If print A already has a picture and B has none, an element selected in A sends the
        // background to B. If both have one, the result is null here and A, the first, has its
        // picture replaced.
        found = own && own->GetPrintDef() && !own->GetPrintDef()->Photo->HasPicture() ? own : firstWithout();
    } else {
        found = firstWithout();
    }
    return found ? found : prints.front();
}

void TPhotoBookBase::ActionTransferBkGndExecute() {
    const std::string file = SelectedBackgroundFile();
    if (file.empty()) return;
    DropFromAction(BackgroundTargetArea(), std::make_unique<TBackGndFileDragObject>(nullptr, file));
}

void TPhotoBookBase::ActionTransferPicToBkGndExecute() {
    const std::string file = SelectedPictureFile();
    if (file.empty()) return;
    // Wrapped as a background file, so the customer's picture is treated like one from the
    // background view and not placed in a picture field.
    DropFromAction(BackgroundTargetArea(), std::make_unique<TBackGndFileDragObject>(nullptr, file));
}

bool TPhotoBookBase::ConfirmAllPages(const char* text) {
    // Only Ok counts as consent; any other answer leaves the pages as they are.
    return host_.ShowMessage("", text, TBookButtons::Ok, TBookHeader::Confirm) == TBookAnswer::Ok;
}

void TPhotoBookBase::ActionTransferBkGndToAllExecute() {
    if (!ConfirmAllPages(kBackgroundToAllText)) return;
    const std::string file = SelectedBackgroundFile();
    if (!file.empty()) SetBackgroundForAllPages(file);
}

void TPhotoBookBase::ActionTransferPicToBkGndToAllExecute() {
    if (!ConfirmAllPages(kBackgroundToAllText)) return;
    const std::string file = SelectedPictureFile();
    if (!file.empty()) SetBackgroundForAllPages(file);
}

void TPhotoBookBase::ActionBkgndRemoveExecute() {
    // Works on the area whose context menu was opened, not on the selection.
    TPrintArea* area = PrintAreaOf(PopupArea.data());
    if (!area || !area->GetPrintDef()) return;
    // The empty file name stands for no background picture.
    SetPrintBackground(area, "");
    Modified = true;
}

// Applies the selected layout as if it had been dropped on the page, at a point that leads the
// drop to the print the customer is working on.
void TPhotoBookBase::ActionTransferLayoutExecute() {
    TPrintDef* layout = SelectedLayout();
    if (!Designer || !layout || !Designer->PageArea() || !Designer->GetPageDef()) return;
    TPageArea* pageArea = Designer->PageArea();
    const double scale = Designer->Scale();
    QPoint point;
    QObject* selected = Designer->SelectedArea();
    if (auto* graphic = dynamic_cast<TGraphicArea*>(selected); graphic && graphic->GraphicDef()) {
        const TGraphicDef& def = *graphic->GraphicDef();
        // Scaled to pixels, then moved by the print's place on the page. A centre at (40, 25) with
        // scale 2, in a print at (100, 30), gives the point (180, 80).
        point = QPoint(static_cast<int>(std::trunc(def.ClientHCenter * scale)),
                       static_cast<int>(std::trunc(def.ClientVCenter * scale))) +
                graphic->PrintArea()->pos();
    } else if (auto* print = dynamic_cast<TPrintArea*>(selected)) {
        point = print->pos();
    } else if (Designer->GetPageDef()->Prints.Count() > 0) {
        // With neither an element nor a print selected, the drop aims at the centre of the page's
        // first print. A page without prints keeps the point (0, 0).
        const TPrintDef& first = *Designer->GetPageDef()->Prints[0];
        point = QPoint(static_cast<int>(std::trunc(first.ClientHCenter * scale)),
                       static_cast<int>(std::trunc(first.ClientVCenter * scale)));
    }
    // Lives on the stack because the drop is finished when the call returns.
    TLayoutDragObject object(LayoutView.data(), layout);
    DesignerDragDrop(pageArea, &object, point.x(), point.y());
}

void TPhotoBookBase::ActionTransferLayoutToAllExecute() {
    TPrintDef* layout = SelectedLayout();
    // Checked before the question, so the customer is not asked about a layout that was never
    // chosen.
    if (!layout) return;
    if (!ConfirmAllPages(kLayoutToAllText)) return;
    ApplyLayoutFrom(*layout, CurrentPage);
}

void TPhotoBookBase::ActionTransferCoverLayoutExecute() {
    auto* entry = dynamic_cast<TPageDef*>(SelectedCoverLayout());
    if (!Designer || !Designer->PageArea() || !entry || entry->Prints.Count() == 0) return;
    // An entry of the cover layout view is a whole page, and its first print carries the layout;
    // the test above makes sure there is one.
    TCoverLayoutDragObject object(CoverLayoutView.data(), entry->Prints[0]);
    DesignerDragDrop(Designer->PageArea(), &object, 0, 0);
    ReloadCoverBackgrounds();
}

void TPhotoBookBase::ActionTransferCoverColorExecute() {
    TAreaDef* entry = SelectedCoverColor();
    if (!Designer || !Designer->PageArea() || !entry) return;
    TCoverBkgndDragObject object(CoverColorView.data(), entry->Photo.get());
    DesignerDragDrop(Designer->PageArea(), &object, 0, 0);
    // Each cover choice reloads the other list: a colour the layouts, a layout the backgrounds.
    // The list the chosen entry came from is left alone.
    ReloadCoverLayouts();
}

// The view is given the address of coverColorDefs_, which holds bare pointers to pages owned by
// CoverBackgrounds. It is therefore detached before loading, as it must not use pages that loading
// replaces, and attached again once the pointers are rebuilt.
void TPhotoBookBase::ReloadCoverBackgrounds() {
    if (CoverColorView) CoverColorView->SetAreaDefs(nullptr);
    LoadCoverBackgrounds();
    coverColorDefs_.clear();
    for (const auto& page : CoverBackgrounds) coverColorDefs_.push_back(page.get());
    if (CoverColorView) CoverColorView->SetAreaDefs(&coverColorDefs_);
}

// Detach, load, rebuild, attach: the same order as in ReloadCoverBackgrounds, and for the same
// reason.
void TPhotoBookBase::ReloadCoverLayouts() {
    if (CoverLayoutView) CoverLayoutView->SetAreaDefs(nullptr);
    LoadCoverLayouts();
    coverLayoutDefs_.clear();
    for (const auto& page : CoverLayouts) coverLayoutDefs_.push_back(page.get());
    if (CoverLayoutView) CoverLayoutView->SetAreaDefs(&coverLayoutDefs_);
}

// ---- the designer's selection and popup ------------------------------------------------------------

void TPhotoBookBase::DesignerSelected() {
    if (!OnSelectionChanged) return;
    TPictureArea* picture = Designer ? dynamic_cast<TPictureArea*>(Designer->SelectedArea()) : nullptr;
    // Null is passed for no selection, a text field or an empty picture field, so the receiver
    // also learns when there is no photo to show any more.
    OnSelectionChanged(picture && picture->HasPhoto() ? picture->GetGraphicDef()->Photo.get() : nullptr);
}

// Stores the area and the cursor position for the menu's commands, which run later, and brings the
// actions up to date before the menu shows.
void TPhotoBookBase::DesignerPopup(QObject* area) {
    PopupArea = area;
    PopupPoint = QCursor::pos();
    // The right press has just selected the area; the menu opens before the event loop
    // waits again, so its commands are judged for that selection now.
    try {
        ActionList1Update();
    } catch (...) {
        RecordFailure("ActionList1Update");
    }
    TPrintArea* printArea = PrintAreaOf(area);
    // Set here and not in ActionList1Update because it depends on the area under the menu and not
    // on the selection. The value holds until the next menu opens.
    ActionBkgndRemove->setEnabled(printArea && printArea->GetPrintDef() &&
                                  printArea->GetPrintDef()->Photo->HasPicture());
}
