#pragma once
// Internal to the warp: the quad warp's mapping for pictures that need only look right, such as
// the one that follows a dragged corner. The same lines as QuadMapping's, through the same
// corners with the same slopes and vanishing points, but met as lines in homogeneous
// coordinates in plain double arithmetic instead of by the single-precision rules, at a
// fraction of MapToSource's cost. Over the source it lies within a thousandth of a source
// pixel of MapToSource for most quads, and a few hundredths where the sides are nearly
// parallel (MapToSource's rounding grows with the distance of the vanishing point). The
// scalar and the vector paths give the same bits.

#include "MappedRun.h"
#include "QuadMapping.h"

#include <cstdint>

namespace warp {

// A line a x + b y + c = 0.
struct Line {
    double a, b, c;
};

// What a row's pixels need: the lines through a pixel (px, y) for either index have
// a = a0, b = b0 + b1 px and c = c0 + c1 px, and meet the two edges `near` (where the index
// is 0) and `far` (where it is the source's extent).
struct PreviewAxis {
    double a0, b0, b1, c0, c1;
    Line near, far;
    double extent;
};

struct QuadPreviewRow {
    double y;
    PreviewAxis u, v;
};

// The lines of `m`'s row y: through the vanishing point where the mapping uses one, with the
// edge's slope where it does not.
QuadPreviewRow MakeQuadPreviewRow(const QuadMapping& m, int32_t y);

// No position lies farther out than this; a position that is not a number lies there too.
constexpr double kPreviewFar = 1 << 20;

// Pixels (x0 + i, y), i < count, of `row` (made for that y): each index the floor of its
// position, clamped to +-kPreviewFar, with the fraction above it.
void MapQuadPreviewRun(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out);

// The same one pixel at a time, and in four (AVX2) or eight (AVX-512) lanes for whole vectors,
// returning how many pixels that is; the vector paths only where UsableSimd() allows them.
void MapQuadPreviewRunScalar(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out);
int32_t MapQuadPreviewRunAvx2(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out);
int32_t MapQuadPreviewRunAvx512(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out);

} // namespace warp
