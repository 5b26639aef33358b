/*
 * Converts between cell indexes and content pixels on one axis. The two setters choose the mode:
 * an empty extents_ means one shared extent and plain arithmetic, a filled one means lookups in
 * the prefix sums. Both modes share the searches built on Position and CellEnd.
 */
#include "pictures/views/GridGeometry.h"

#include <algorithm>

void TGridAxis::SetUniform(int32_t count, int32_t extent, int32_t gap) {
    count_ = std::max(0, count);
    gap_ = gap;
    uniform_ = extent;
    extents_.clear();
    sums_.clear();
}

void TGridAxis::SetExtents(std::vector<int32_t> extents, int32_t gap) {
    count_ = static_cast<int32_t>(extents.size());
    gap_ = gap;
    uniform_ = 0;
    extents_ = std::move(extents);
    // One entry more than there are cells: extents 10 and 20 with gap 2 give 0, 12, 34.
    sums_.assign(extents_.size() + 1, 0);
    for (size_t i = 0; i < extents_.size(); ++i)
        sums_[i + 1] = sums_[i] + gap_ + extents_[i];
}

int32_t TGridAxis::Extent(int32_t index) const {
    if (extents_.empty())
        return uniform_;
    return index >= 0 && index < count_ ? extents_[static_cast<size_t>(index)] : 0;
}

int64_t TGridAxis::Position(int32_t index) const {
    // Index count_ is allowed and gives the start of the last gap.
    index = std::clamp(index, 0, count_);
    if (extents_.empty())
        return static_cast<int64_t>(index) * (gap_ + uniform_);
    return sums_[static_cast<size_t>(index)];
}

int32_t TGridAxis::IndexAt(int64_t coordinate) const {
    if (coordinate < 0 || count_ == 0 || coordinate >= Position(count_))
        return -1;
    if (extents_.empty()) {
        const int64_t span = gap_ + uniform_;
        return span > 0 ? static_cast<int32_t>(coordinate / span) : -1;
    }
    // The last cell whose span starts at or before the coordinate.
    const auto it = std::upper_bound(sums_.begin(), sums_.end(), coordinate);
    // With sums 0, 12, 34, coordinate 12 finds entry 2 and so returns cell 1, whose gap starts
    // there.
    return static_cast<int32_t>(it - sums_.begin()) - 1;
}

int32_t TGridAxis::FirstEndingAfter(int64_t coordinate) const {
    // CellEnd grows with the index: binary search over it.
    int32_t low = 0, high = count_;
    while (low < high) {
        const int32_t mid = low + (high - low) / 2;
        if (CellEnd(mid) > coordinate)
            high = mid;
        else
            low = mid + 1;
    }
    return low;
}

int32_t TGridAxis::FullyInside(int64_t from, int64_t length) const {
    int32_t first = FirstEndingAfter(from);
    // A cell cut off at the start does not count.
    if (first < count_ && CellStart(first) < from)
        ++first;
    int32_t n = 0;
    for (int32_t i = first; i < count_ && CellEnd(i) <= from + length; ++i)
        ++n;
    return n;
}
