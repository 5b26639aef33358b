#pragma once
// Where the definition model gets the pictures it draws. The image server
// registers itself here at start-up; until then a source that decodes each
// request from the file serves every caller.
//
// Bitmaps are Format_RGB888 QImage values shared with the source: a caller
// draws from them and never writes into them.
#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

// Whoever asks for a picture that may come later (an engine that repaints a
// control). Both calls come on the main thread with the item id and the tag of
// the request; a requester drops an answer whose tag belongs to an earlier
// generation before it touches anything the item id may name.
class IPictureRequester {
public:
    virtual ~IPictureRequester() = default;
    // Is the picture still wanted? Asked before a background decode is started.
    virtual bool QueryImageNeed(uintptr_t itemId, int32_t tag, bool urgent) = 0;
    // The picture can be fetched now (or could not be decoded at all).
    virtual void ImagePainted(uintptr_t itemId, int32_t tag) = 0;
};

// Requests hold their requester weakly: one that is gone is neither asked nor told.
struct TPictureRequest {
    std::weak_ptr<IPictureRequester> Requester;
    uintptr_t ItemId = 0;
    int32_t Tag = 0;
};

class TPictureSource {
public:
    virtual ~TPictureSource() = default;
    // The picture reduced so that its longer side still covers size pixels (never
    // enlarged), decoded at once when not at hand; null when the file cannot be
    // read. Any thread.
    virtual QImage GetBitmapSync(const std::string& fileName, int32_t size) = 0;
    // The picture when it is at hand; otherwise null, and an urgent decode is
    // queued whose end is told to the requester. With force the source may decode
    // at once instead. Main thread.
    virtual QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool force,
                                     const TPictureRequest& request) = 0;
};

// Decodes every request from the file, reduced in the decoder (JPEG) to the
// smallest size whose longer side still covers the request; keeps nothing.
class TDecodingPictureSource : public TPictureSource {
public:
    QImage GetBitmapSync(const std::string& fileName, int32_t size) override;
    // Decodes at once: nothing is ever left to tell.
    QImage GetBitmapOrNotify(const std::string& fileName, int32_t size, bool force,
                             const TPictureRequest& request) override;
};

// The registered source; nullptr goes back to the decoding one. Any thread: a
// caller holds the source it got for as long as it draws from it.
void SetPictureSource(std::shared_ptr<TPictureSource> source);
std::shared_ptr<TPictureSource> GetPictureSource();
