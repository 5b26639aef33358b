// Picture placement: putting a picture into an area, the placement modes,
// panning and zooming within a mode's limits, the print-quality check.
#include "photobook/ProductDef.h"

#include "core/FileUsageDB.h"
#include "photobook/DefPictures.h"
#include "photobook/TempFileManager.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <system_error>

TPhotoDef::TPhotoDef(TDefObject* owner) : TSizeDef(owner) {}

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
    UneditedFileName = source.IsTemp ? source.UneditedFileName : source.FileName;
    IsTemp = source.IsTemp;
    ReadPictureInfo(FileName);
    ApplyPosAlign(mode);
    GetFileUsageDB().Invalidate();
    DoChange(ckSize);
}

void TPhotoDef::ReadPictureInfo(const std::string& fileName) {
    HasFile = false;
    if (fileName.empty()) return;
    std::error_code ec;
    if (!std::filesystem::is_regular_file(fileName, ec)) return;
    int32_t w = 0, h = 0;
    DefGetPictureInfo(fileName, w, h);
    PixelWidth = w;
    PixelHeight = h;
    auto size = std::filesystem::file_size(fileName, ec);
    FileSize = ec ? -1 : static_cast<int64_t>(size);
    HasFile = true;
}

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
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner)) return g->MapToClient({ClientHCenter, ClientVCenter}).x;
    return ClientHCenter;
}

double TPhotoDef::GetClientVCenter() const {
    if (auto* g = dynamic_cast<const TGraphicDef*>(Owner)) return g->MapToClient({ClientHCenter, ClientVCenter}).y;
    return ClientVCenter;
}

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
    if (kind != 0 || !HasFile || !PBPrintQualityRating) return nullptr;
    int level = PBPrintQualityRating(Round(ClientHSize), Round(ClientVSize), 10.0, PixelWidth, PixelHeight, 5);
    return level >= 3 ? this : nullptr;
}

int TPhotoDef::GetRatioFormat() const { return DefGetImageRatioFormat(PixelWidth, PixelHeight); }

void TPhotoDef::ApplyPosAlign(TPosAlign mode) {
    TAreaDef* area = GetArea();
    if (!HasPicture() || mode < paOutsideDefault || !area) return;
    double aw = area->ClientHSize, ah = area->ClientVSize;
    double pw = PixelWidth, ph = PixelHeight;
    switch (mode) {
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
        double wFit = ah / ph * pw;
        double hFit = aw / pw * ph;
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
        if (auto* g = dynamic_cast<TGraphicDef*>(area)) g->AdaptToPhoto();
        break;
    default: break;
    }
    DoChange(ckSize);
}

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
    bool centred = flush && -t == b && -l == r;
    if (covers && inside) return paExact;
    if (covers) return centred ? paOutsideDefault : flush ? paOutsideFit : paOutside;
    if (inside) return centred ? paInsideDefault : flush ? paInsideFit : paInside;
    return paFree;
}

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
        if (mode == paOutside) a = std::max({a, aw / w, ah / h});
        if (mode == paInside) a = std::min({a, aw / w, ah / h});
    }
    return f > 1 ? std::max(a, 1.0) : std::min(a, 1.0);
}

void TPhotoDef::Zoom(TDoublePoint point, TPosAlign mode, double f) {
    TAreaDef* area = GetArea();
    if (!area || !HasPicture()) return;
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
    ClientHCenter = p.x + a * (ClientHCenter - p.x);
    ClientVCenter = p.y + a * (ClientVCenter - p.y);
    if (mode == paOutside) {
        ClientHCenter = std::max(aw - w / 2, std::min(w / 2, ClientHCenter));
        ClientVCenter = std::max(ah - h / 2, std::min(h / 2, ClientVCenter));
    } else if (mode == paInside) {
        ClientHCenter = std::min(aw - w / 2, std::max(w / 2, ClientHCenter));
        ClientVCenter = std::min(ah - h / 2, std::max(h / 2, ClientVCenter));
    }
    DoChange(ckSize);
}

namespace {
double PanLimit(TPosAlign mode, double d, double size, double centre, double areaSize) {
    switch (mode) {
    case paOutside:
    case paOutsideFit:
        if (d > 0) return std::max(std::min(size / 2 - centre, d), 0.0);
        return std::min(std::max(areaSize - centre - size / 2, d), 0.0);
    case paInside:
    case paInsideFit:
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

void TPhotoDef::Pan(TPosAlign mode, double dx, double dy) {
    double x = ClientHCenter + GetPanX(mode, dx);
    double y = ClientVCenter + GetPanY(mode, dy);
    SetClientHCenter(x);
    SetClientVCenter(y);
}

bool TPhotoDef::CanMoveLeft(TPosAlign mode) const { return HasFile && GetPanX(mode, -0.000001) < 0; }
bool TPhotoDef::CanMoveRight(TPosAlign mode) const { return HasFile && GetPanX(mode, 0.000001) > 0; }
bool TPhotoDef::CanMoveUp(TPosAlign mode) const { return HasFile && GetPanY(mode, -0.000001) < 0; }
bool TPhotoDef::CanMoveDown(TPosAlign mode) const { return HasFile && GetPanY(mode, 0.000001) > 0; }
bool TPhotoDef::CanZoomIn(TPosAlign mode) const { return HasFile && GetZoomFactor(mode, 1.000001) > 1; }
bool TPhotoDef::CanZoomOut(TPosAlign mode) const { return HasFile && GetZoomFactor(mode, 0.999999) < 1; }
