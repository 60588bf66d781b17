// The preview's quad mapping: near the exact one, and the same bits on every path.

#include "support/TestSupport.h"
#include "warp/QuadPreviewMapping.h"
#include "warp/SimdSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <vector>

namespace {

using namespace warp;
using testing_support::Bits;

// Quads of a 640 x 480 source: as opened, dragged, concave, with nearly parallel and with
// vertical sides, reaching far beyond the image; with how far the preview may lie from
// MapToSource, in source pixels. MapToSource rounds to singles, and that error grows where
// the lines meet at a grazing angle (the concave quad's rows and its far edge) or far away
// (the nearly parallel sides vanish some 140000 pixels out).
const struct {
    Corners quad;
    double bound;
} kQuads[] = {
    {{{0, 0}, {640, 0}, {640, 480}, {0, 480}}, 1e-4},
    {{{40, 20}, {600, 60}, {560, 470}, {-30, 400}}, 1e-3},
    {{{0, 0}, {640, 0}, {250, 190}, {0, 480}}, 1e-2},
    {{{10, 10}, {630, 11}, {631, 470}, {9, 471}}, 0.1},
    {{{0, 0}, {500, 30}, {640, 480}, {0, 480}}, 1e-3},
    {{{-900, -400}, {1500, 30}, {700, 2000}, {-20, 300}}, 1e-4},
};

struct Positions {
    explicit Positions(int32_t n) : iu(size_t(n)), iv(size_t(n)), fx(size_t(n)), fy(size_t(n)) {}
    MappedRun Out() { return {iu.data(), iv.data(), fx.data(), fy.data()}; }
    std::vector<int32_t> iu, iv;
    std::vector<double> fx, fy;
};

// Within each quad's bound of MapToSource wherever that lies on the source or within two
// pixels of it (MapToSource moves a negative position one down; the preview floors).
TEST(QuadPreviewMapping, NearTheExactMapping) {
    for (const auto& [quad, bound] : kQuads) {
        SCOPED_TRACE(quad.bottomRight.X);
        const QuadMapping m = MakeQuadMapping(quad, 640, 480);
        int compared = 0;
        double worst = 0;
        for (int32_t y = -20; y < 520; y += 7) {
            Positions run(760);
            MapQuadPreviewRun(MakeQuadPreviewRow(m, y), -60, 760, run.Out());
            for (int32_t i = 0; i < 760; ++i) {
                const SourcePosition exact = MapToSource(m, i - 60, y);
                const double u = exact.u < 0 ? exact.u + 1 : exact.u, v = exact.v < 0 ? exact.v + 1 : exact.v;
                if (!(u > -2 && u < 642 && v > -2 && v < 482)) continue;
                ++compared;
                worst = std::max({worst, std::abs(u - (run.iu[size_t(i)] + run.fx[size_t(i)])),
                                  std::abs(v - (run.iv[size_t(i)] + run.fy[size_t(i)]))});
            }
        }
        EXPECT_GT(compared, 5000);
        EXPECT_LE(worst, bound);
    }
}

// Every path gives the scalar loop's bits, also for the 32-bit extremes (clamped) and for corners
// on one line (not a number).
TEST(QuadPreviewMapping, VectorAndScalarAgreeBitForBit) {
    if (UsableSimd() == SimdLevel::Scalar) GTEST_SKIP() << "no vector path here";
    std::vector<Corners> quads;
    for (const auto& entry : kQuads) quads.push_back(entry.quad);
    quads.push_back({{INT32_MIN, 0}, {INT32_MAX, INT32_MIN}, {7, INT32_MAX}, {0, 3}});
    quads.push_back({{5, 5}, {5, 5}, {5, 5}, {5, 5}});
    quads.push_back({{0, 0}, {10, 0}, {20, 0}, {5, 0}});
    for (const Corners& quad : quads) {
        const QuadMapping m = MakeQuadMapping(quad, 640, 480);
        for (const int32_t y : {-100000, -1, 0, 37, 479, 2000000000}) {
            SCOPED_TRACE(testing::Message() << quad.topLeft.X << " row " << y);
            const QuadPreviewRow row = MakeQuadPreviewRow(m, y);
            Positions vector(203), scalar(203);
            MapQuadPreviewRun(row, -90, 203, vector.Out());
            MapQuadPreviewRunScalar(row, -90, 203, scalar.Out());
            EXPECT_EQ(scalar.iu, vector.iu);
            EXPECT_EQ(scalar.iv, vector.iv);
            for (size_t i = 0; i < 203; ++i)
                ASSERT_TRUE(Bits(scalar.fx[i]) == Bits(vector.fx[i]) &&
                            Bits(scalar.fy[i]) == Bits(vector.fy[i]))
                    << i;
        }
    }
}

} // namespace
