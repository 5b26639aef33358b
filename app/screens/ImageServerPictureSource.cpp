/*
 * Answers picture requests from the image server where its caches are large enough, and otherwise
 * from the decoding source. Both request methods decide in the same order: empty name, size, then
 * whether the server still lives. For requests that may be answered later, a bridge stands between
 * the server's requester interface and the picture requester, one for each living requester.
 */
#include "app/screens/ImageServerPictureSource.h"

// Hands the server's two calls on to the picture requester, which it holds as
// weakly as the server holds it: one that is gone wants nothing and hears nothing.
class TImageServerPictureSource::TBridge : public IImageRequester {
public:
    explicit TBridge(std::weak_ptr<IPictureRequester> requester) : Requester(std::move(requester)) {}
    bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) override {
        // The locked pointer keeps the requester alive until the call returns, even if its last
        // owner lets go meanwhile.
        const auto requester = Requester.lock();
        return requester && requester->QueryImageNeed(itemId, tag, urgent);
    }
    void ImagePainted(uintptr_t itemId, int32_t tag) override {
        if (const auto requester = Requester.lock())
            requester->ImagePainted(itemId, tag);
    }
    const std::weak_ptr<IPictureRequester> Requester;
};

TImageServerPictureSource::TImageServerPictureSource(std::weak_ptr<TImageServer> server)
    : server_(std::move(server)) {}

TImageServerPictureSource::~TImageServerPictureSource() = default;

QImage TImageServerPictureSource::GetBitmapSync(const std::string& fileName, int32_t size) {
    if (fileName.empty())
        return {};
    // Above the large cache (and for the whole picture, size 0) a cached picture
    // would be too small: such a request is decoded from the file.
    if (size <= 0 || size > kLargeCacheSize)
        return decoding_.GetBitmapSync(fileName, size);
    // Held as a shared pointer for the whole call, so the server cannot vanish between the check
    // and its use.
    const auto server = server_.lock();
    if (!server)
        return decoding_.GetBitmapSync(fileName, size);
    return server->GetBitmapSync(fileName, size);
}

QImage TImageServerPictureSource::GetBitmapOrNotify(const std::string& fileName, int32_t size, bool force,
                                                    const TPictureRequest& request) {
    if (fileName.empty())
        return {};
    // Such a request is answered at once by decoding, so the requester is not registered and hears
    // nothing later.
    if (size <= 0 || size > kLargeCacheSize)
        return decoding_.GetBitmapSync(fileName, size);
    const auto server = server_.lock();
    if (!server)
        return decoding_.GetBitmapSync(fileName, size);
    TImageRequest serverRequest;
    // An empty requester counts as expired too; the server request then carries no one to notify.
    if (!request.Requester.expired())
        serverRequest.Requester = BridgeFor(request.Requester);
    serverRequest.ItemId = request.ItemId;
    serverRequest.Tag = request.Tag;
    QImage bitmap = server->GetBitmap(fileName, size, force, serverRequest);
    if (server->IsPlaceholder(bitmap))
        return {};
    return bitmap;
}

// The map owns the bridges, since the server's weak hold would not keep them. Keys compare by
// owner, so their order stays stable after a requester has died. Dead entries are swept at each
// call, which also bounds the map's growth.
std::shared_ptr<TImageServerPictureSource::TBridge> TImageServerPictureSource::BridgeFor(
    const std::weak_ptr<IPictureRequester>& requester) {
    std::lock_guard guard(bridgesLock_);
    for (auto entry = bridges_.begin(); entry != bridges_.end();) {
        if (entry->first.expired())
            entry = bridges_.erase(entry);
        else
            ++entry;
    }
    std::shared_ptr<TBridge>& bridge = bridges_[requester];
    if (!bridge)
        bridge = std::make_shared<TBridge>(requester);
    return bridge;
}

// Dead requesters may remain in the map until the next BridgeFor, so they are left out of the
// count.
size_t TImageServerPictureSource::BridgeCount() const {
    std::lock_guard guard(bridgesLock_);
    size_t count = 0;
    for (const auto& [requester, bridge] : bridges_)
        count += !requester.expired();
    return count;
}
