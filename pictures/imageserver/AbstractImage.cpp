/*
 * Keeps a picture's name and hash in step, copies its plain fields, and builds filtered lists of
 * clones independent of the source list's ownership.
 */
#include "pictures/imageserver/AbstractImage.h"

#include "core/FileUtils.h"

void TAbstractImage::SetFileName(std::string name) {
    FileName = std::move(name);
    NameHash = GetFileNameHash(FileName);
}

void TAbstractImage::CopyFields(const TAbstractImage& source) {
    FileName = source.FileName;
    FileDate = source.FileDate;
    NameHash = source.NameHash;
    Width = source.Width;
    Height = source.Height;
    BitDepth = source.BitDepth;
}

std::unique_ptr<TAbstractImage> TAbstractImageList::Extract(int32_t index) {
    // A negative or too large index throws here, before the unchecked erase; extracting 1 of 3
    // moves item 2 down to 1.
    auto item = std::move(items_.at(static_cast<size_t>(index)));
    items_.erase(items_.begin() + index);
    return item;
}

std::unique_ptr<TAbstractImageList> TAbstractImageList::CreateEmpty() const {
    return std::make_unique<TAbstractImageList>();
}

std::unique_ptr<TAbstractImageList> TAbstractImageList::FilteredCopy(const TImageFilter& filter) const {
    auto copy = CreateEmpty();
    for (const auto& item : items_) {
        bool accept = true;
        // Calling an empty std::function would throw, so without a filter accept just stays true.
        if (filter)
            filter(*item, accept);
        if (accept)
            copy->Add(item->Clone());
    }
    return copy;
}
