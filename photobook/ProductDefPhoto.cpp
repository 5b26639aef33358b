// Picture placement: putting a picture into an area, the placement modes,
// panning and zooming within a mode's limits, the print-quality check.
#include "photobook/ProductDef.h"

#include "core/FileUsageDB.h"
#include "core/UVOErrors.h"
#include "pictures/ImageUtils.h"
#include "pictures/PrintColours.h"
#include "platform/graphics/PictureFile.h"
#include "photobook/TempFileManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

TPhotoDef::TPhotoDef(TDefObject* owner) : TSizeDef(owner) {}

// Gives up this photo's hold on a temporary file, then invalidates the file usage data, as this
// user of the file is gone.
TPhotoDef::~TPhotoDef() {
    ReleaseTemp();
    GetFileUsageDB().Invalidate();
}

std::unique_ptr<TSizeDef> TPhotoDef::CreateNew(TDefObject* owner) const { return std::make_unique<TPhotoDef>(owner); }

TAreaDef* TPhotoDef::GetArea() const { return dynamic_cast<TAreaDef*>(Owner); }

void TPhotoDef::Assign(const TDefObject& source) {
    if (auto* s = dynamic_cast<const TPhotoDef*>(&source)) {
        // The new reference is taken before the old one goes, so that copying a
        // photo onto itself (or onto a holder of the same file) keeps the file.
        std::string fileName = s->FileName;
        bool isTemp = s->IsTemp;
        if (isTemp && !fileName.empty()) GetTempFileManager().AddRef(fileName);
        ReleaseTemp();
        // The name comes from the local copy because ReleaseTemp may have cleared FileName, which
        // is also the source's name when a photo is assigned to itself.
        FileName = fileName;
        OriginalFileName = s->OriginalFileName;
        IsTemp = isTemp;
        PixelWidth = s->PixelWidth;
        PixelHeight = s->PixelHeight;
        HasFile = s->HasFile;
        DoChange(ckSize);
    }
    TSizeDef::Assign(source);
}

// Resolves the placement mode, swaps the file reference, reads the picture's sides and then places
// it. With paDefault the book's setting applies, except on the page at index 0 and outside a book,
// where the picture covers its area.
void TPhotoDef::SetPhoto(const TPhotoSource& source) {
    TPosAlign mode = source.PosAlign;
    if (mode == paDefault) {
        TPhotoBookDef* book = GetPhotoBook();
        TPageDef* page = GetPageDef();
        if (book && (!page || page->GetIndex() != 0))
            mode = book->DefaultPosAlign;
        else
            mode = paOutsideDefault;
    }
    // Take the new reference first: setting the same temporary picture again
    // must not let the old reference delete it.
    if (source.IsTemp && !source.FileName.empty()) GetTempFileManager().AddRef(source.FileName);
    ReleaseTemp();
    FileName = source.FileName;
    OriginalFileName = source.OriginalFileName;
    // For a file that is not temporary the file itself is the unedited one, and the source's own
    // entry is ignored.
    UneditedFileName = source.IsTemp ? source.UneditedFileName : source.FileName;
    IsTemp = source.IsTemp;
    // The sides must be read before the placement, because ApplyPosAlign fits the picture by its
    // pixel width and height.
    ReadPictureInfo(FileName);
    ApplyPosAlign(mode);
    GetFileUsageDB().Invalidate();
    DoChange(ckSize);
}

// HasFile and the result say different things: a file that exists but cannot be read as a picture
// sets HasFile and still returns false. HasFile is reset first, so an empty name or a missing file
// leaves it false.
bool TPhotoDef::ReadPictureInfo(const std::string& fileName) {
    HasFile = false;
    if (fileName.empty()) return false;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return false;
    int w = 0, h = 0, bitDepth = 0;
    const bool picture = GetImageUtils()->GetPictureInfo(fileName, w, h, bitDepth) && w > 0 && h > 0;
    PixelWidth = w;
    PixelHeight = h;
    auto size = std::filesystem::file_size(fileName, ec);
    // The size is -1 if it cannot be determined; the error_code overloads report that without
    // throwing.
    FileSize = ec ? -1 : static_cast<int64_t>(size);
    HasFile = true;
    return picture;
}

// A photo that is not temporary counts as released and keeps its name. For a temporary one the
// name is cleared only if the manager reports the release; otherwise it stays until the caller
// overwrites it.
bool TPhotoDef::ReleaseTemp() {
    if (!IsTemp) return true;
    bool released = GetTempFileManager().Release(FileName);
    if (released) {
        FileName.clear();
        HasFile = false;
    }
    return released;
}

double TPhotoDef::GetClientHCenter() const {
    // Both coordinates go into the mapping even though only x is returned, since in a rotated
    // graphic x depends on both.
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner)) return g->MapToClient({ClientHCenter, ClientVCenter}).x;
    return ClientHCenter;
}

double TPhotoDef::GetClientVCenter() const {
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner)) return g->MapToClient({ClientHCenter, ClientVCenter}).y;
    return ClientVCenter;
}

// Gives the width of the upright box around the rotated photo: 60 by 40 turned by 90 degrees is 0
// * 60 + 1 * 40 = 40 wide, and GetClientHeight then gives 60. The absolute values keep the result
// positive at any angle.
double TPhotoDef::GetClientWidth() const {
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner))
        return std::fabs(g->CosAngle()) * ClientHSize + std::fabs(g->SinAngle()) * ClientVSize;
    return ClientHSize;
}

double TPhotoDef::GetClientHeight() const {
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner))
        return std::fabs(g->SinAngle()) * ClientHSize + std::fabs(g->CosAngle()) * ClientVSize;
    return ClientVSize;
}

TSizeDef* TPhotoDef::FindProblem(int kind) {
    // Only kind 0 is checked here, and only if a rating function is installed; without one no
    // photo is reported.
    if (kind != 0 || !HasFile || !PBPrintQualityRating) return nullptr;
    int level = PBPrintQualityRating(Round(ClientHSize), Round(ClientVSize), 10.0, PixelWidth, PixelHeight, 5);
    return level >= 3 ? this : nullptr;
}

QImage TPhotoDef::GetBitmap(int32_t size) const {
    if (FileName.empty()) return {};
    return GetPictureSource()->GetBitmapSync(FileName, size);
}

QImage TPhotoDef::GetAreaBitmap(int32_t size, const TPictureRequest& request) const {
    if (FileName.empty()) return {};
    // Only a photo owned by a TPictureDef passes the request on. With other owners the synchronous
    // GetBitmap is used and the request has no effect.
    if (dynamic_cast<const TPictureDef*>(Owner))
        return GetPictureSource()->GetBitmapOrNotify(FileName, size, true, request);
    return GetBitmap(size);
}

int TPhotoDef::GetRatioFormat() const { return TImageUtils::GetImageRatioFormat(PixelWidth, PixelHeight); }

// Places the photo anew from the sizes of area and picture, so earlier panning or zooming is lost
// in the fitted modes. The comparison relies on the order of TPosAlign: modes before
// paOutsideDefault leave the placement alone.
void TPhotoDef::ApplyPosAlign(TPosAlign mode) {
    TAreaDef* area = GetArea();
    if (!HasPicture() || mode < paOutsideDefault || !area) return;
    double aw = area->ClientHSize, ah = area->ClientVSize;
    double pw = PixelWidth, ph = PixelHeight;
    switch (mode) {
    // Stretches the picture to the area on both axes, without regard to its proportions.
    case paExact:
        ClientHCenter = aw / 2;
        ClientVCenter = ah / 2;
        ClientHSize = aw;
        ClientVSize = ah;
        break;
    case paOutsideDefault:
    case paInsideDefault: {
        if (pw <= 0 || ph <= 0) break;  // a picture of unknown size cannot be fitted
        ClientHCenter = aw / 2;
        ClientVCenter = ah / 2;
        // Each value is one side of the picture when the other fills the area. For 3000 by 2000
        // pixels in an area of 100 by 100, wFit is 150 and hFit about 66.7.
        double wFit = ah / ph * pw;
        double hFit = aw / pw * ph;
        // One test serves both modes, as paInsideDefault turns its result round. In the example
        // 100 <= 150 holds: outside gives 150 by 100, which covers the area, and inside gives 100
        // by 66.7, which lies within it.
        if ((aw <= wFit) != (mode == paInsideDefault)) {
            ClientHSize = wFit;
            ClientVSize = ah;
        } else {
            ClientHSize = aw;
            ClientVSize = hFit;
        }
        break;
    }
    case paAdaptPicture:
        // Here the area follows the photo instead of the reverse. Only a TGraphicDef can do that;
        // in other areas nothing is moved.
        if (auto* g = dynamic_cast<TGraphicDef*>(area)) g->AdaptToPhoto();
        break;
    default: break;
    }
    DoChange(ckSize);
}

// Works the mode out from the geometry alone, as no mode is stored here. The four distances are
// rounded to hundredths, so tiny calculation errors still count as flush; negative l and t, and
// positive r and b, mean the photo extends beyond the area.
TPosAlign TPhotoDef::GetPosAlign() const {
    TAreaDef* area = GetArea();
    if (!area) return paNone;
    double aw = area->ClientHSize, ah = area->ClientVSize;
    int64_t l = Round(100 * (ClientHCenter - ClientHSize / 2));
    int64_t t = Round(100 * (ClientVCenter - ClientVSize / 2));
    int64_t r = Round(100 * (ClientHCenter + ClientHSize / 2 - aw));
    int64_t b = Round(100 * (ClientVCenter + ClientVSize / 2 - ah));
    bool covers = l <= 0 && r >= 0 && t <= 0 && b >= 0;
    bool inside = l >= 0 && r <= 0 && t >= 0 && b <= 0;
    bool flush = (l == 0 && r == 0) || (t == 0 && b == 0);
    // A photo 150 by 100 centred in an area of 100 by 100 has l = -2500, r = 2500 and t = b = 0,
    // hence paOutsideDefault. Moved right by 10 it has l = -1500 and r = 3500: still flush at top
    // and bottom but off centre, hence paOutsideFit.
    bool centred = flush && -t == b && -l == r;
    // Both can hold only if all four distances are 0. Below, paFree remains for a photo that
    // extends beyond some edges and falls short of others.
    if (covers && inside) return paExact;
    if (covers) return centred ? paOutsideDefault : flush ? paOutsideFit : paOutside;
    if (inside) return centred ? paInsideDefault : flush ? paInsideFit : paInside;
    return paFree;
}

// Limits the wanted factor f to what the mode permits; a result of 1 means that no zoom is
// possible. Zoom, CanZoomIn and CanZoomOut all depend on it. For a photo of 500 by 300 and f = 2
// the size limit gives 800 / 500 = 1.6.
double TPhotoDef::GetZoomFactor(TPosAlign mode, double f) const {
    double w = ClientHSize, h = ClientVSize;
    TAreaDef* area = GetArea();
    double aw = area ? area->ClientHSize : 0, ah = area ? area->ClientVSize : 0;
    double a;
    if (IsZero(w) || IsZero(h)) {
        a = f;
    } else {
        // The longer side never grows past 800 mm.
        a = std::min(f, std::max(1.0, 800 / std::max(w, h)));
        // The photo must still cover the area afterwards: at 150 by 100 in an area of 100 by 100,
        // ah / h is already 1, so it cannot shrink.
        if (mode == paOutside) a = std::max({a, aw / w, ah / h});
        if (mode == paInside) a = std::min({a, aw / w, ah / h});
    }
    // The limits may not reverse the direction: zooming in never makes the photo smaller, and
    // zooming out never makes it larger.
    return f > 1 ? std::max(a, 1.0) : std::min(a, 1.0);
}

void TPhotoDef::Zoom(TDoublePoint point, TPosAlign mode, double f) {
    TAreaDef* area = GetArea();
    if (!area || !HasPicture()) return;
    // The fitted modes leave no freedom in size, so the photo is fitted again whatever f and the
    // point are.
    if (mode == paOutsideFit || mode == paOutsideDefault) {
        ApplyPosAlign(paOutsideDefault);
        return;
    }
    if (mode == paInsideFit || mode == paInsideDefault) {
        ApplyPosAlign(paInsideDefault);
        return;
    }
    if (f == 0) return;
    double a = GetZoomFactor(mode, f);
    if (a == 1) return;
    TDoublePoint p = area->MapToLocal(point);
    double aw = area->ClientHSize, ah = area->ClientVSize;
    ClientHSize *= a;
    ClientVSize *= a;
    double w = ClientHSize, h = ClientVSize;
    // The spot of the picture under the point stays where it is, because the centre's distance
    // from it grows by the same factor. With p.x = 20, a centre of 50 and a = 2 the new centre is
    // 20 + 2 * 30 = 80.
    ClientHCenter = p.x + a * (ClientHCenter - p.x);
    ClientVCenter = p.y + a * (ClientVCenter - p.y);
    if (mode == paOutside) {
        // Keeps the area covered after the shift: with w = 150 and aw = 100 the centre may lie
        // between 25 and 75.
        ClientHCenter = std::max(aw - w / 2, std::min(w / 2, ClientHCenter));
        ClientVCenter = std::max(ah - h / 2, std::min(h / 2, ClientVCenter));
    } else if (mode == paInside) {
        // Keeps the photo within the area: with w = 60 and aw = 100 the centre may lie between 30
        // and 70.
        ClientHCenter = std::min(aw - w / 2, std::max(w / 2, ClientHCenter));
        ClientVCenter = std::min(ah - h / 2, std::max(h / 2, ClientVCenter));
    }
    DoChange(ckSize);
}

namespace {
// Cuts a step d down to the room left on one axis. In the outside modes, size 150 at centre 50 in
// an area of 100 has 75 - 50 = 25 to the right, so d = 40 becomes 25. The comparison with 0 stops
// a photo already past its limit from being moved against the wanted direction.
double PanLimit(TPosAlign mode, double d, double size, double centre, double areaSize) {
    switch (mode) {
    case paOutside:
    case paOutsideFit:
        if (d > 0) return std::max(std::min(size / 2 - centre, d), 0.0);
        return std::min(std::max(areaSize - centre - size / 2, d), 0.0);
    case paInside:
    case paInsideFit:
        // The room is now the gap between photo and area edge: size 60 at centre 30 in an area of
        // 100 can still move right by 40.
        if (d > 0) return std::max(std::min(areaSize - centre - size / 2, d), 0.0);
        return std::min(std::max(size / 2 - centre, d), 0.0);
    case paOutsideDefault:
    case paInsideDefault: return 0;
    default: return d;
    }
}
}  // namespace

double TPhotoDef::GetPanX(TPosAlign mode, double dx) const {
    TAreaDef* area = GetArea();
    return PanLimit(mode, dx, ClientHSize, ClientHCenter, area ? area->ClientHSize : 0);
}

double TPhotoDef::GetPanY(TPosAlign mode, double dy) const {
    TAreaDef* area = GetArea();
    return PanLimit(mode, dy, ClientVSize, ClientVCenter, area ? area->ClientVSize : 0);
}

// Each axis is limited on its own, so a diagonal pan slides along an edge when one axis is
// blocked.
void TPhotoDef::Pan(TPosAlign mode, double dx, double dy) {
    double x = ClientHCenter + GetPanX(mode, dx);
    double y = ClientVCenter + GetPanY(mode, dy);
    SetClientHCenter(x);
    SetClientVCenter(y);
}

// These tests try a tiny step in the wanted direction and look whether the limits leave anything
// of it. They share the limits of Pan and Zoom and so agree with what those would do.
bool TPhotoDef::CanMoveLeft(TPosAlign mode) const { return HasFile && GetPanX(mode, -0.000001) < 0; }
bool TPhotoDef::CanMoveRight(TPosAlign mode) const { return HasFile && GetPanX(mode, 0.000001) > 0; }
bool TPhotoDef::CanMoveUp(TPosAlign mode) const { return HasFile && GetPanY(mode, -0.000001) < 0; }
bool TPhotoDef::CanMoveDown(TPosAlign mode) const { return HasFile && GetPanY(mode, 0.000001) > 0; }
bool TPhotoDef::CanZoomIn(TPosAlign mode) const { return HasFile && GetZoomFactor(mode, 1.000001) > 1; }
bool TPhotoDef::CanZoomOut(TPosAlign mode) const { return HasFile && GetZoomFactor(mode, 0.999999) < 1; }

// ---- TAreaDef.ExtractPictureTo ---------------------------------------------

bool TAreaDef::ExtractPictureTo(const std::string& fileName, bool asJP2, double resolution, double& centreX,
                                double& centreY, double& width, double& estimate, float& fraction, bool write,
                                int digits) {
    // Every out value is defined, also when nothing can be extracted; the
    // fraction then stands for the whole picture.
    centreX = centreY = width = 0;
    fraction = 1;
    try {
        const TPhotoDef& p = *Photo;
        // The photo's sides are divisors below, so empty sizes have to be turned away first.
        if (ClientHSize <= 0 || ClientVSize <= 0 || p.ClientHSize <= 0 || p.ClientVSize <= 0) return false;
        if (!p.HasPicture()) return false;
        if (resolution <= 0) resolution = 1000;
        TImageUtils* utils = GetImageUtils();
        // The picture's sides from its header: the part the field shows is cut and reduced
        // while it is decoded, and only that is turned into sRGB.
        // A read that fails names the picture.
        const auto reading = [&p](const auto& read) {
            try {
                return read();
            } catch (const EUVOException&) {
                // An EUVOException passes with its own message; other exceptions are wrapped to
                // add the picture's name.
                throw;
            } catch (const std::exception& e) {
                throw EUVOException(2, "ProductDef.TAreaDef.ExtractPictureTo",
                                    "Das Bild \"" + p.FileName + "\" konnte nicht gelesen werden: " + e.what());
            }
        };
        int w = 0, h = 0, bitDepth = 0;
        QImage whole;
        if (!utils->GetPictureInfo(p.FileName, w, h, bitDepth) || w <= 0 || h <= 0) {
            // No header to go by: the whole picture tells its sides, or the converter why it cannot.
            if (!write) return false;
            // The decoded picture is kept and cropped further down, which saves decoding it a
            // second time.
            whole = reading([&] { return LoadBitmapInSRGB(*utils, p.FileName); });
            w = whole.width();
            h = whole.height();
        }
        if (w <= 0 || h <= 0) return false;

        double pw = p.ClientHSize, ph = p.ClientVSize, pcx = p.ClientHCenter, pcy = p.ClientVCenter;
        double aw = ClientHSize, ah = ClientVSize;
        // The four values give the visible part as shares of the photo, limited to 0 and 1 where
        // the photo ends inside the area. A photo 150 wide at centre 60 in an area of 100 gives x1
        // = 0.1 and x2 = 115 / 150, about 0.767.
        double x1 = std::max((pw / 2 - pcx) / pw, 0.0);
        double y1 = std::max((ph / 2 - pcy) / ph, 0.0);
        double x2 = std::min((pw / 2 - pcx + aw) / pw, 1.0);
        double y2 = std::min((ph / 2 - pcy + ah) / ph, 1.0);
        // The middle of the visible part is measured from the photo's centre: in the example it
        // lies 10 to the left, at 50, and is then mapped through the area.
        TDoublePoint centre = MapToClient({(x1 + x2 - 1) / 2 * pw + pcx, (y1 + y2 - 1) / 2 * ph + pcy});
        centreX = centre.x;
        centreY = centre.y;
        width = RoundTo((x2 - x1) * pw, digits);

        auto clampInt = [](int64_t v, int64_t lo, int64_t hi) { return static_cast<int>(std::max(lo, std::min(hi, v))); };
        // At least one pixel remains on each side, and the offsets are limited so that the
        // rectangle stays inside the picture even after rounding.
        int u = clampInt(Round((x2 - x1) * w), 1, w);
        int v = clampInt(Round((y2 - y1) * h), 1, h);
        int left = clampInt(Round(w * x1), 0, w - u);
        int top = clampInt(Round(h * y1), 0, h - v);

        fraction = static_cast<float>(static_cast<double>(u) * v) / static_cast<float>(static_cast<double>(w) * h);
        double target = resolution * width;
        if (w > target) {
            float k = static_cast<float>(Round(width * resolution)) / static_cast<float>(w);
            fraction = fraction * k * k;
        }
        if (write) {
            // The part's size in the print: reduced to the resolution where it has more pixels.
            QSize size(u, v);
            if (u > target)
                size = QSize(static_cast<int>(std::max<int64_t>(1, Round(width * resolution))),
                             static_cast<int>(std::max<int64_t>(1, Round(v * resolution * width / u))));
            // What the lab prints is taken as sRGB: a picture in the colours of its own profile is turned into it.
            QImage bitmap;
            if (whole.isNull()) {
                bitmap = reading([&] { return LoadPrintPartInSRGB(*utils, p.FileName, w, h, QRect(left, top, u, v), size); });
            } else {
                bitmap = std::move(whole);
                TImageUtils::CropBitmapInPlace(bitmap, left, top, u, v);
                if (size != bitmap.size())
                    TImageUtils::StretchBitmapInPlace(bitmap, size.width(), size.height());
            }
            // An empty result for a picture beyond the decode budget is reported as an error,
            // other empty results only as false. The position, width and fraction are already set
            // by then, but the estimate is unchanged.
            if (bitmap.isNull()) {
                if (!platform::graphics::FitsDecodeBudget(w, h, 3))
                    throw EUVOException(2, "ProductDef.TAreaDef.ExtractPictureTo",
                                        "Das Bild \"" + p.FileName + "\" ist zu groß, um es für die Bestellung aufzubereiten.");
                return false;
            }
            if (asJP2) {
                utils->SaveAsJPEG2000(bitmap, fileName, 0);
                // A small JPEG preview beside the JPEG 2000 file.
                double s = std::min({200.0 / bitmap.width(), 200.0 / bitmap.height(), 1.0});
                int pvw = static_cast<int>(std::max<int64_t>(1, Round(bitmap.width() * s)));
                int pvh = static_cast<int>(std::max<int64_t>(1, Round(bitmap.height() * s)));
                std::string preview = std::filesystem::path(fileName).replace_extension(".jpg").string();
                if (!utils->SaveAsJPEG(bitmap, preview, 90, pvw, pvh))
                    throw EUVOException(2, "ProductDef.TAreaDef.ExtractPictureTo", "Cannot write " + preview);
            } else if (!utils->SaveAsJPEG(bitmap, fileName, 90)) {
                throw EUVOException(2, "ProductDef.TAreaDef.ExtractPictureTo", "Cannot write " + fileName);
            }
        }
        // The amount is added to what the caller passed in, so estimate must hold a value
        // beforehand. It depends on the whole picture, not the visible part: 4000 by 3000 pixels
        // add 24.1, whether or not a file is written.
        estimate += static_cast<double>(w) * h * 0.000002 + 0.1;
        return true;
    } catch (const std::exception& e) {
        throw EUVOException::CreateFromException(e, "ProductDef.TAreaDef.ExtractPictureTo");
    }
}
