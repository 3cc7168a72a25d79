// How both vector sheet kinds map their points to the device: truncation
// toward zero from the shown extent's west and north edges, saturation far
// off the map, nothing at all without a finite scale. One typed test over
// both kinds, whose points differ only in their field widths.
#include "Renderers.h"
#include "VectorSheetTestKit.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>

namespace {

struct SBoundaryKind {
    static constexpr MapFileType TYPE = FT_BOUNDARY;
    static constexpr int MAX_COORD = 99999; // 5-digit fields
    static constexpr const char* COLOR = "#FF0000";
    static void Render(CSurface& dc, const CDrawContext& ctx) { DrawBoundarySheet(dc, ctx); }
    // One line of two points, category 1.
    static std::string TwoPoints(POINT a, POINT b) {
        return BoundaryFixtures::Header() + BoundaryFixtures::LRecord(1, {a, b});
    }
    // A record of every kind, with every layer on.
    static std::string Everything(ViewSettings& vs) {
        using namespace BoundaryFixtures;
        for (int& b : vs.m_bBoundaryLayer)
            b = 1;
        return Header() + LRecord(1, TAIL) + ARecord({1, 1}, SHORT8, NAME_A, NAME_B);
    }
};

struct SSheet10000Kind {
    static constexpr MapFileType TYPE = FT_SHEET10000;
    static constexpr int MAX_COORD = 9999999; // 7-digit fields
    static constexpr const char* COLOR = "#0000FF";
    static void Render(CSurface& dc, const CDrawContext& ctx) { DrawSheet10000(dc, ctx); }
    // One feature of two points, code 2101.
    static std::string TwoPoints(POINT a, POINT b) {
        using namespace Sheet10000Fixtures;
        return Header() + Group(1) + Feature(2101, {a, b});
    }
    static std::string Everything(ViewSettings& vs) {
        for (int& b : vs.m_bSheetLayer)
            b = 1;
        return Sheet10000Fixtures::EverySheetItem();
    }
};

template <typename TKind> class VectorMappingTest : public ::testing::Test {};
using Kinds = ::testing::Types<SBoundaryKind, SSheet10000Kind>;
TYPED_TEST_SUITE(VectorMappingTest, Kinds);

std::string Paint(MapFileType nType, void (*fRender)(CSurface&, const CDrawContext&),
                  const std::string& bytes, const ViewSettings& vs, const ShownExtent& extent,
                  double dScale) {
    return VectorSheetTest::PaintSheet(bytes, nType, fRender, vs, extent, MapViewport{dScale, 0, 0, 0, 0},
                                       false)
        .strTrace;
}

TYPED_TEST(VectorMappingTest, MappingTruncatesTowardZeroAndSaturates) {
    const int M = TypeParam::MAX_COORD;
    const struct {
        const char* pszWhat;
        int x0, y1;
        double dScale;
        POINT pt;
        POINT dev;
    } cases[] = {
        {"east is x, north is y", 0, 1000, 1.0, {250, 300}, {250, 700}},
        {"just left of x0 truncates to 0", 10, 1000, 0.5, {9, 1000}, {0, 0}},
        {"one unit further is -1", 10, 1000, 0.5, {8, 1000}, {-1, 0}},
        {"just above y1 truncates to 0", 0, 99, 0.5, {0, 100}, {0, 0}},
        {"positive fractions truncate down", 10, 1000, 0.5, {13, 997}, {1, 1}},
        {"zoomed in far saturates", 0, M, 1e9, {M, 0}, {1 << 30, 1 << 30}},
        {"and to the negative side", M, 0, 1e9, {0, M}, {-(1 << 30), -(1 << 30)}},
        {"x0 at the int limit", -2147483647 - 1, 2147483647, 1e-9, {0, 0}, {2, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pszWhat);
        const std::string strXY = std::to_string(c.dev.x) + " " + std::to_string(c.dev.y);
        EXPECT_EQ(Paint(TypeParam::TYPE, TypeParam::Render, TypeParam::TwoPoints(c.pt, c.pt), ViewSettings(),
                        ShownExtent{c.x0, 0, c.x0 + 1, c.y1}, c.dScale),
                  "line " + strXY + " " + strXY + " " + TypeParam::COLOR + "/0\n");
    }
}

TYPED_TEST(VectorMappingTest, NoFiniteScaleDrawsNothing) {
    for (double d : {std::numeric_limits<double>::infinity(), std::numeric_limits<double>::quiet_NaN()}) {
        ViewSettings vs;
        const std::string strSheet = TypeParam::Everything(vs);
        EXPECT_EQ(Paint(TypeParam::TYPE, TypeParam::Render, strSheet, vs, ShownExtent{0, 0, 80000, 1000}, d),
                  "");
    }
}

} // namespace
