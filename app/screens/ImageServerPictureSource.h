#pragma once
// The image server as the source of the pictures that the definition model and
// the render engine draw. Requests up to the large cache's edge length come from
// the server's caches (and its background decodes, for an engine that repaints
// a control); print-size requests above it are decoded from the file, reduced in
// the decoder, as without the server.
#include "photobook/PictureSource.h"
#include "pictures/imageserver/ImageServer.h"

#include <map>
#include <memory>
#include <mutex>

class TImageServerPictureSource : public TPictureSource {
public:
    // Serves from this server while it lives; once it is gone every request is
    // decoded from the file (a new server is never made from here).
    explicit TImageServerPictureSource(std::weak_ptr<TImageServer> server);
    ~TImageServerPictureSource() override;

    QImage GetBitmapSync(const std::string& fileName, int32_t size) override;
    // The server's answer without waiting; its placeholder is no picture (null),
    // the requester hears when the picture has come.
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool force,
                             const TPictureRequest& request) override;

    // How many picture requesters are bridged to the server now (tests).
    size_t BridgeCount() const;

private:
    class TBridge;
    // The server's requester for a picture requester, made on its first request
    // and kept while that requester lives (the server holds requesters weakly).
    std::shared_ptr<TBridge> BridgeFor(const std::weak_ptr<IPictureRequester>& requester);

    std::weak_ptr<TImageServer> server_;
    TDecodingPictureSource decoding_;
    mutable std::mutex bridgesLock_;
    std::map<std::weak_ptr<IPictureRequester>, std::shared_ptr<TBridge>, std::owner_less<>> bridges_;
};
