/*
 * Checks the arithmetic that places cells along one axis of a grid and finds the cell at a
 * position. An axis starts with a gap, and a further gap follows each cell. The lookups are tested
 * at the borders of these spans, on an empty axis, and on content millions of pixels tall.
 */
#include "pictures/views/GridGeometry.h"

#include <gtest/gtest.h>

namespace {

TEST(GridGeometry, UniformAxisPlacesGapCellGap) {
    TGridAxis axis;
    axis.SetUniform(3, 128, 10);
    EXPECT_EQ(axis.Position(0), 0);
    EXPECT_EQ(axis.CellStart(0), 10);
    EXPECT_EQ(axis.CellStart(2), 10 + 2 * 138);
    EXPECT_EQ(axis.Total(), 10 + 3 * 138);
}

TEST(GridGeometry, AxisWithoutCellsIsOneGap) {
    TGridAxis axis;
    axis.SetExtents({}, 7);
    EXPECT_EQ(axis.Total(), 7);
    EXPECT_EQ(axis.IndexAt(0), -1);
    EXPECT_EQ(axis.FirstEndingAfter(0), 0);
}

TEST(GridGeometry, HitTestCountsTheGapBeforeACellAsItsSpan) {
    TGridAxis axis;
    axis.SetExtents({128, 96, 128}, 10);  // spans [0,138) [138,244) [244,382), total 392
    struct Case {
        int64_t at;
        int32_t index;
    };
    const Case cases[] = {{-1, -1}, {0, 0},  {9, 0},   {137, 0},  {138, 1},
                          {243, 1}, {244, 2}, {381, 2}, {382, -1}, {391, -1}};
    for (const Case& c : cases)
        EXPECT_EQ(axis.IndexAt(c.at), c.index) << c.at;
    EXPECT_EQ(axis.Total(), 392);
}

TEST(GridGeometry, UniformAndExplicitAxesAgree) {
    TGridAxis uniform, explicitAxis;
    uniform.SetUniform(50, 77, 3);
    explicitAxis.SetExtents(std::vector<int32_t>(50, 77), 3);
    // The step of 7 shares no factor with the span of 80, so the samples meet each offset within a
    // span, gaps and borders included. Starting at -5 and ending past the total covers positions
    // outside the axis.
    for (int64_t x = -5; x < uniform.Total() + 5; x += 7) {
        EXPECT_EQ(uniform.IndexAt(x), explicitAxis.IndexAt(x)) << x;
        EXPECT_EQ(uniform.FirstEndingAfter(x), explicitAxis.FirstEndingAfter(x)) << x;
    }
    EXPECT_EQ(uniform.Total(), explicitAxis.Total());
}

TEST(GridGeometry, FirstVisibleAndFullyVisibleRows) {
    TGridAxis rows;
    rows.SetUniform(10, 100, 10);  // cells at 10..110, 120..220, ...
    EXPECT_EQ(rows.FirstEndingAfter(0), 0);
    EXPECT_EQ(rows.FirstEndingAfter(109), 0);
    // Row 0 occupies 10 to 109, so 110 is the first position it no longer covers.
    EXPECT_EQ(rows.FirstEndingAfter(110), 1);
    // A client of 340 from 0 holds rows 0..2 whole (ending at 330).
    EXPECT_EQ(rows.FullyInside(0, 340), 3);
    // From 50: row 0 is cut, rows 1 and 2 are whole, row 3 ends at 440 > 390.
    EXPECT_EQ(rows.FullyInside(50, 340), 2);
}

TEST(GridGeometry, TallContentKeepsExactPositions) {
    // 100,000 pictures in 6 columns: 16,667 rows of 138 pixels.
    TGridAxis rows;
    std::vector<int32_t> heights(16667, 128);
    heights[5000] = 96;
    rows.SetExtents(heights, 10);
    EXPECT_EQ(rows.Total(), 10 + 16667LL * 138 - 32);
    const int64_t start = rows.CellStart(12000);
    EXPECT_EQ(rows.IndexAt(start), 12000);
    // The span of row 12000 begins with its gap, 10 pixels before the cell; 11 before is the last
    // pixel of the previous row.
    EXPECT_EQ(rows.IndexAt(start - 11), 11999);
}

}  // namespace
