#include "platform/colour/Colour.h"

#include <lcms2.h>

#include <algorithm>
#include <cstring>
#include <deque>
#include <mutex>
#include <vector>

namespace platform::colour {

namespace {

// The library reports broken profiles through a handler; its default writes nothing,
// but a handler of our own keeps it that way whatever another user of it set.
void Quiet(cmsContext, cmsUInt32Number, const char*) {}

void QuietOnce() {
    static std::once_flag once;
    std::call_once(once, [] { cmsSetLogErrorHandler(Quiet); });
}

struct ProfileCloser {
    void operator()(void* p) const { if (p) cmsCloseProfile(p); }
};
using ProfilePtr = std::unique_ptr<void, ProfileCloser>;

ProfilePtr OpenProfile(const std::string& profile) {
    QuietOnce();
    if (profile.size() < 132)  // the header and the tag count
        return nullptr;
    return ProfilePtr(cmsOpenProfileFromMem(profile.data(), static_cast<cmsUInt32Number>(profile.size())));
}

// Grey given as three equal bytes: the first one is the value, two follow unused.
constexpr cmsUInt32Number kGreyInRgb = COLORSPACE_SH(PT_GRAY) | CHANNELS_SH(1) | BYTES_SH(1) | EXTRA_SH(2);

}  // namespace

TProfilePixels ProfilePixels(const std::string& profile) {
    ProfilePtr p = OpenProfile(profile);
    if (!p)
        return TProfilePixels::None;
    switch (cmsGetColorSpace(p.get())) {
    case cmsSigRgbData:
        return TProfilePixels::Rgb;
    case cmsSigGrayData:
        return TProfilePixels::Grey;
    case cmsSigCmykData:
        return TProfilePixels::Cmyk;
    default:
        return TProfilePixels::Other;
    }
}

struct TToSrgb::TState {
    cmsHTRANSFORM Transform = nullptr;
    int InBytes = 3;
};

TToSrgb::TToSrgb(const std::string& profile, TRowPixels rows) : state_(std::make_unique<TState>()) {
    ProfilePtr source = OpenProfile(profile);
    if (!source)
        return;
    const cmsColorSpaceSignature space = cmsGetColorSpace(source.get());
    cmsUInt32Number format = 0;
    switch (rows) {
    case TRowPixels::Rgb:
        if (space == cmsSigRgbData)
            format = TYPE_RGB_8;
        break;
    case TRowPixels::GreyAsRgb:
        if (space == cmsSigGrayData)
            format = kGreyInRgb;
        break;
    case TRowPixels::Cmyk:
    case TRowPixels::CmykInverted:
        if (space == cmsSigCmykData)
            format = rows == TRowPixels::Cmyk ? TYPE_CMYK_8 : TYPE_CMYK_8_REV;
        state_->InBytes = 4;
        break;
    }
    if (format == 0)
        return;
    ProfilePtr srgb(cmsCreate_sRGBProfile());
    if (!srgb)
        return;
    // No cache of the last pixel: the transform is shared by threads.
    state_->Transform = cmsCreateTransform(source.get(), format, srgb.get(), TYPE_RGB_8, INTENT_PERCEPTUAL,
                                           cmsFLAGS_BLACKPOINTCOMPENSATION | cmsFLAGS_NOCACHE);
}

TToSrgb::~TToSrgb() {
    if (state_ && state_->Transform)
        cmsDeleteTransform(state_->Transform);
}

bool TToSrgb::Valid() const { return state_->Transform != nullptr; }

void TToSrgb::Convert(const uint8_t* in, uint8_t* out, int pixels) const {
    if (!state_->Transform || pixels <= 0)
        return;
    if (in != out) {
        cmsDoTransform(state_->Transform, in, out, static_cast<cmsUInt32Number>(pixels));
        return;
    }
    // In place through a piece at a time: the library's own buffers may not overlap.
    constexpr int kPiece = 4096;
    std::vector<uint8_t> piece(size_t(kPiece) * state_->InBytes);
    for (int done = 0; done < pixels; done += kPiece) {
        const int n = std::min(kPiece, pixels - done);
        std::memcpy(piece.data(), in + size_t(done) * 3, size_t(n) * 3);
        cmsDoTransform(state_->Transform, piece.data(), out + size_t(done) * 3, static_cast<cmsUInt32Number>(n));
    }
}

std::shared_ptr<const TToSrgb> SharedToSrgb(const std::string& profile, TRowPixels rows) {
    struct Kept {
        std::string profile;
        TRowPixels rows;
        std::shared_ptr<const TToSrgb> transform;
    };
    // Never destroyed: a worker may still decode while the program ends.
    static std::mutex& lock = *new std::mutex;
    static std::deque<Kept>& kept = *new std::deque<Kept>;
    constexpr size_t kKept = 4;
    if (profile.empty())
        return nullptr;
    {
        const std::lock_guard<std::mutex> guard(lock);
        for (const Kept& k : kept)
            if (k.rows == rows && k.profile == profile)
                return k.transform;
    }
    std::shared_ptr<const TToSrgb> transform;
    auto made = std::make_shared<const TToSrgb>(profile, rows);
    if (made->Valid())
        transform = std::move(made);
    const std::lock_guard<std::mutex> guard(lock);
    kept.push_front({profile, rows, transform});
    if (kept.size() > kKept)
        kept.pop_back();
    return transform;
}

}  // namespace platform::colour
