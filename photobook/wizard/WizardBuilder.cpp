/*
 * Turns the choices held in a TUserInput into a filled photo book. BuildBook drives the work: it
 * has BuildOrderedPictures collect and sort the files of the chosen folders, derives the page
 * count from them, has DressCover fill page 0 and then lays out and fills the other pages. The
 * ordered list is shared state: the fill removes files from it that cannot be placed, so
 * afterwards it no longer holds the faulty ones. SetLayout must have supplied a layout with
 * picture fields beforehand, otherwise BuildBook shows a message and leaves the book as it was.
 * The list class, the text comparison and the two cover checks support these steps.
 */
#include "photobook/wizard/WizardBuilder.h"

#include "photobook/editor/EditorSupport.h"
#include "photobook/editor/PhotoBookBase.h"
#include "pictures/ImageUtils.h"

#include <QCollator>
#include <QString>

#include <algorithm>
#include <set>

namespace {

constexpr const char* kTitleTooLong =
    "Der von Ihnen gewählte Titeltext ist zu lang. Bitte überprüfen und editieren Sie den Text im Editor.";
// BuildBook replaces the "%d" by hand, so the text must keep exactly this marker; without it the
// replace call would throw.
constexpr const char* kFaultyPictures = "%d fehlerhafte Bilddatei(en) konnten nicht eingefügt werden.";
constexpr const char* kNoLayout =
    "Es wurde kein Layout mit Bildfeldern gewählt. Bitte wählen Sie ein Layout, um das Fotobuch zu erstellen.";

// Accepts both "\n" and "\r\n" line ends by dropping every '\r'. The last line is added even when
// empty, so "a\r\nb" gives "a" and "b", "a\n" gives "a" and "", and an empty text gives one empty
// line.
std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::string line;
    for (char c : text) {
        if (c == '\r') continue;
        if (c == '\n') {
            lines.push_back(line);
            line.clear();
        } else {
            line += c;
        }
    }
    lines.push_back(line);
    return lines;
}

}  // namespace

// ---- TObjectsOwningStringList ----------------------------------------------------------------------

int TObjectsOwningStringList::AddObject(std::string text, std::unique_ptr<TOwnedObject> object) {
    items_.push_back({std::move(text), std::move(object)});
    return Count() - 1;
}

// An index outside the list is ignored. Erasing also destroys the owned object, and later entries
// move down by one, which the fill loop in BuildBook relies on.
void TObjectsOwningStringList::Delete(int index) {
    if (index < 0 || index >= Count()) return;
    items_.erase(items_.begin() + index);
}

// The match is exact, including case; with duplicates the first index is returned.
int TObjectsOwningStringList::IndexOf(const std::string& text) const {
    for (int i = 0; i < Count(); ++i)
        if (items_[static_cast<size_t>(i)].Text == text) return i;
    return -1;
}

// Moves the entries over in order, objects included, and leaves other empty. It must be a
// different list, because items_ grows while other is being walked.
void TObjectsOwningStringList::Append(TObjectsOwningStringList& other) {
    for (TEntry& entry : other.items_) items_.push_back(std::move(entry));
    other.items_.clear();
}

// The sort is stable: entries for which less gives no order keep the sequence in which they were
// added.
void TObjectsOwningStringList::Sort(
    const std::function<bool(const std::string&, const TOwnedObject*, const std::string&, const TOwnedObject*)>&
        less) {
    std::stable_sort(items_.begin(), items_.end(), [&less](const TEntry& a, const TEntry& b) {
        return less(a.Text, a.Object.get(), b.Text, b.Object.get());
    });
}

int CompareTextIgnoringCase(const std::string& a, const std::string& b) {
    // Built once per thread and then reused, as sorting calls this for many pairs. Numeric mode is
    // off, so digits compare one by one and "10" comes before "9".
    static thread_local QCollator collator = [] {
        QCollator c;
        c.setCaseSensitivity(Qt::CaseInsensitive);
        c.setNumericMode(false);
        return c;
    }();
    return collator.compare(QString::fromStdString(a), QString::fromStdString(b));
}

// Looks only at the first print of page 0, the same print DressCover fills.
bool HasCoverPicture(const TPhotoBookDef& book) {
    if (book.Pages.Count() == 0) return false;
    const TPageDef& cover = *book.Pages[0];
    return cover.Prints.Count() > 0 && cover.Prints[0]->Pictures.Count() > 0;
}

bool HasCoverTitle(const TPhotoBookDef& book) {
    if (book.Pages.Count() == 0) return false;
    const TPageDef& cover = *book.Pages[0];
    return cover.Prints.Count() > 0 && cover.Prints[0]->Labels.Count() > 0;
}

// ---- TUserInput ------------------------------------------------------------------------------------

TUserInput::TUserInput() : OrderedPictures(std::make_unique<TObjectsOwningStringList>()) {}

TUserInput::~TUserInput() = default;

// Keeps its own copy, so the caller's layout may go away afterwards. Null clears the choice. The
// old copy is destroyed first, so layout must not point to it.
void TUserInput::SetLayout(const TPrintDef* layout) {
    layout_.reset();
    if (!layout) return;
    layout_ = std::make_unique<TPrintDef>(nullptr);
    layout_->Assign(*layout);
}

// Rebuilds the list from scratch, so repeated calls do not add up. Each folder is sorted on its
// own and then appended, which keeps the folders in their given order whatever the dates of their
// pictures.
void TUserInput::BuildOrderedPictures() {
    OrderedPictures = std::make_unique<TObjectsOwningStringList>();
    UndatedPictures = 0;
    TImageUtils* utils = GetImageUtils();
    for (const TImageDirectory* directory : ImageDirectories) {
        if (!directory) continue;
        TObjectsOwningStringList working;
        for (const std::string& file : directory->Files) {
            TDateTime date = 0;
            try {
                date = utils->GetPictureDate(file);
            } catch (const std::exception&) {
                date = 0;
            }
            // Neither a date taken nor a file time: the picture is left out (and counted).
            if (!(date > 0)) {
                ++UndatedPictures;
                continue;
            }
            working.AddObject(file, std::make_unique<TDateTimeObject>(date));
        }
        if (directory->SortMode == TImageDirectory::smByName) {
            working.Sort([](const std::string& a, const TOwnedObject*, const std::string& b, const TOwnedObject*) {
                return CompareTextIgnoringCase(a, b) < 0;
            });
        } else {
            // Shots of the same second keep a fixed order: by name.
            working.Sort([](const std::string& a, const TOwnedObject* x, const std::string& b, const TOwnedObject* y) {
                // The cast holds because the loop above stores a TDateTimeObject with each file.
                const TDateTime dx = static_cast<const TDateTimeObject*>(x)->Value;
                const TDateTime dy = static_cast<const TDateTimeObject*>(y)->Value;
                if (dx != dy) return dx < dy;
                return CompareTextIgnoringCase(a, b) < 0;
            });
        }
        OrderedPictures->Append(working);
    }
}

void TUserInput::DressCover(TPhotoBookBase& editor) {
    TPhotoBookDef& book = *editor.Book;
    if (book.Pages.Count() == 0) return;
    TPageDef& cover = *book.Pages[0];
    // The design comes first because it can replace the prints that the checks and the fill below
    // work on.
    if (CoverDesign) cover.AssignLayout(*CoverDesign);
    if (!HasCoverPicture(book)) return;
    TPrintDef& print = *cover.Prints[0];
    if (!CoverPicture.empty())
        print.Pictures[0]->Photo->SetPhoto({CoverPicture, CoverPicture, false, "", paOutsideDefault});
    if (Title.empty() || print.Labels.Count() == 0) return;
    TLabelDef& label = *print.Labels[0];
    label.Paragraphs.SetItems(SplitLines(Title));
    if (const TFontAttr* font = editor.Fonts.FindByName(label.Font.GetName()); font && font->Count() > 0) {
        std::set<int> unique;
        for (int i = 0; i < font->Count(); ++i)
            if (font->GetSize(i) > 0) unique.insert(font->GetSize(i));
        const std::vector<int> sizes(unique.begin(), unique.end());  // ascending
        if (!sizes.empty()) {
            // Starts with the largest size below 21, then steps down while the title overflows,
            // stopping once the size is 13 or less. With sizes 8, 10, 12, 14, 18, 24 it starts at
            // 18 and may go through 14 to 12. Overflow is read again after each SetSize.
            size_t i = sizes.size() - 1;
            while (sizes[i] >= 21 && i > 0) --i;
            label.Font.SetSize(sizes[i]);
            // The smallest allowed size is never taken here.
            while (label.Overflow && sizes[i] > 13 && i >= 2) {
                --i;
                label.Font.SetSize(sizes[i]);
            }
        }
    }
    if (label.Overflow)
        editor.Host().ShowMessage("", kTitleTooLong, TBookButtons::Ok, TBookHeader::Warning);
}

bool TUserInput::BuildBook(TPhotoBookBase& editor) {
    TWaitCursor wait;
    FaultyPictures = 0;
    if (!editor.Book) return false;
    const int fields = layout_ ? layout_->Pictures.Count() : 0;
    if (fields <= 0) {
        editor.Host().ShowMessage("", kNoLayout, TBookButtons::Ok, TBookHeader::Warning);
        return false;
    }
    BuildOrderedPictures();

    TPhotobookSizeList* steps = editor.GetPriceSteps();
    // Rounds up to whole pages: with 4 fields, 24 pictures give 23 / 4 + 1 = 6 pages and 25 give
    // 24 / 4 + 1 = 7.
    int pages = (OrderedPictures->Count() - 1) / fields + 1;
    if (steps && !steps->Empty()) {
        // Keeps the count between the first step's minimum and the last step's maximum. Files left
        // without a field because of the upper limit are not counted as faulty.
        pages = std::max(pages, (*steps)[0]->MinPages);
        pages = std::min(pages, steps->Last()->MaxPages);
        if (TPhotobookSize* step = FindPriceStep(steps, pages)) {
            const TPhotobookSize chosen = *step;
            editor.ChangePageCount(chosen, pages);
        }
    }

    DressCover(editor);

    TPhotoBookDef& book = *editor.Book;
    int j = 0;
    // Starts at 1 because page 0 is the cover, which DressCover has handled.
    for (int p = 1; p < book.Pages.Count(); ++p) {
        TPageDef& page = *book.Pages[p];
        editor.ApplyLayoutToPageDef(page, *layout_);
        for (const auto& print : page.Prints) {
            if (!Background.empty()) editor.SetPrintBackgroundFile(*print, Background);
            for (const auto& picture : print->Pictures) {
                bool placed = false;
                // Tries files until one fits this field or the list runs out. A failed file is
                // deleted, which brings the next one to index j, so j advances only after a
                // success. If the second of three files is unreadable, the third takes the second
                // field.
                while (!placed && j < OrderedPictures->Count()) {
                    const std::string file = OrderedPictures->Strings(j);
                    try {
                        picture->Photo->SetPhoto({file, file, false, "", paAdaptPicture});
                        // A file whose picture cannot be read is no picture for the book.
                        placed = picture->Photo->HasPicture() && picture->Photo->PixelWidth > 0 &&
                                 picture->Photo->PixelHeight > 0;
                    } catch (const std::exception&) {
                        placed = false;
                    }
                    if (placed) {
                        ++j;
                    } else {
                        picture->ClearPicture();
                        OrderedPictures->Delete(j);
                        ++FaultyPictures;
                    }
                }
            }
        }
    }
    editor.SelectPageCountEntry();
    editor.RefreshPageStrip();
    editor.Modified = true;

    // Files left out for want of a date and files that failed to load are reported as one number.
    const int reported = FaultyPictures + UndatedPictures;
    if (reported > 0) {
        std::string text = kFaultyPictures;
        text.replace(text.find("%d"), 2, std::to_string(reported));
        editor.Host().ShowMessage("", text, TBookButtons::Ok, TBookHeader::Information);
    }
    return true;
}
