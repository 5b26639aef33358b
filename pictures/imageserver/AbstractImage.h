#pragma once
// The picture item through which every view asks for thumbnails without knowing
// where they come from, and its owning list. The image server's items
// (TISImage) implement the operations; views hold lists of clones.
#include "pictures/imageserver/BitmapCache.h"

#include <QImage>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// Days since 30 December 1899, the fraction the time of day.
using TDateTime = double;

class TAbstractImage;

// Sets accept to false to leave a picture out (accept starts true).
using TImageFilter = std::function<void(const TAbstractImage& image, bool& accept)>;

class TAbstractImage {
public:
    TAbstractImage() = default;
    virtual ~TAbstractImage() = default;
    TAbstractImage(const TAbstractImage&) = delete;
    TAbstractImage& operator=(const TAbstractImage&) = delete;

    // Sets FileName and NameHash together.
    void SetFileName(std::string name);
    void SetFileDate(TDateTime date) { FileDate = date; }
    // The six fields, as Clone copies them.
    void CopyFields(const TAbstractImage& source);

    // The picture fitted into a size x size box, decoded at once when it is not
    // cached; null when it cannot be decoded. May wait for the decode.
    virtual QImage GetBitmap(int32_t size) = 0;
    // Main thread, never waits: the picture at this size when it is cached now.
    // Otherwise an urgent decode is queued for the requester (told through
    // ImagePainted with the request's item id and tag once it is cached) and
    // the result is the other cached size meanwhile, or the placeholder
    // (IsPlaceholder), which may be a null picture.
    virtual QImage GetBitmapAvailable(int32_t size, const TImageRequest& request) = 0;
    // Main thread: queues a background decode at this size unless it is cached.
    virtual void Preload(int32_t size, const TImageRequest& request) = 0;
    // The bitmap is the stand-in shown while the picture is not cached.
    virtual bool IsPlaceholder(const QImage& bitmap) const = 0;
    // A new item with the same fields (and whatever the class shares between clones).
    virtual std::unique_ptr<TAbstractImage> Clone() const = 0;

    std::string FileName;
    TDateTime FileDate = 0;  // the file's last write time, from the scan
    uint32_t NameHash = 0;   // GetFileNameHash(FileName)
    int32_t Width = 0;       // pixels
    int32_t Height = 0;
    int32_t BitDepth = 0;  // bits per pixel
};

// An owning list of pictures.
class TAbstractImageList {
public:
    TAbstractImageList() = default;
    virtual ~TAbstractImageList() = default;
    TAbstractImageList(const TAbstractImageList&) = delete;
    TAbstractImageList& operator=(const TAbstractImageList&) = delete;

    int32_t Count() const { return static_cast<int32_t>(items_.size()); }
    bool Empty() const { return items_.empty(); }
    TAbstractImage* Items(int32_t index) const { return items_.at(static_cast<size_t>(index)).get(); }
    TAbstractImage* operator[](int32_t index) const { return Items(index); }
    void Add(std::unique_ptr<TAbstractImage> image) { items_.push_back(std::move(image)); }
    // Frees the item.
    void Delete(int32_t index) { items_.erase(items_.begin() + index); }
    std::unique_ptr<TAbstractImage> Extract(int32_t index);
    void Clear() { items_.clear(); }
    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }

    // A new empty list of this list's own class.
    virtual std::unique_ptr<TAbstractImageList> CreateEmpty() const;
    // A new list of clones of the items the filter accepts, in order (all of
    // them without a filter); this list is not changed.
    std::unique_ptr<TAbstractImageList> FilteredCopy(const TImageFilter& filter = {}) const;

private:
    std::vector<std::unique_ptr<TAbstractImage>> items_;
};
