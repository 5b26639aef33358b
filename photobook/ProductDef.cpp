/*
 * Holds the geometry, copying and change reports of the nested elements on a page, from plain
 * areas to rotated graphics and text labels. An element stores its centre and size in its owner's
 * coordinates, and its setters report through DoChange only when a value really differs. Dragging
 * goes through MoveResize, which writes those fields directly, corrects the caller's dx and dy in
 * place and reports once for the element at the end. A label also derives Lines from its
 * paragraphs, font and wrapping, and blocks that work with Updating while it is being copied.
 */
#include "photobook/ProductDef.h"

#include "core/FileUsageDB.h"
#include "core/SysUtils.h"
#include "photobook/LabelText.h"
#include "photobook/TextMeasurer.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {
bool pbCanRotate = true;
bool pbPreventOverlapp = true;
constexpr double kPi = std::numbers::pi;
}  // namespace

bool GetPBCanRotate() { return pbCanRotate; }
void SetPBCanRotate(bool value) { pbCanRotate = value; }
bool GetPBPreventOverlapp() { return pbPreventOverlapp; }
void SetPBPreventOverlapp(bool value) { pbPreventOverlapp = value; }
int32_t PBMaxTextLength = 3800;
bool PBEnableCp1252Charset = false;
TPrintQualityRating PBPrintQualityRating;

// The end of the Assign chain: it is reached when the source is of no type that the derived
// versions accept, and always throws.
void TDefObject::Assign(const TDefObject& source) {
    throw EConvertError(std::string("Cannot assign a ") + source.ClassName() + " to a " + ClassName());
}

// ---- TSizeDef -------------------------------------------------------------

TSizeDef::TSizeDef(TDefObject* owner) : Owner(owner) {}

// Gives a fresh element of the same class for the given owner. No field values are copied; that
// takes a following Assign.
std::unique_ptr<TSizeDef> TSizeDef::CreateNew(TDefObject* owner) const { return std::make_unique<TSizeDef>(owner); }

void TSizeDef::SetOnChange(TDefChangeEvent handler) { OnChange = std::move(handler); }

void TSizeDef::Changed() { DoChange(ckSize); }

void TSizeDef::SetClientHCenter(double value) {
    if (value == ClientHCenter) return;
    ClientHCenter = value;
    DoChange(ckMove);
}

void TSizeDef::SetClientVCenter(double value) {
    if (value == ClientVCenter) return;
    ClientVCenter = value;
    DoChange(ckMove);
}

void TSizeDef::SetClientHSize(double value) {
    if (value == ClientHSize) return;
    ClientHSize = value;
    DoChange(ckSize);
}

void TSizeDef::SetClientVSize(double value) {
    if (value == ClientVSize) return;
    ClientVSize = value;
    DoChange(ckSize);
}

void TSizeDef::Assign(const TDefObject& source) {
    auto* s = dynamic_cast<const TSizeDef*>(&source);
    if (!s) {
        TDefObject::Assign(source);
        return;
    }
    ClientHCenter = s->ClientHCenter;
    ClientVCenter = s->ClientVCenter;
    ClientHSize = s->ClientHSize;
    ClientVSize = s->ClientVSize;
    Tag = s->Tag;
    TagString = s->TagString;
    FixedPos = s->FixedPos;
    // The fields are written directly, so the whole copy leads to this one report instead of one
    // for each value.
    DoChange(ckMove);
}

// Climbs the Owner chain to the nearest book. Only a TSizeDef has an Owner to follow, so the
// search ends with null at any other object or at the top.
TPhotoBookDef* TSizeDef::GetPhotoBook() const {
    TDefObject* o = Owner;
    while (o) {
        if (auto* book = dynamic_cast<TPhotoBookDef*>(o)) return book;
        auto* element = dynamic_cast<TSizeDef*>(o);
        if (!element) return nullptr;
        o = element->Owner;
    }
    return nullptr;
}

TPageDef* TSizeDef::GetPageDef() const {
    TDefObject* o = Owner;
    while (o) {
        if (auto* page = dynamic_cast<TPageDef*>(o)) return page;
        auto* element = dynamic_cast<TSizeDef*>(o);
        if (!element) return nullptr;
        o = element->Owner;
    }
    return nullptr;
}

TDoubleRect GetClientRect(const TSizeDef& element) {
    double left = element.GetClientLeft();
    double top = element.GetClientTop();
    return {left, top, left + element.GetClientWidth(), top + element.GetClientHeight()};
}

TDoubleRect GetOwnRect(const TSizeDef& element) {
    return {0, 0, element.GetClientWidth(), element.GetClientHeight()};
}

// ---- TAreaDef -------------------------------------------------------------

TAreaDef::TAreaDef(TDefObject* owner) : TSizeDef(owner), Photo(std::make_unique<TPhotoDef>(this)) {}

TAreaDef::~TAreaDef() = default;

std::unique_ptr<TSizeDef> TAreaDef::CreateNew(TDefObject* owner) const { return std::make_unique<TAreaDef>(owner); }

void TAreaDef::Assign(const TDefObject& source) {
    if (auto* s = dynamic_cast<const TAreaDef*>(&source)) {
        Fixed = s->Fixed;
        Photo->Assign(*s->Photo);
    }
    // Comes last because it reports the change, and a handler must by then find the new photo. A
    // source that is a plain TSizeDef still passes on its position and size.
    TSizeDef::Assign(source);
}

void TAreaDef::SetOnChange(TDefChangeEvent handler) {
    // The handler is copied here and moved in the next line; the other way round the area would
    // receive an empty one.
    TSizeDef::SetOnChange(handler);
    Photo->SetOnChange(std::move(handler));
}

void TAreaDef::ClearPicture() { Photo->SetPhoto({"", "", false, "", paOutsideDefault}); }

void TAreaDef::DetachEvents() { SetOnChange(nullptr); }

bool TAreaDef::HasPicture() const { return Photo && Photo->HasPicture(); }

// On return dx and dy hold the movement really applied, which for a corner is the part along the
// diagonal. The point x, y is not used here.
void TAreaDef::MoveResize(double& dx, double& dy, double x, double y, int handle) {
    if (dx == 0 && dy == 0) return;
    auto moveEdges = [&](bool left, bool right, bool top, bool bottom) {
        // Half the shift goes to the centre and the whole to the size, so the opposite edge stays
        // put. With centre 50 and size 100, moving the left edge by 10 gives centre 55 and size
        // 90: the edges are at 10 and 100.
        if (left) {
            ClientHCenter += dx / 2;
            ClientHSize -= dx;
        }
        if (right) {
            ClientHCenter += dx / 2;
            ClientHSize += dx;
        }
        if (top) {
            ClientVCenter += dy / 2;
            ClientVSize -= dy;
        }
        if (bottom) {
            ClientVCenter += dy / 2;
            ClientVSize += dy;
        }
    };
    double w = ClientHSize, h = ClientVSize;
    double d2 = w * w + h * h;
    switch (handle) {
    case hcPan:
        // Panning moves the photo inside the area and leaves the area where it is.
        if (Photo->HasPicture()) {
            Photo->SetClientHCenter(Photo->ClientHCenter + dx);
            Photo->SetClientVCenter(Photo->ClientVCenter + dy);
        }
        break;
    case hcBodyLeft:
    case hcBodyRight:
    case hcBodyTop:
    case hcBodyBottom:
        ClientHCenter += dx;
        ClientVCenter += dy;
        break;
    case hcTopLeft:
    case hcBottomRight:
    case hcTopRight:
    case hcBottomLeft: {
        if (d2 == 0) break;  // an area without size has no diagonal to follow
        // The movement is projected on the diagonal to keep the proportions. For an area of 40 x
        // 30 and a pull of 10 to the right at the bottom right corner, a is 400 / 2500 = 0.16, so
        // dx becomes 6.4 and dy 4.8, and 46.4 x 34.8 is still 4:3. The other two corners use the
        // falling sign of the second diagonal.
        if (handle == hcTopLeft || handle == hcBottomRight) {
            double a = (dx * w + dy * h) / d2;
            dx = a * w;
            dy = a * h;
        } else {
            double a = (dx * w - dy * h) / d2;
            dx = a * w;
            dy = -a * h;
        }
        moveEdges(handle == hcTopLeft || handle == hcBottomLeft, handle == hcTopRight || handle == hcBottomRight,
                  handle == hcTopLeft || handle == hcTopRight, handle == hcBottomLeft || handle == hcBottomRight);
        break;
    }
    case hcLeft: moveEdges(true, false, false, false); break;
    case hcRight: moveEdges(false, true, false, false); break;
    case hcTop: moveEdges(false, false, true, false); break;
    case hcBottom: moveEdges(false, false, false, true); break;
    default: break;
    }
    DoChange(ckMove);
}

// Cuts the photo's rectangle with the area's. Both are in the area's own coordinates, with the
// origin at its top left corner. Without a picture, rect is left at zero.
bool TAreaDef::GetVisiblePhotoRect(TDoubleRect& rect) const {
    rect = TDoubleRect{};
    if (!Photo->HasPicture()) return false;
    const TPhotoDef& p = *Photo;
    TDoubleRect photoRect{p.ClientHCenter - p.ClientHSize / 2, p.ClientVCenter - p.ClientVSize / 2,
                          p.ClientHCenter + p.ClientHSize / 2, p.ClientVCenter + p.ClientVSize / 2};
    return IntersectDoubleRects(rect, photoRect, TDoubleRect{0, 0, ClientHSize, ClientVSize});
}

void TAreaDef::AddFileUsage(const TFileUsageEntry& entry) const {
    if (!Photo->OriginalFileName.empty()) GetFileUsageDB().AddUsage(Photo->OriginalFileName, entry);
}

// ---- TGraphicDef ----------------------------------------------------------

TGraphicDef::TGraphicDef(TDefObject* owner) : TAreaDef(owner) {}

std::unique_ptr<TSizeDef> TGraphicDef::CreateNew(TDefObject* owner) const {
    return std::make_unique<TGraphicDef>(owner);
}

void TGraphicDef::Assign(const TDefObject& source) {
    if (auto* s = dynamic_cast<const TGraphicDef*>(&source)) {
        Angle = s->Angle;
        // The sine and cosine are copied along with the angle because SetAngle, which otherwise
        // calculates them, is not called here.
        cos_ = s->cos_;
        sin_ = s->sin_;
        Generated = s->Generated;
    }
    TAreaDef::Assign(source);
}

// Brings the angle into the range from -pi up to, but not including, pi, so 3/2 pi is stored as
// -pi/2. Infinite or undefined values are ignored, as the loops could not bring them into range.
void TGraphicDef::SetAngle(double radians) {
    if (!std::isfinite(radians)) return;
    double r = radians;
    // The loops take off one turn at a time. For huge values that would take very long, or change
    // nothing at all once a turn is smaller than the number's precision.
    if (std::fabs(r) > 1e6) r = std::fmod(r, 2 * kPi);
    while (r >= kPi) r -= 2 * kPi;
    while (r < -kPi) r += 2 * kPi;
    if (r == Angle) return;
    Angle = r;
    cos_ = std::cos(static_cast<long double>(r));
    sin_ = std::sin(static_cast<long double>(r));
    // Reported as a size change because the bounding box depends on the angle.
    DoChange(ckSize);
}

// The width of the upright box around the rotated graphic: 40 x 30 turned by a quarter has a width
// of 30 and, by the next method, a height of 40.
double TGraphicDef::GetClientWidth() const {
    return static_cast<double>(std::fabs(cos_) * ClientHSize + std::fabs(sin_) * ClientVSize);
}

double TGraphicDef::GetClientHeight() const {
    return static_cast<double>(std::fabs(sin_) * ClientHSize + std::fabs(cos_) * ClientVSize);
}

// Takes a point from the unrotated graphic to its bounding box by turning it about the common
// centre. As y runs downwards, positive angles turn anticlockwise: with 40 x 30 at a quarter turn,
// the middle of the right edge (40, 15) lands at (15, 0), the middle of the top.
TDoublePoint TGraphicDef::MapToClient(TDoublePoint p) const {
    long double l = p.x - ClientHSize / 2, m = p.y - ClientVSize / 2;
    double bw = GetClientWidth(), bh = GetClientHeight();
    return {static_cast<double>(bw / 2 + cos_ * l + sin_ * m), static_cast<double>(bh / 2 - sin_ * l + cos_ * m)};
}

// The inverse of MapToClient, with the signs of the sine swapped. Both must change together.
TDoublePoint TGraphicDef::MapToLocal(TDoublePoint p) const {
    double bw = GetClientWidth(), bh = GetClientHeight();
    long double d = p.x - bw / 2, e = p.y - bh / 2;
    return {static_cast<double>(cos_ * d - sin_ * e + ClientHSize / 2),
            static_cast<double>(sin_ * d + cos_ * e + ClientVSize / 2)};
}

// For movements rather than points, so no centre is taken off or added.
TDoublePoint TGraphicDef::RotateToLocal(TDoublePoint v) const {
    return {static_cast<double>(cos_ * v.x - sin_ * v.y), static_cast<double>(sin_ * v.x + cos_ * v.y)};
}

TPrintDef* TGraphicDef::GetPrintDef() const { return dynamic_cast<TPrintDef*>(Owner); }

bool TGraphicDef::IsOnCollagePage() const {
    TPrintDef* print = GetPrintDef();
    return print && print->IsOnCollagePage();
}

bool TGraphicDef::IntersectsPrint() const {
    TPrintDef* print = GetPrintDef();
    if (!print) return false;
    return DoubleRectsOverlap(GetClientRect(*this), GetOwnRect(*print));
}

TSizeDef* TGraphicDef::FindProblem(int kind) { return Photo->FindProblem(kind); }

// Works in the print's coordinates but resizes along the graphic's own, possibly rotated, axes.
// The tests on handle ranges rely on the order of the constants: the body handles lie together,
// and the corners up to hcBottomRight come before the edges.
void TGraphicDef::MoveResize(double& dx, double& dy, double x, double y, int handle) {
    if (dx == 0 && dy == 0) return;
    double w = ClientHSize, h = ClientVSize;
    double cx = ClientHCenter, cy = ClientVCenter;
    TPrintDef* print = GetPrintDef();
    bool clamp = GetPBPreventOverlapp() && print;
    // The centre may leave the print by at most 30 % of the smaller side.
    float margin = 0.3f * static_cast<float>(std::min(w, h));
    // Limits a shift of the centre to between -margin and the print's width plus margin. A graphic
    // of 100 x 50 has a margin of 15; with a print width of 200 and the centre at 190, a shift of
    // 40 is cut to 25. Both lambdas use print unchecked, so they may be called only when clamp is
    // set.
    auto clampX = [&](double shift) {
        return std::min(print->ClientHSize - (cx - margin), std::max(-(cx + margin), shift));
    };
    auto clampY = [&](double shift) {
        return std::min(print->ClientVSize - (cy - margin), std::max(-(cy + margin), shift));
    };
    double c = static_cast<double>(cos_), s = static_cast<double>(sin_);

    if (handle >= hcBodyLeft && handle <= hcBodyBottom) {
        if (clamp) {
            dx = clampX(dx);
            dy = clampY(dy);
        }
        ClientHCenter = cx + dx;
        ClientVCenter = cy + dy;
    } else if (handle >= hcTopLeft && handle <= hcBottom) {
        // alpha is the direction in which the handle may travel, measured with y downwards: the
        // graphic's own x axis for left and right, its y axis for top and bottom, a diagonal for
        // corners.
        double phi = std::atan2(h, w);
        double alpha;
        switch (handle) {
        case hcLeft:
        case hcRight: alpha = -Angle; break;
        case hcTop:
        case hcBottom: alpha = kPi / 2 - Angle; break;
        case hcTopLeft:
        case hcBottomRight: alpha = phi - Angle; break;
        default: alpha = -phi - Angle; break;
        }
        // Only the part of the movement along alpha counts. At angle 0 a pull of (10, 4) on the
        // right edge becomes (10, 0).
        double d = std::cos(alpha) * dx + std::sin(alpha) * dy;
        dx = std::cos(alpha) * d;
        dy = std::sin(alpha) * d;

        double sx, sy, ldx, ldy;
        // The centre moves by half the pull, while ldx and ldy are the same pull seen along the
        // graphic's axes. All four must be worked out again after dx and dy are scaled.
        auto derive = [&] {
            sx = dx / 2;
            sy = dy / 2;
            ldx = c * dx - s * dy;
            ldy = s * dx + c * dy;
        };
        derive();
        double scale = 1;
        // The limit is turned into a common factor instead of being set on each axis, so that the
        // movement keeps its direction and a corner keeps the proportions. If the centre would
        // move 20 but may move only 5, the factor is 0.25.
        if (clamp) {
            double csx = clampX(sx), csy = clampY(sy);
            if (!IsZero(sx)) scale = std::min(scale, csx / sx);
            if (!IsZero(sy)) scale = std::min(scale, csy / sy);
        }
        // The sign is 1 where a positive movement makes the graphic smaller, that is at the left
        // and top, so ex * ldx is the width lost.
        double ex = (handle == hcTopLeft || handle == hcBottomLeft || handle == hcLeft) ? 1 : -1;
        double ey = (handle == hcTopLeft || handle == hcTopRight || handle == hcTop) ? 1 : -1;
        // A width of 50 with a minimum of 10 can lose 40, so a pull that would take 60 gets the
        // factor 2/3. Growing gives a negative loss and is not held back. The zero tests protect
        // the division.
        if (!IsZero(ldx)) scale = std::min(scale, std::min(ex * ldx, w - MinWidth()) / (ex * ldx));
        if (!IsZero(ldy)) scale = std::min(scale, std::min(ey * ldy, h - MinHeight()) / (ey * ldy));
        // A graphic already below its minimum gives a negative factor when shrunk further; it then
        // stays as it is instead of moving the opposite way.
        scale = std::max(scale, 0.0);
        if (scale < 1) {
            dx *= scale;
            dy *= scale;
            derive();
        }
        ClientHCenter = cx + sx;
        ClientVCenter = cy + sy;
        double oldWidth = w;
        ClientHSize = w - ex * ldx;
        ClientVSize = h - ey * ldy;
        if (handle <= hcBottomRight) {
            if (!IsZero(oldWidth)) {
                // At a corner the photo is scaled along with the frame, so the same section stays
                // visible. Its centre is measured from the graphic's corner, so the one factor
                // serves both position and size.
                double k = ClientHSize / oldWidth;
                Photo->SetClientHCenter(Photo->ClientHCenter * k);
                Photo->SetClientVCenter(Photo->ClientVCenter * k);
                Photo->SetClientHSize(Photo->ClientHSize * k);
                Photo->SetClientVSize(Photo->ClientVSize * k);
            }
        } else if (handle == hcLeft || handle == hcRight) {
            FollowPhotoHorizontally(-ex * ldx);
        } else {
            FollowPhotoVertically(-ey * ldy);
        }
    } else if (handle == hcRotate) {
        // The rotation handle stands above the centre, so a quarter turn is taken off: a point
        // straight above gives pi/2 - pi/2 = 0. The y difference is reversed because y runs
        // downwards.
        SetAngle(std::atan2(cy - y, x - cx) - kPi / 2);
    }
    AfterMoveResize();
    DoChange(ckMove);
}

// Called with the growth in width after the new size is stored, since it compares the photo with
// that size.
void TGraphicDef::FollowPhotoHorizontally(double x) {
    if (!Photo->HasPicture()) return;
    double pw = Photo->ClientHSize, px = Photo->ClientHCenter;
    double aw = ClientHSize, ah = ClientVSize;
    if (pw >= aw) {
        // The centre follows by half the growth but stays where the photo covers the full width. A
        // photo of 120 in a width of 100 may have its centre between 40 and 60.
        Photo->SetClientHCenter(std::max(aw - pw / 2, std::min(pw / 2, px + x / 2)));
    } else if (pw > 0) {
        Photo->SetClientHCenter(aw / 2);
        // A photo that has become too narrow is centred first and then zoomed about the middle: 80
        // in a width of 100 needs the factor 1.25.
        Photo->Zoom(MapToClient({aw / 2, ah / 2}), paOutside, aw / pw);
    }
}

void TGraphicDef::FollowPhotoVertically(double y) {
    if (!Photo->HasPicture()) return;
    double ph = Photo->ClientVSize, py = Photo->ClientVCenter;
    double aw = ClientHSize, ah = ClientVSize;
    if (ph >= ah) {
        // The same rule as for the width, applied to the height.
        Photo->SetClientVCenter(std::max(ah - ph / 2, std::min(ph / 2, py + y / 2)));
    } else if (ph > 0) {
        Photo->SetClientVCenter(ah / 2);
        Photo->Zoom(MapToClient({aw / 2, ah / 2}), paOutside, ah / ph);
    }
}

// Cuts the longer side down to the photo's proportions. With a square photo, both 100 x 50 and 50
// x 100 become 50 x 50. The photo is aligned afterwards because it has to suit the new size.
void TGraphicDef::AdaptToPhoto() {
    if (!Photo->HasPicture() || Photo->PixelHeight == 0) return;
    double r = static_cast<double>(Photo->PixelWidth) / Photo->PixelHeight;
    if (ClientVSize != 0 && ClientHSize / ClientVSize > r)
        ClientHSize = ClientVSize * r;
    else if (r != 0)
        ClientVSize = ClientHSize / r;
    Photo->ApplyPosAlign(paOutsideDefault);
}

// ---- TPictureDef ----------------------------------------------------------

std::unique_ptr<TSizeDef> TPictureDef::CreateNew(TDefObject* owner) const {
    return std::make_unique<TPictureDef>(owner);
}

int TPictureDef::GetIndex() const {
    TPrintDef* print = GetPrintDef();
    return print ? print->Pictures.IndexOf(this) : -1;
}

// ---- TDefFont, TDefStrings ------------------------------------------------

void TDefFont::SetName(const std::string& value) {
    if (value == name_) return;
    name_ = value;
    Fire();
}

void TDefFont::SetSize(int32_t value) {
    if (value == size_) return;
    size_ = value;
    Fire();
}

void TDefFont::SetColor(TColor value) {
    if (value == color_) return;
    color_ = value;
    Fire();
}

void TDefFont::SetStyle(uint8_t value) {
    if (value == style_) return;
    style_ = value;
    Fire();
}

// Fires once for all four values, even if none differs, where the single setters stay silent on an
// equal value.
void TDefFont::Assign(const TDefFont& source) {
    name_ = source.name_;
    size_ = source.size_;
    color_ = source.color_;
    style_ = source.style_;
    Fire();
}

void TDefStrings::Add(const std::string& text) {
    items_.push_back(text);
    if (OnChange) OnChange();
}

void TDefStrings::Clear() {
    if (items_.empty()) return;
    items_.clear();
    if (OnChange) OnChange();
}

void TDefStrings::SetItems(std::vector<std::string> items) {
    items_ = std::move(items);
    if (OnChange) OnChange();
}

// The last string gets a line end too, so one empty string gives "\r\n" and an empty list gives an
// empty text.
std::string TDefStrings::Text() const {
    std::string out;
    for (const auto& s : items_) out += s + "\r\n";
    return out;
}

// ---- TLabelDef ------------------------------------------------------------

TLabelDef::TLabelDef(TDefObject* owner) : TGraphicDef(owner) {
    // Both callbacks hold this label's address, and the destructor clears them before the members
    // go.
    Paragraphs.OnChange = [this] { TextChanged(); };
    Font.OnChange = [this] { TextChanged(); };
}

TLabelDef::~TLabelDef() {
    Paragraphs.OnChange = nullptr;
    Font.OnChange = nullptr;
}

std::unique_ptr<TSizeDef> TLabelDef::CreateNew(TDefObject* owner) const { return std::make_unique<TLabelDef>(owner); }

void TLabelDef::Assign(const TDefObject& source) {
    // SetItems and Font.Assign each fire their callback, which would otherwise wrap the text with
    // half the values still old.
    Updating = true;
    try {
        if (auto* s = dynamic_cast<const TLabelDef*>(&source)) {
            Paragraphs.SetItems(s->Paragraphs.Items());
            Font.Assign(s->Font);
            Alignment = s->Alignment;
            WordWrap = s->WordWrap;
        }
        TGraphicDef::Assign(source);
    } catch (...) {
        // If the flag stayed set after an exception, the label would ignore every later text
        // change.
        Updating = false;
        throw;
    }
    Updating = false;
    // Has to follow the reset of the flag, as it returns at once while Updating is set.
    TextChanged();
}

void TLabelDef::TextChanged() {
    if (Updating) return;
    UpdateLines();
    DoChange(ckMove);
}

void TLabelDef::SetAlignment(TAlignment value) {
    if (value == Alignment) return;
    Alignment = value;
    // Alignment does not affect where lines break, so they are not rebuilt; GetLineAnchor reads it
    // when asked.
    DoChange(ckMove);
}

void TLabelDef::SetWordWrap(bool value) {
    if (value == WordWrap) return;
    WordWrap = value;
    UpdateLines();
    DoChange(ckMove);
}

bool TLabelDef::HasPicture() const { return Paragraphs.Count() > 0; }

TSizeDef* TLabelDef::FindProblem(int kind) { return kind == 1 && Overflow ? this : nullptr; }

int TLabelDef::GetIndex() const {
    TPrintDef* print = GetPrintDef();
    return print ? print->Labels.IndexOf(this) : -1;
}

void TLabelDef::ClearPicture() {
    TAreaDef::ClearPicture();
    Paragraphs.Clear();
}

// Uses the same divisor as the font height in UpdateLines, so the two must change together. A size
// of 10 gives about 3.97.
double TLabelDef::GetLineHeight() const { return Font.GetSize() / 2.835 * 1.125; }

// Whole lines only: a height of 20 with a line height of 3.97 holds 5. The cap keeps the
// conversion to int in range when the line height is tiny.
int TLabelDef::GetMaxLines() const {
    double lineHeight = GetLineHeight();
    if (lineHeight <= 0 || ClientVSize <= 0) return 0;
    double lines = std::trunc(ClientVSize / lineHeight);
    return lines > 1e6 ? 1000000 : static_cast<int>(lines);
}

// The upper end of a line at its left, middle or right, as the alignment asks, turned with the
// label into its bounding box.
TDoublePoint TLabelDef::GetLineAnchor(int index) const {
    double x = Alignment == taRightJustify ? ClientHSize : Alignment == taCenter ? ClientHSize / 2 : 0;
    return MapToClient({x, index * GetLineHeight()});
}

// Breaks each paragraph into lines until the text or the height runs out. An empty paragraph still
// takes one empty line.
void TLabelDef::UpdateLines() {
    if (Updating) return;
    TTextMeasurer& measurer = GetTextMeasurer();
    TMeasureFont font{Font.GetName(), Font.GetStyle(), Font.GetSize() / 2.835};
    double width = 0.98 * ClientHSize;
    Lines.clear();
    bool overflow = false, full = false;
    size_t maxLines = static_cast<size_t>(GetMaxLines());
    const TPrintDef* print = GetPrintDef();
    auto canDraw = [&measurer, &font](char32_t c) { return measurer.CanDraw(c, font); };
    for (const std::string& paragraph : Paragraphs.Items()) {
        // Trimming and filtering come before the page numbers are put in, so the inserted digits
        // do not pass through the filter.
        std::string prepared = CharsToUtf8(FilterLabelChars(TrimChars(Utf8ToChars(paragraph)), canDraw));
        std::u32string text = Utf8ToChars(ReplacePageNumbers(print, prepared));
        while (true) {
            // Reached only while another line is needed, so full by itself means that text was
            // left out.
            if (Lines.size() >= maxLines) {
                full = true;
                break;
            }
            size_t n = measurer.FitCharacters(CharsToUtf8(text), font, width);
            // Keeps the count within the text, since substr would throw for a later start beyond
            // its end.
            n = std::min(n, text.size());
            if (WordWrap) n = FindWordBreak(text, n);
            Lines.push_back(CharsToUtf8(TrimChars(std::u32string_view(text).substr(0, n))));
            if (n > 0) text = TrimChars(std::u32string_view(text).substr(n));
            // Without wrapping a paragraph gets a single line, and what remains counts as
            // overflow. The test for n > 0 ends the loop when not even one character fits the
            // width.
            if (!(!text.empty() && n > 0 && WordWrap)) break;
        }
        if (!text.empty()) overflow = true;
        if (full) break;
    }
    Overflow = overflow || full;

    std::string joined;
    for (const auto& line : Lines) joined += line + "\r\n";
    // The length includes the two line end characters of each line. A negative limit switches the
    // cut off.
    if (PBMaxTextLength >= 0 && CharCount(joined) > static_cast<size_t>(PBMaxTextLength)) {
        std::string cut = LeftChars(joined, static_cast<size_t>(PBMaxTextLength));
        Lines.clear();
        size_t start = 0;
        while (start < cut.size()) {
            size_t end = cut.find_first_of("\r\n", start);
            if (end == std::string::npos) {
                Lines.push_back(cut.substr(start));
                break;
            }
            Lines.push_back(cut.substr(start, end - start));
            // "\r\n" counts as one break. The cut may fall between the two characters, and the
            // lone "\r" at the end is then stepped over by itself.
            start = end + ((cut[end] == '\r' && end + 1 < cut.size() && cut[end + 1] == '\n') ? 2 : 1);
        }
    }
}

// Page index 3 gives 5 for the right side and 4 for the left, and a double page gets both. A
// placeholder whose side does not apply, or whose page belongs to no book, is replaced with
// nothing. Text outside a print that lies directly on a page comes back unchanged.
std::string ReplacePageNumbers(const TPrintDef* print, const std::string& text) {
    if (!print) return text;
    auto* page = dynamic_cast<TPageDef*>(print->Owner);
    if (!page) return text;
    std::string right, left;
    if (page->GetPhotoBook()) {
        int i = page->GetIndex();
        if (print->Tag & (tagRightSide | tagDoublePage)) right = std::to_string(2 * i - 1);
        if (print->Tag & (tagLeftSide | tagDoublePage)) left = std::to_string(2 * i - 2);
    }
    auto replaceAll = [](std::string s, const std::string& from, const std::string& to) {
        size_t pos = 0;
        while ((pos = s.find(from, pos)) != std::string::npos) {
            s.replace(pos, from.size(), to);
            // Going on behind the inserted text keeps it from being searched again.
            pos += to.size();
        }
        return s;
    };
    return replaceAll(replaceAll(text, "{rPageNo}", right), "{lPageNo}", left);
}
