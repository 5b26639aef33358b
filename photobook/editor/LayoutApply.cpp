// The editor's drops and layout application: pictures dropped into free
// placement or into the empty fields from a print on, backgrounds of prints
// (one picture across a double page when both halves share it), layouts that
// replace one side or the whole double page and carry the replaced prints'
// pictures, texts and backgrounds along, the cover's colour and layout, and
// the layout filter of the layout view.
#include "photobook/editor/PhotoBookBase.h"

#include "photobook/designer/ProductDesigner.h"
#include "photobook/editor/EditorDragObjects.h"
#include "photobook/editor/EditorSupport.h"
#include "photobook/editor/PageThumbView.h"
#include "photobook/render/LayoutView.h"
#include "pictures/dragdrop/DragObjects.h"
#include "pictures/foldertree/ImgStdListView.h"
#include "pictures/listviews/ThumbView.h"
#include "pictures/views/ImageViewEx.h"

#include <QComboBox>
#include <QString>

#include <algorithm>
#include <filesystem>

namespace {

// Limits a comparison of two tags to the side bits, so that other bits they share do not count as
// a common side.
constexpr int32_t kSideFlags = tagLeftSide | tagRightSide | tagDoublePage;

// The side flags of a print or page tag (the low byte holds them).
int32_t SideOf(int32_t tag) { return tag & 0xFF; }

// Compares the whole low byte, so a print that carries further side bits beside tagDoublePage is
// not a double-page print here.
bool IsDoublePagePrint(const TPrintDef& print) { return SideOf(print.Tag) == tagDoublePage; }

// One paragraph is enough, whatever text it holds.
bool LabelHasContent(const TLabelDef& label) { return label.Paragraphs.Count() > 0; }

// Leaves the source empty. An empty source clears the target too, so a picture the layout brought
// along does not stay in a field that takes over an empty one.
void MovePicture(TPictureDef& target, TPictureDef& source) {
    const TPhotoDef& from = *source.Photo;
    if (from.FileName.empty()) {
        target.ClearPicture();
        return;
    }
    // The target takes its reference on a temporary file before the source lets go.
    target.Photo->SetPhoto({from.FileName, from.OriginalFileName, from.IsTemp, from.UneditedFileName, paDefault});
    source.Photo->SetPhoto({"", "", false, "", paOutsideDefault});
}

// Font, alignment and paragraphs move; the position and size of the target field stay as the
// layout set them. An empty source leaves the target without text.
void MoveText(TLabelDef& target, TLabelDef& source) {
    target.Font.Assign(source.Font);
    target.SetAlignment(source.GetAlignment());
    target.Paragraphs.SetItems(source.Paragraphs.Items());
    source.Paragraphs.Clear();
}

// These pairs of overloads let CarryFields handle pictures and texts with the same code.
bool HasContent(const TPictureDef& field) { return field.Photo->HasPicture(); }
bool HasContent(const TLabelDef& field) { return LabelHasContent(field); }
void Move(TPictureDef& target, TPictureDef& source) { MovePicture(target, source); }
void Move(TLabelDef& target, TLabelDef& source) { MoveText(target, source); }

// While there are more free targets than contents left, the contents keep
// their positions; then the rest is packed in order into the rest.
template <class T>
void CarryFields(const std::vector<T*>& targets, const std::vector<T*>& sources) {
    std::vector<T*> contents;
    for (T* source : sources)
        if (HasContent(*source)) contents.push_back(source);
    // From here on, a is the number of contents not yet placed and r the number of targets still
    // free. Sources A, empty, empty, B and three targets start with a = 2 and r = 3. A goes to
    // target 0 and the empty field to target 1, which leaves a = 1 and r = 1. The first loop
    // stops, and the second puts B into target 2.
    const int c = static_cast<int>(contents.size());
    const int s = static_cast<int>(sources.size());
    const int t = static_cast<int>(targets.size());
    int a = c;
    int r = t;
    int i = 0;
    while (a < r && i < s && i < t) {
        Move(*targets[static_cast<size_t>(i)], *sources[static_cast<size_t>(i)]);
        --r;
        // The target is asked, because the move has just emptied the source.
        if (HasContent(*targets[static_cast<size_t>(i)])) --a;
        ++i;
    }
    // The contents placed so far are the first c - a of the list, so contents[c - a] is the next
    // one, and t - r is likewise the next free target. With more contents than targets the surplus
    // stays in the sources and goes when their prints are deleted.
    while (r > 0 && a > 0) {
        Move(*targets[static_cast<size_t>(t - r)], *contents[static_cast<size_t>(c - a)]);
        --r;
        --a;
    }
}

// The fields stay owned by the print. The pointers allow changes although the print is const,
// which the transfer below relies on.
std::vector<TPictureDef*> PicturesOf(const TPrintDef& print) {
    std::vector<TPictureDef*> fields;
    for (const auto& picture : print.Pictures) fields.push_back(picture.get());
    return fields;
}

// Texts with Fixed set, and the page numbers the book stamps on every print,
// take part on neither side.
std::vector<TLabelDef*> FreeTextsOf(const TPrintDef& print) {
    std::vector<TLabelDef*> fields;
    for (const auto& label : print.Labels)
        if (!label->Fixed && !label->Generated) fields.push_back(label.get());
    return fields;
}

// The fields of the sources are joined into one row in the order given, so that order decides
// whose contents come first when fields are short. The source prints are emptied in spite of the
// const; callers here delete them afterwards.
void CarryPrintContent(TPrintDef& target, const std::vector<const TPrintDef*>& sources) {
    std::vector<TPictureDef*> pictures;
    std::vector<TLabelDef*> texts;
    for (const TPrintDef* source : sources) {
        for (TPictureDef* picture : PicturesOf(*source)) pictures.push_back(picture);
        for (TLabelDef* label : FreeTextsOf(*source)) texts.push_back(label);
    }
    TPhotoBookBase::CarryContent(PicturesOf(target), pictures);
    TPhotoBookBase::CarryContent(FreeTextsOf(target), texts);
}

// The layout itself stays unchanged and can be applied again. The copy names the page as its owner
// but joins its prints only with AddPrint.
std::unique_ptr<TPrintDef> CopyLayout(const TPrintDef& layout, TPageDef& page) {
    auto print = std::make_unique<TPrintDef>(&page);
    print->Assign(layout);
    return print;
}

// Replaces the low byte and keeps the higher bits: side 0x02 turns a tag of 0x0105 into 0x0102.
void SetSide(TPrintDef& print, int32_t side) { print.Tag = (print.Tag & ~0xFF) | side; }

// The prints a layout dropped on one side of the page replaces, as
// ApplyLayoutToPageSide picks them; none when the layout does not fit there.
std::vector<const TPrintDef*> ReplacedPrints(const TPageDef& page, const TPrintDef& layout, bool left) {
    std::vector<const TPrintDef*> prints;
    // Both the layout and the page must carry a side's bit; a layout for the left side finds no
    // place on a page that does not have it.
    const int32_t flags = layout.Tag & page.Tag;
    const bool side = ((flags & tagLeftSide) && left) || ((flags & tagRightSide) && !left);
    if (!(flags & tagDoublePage) && !side) return prints;
    // A one-side layout also replaces everything when the first print covers the double page,
    // since that print is split and deleted.
    const bool whole = (flags & tagDoublePage) || (page.Prints.Count() > 0 && IsDoublePagePrint(*page.Prints[0]));
    const int32_t wanted = left ? tagLeftSide : tagRightSide;
    for (const auto& print : page.Prints)
        if (whole || (print->Tag & wanted)) prints.push_back(print.get());
    return prints;
}

// The pictures and texts of the replaced prints that find no field in the layout.
void CountLostContent(const std::vector<const TPrintDef*>& prints, const TPrintDef& layout, int& pictures,
                      int& texts) {
    // HasContent yields 0 or 1, so the sums count the filled fields.
    int withPicture = 0, withText = 0;
    for (const TPrintDef* print : prints) {
        for (const TPictureDef* field : PicturesOf(*print)) withPicture += HasContent(*field);
        for (const TLabelDef* field : FreeTextsOf(*print)) withText += HasContent(*field);
    }
    // CarryFields places as many contents as there are fields, so five pictures for three fields
    // lose two. Two pictures for three fields would give -1, which is raised to 0.
    pictures = std::max(0, withPicture - static_cast<int>(PicturesOf(layout).size()));
    texts = std::max(0, withText - static_cast<int>(FreeTextsOf(layout).size()));
}

// A background file with this name means "no background". The folder and the letter case do not
// matter.
bool IsRemoveBackgroundName(const std::string& fileName) {
    const std::string name = std::filesystem::path(fileName).filename().string();
    return QString::fromStdString(name).compare(QStringLiteral("0.jpg"), Qt::CaseInsensitive) == 0;
}

}  // namespace

// ---- content transfer ------------------------------------------------------------------------------

void TPhotoBookBase::CarryContent(const std::vector<TPictureDef*>& targets, const std::vector<TPictureDef*>& sources) {
    CarryFields(targets, sources);
}

void TPhotoBookBase::CarryContent(const std::vector<TLabelDef*>& targets, const std::vector<TLabelDef*>& sources) {
    CarryFields(targets, sources);
}

void TPhotoBookBase::CarryBackground(const TPrintDef& oldPrint, TPrintDef& newPrint) {
    // A background the layout brings along wins over the old one. Since a carried background also
    // fills the new print, the first old print that has one decides when several are carried in
    // turn.
    if (newPrint.Photo->HasPicture() || !oldPrint.Photo->HasPicture()) return;
    // The background is copied, not moved like the field pictures, so SplitDoublePage can give the
    // same one to both halves.
    const TPhotoDef& from = *oldPrint.Photo;
    newPrint.Photo->SetPhoto({from.FileName, from.OriginalFileName, from.IsTemp, from.UneditedFileName,
                              paOutsideDefault});
}

// ---- layouts ---------------------------------------------------------------------------------------

bool TPhotoBookBase::ApplyDoublePageLayout(TPageDef& page, const TPrintDef& layout) {
    std::unique_ptr<TPrintDef> made = CopyLayout(layout, page);
    SetSide(*made, tagDoublePage);
    made->ClientHCenter = page.GetClientWidth() / 2;
    made->ClientVCenter = page.GetClientHeight() / 2;
    // The prints are collected in page order and their contents moved before the deletion below,
    // as the list holds bare pointers to them.
    std::vector<const TPrintDef*> sources;
    for (const auto& print : page.Prints) {
        CarryBackground(*print, *made);
        sources.push_back(print.get());
    }
    CarryPrintContent(*made, sources);
    // From the last to the first, so that a deletion does not shift the indices still to come.
    for (int i = page.Prints.Count() - 1; i >= 0; --i) page.DeletePrint(i);
    page.AddPrint(std::move(made), -1);
    return true;
}

bool TPhotoBookBase::ApplyHalfLayout(TPageDef& page, const TPrintDef& layout, bool left) {
    std::unique_ptr<TPrintDef> made = CopyLayout(layout, page);
    SetSide(*made, left ? tagLeftSide : tagRightSide);
    const double width = page.GetClientWidth();
    // The centre of the half: on a page 400 wide it is 100 for the left side and 300 for the
    // right.
    made->ClientHCenter = left ? width / 4 : 3 * width / 4;
    made->ClientVCenter = page.GetClientHeight() / 2;
    for (int i = page.Prints.Count() - 1; i >= 0; --i) {
        TPrintDef& old = *page.Prints[i];
        // A print of the other half stays untouched. Callers split a double-page print or skip it
        // before they come here.
        if (!(old.Tag & made->Tag & kSideFlags)) continue;
        CarryBackground(old, *made);
        CarryPrintContent(*made, {&old});
        page.DeletePrint(i);
    }
    // The left print goes to the front and the right one behind it, or to index 0 when no print is
    // left. ApplyLayoutToPage relies on this order when it picks the print to select.
    page.AddPrint(std::move(made), left ? 0 : std::min(1, page.Prints.Count()));
    return true;
}

bool TPhotoBookBase::SplitDoublePage(TPageDef& page, const TPrintDef& layout, bool left) {
    const double width = page.GetClientWidth();
    const double height = page.GetClientHeight();
    std::unique_ptr<TPrintDef> applied = CopyLayout(layout, page);
    // The half without the layout gets a print with no fields, as wide as half the page and as
    // high as the whole, so that the background does not end in the middle.
    auto other = std::make_unique<TPrintDef>(&page);
    other->ClientHSize = width / 2;
    other->ClientVSize = height;
    SetSide(*applied, left ? tagLeftSide : tagRightSide);
    other->Tag = left ? tagRightSide : tagLeftSide;
    applied->ClientHCenter = left ? width / 4 : 3 * width / 4;
    other->ClientHCenter = left ? 3 * width / 4 : width / 4;
    applied->ClientVCenter = height / 2;
    other->ClientVCenter = height / 2;
    for (int i = page.Prints.Count() - 1; i >= 0; --i) {
        TPrintDef& old = *page.Prints[i];
        // Both halves may take the same background file, which FitPrintBackgrounds then recognises
        // and spreads over the two.
        CarryBackground(old, *applied);
        CarryBackground(old, *other);
        // The old pictures and texts go to the half with the layout; what finds no field there is
        // lost with the old print.
        CarryPrintContent(*applied, {&old});
        page.DeletePrint(i);
    }
    // The left print is added first, the order that index 0 for left and 1 for right depends on.
    if (left) {
        page.AddPrint(std::move(applied), -1);
        page.AddPrint(std::move(other), -1);
    } else {
        page.AddPrint(std::move(other), -1);
        page.AddPrint(std::move(applied), -1);
    }
    return true;
}

bool TPhotoBookBase::ApplyLayoutToPageSide(TPageDef& page, const TPrintDef& layout, bool left) {
    bool result = false;
    const int32_t flags = layout.Tag & page.Tag;
    // The double-page bit is tested first, so a layout that fits both a side and the double page
    // fills the double page, whichever half was hit.
    if (flags & tagDoublePage) {
        result = ApplyDoublePageLayout(page, layout);
    } else if (((flags & tagLeftSide) && left) || ((flags & tagRightSide) && !left)) {
        if (page.Prints.Count() == 0 || !IsDoublePagePrint(*page.Prints[0]))
            result = ApplyHalfLayout(page, layout, left);
        else
            result = SplitDoublePage(page, layout, left);
    }
    // Comes after the prints have their final size and position, because the fit depends on their
    // width and height and on which sides exist.
    FitPrintBackgrounds(page);
    return result;
}

bool TPhotoBookBase::ConfirmLayoutLoss(const TPageDef& page, const TPrintDef& layout, bool left) {
    // Asks about the prints that ApplyLayoutToPageSide would replace for the same arguments, so
    // pass both the same side.
    return ConfirmContentLoss(ReplacedPrints(page, layout, left), layout);
}

bool TPhotoBookBase::ConfirmContentLoss(const std::vector<const TPrintDef*>& prints, const TPrintDef& layout) {
    int pictures = 0, texts = 0;
    CountLostContent(prints, layout, pictures, texts);
    // The customer is asked just when something would be lost.
    if (pictures == 0 && texts == 0) return true;
    // Two pictures and one text read "2 Bild(er) und 1 Text(e)"; the joining word appears when
    // both kinds are lost.
    std::string lost;
    if (pictures > 0) lost = std::to_string(pictures) + " Bild(er)";
    if (texts > 0) lost += (lost.empty() ? "" : " und ") + std::to_string(texts) + " Text(e)";
    const std::string text = "Das gewählte Layout hat nicht genug Felder für alle Bilder und Texte dieser Seite: " +
                             lost +
                             " würden entfernt. Möchten Sie das Layout trotzdem übernehmen? Mit \"Rückgängig\" "
                             "können Sie die Änderung wieder zurücknehmen.";
    return host_.ShowMessage("", text, TBookButtons::YesNo, TBookHeader::Confirm) == TBookAnswer::Yes;
}

bool TPhotoBookBase::ApplyLayoutToPage(TPageArea* area, const TPrintDef& layout, int x, int /*y*/) {
    TPageDef* page = area ? area->GetPageDef() : nullptr;
    if (!page || !Book) return false;
    // On an area 400 pixels wide, x = 199 is the left side and x = 200 the right.
    const bool left = x < area->width() / 2;
    const int32_t flags = layout.Tag & page->Tag;
    // Checked before the question, so a layout that cannot go here does not ask the customer to
    // give up pictures first.
    if (!(flags & tagDoublePage) && !((flags & tagLeftSide) && left) && !((flags & tagRightSide) && !left))
        return false;
    // Pictures or texts the layout has no field for go only when the customer agrees.
    if (!ConfirmLayoutLoss(*page, layout, left)) return false;
    // Set after the question, so the message does not appear under the hourglass.
    TWaitCursor wait;
    // The copy for undo must be taken before the page changes. IndexOf is asked anew afterwards
    // for the thumbnail.
    RememberPages({Book->Pages.IndexOf(page)});
    const bool result = ApplyLayoutToPageSide(*page, layout, left);
    if (!result) ForgetLastPages();
    RedrawPageThumb(Book->Pages.IndexOf(page));
    const auto& prints = area->PrintAreas();
    // The right side is print 1, except on a page with a single print, where either side means
    // print 0.
    const size_t number = left || prints.size() == 1 ? 0 : 1;
    if (Designer && number < prints.size() && !prints[number]->PictureAreas().empty())
        Designer->SetSelected(prints[number]->PictureAreas().front());
    return result;
}

// Puts the layout on the whole page without a question, an undo copy or a fit of the backgrounds;
// a caller that wants these has to add them.
bool TPhotoBookBase::ApplyLayoutToPageDef(TPageDef& page, const TPrintDef& layout) {
    if (layout.Tag & tagDoublePage) return ApplyDoublePageLayout(page, layout);
    bool result = true;
    // The prints are replaced while the loop runs. A new half takes the place of the old one, so
    // index 1 still names the right side after the left was done; the second bound covers a page
    // that ends up with fewer prints.
    const int count = page.Prints.Count();
    for (int i = 0; i < count && i < page.Prints.Count(); ++i) {
        const TPrintDef& print = *page.Prints[i];
        if (IsDoublePagePrint(print)) {
            // A one-side layout on a double-page print: the print is split with
            // the layout on the left, and the right half gets it too.
            result = SplitDoublePage(page, layout, true) && result;
            // The call stands before the && so that it runs whatever the earlier result was.
            result = ApplyHalfLayout(page, layout, false) && result;
            break;
        }
        // The side is worked out before the call, which may delete the print the reference names.
        result = ApplyHalfLayout(page, layout, (print.Tag & tagLeftSide) != 0) && result;
    }
    return result;
}

void TPhotoBookBase::ApplyLayoutFrom(const TPrintDef& layout, int first) {
    if (!Book) return;
    // Page 0 is the cover and is left out, so 0 or a negative start becomes 1.
    if (first <= 0) first = 1;
    TWaitCursor wait;
    std::vector<int> pages;
    for (int p = first; p < Book->Pages.Count(); ++p) pages.push_back(p);
    // RememberPages closes the open undo step, so it is called once for the whole range; one undo
    // then takes back the layout on the pages together.
    RememberPages(pages);
    bool changed = false;
    for (int p = first; p < Book->Pages.Count(); ++p) {
        TPageDef& page = *Book->Pages[p];
        const int count = page.Prints.Count();
        for (int i = 0; i < count && i < page.Prints.Count(); ++i) {
            // Copied, because ApplyHalfLayout deletes the print. Double-page prints keep their
            // layout here, unlike in ApplyLayoutToPageDef, which splits them. The calls stand
            // before the || so that an earlier change does not skip them.
            const int32_t tag = page.Prints[i]->Tag;
            if (SideOf(tag) == tagDoublePage) continue;
            if (tag & tagLeftSide)
                changed = ApplyHalfLayout(page, layout, true) || changed;
            else if (tag & tagRightSide)
                changed = ApplyHalfLayout(page, layout, false) || changed;
        }
        FitPrintBackgrounds(page);
        RedrawPageThumb(p);
    }
    // Without a change the book is not marked as modified, and the copies just taken are dropped.
    if (changed)
        Modified = true;
    else
        ForgetLastPages();
}

// ---- backgrounds -----------------------------------------------------------------------------------

void TPhotoBookBase::SetPrintBackgroundFile(TPrintDef& print, const std::string& fileName) {
    print.Photo->SetPhoto({fileName, "", false, "", paOutsideDefault});
    // The whole page is fitted, since the other half moves its background too when both begin or
    // cease to share a picture. A print whose owner is not a page is left unfitted.
    if (TPageDef* page = dynamic_cast<TPageDef*>(print.Owner)) FitPrintBackgrounds(*page);
}

void TPhotoBookBase::SetPrintBackground(TPrintArea* area, const std::string& fileName) {
    if (!area) return;
    // An empty file name takes the background away.
    const std::string file = IsRemoveBackgroundName(fileName) ? std::string() : fileName;
    if (TPrintDef* print = area->GetPrintDef()) SetPrintBackgroundFile(*print, file);
    area->update();
}

void TPhotoBookBase::FitPrintBackgrounds(TPageDef& page) {
    const double pageW = page.GetClientWidth();
    const double pageH = page.GetClientHeight();
    for (const auto& print : page.Prints) {
        TPhotoDef& photo = *print->Photo;
        if (!photo.HasPicture()) continue;
        const double pw = photo.PixelWidth;
        const double ph = photo.PixelHeight;
        photo.SetClientVCenter(print->GetClientHeight() / 2);
        // The picture is sized to cover the page. On a page of 400 by 200, a picture of 3000 by
        // 2000 gives 800000 >= 600000: width 400, height 2000 * 400 / 3000, about 267. One of 4000
        // by 1000 gives 400000 < 800000: it takes the print's height, say 200, and becomes 800
        // wide. The lower limit of 1 avoids a division by zero for a picture of unknown size.
        if (ph * pageW >= pw * pageH) {
            photo.SetClientHSize(pageW);
            photo.SetClientVSize(ph * pageW / std::max(1.0, pw));
        } else {
            photo.SetClientVSize(print->GetClientHeight());
            photo.SetClientHSize(pw * print->GetClientHeight() / std::max(1.0, ph));
        }
    }
    // Both stay null unless the page has exactly two prints, one for each side and neither tagged
    // as double page.
    TPrintDef* left = nullptr;
    TPrintDef* right = nullptr;
    if (page.Prints.Count() == 2) {
        for (const auto& print : page.Prints) {
            if (print->Tag & tagDoublePage) {
                left = right = nullptr;
                break;
            }
            if (print->Tag & tagLeftSide)
                left = print.get();
            else if (print->Tag & tagRightSide)
                right = print.get();
        }
    }
    // One picture spans both halves when the file is the same and its fitted width reaches across
    // the page. The width can fall short when the print is lower than the page, since the height
    // of the print then set the size.
    const bool shared = left && right && left->Photo->HasPicture() && right->Photo->HasPicture() &&
                        left->Photo->FileName == right->Photo->FileName &&
                        left->Photo->ClientHSize >= pageW;
    for (const auto& print : page.Prints) {
        TPhotoDef& photo = *print->Photo;
        if (!photo.HasPicture()) continue;
        // The shared picture is centred on the fold: at the right edge of the left print and at
        // the left edge of the right one. With halves 200 wide the centres are 200 and 0, and each
        // half shows its part of the picture. Otherwise the background is centred in its own
        // print.
        if (shared && print.get() == left)
            photo.SetClientHCenter(print->GetClientWidth());
        else if (shared && print.get() == right)
            photo.SetClientHCenter(0);
        else
            photo.SetClientHCenter(print->GetClientWidth() / 2);
    }
}

void TPhotoBookBase::SetBackgroundForAllPages(const std::string& fileName) {
    if (!Book) return;
    std::vector<int> pages;
    // Starts at 1, so the cover keeps its background.
    for (int p = 1; p < Book->Pages.Count(); ++p) pages.push_back(p);
    RememberPages(pages);
    bool changed = false;
    for (int p = 1; p < Book->Pages.Count(); ++p) {
        TPageDef& page = *Book->Pages[p];
        for (const auto& print : page.Prints) {
            print->Photo->SetPhoto({fileName, "", false, "", paOutsideDefault});
            changed = true;
        }
        // Fitted once the page's prints all have the new file; in between, the two halves would
        // not yet count as sharing it.
        FitPrintBackgrounds(page);
    }
    if (PageThumbView) PageThumbView->QueueAllThumbnails();
    if (changed) Modified = true;
}

// ---- the cover -------------------------------------------------------------------------------------

bool TPhotoBookBase::ApplyCoverColor(const TPhotoDef& background) {
    if (!Book || Book->Pages.Count() == 0) return false;
    TPageDef& cover = *Book->Pages[0];
    RememberPages({0});
    // The cover colour lies in the page's own photo, so the prints with their layout, pictures and
    // texts stay as they are.
    cover.Photo->Assign(background);
    cover.Photo->Changed();
    RedrawPageThumb(0);
    return true;
}

bool TPhotoBookBase::ApplyCoverLayout(const TPrintDef& print) {
    if (!Book || Book->Pages.Count() == 0) return false;
    TPageDef& cover = *Book->Pages[0];
    std::vector<const TPrintDef*> sources;
    // Collected from the last print to the first, so the contents of the last one are placed first
    // when fields are short.
    for (int i = cover.Prints.Count() - 1; i >= 0; --i) sources.push_back(cover.Prints[i]);
    // The title and pictures the cover layout has no field for go only when the customer agrees.
    if (!ConfirmContentLoss(sources, print)) return false;
    // Placed after the question, so a refusal leaves the undo steps untouched.
    RememberPages({0});
    // Unlike the layouts of inner pages, the copy keeps the side tag and the position it was
    // stored with.
    std::unique_ptr<TPrintDef> made = CopyLayout(print, cover);
    CarryPrintContent(*made, sources);
    for (int i = cover.Prints.Count() - 1; i >= 0; --i) cover.DeletePrint(i);
    cover.AddPrint(std::move(made), -1);
    RedrawPageThumb(0);
    return true;
}

void TPhotoBookBase::RedrawPageThumb(int index) {
    // An index of -1, as IndexOf gives for a page not in the book, is ignored, so callers need not
    // check it.
    if (PageThumbView && index >= 0 && index < PageThumbView->Count()) PageThumbView->QueueThumbnail(index, false);
}

// ---- free placement --------------------------------------------------------------------------------

std::vector<TPictureDef*> TPhotoBookBase::AddPictureFields(TPrintDef& print, const TPhotoFileDragObject& files,
                                                           double x, double y) {
    std::vector<TPhotoFileData> entries;
    // With a full record for every file, the source name, the temporary flag and the unedited file
    // are carried along. Otherwise the plain names have to do, used for both the file and its
    // original.
    if (files.Files.Count() == files.FileCount()) {
        for (int i = 0; i < files.Files.Count(); ++i) entries.push_back(*files.Files.Items(i));
    } else {
        for (const std::string& name : files.FileNames) entries.push_back({name, name, "", false, 0});
    }
    std::vector<TPictureDef*> made;
    const double printW = print.GetClientWidth();
    const double printH = print.GetClientHeight();
    for (size_t k = 0; k < entries.size(); ++k) {
        const TPhotoFileData& entry = entries[k];
        auto field = std::make_unique<TPictureDef>(&print);
        field->Photo->SetPhoto(
            {entry.FileName, entry.SourceFileName, entry.IsTemp, entry.UneditedFileName, paOutsideDefault});
        const TPhotoDef& photo = *field->Photo;
        double w = photo.PixelWidth, h = photo.PixelHeight;
        // A picture of unknown size counts as 3 by 2, which keeps the divisions below from
        // dividing by zero.
        if (w == 0 || h == 0) {
            w = 3;
            h = 2;
        }
        double fieldW = 0, fieldH = 0;
        // The longer side becomes 80 and the other follows: 3000 by 2000 gives 80 by about 53, and
        // 2000 by 3000 gives about 53 by 80. A square picture takes the second way with the same
        // result.
        if (photo.PixelWidth > photo.PixelHeight) {
            fieldW = 80;
            fieldH = 80 / w * h;
        } else {
            fieldW = w * (80 / h);
            fieldH = 80;
        }
        field->ClientHSize = fieldW;
        field->ClientVSize = fieldH;
        field->Photo->ApplyPosAlign(paOutsideDefault);
        // Several pictures are laid out in steps of 10 so that they do not hide each other. A drop
        // at x = 20 puts the third one (k = 2) at 40; on a print 200 wide, a field of 80 goes no
        // further right than 200 - 80 - 5 = 115.
        const double step = 10.0 * static_cast<double>(k);
        const double left = std::min(std::max(x, 5.0) + step, printW - fieldW - 5);
        const double top = std::min(std::max(y, 5.0) + step, printH - fieldH - 5);
        field->ClientHCenter = left + fieldW / 2;
        field->ClientVCenter = top + fieldH / 2;
        // The pointer is noted before the move; the print owns the field from the next line on.
        made.push_back(field.get());
        print.AddPicture(std::move(field), -1);
    }
    return made;
}

bool TPhotoBookBase::AddPictureAreas(TPrintArea* area, const TPhotoFileDragObject& files, int x, int y) {
    TPrintDef* print = area ? area->GetPrintDef() : nullptr;
    if (!print) return true;
    // Converts widget pixels to the print's own units: x = 100 on an area 400 pixels wide, showing
    // a print 200 wide, becomes 50. An area without width or height gives 0.
    const double mmX = area->width() > 0 ? print->GetClientWidth() * x / area->width() : 0;
    const double mmY = area->height() > 0 ? print->GetClientHeight() * y / area->height() : 0;
    AddPictureFields(*print, files, mmX, mmY);
    if (Designer && !area->PictureAreas().empty()) Designer->SetSelected(area->PictureAreas().back());
    return true;
}

// ---- drags over and drops on the designer ----------------------------------------------------------

void TPhotoBookBase::DesignerDragOver(QObject* target, TDragObject* source, int x, int y, bool& accept) {
    host_.ClosePicturePreview();
    accept = false;
    // The target is followed outwards from graphic to print to page, and x and y are shifted to
    // the new area's origin each time.
    if (auto* graphic = dynamic_cast<TGraphicArea*>(target)) {
        x += graphic->Left();
        y += graphic->Top();
        target = graphic->PrintArea();
    }
    if (auto* printArea = dynamic_cast<TPrintArea*>(target)) {
        auto* files = dynamic_cast<TPhotoFileDragObject*>(source);
        // Pictures dragged out of a field of the designer itself are not accepted here, but files
        // from the picture lists and backgrounds are.
        accept = printArea->GetPrintDef() &&
                 (dynamic_cast<TBackGndFileDragObject*>(source) || (files && !files->FromPictureArea));
        // A refusal also takes away the mark of the print that was hovered before.
        if (Designer) Designer->SetHovered(accept ? printArea : nullptr);
        if (accept) return;
        x += printArea->x();
        y += printArea->y();
        target = printArea->parentWidget();
    }
    auto* pageArea = dynamic_cast<TPageArea*>(target);
    if (!pageArea) return;
    TPageDef* page = pageArea->GetPageDef();
    if (auto* layout = dynamic_cast<TLayoutDragObject*>(source)) {
        if (!page || !layout->Layout) return;
        const int32_t shared = page->Tag & layout->Layout->Tag;
        const bool isDef = dynamic_cast<TPrintDef*>(layout->Layout) || dynamic_cast<TPageDef*>(layout->Layout);
        // The same division as in ApplyLayoutToPage, so the side accepted here is the side the
        // drop fills.
        const int half = pageArea->width() / 2;
        accept = (isDef && (shared & tagDoublePage)) || ((shared & tagLeftSide) && x < half) ||
                 ((shared & tagRightSide) && x >= half);
    } else if (auto* color = dynamic_cast<TCoverBkgndDragObject*>(source)) {
        accept = color->Background != nullptr;
    } else if (auto* cover = dynamic_cast<TCoverLayoutDragObject*>(source)) {
        accept = cover->Print != nullptr;
    }
}

void TPhotoBookBase::DesignerDragDrop(QObject* target, TDragObject* source, int x, int y) {
    host_.ClosePicturePreview();
    bool handled = false;
    if (auto* graphic = dynamic_cast<TGraphicArea*>(target)) {
        x += graphic->Left();
        y += graphic->Top();
        target = graphic->PrintArea();
    }
    if (auto* printArea = dynamic_cast<TPrintArea*>(target)) {
        // The print gets the first chance, with x and y still relative to it. What it declines,
        // such as a layout, goes on to the page with shifted coordinates.
        handled = DropOnPrint(printArea, source, x, y);
        if (!handled) {
            x += printArea->x();
            y += printArea->y();
            target = printArea->parentWidget();
        }
    }
    if (!handled)
        if (auto* pageArea = dynamic_cast<TPageArea*>(target)) handled = DropOnPage(pageArea, source, x, y);
    // A drop that was not handled leaves an earlier mark in place.
    Modified = Modified || handled;
}

bool TPhotoBookBase::DropOnPrint(TPrintArea* area, TDragObject* source, int x, int y) {
    TPrintDef* print = area ? area->GetPrintDef() : nullptr;
    if (!print) return false;
    if (auto* files = dynamic_cast<TPhotoFileDragObject*>(source)) {
        // On a collage page the pictures become new fields at the drop point; elsewhere they go
        // into existing fields, starting with the print they were dropped on.
        if (print->IsOnCollagePage()) return AddPictureAreas(area, *files, x, y);
        TPageDef* page = print->GetPageDef();
        if (!Book || !page) return false;
        return InsertPictures(*files, Book->Pages.IndexOf(page), true, page->Prints.IndexOf(print));
    }
    if (auto* background = dynamic_cast<TBackGndFileDragObject*>(source)) {
        SetPrintBackground(area, background->FileName);
        return true;
    }
    return false;
}

bool TPhotoBookBase::DropOnPage(TPageArea* area, TDragObject* source, int x, int y) {
    TPageDef* page = area ? area->GetPageDef() : nullptr;
    if (auto* layout = dynamic_cast<TLayoutDragObject*>(source)) {
        // A dragged definition that is not a print, such as a whole page, is declined.
        auto* print = dynamic_cast<TPrintDef*>(layout->Layout);
        return print && ApplyLayoutToPage(area, *print, x, y);
    }
    // Colour and layout of the cover go to page 0, whichever page they were dropped on.
    if (auto* color = dynamic_cast<TCoverBkgndDragObject*>(source))
        return color->Background && ApplyCoverColor(*color->Background);
    if (auto* cover = dynamic_cast<TCoverLayoutDragObject*>(source))
        return cover->Print && ApplyCoverLayout(*cover->Print);
    // Reached when the pictures hit the page beside its prints; filling then starts at the first
    // print.
    if (auto* files = dynamic_cast<TPhotoFileDragObject*>(source)) {
        if (!Book || !page) return false;
        return InsertPictures(*files, Book->Pages.IndexOf(page), true, 0);
    }
    return false;
}

// ---- pictures from the picture sources -------------------------------------------------------------

void TPhotoBookBase::InsertPicturesFromView(bool selectedOnly) {
    if (!Designer) return;
    auto files = std::make_unique<TPhotoFileDragObject>();
    // The first source that exists is used and the others are not looked at, even when it yields
    // no files.
    if (PictureThumbView) {
        PictureThumbView->AddFilesToDragObject(*files, !selectedOnly);
    } else if (PictureView) {
        for (const std::string& name : PictureView->GetFileNames(!selectedOnly)) files->AddFile(name, name);
    } else if (PictureListView) {
        PictureListView->AddFilesToDragObject(*files);
    }
    if (files->FileCount() == 0) return;
    TPictureArea* target = Designer->NextPictureTarget();
    TPageDef* page = Designer->GetPageDef();
    // On a collage page a print takes the files: the one holding the next target or, without a
    // target, the first print of the page.
    if (page && page->Collage) {
        TPrintArea* printArea = target ? target->PrintArea() : nullptr;
        if (!printArea && Designer->PageArea() && !Designer->PageArea()->PrintAreas().empty())
            printArea = Designer->PageArea()->PrintArea(0);
        if (printArea) printArea->DragDrop(files.get(), QPoint(0, 0));
    } else if (target) {
        // Uses the same entry as a drop with the mouse. The object stays owned here and is freed
        // when the method ends, so the area must not keep it.
        target->DragDrop(files.get(), QPoint(0, 0));
    }
}

// ---- the layout filter -----------------------------------------------------------------------------

void TPhotoBookBase::FillLayoutFilter() {
    const int maximum = std::max(1, LayoutFilterMaxPictures);
    // Slot k records that some layout has k pictures, and the last slot also takes larger counts.
    // With a maximum of 4 and layouts of 1, 2 and 6 pictures, slots 1, 2 and 4 are set, which
    // gives "Alle", two exact entries and "4 und mehr". Counts without a layout get no entry.
    std::vector<bool> present(static_cast<size_t>(maximum) + 1, false);
    for (const auto& layout : Layouts) {
        auto* print = dynamic_cast<TPrintDef*>(layout.get());
        if (!print || print->WizardExclusive || print->Pictures.Count() <= 0) continue;
        present[static_cast<size_t>(std::min(print->Pictures.Count(), maximum))] = true;
    }
    LayoutFilterEntries.clear();
    LayoutFilterEntries.push_back({"Alle", TLayoutFilterEntry::Pack(0, 1000)});
    for (int k = 1; k <= maximum; ++k) {
        if (!present[static_cast<size_t>(k)]) continue;
        if (k < maximum)
            LayoutFilterEntries.push_back(
                {std::to_string(k) + " " + (k == 1 ? " Bild" : " Bilder"), TLayoutFilterEntry::Pack(k, k)});
        else
            LayoutFilterEntries.push_back({std::to_string(k) + " " + " und mehr Bilder",
                                           TLayoutFilterEntry::Pack(k, 1000)});
    }
    // The entries are built even without a combo, because ApplyLayoutFilter then takes the first
    // of them.
    if (!LayoutFilterCombo) return;
    // Blocks currentIndexChanged, so the list is not filtered anew here; call ApplyLayoutFilter
    // afterwards to match the view to the new entries.
    const QSignalBlocker block(LayoutFilterCombo.data());
    LayoutFilterCombo->clear();
    for (const TLayoutFilterEntry& entry : LayoutFilterEntries)
        LayoutFilterCombo->addItem(QString::fromStdString(entry.Text), entry.Range);
    LayoutFilterCombo->setCurrentIndex(0);
}

void TPhotoBookBase::ApplyLayoutFilter() {
    // The view must let go of the definitions before FilterLayouts destroys them.
    if (LayoutView) LayoutView->SetAreaDefs(nullptr);
    // No layout has -1 pictures, so a combo without a selection shows an empty list.
    int32_t range = TLayoutFilterEntry::Pack(-1, -1);
    if (LayoutFilterCombo) {
        if (LayoutFilterCombo->currentIndex() >= 0) range = LayoutFilterCombo->currentData().toInt();
    } else if (!LayoutFilterEntries.empty()) {
        range = LayoutFilterEntries.front().Range;
    }
    // Built just to unpack the two limits from the packed range.
    TLayoutFilterEntry entry{"", range};
    FilterLayouts(entry.Minimum(), entry.Maximum());
    if (LayoutView) LayoutView->SetAreaDefs(&filteredDefs_);
}

void TPhotoBookBase::FilterLayouts(int minimum, int maximum) {
    // Repeated here for callers that come without ApplyLayoutFilter; they have to attach the view
    // again themselves.
    if (LayoutView && LayoutView->AreaDefs() == &filteredDefs_) LayoutView->SetAreaDefs(nullptr);
    filteredDefs_.clear();
    FilteredLayouts.clear();
    for (const auto& layout : Layouts) {
        auto* print = dynamic_cast<TPrintDef*>(layout.get());
        if (!print || print->WizardExclusive) continue;
        const int count = print->Pictures.Count();
        // Both limits are included, so a range of 2 to 2 shows the layouts with exactly two
        // pictures.
        if (count < minimum || count > maximum) continue;
        auto copy = std::make_unique<TPrintDef>(nullptr);
        copy->Assign(*print);
        // FilteredLayouts owns the copy and filteredDefs_ holds the bare pointer for the view, in
        // the same order. Moving the owner on the next line does not move the object, so the
        // pointer stays valid.
        filteredDefs_.push_back(copy.get());
        FilteredLayouts.push_back(std::move(copy));
    }
}
