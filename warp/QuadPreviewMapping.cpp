#include "QuadPreviewMapping.h"

#include "Geometry.h"
#include "SimdSupport.h"

#include <cmath>

namespace warp {

namespace {

Line Through(PointF q, float k) { return {double(k), -1.0, double(q.Y) - double(k) * double(q.X)}; }

// The lines through the pixels of row y and `vanish`, or of slope `k` where the mapping has
// no vanishing point or it lies beyond the singles (the slope is then the same for every
// pixel of the row).
PreviewAxis Axis(bool useVanish, PointF vanish, float k, double y, Line near, Line far, double extent) {
    if (useVanish && std::isfinite(vanish.X) && std::isfinite(vanish.Y)) {
        const double vx = vanish.X, vy = vanish.Y;
        return {y - vy, vx, -1.0, -(y * vx), vy, near, far, extent};
    }
    const double slope = useVanish ? double(LineSlope(vanish, PointF{0.0f, float(y)})) : double(k);
    return {slope, -1.0, 0.0, y, -slope, near, far, extent};
}

// The position along the line through (px, py) from where it meets `near` (0) to where it
// meets `far` (the extent). The lines meet at (x, y, w) in homogeneous coordinates; along a
// line of direction (b, -a) a point lies at x b - y a.
inline double Position(const PreviewAxis& axis, double px, double py) {
    const double a = axis.a0, b = axis.b0 + axis.b1 * px, c = axis.c0 + axis.c1 * px;
    const Line& n = axis.near;
    const Line& f = axis.far;
    const double x1 = b * n.c - c * n.b, y1 = c * n.a - a * n.c, w1 = a * n.b - b * n.a;
    const double x2 = b * f.c - c * f.b, y2 = c * f.a - a * f.c, w2 = a * f.b - b * f.a;
    const double s1 = x1 * b - y1 * a, s2 = x2 * b - y2 * a, sp = px * b - py * a;
    return axis.extent * ((sp * w1 - s1) * w2 / (s2 * w1 - s1 * w2));
}

inline void Store(double position, int32_t* index, double* fraction) {
    const double p =
        position > -kPreviewFar ? (position < kPreviewFar ? position : kPreviewFar) : -kPreviewFar;
    const double whole = std::floor(p);
    *index = int32_t(whole);
    *fraction = p - whole;
}

using VectorRun = int32_t (*)(const QuadPreviewRow&, int32_t, int32_t, const MappedRun&);

} // namespace

QuadPreviewRow MakeQuadPreviewRow(const QuadMapping& m, int32_t y) {
    const double row = y;
    return {row,
            Axis(m.useRowVanish, m.rowVanish, m.kTop, row, Through(m.tl, m.kLeft), Through(m.br, m.kRight),
                 m.width),
            Axis(m.useColVanish, m.colVanish, m.kRight, row, Through(m.tr, m.kTop), Through(m.bl, m.kBottom),
                 m.height)};
}

void MapQuadPreviewRunScalar(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out) {
    for (int32_t i = 0; i < count; ++i) {
        const double px = double(int64_t(x0) + i);
        Store(Position(row.u, px, row.y), out.iu + i, out.fx + i);
        Store(Position(row.v, px, row.y), out.iv + i, out.fy + i);
    }
}

void MapQuadPreviewRun(const QuadPreviewRow& row, int32_t x0, int32_t count, const MappedRun& out) {
    int32_t done = 0;
    static const VectorRun vector = ForUsableSimd<VectorRun>(MapQuadPreviewRunAvx512, MapQuadPreviewRunAvx2);
    if (vector) done = vector(row, x0, count, out);
    if (done < count)
        MapQuadPreviewRunScalar(row, x0 + done, count - done,
                                out.From(done));
}

} // namespace warp
