#pragma once
// The thumbnail grid's layout along both axes, in content pixels: one width for
// every column, a height for every row, one gap before each cell and one after
// the last. Positions come from prefix sums, hit tests from a binary search, so
// a grid of 100,000 pictures answers a mouse move without walking its rows.
#include <cstdint>
#include <vector>

// One axis: gap, cell 0, gap, cell 1, gap, ..., last cell, gap.
class TGridAxis {
public:
    // Every cell the same extent.
    void SetUniform(int32_t count, int32_t extent, int32_t gap);
    // One extent per cell.
    void SetExtents(std::vector<int32_t> extents, int32_t gap);

    int32_t Count() const { return count_; }
    int32_t Gap() const { return gap_; }
    int32_t Extent(int32_t index) const;
    // Start of the gap before the cell (the sum of gap + extent of the cells before it).
    int64_t Position(int32_t index) const;
    // First pixel of the cell itself.
    int64_t CellStart(int32_t index) const { return Position(index) + gap_; }
    int64_t CellEnd(int32_t index) const { return CellStart(index) + Extent(index); }
    // Gap plus every cell with the gap after it (one gap when there are no cells).
    int64_t Total() const { return Position(count_) + gap_; }
    // The cell whose span (its gap before and the cell) holds the content
    // coordinate; -1 before the start or in the gap after the last cell.
    int32_t IndexAt(int64_t coordinate) const;
    // The first cell whose end lies beyond the coordinate (the first visible one
    // when the coordinate is the scroll offset); Count() when there is none.
    int32_t FirstEndingAfter(int64_t coordinate) const;
    // The cells whose span lies entirely within [from, from + length).
    int32_t FullyInside(int64_t from, int64_t length) const;

private:
    int32_t count_ = 0;
    int32_t gap_ = 1;
    int32_t uniform_ = 0;          // the extent when extents_ is empty
    std::vector<int32_t> extents_;  // empty: uniform
    std::vector<int64_t> sums_;     // sums_[i] = Position(i), i = 0..count
};

// Both axes of the grid.
struct TGridGeometry {
    TGridAxis Cols;
    TGridAxis Rows;
};
