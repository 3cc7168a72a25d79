// The QPainter surface on small QImages, pixel by pixel, against the integer
// rules of the drawing surface and against the raster backend; and the PDF
// and SVG export helpers.
#include "LoadReporter.h"
#include "QtExport.h"
#include "QtSurface.h"
#include "QtTestEnvironment.h"
#include "RasterSurface.h"
#include "SettingsStore.h"
#include "TeskDoc.h"
#include "TeskViewCore.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QSaveFile>
#include <QTemporaryDir>

#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

// The exports into a file of their own: a QSaveFile, committed only when the
// picture is whole (the program writes through its output writer instead).
template <class TRender>
bool RenderToSaveFile(const QString& strPath, QString* pstrError, const TRender& render) {
    // QSaveFile writes to a temporary file and replaces the target on commit(), so a failed export
    // leaves neither a partial file nor damage to an older one. Opening already fails when the
    // directory does not exist.
    QSaveFile file(strPath);
    if (!file.open(QIODevice::WriteOnly)) {
        if (pstrError) *pstrError = file.errorString();
        return false;
    }
    // The render callback was given the same pstrError by the two wrappers below and reports its
    // own reason there, so this branch does not overwrite it with the file's error string.
    if (!render(file)) {
        file.cancelWriting();
        return false;
    }
    // Writing errors can surface as late as here, so an export counts as done only after the
    // commit has succeeded.
    if (!file.commit()) {
        if (pstrError) *pstrError = file.errorString();
        return false;
    }
    return true;
}

// Takes a path where the program's own function takes a device. The inner call passes a QIODevice,
// which does not convert to a QString, so it goes to the program's exporter and not back to this
// overload.
bool RenderToPdf(const QString& strPath, double dPageWidthMM, double dPageHeightMM, int nDpi,
                 const std::function<void(CSurface&)>& draw, QString* pstrError = nullptr) {
    return RenderToSaveFile(strPath, pstrError, [&](QIODevice& device) {
        return RenderToPdf(device, dPageWidthMM, dPageHeightMM, nDpi, draw, pstrError);
    });
}

bool RenderToSvg(const QString& strPath, int nWidth, int nHeight, const std::function<void(CSurface&)>& draw,
                 QString* pstrError = nullptr) {
    return RenderToSaveFile(strPath, pstrError, [&](QIODevice& device) {
        return RenderToSvg(device, nWidth, nHeight, draw, pstrError);
    });
}

// RGB puts red into the lowest byte, so kRed is 0x0000FF as a COLORREF, while the same colour in a
// QImage pixel, as Art reads it, is 0xFF0000.
constexpr COLORREF kBlack = RGB(0, 0, 0);
constexpr COLORREF kRed = RGB(255, 0, 0);
constexpr COLORREF kGreen = RGB(0, 255, 0);
constexpr COLORREF kBlue = RGB(0, 0, 255);

// A white RGB32 image with a painter and a surface on it.
struct SCanvas {
    explicit SCanvas(int nWidth = 8, int nHeight = 8, QRgb rgbBack = qRgb(255, 255, 255))
        : image(nWidth, nHeight, QImage::Format_RGB32) {
        // The image is filled before the painter starts on it, and the surface is made last
        // because it needs an active painter.
        image.fill(rgbBack);
        painter.begin(&image);
        surface.emplace(painter);
    }
    CSurface& S() { return *surface; }
    // Ends the drawing in the order surface, painter, and only then gives out the image. The
    // reference points into the canvas, so the canvas has to outlive it. S() must not be called
    // afterwards, since the optional is then empty.
    const QImage& Done() {
        surface.reset();
        if (painter.isActive()) painter.end();
        return image;
    }
    // The order of these three members matters: they are destroyed from the last to the first, so
    // a canvas dropped without Done() still loses its surface before its painter and its painter
    // before its image.
    QImage image;
    QPainter painter;
    std::optional<CQtSurface> surface;
};

void UsePen(CSurface& s, int nWidth, COLORREF cr) {
    s.SelectObject(s.CreatePen(PS_SOLID, nWidth, cr));
}
void UseBrush(CSurface& s, COLORREF cr) {
    s.SelectObject(s.CreateSolidBrush(cr));
}
void UseHollow(CSurface& s) {
    s.SelectObject(s.GetStockObject(NULL_BRUSH));
}

// The image as text, one row a line: '.' white, '#' black, 'r' red, 'g'
// green, 'b' blue, '?' anything else.
std::string Art(const QImage& image) {
    std::string str;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            // The mask drops the top byte, which is 0xFF in pixels of this format. Any blended
            // shade, such as one from antialiasing, falls through to '?' and so shows up as a
            // mismatch.
            switch (image.pixel(x, y) & 0xFFFFFF) {
            case 0xFFFFFF:
                str += '.';
                break;
            case 0x000000:
                str += '#';
                break;
            case 0xFF0000:
                str += 'r';
                break;
            case 0x00FF00:
                str += 'g';
                break;
            case 0x0000FF:
                str += 'b';
                break;
            default:
                str += '?';
            }
        }
        str += '\n';
    }
    return str;
}

// Adds the same line ending after each row as Art does, the last one included, so the two strings
// can be compared directly.
std::string Rows(std::initializer_list<const char*> rows) {
    std::string str;
    for (const char* psz : rows)
        str += std::string(psz) + '\n';
    return str;
}

// The pixels of a set as art on a white w x h image.
std::string ArtOf(const std::set<std::pair<int, int>>& pixels, int nWidth, int nHeight) {
    std::string str;
    for (int y = 0; y < nHeight; ++y) {
        for (int x = 0; x < nWidth; ++x)
            str += pixels.count({x, y}) ? '#' : '.';
        str += '\n';
    }
    return str;
}

// ----------------------------------------------------------------- references

// The line from (x0, y0) towards (x1, y1) by its definition: one pixel per
// step of the longer axis, end pixel left out, the other coordinate the
// nearest integer to the ideal line, exact halves to the smaller coordinate.
std::set<std::pair<int, int>> ReferenceLine(int x0, int y0, int x1, int y1) {
    std::set<std::pair<int, int>> pixels;
    const int dx = x1 - x0, dy = y1 - y0;
    // Zero for a line without length. The loop then does not run at all, which also keeps the
    // division by n below from seeing a zero.
    const int n = std::max(std::abs(dx), std::abs(dy));
    for (int i = 0; i < n; ++i) {
        // Example for (0,0) to (4,2): at i = 1 the ideal y is 0.5, and since the fraction is not
        // above one half it stays 0; at i = 3, 1.5 becomes 1. floor rounds towards the smaller
        // coordinate for negative values too, where a cast would round towards zero.
        auto nearest = [&](int nStart, int nDelta) {
            const double v = nStart + static_cast<double>(nDelta) * i / n;
            const double f = std::floor(v);
            return static_cast<int>(v - f > 0.5 ? f + 1 : f);
        };
        pixels.insert({nearest(x0, dx), nearest(y0, dy)});
    }
    return pixels;
}

// Alternate-rule fill by its definition: pixel (i, j) is in when an odd
// number of edges cross row j at or left of i, an edge counting on the rows
// from its top vertex (in) to its bottom vertex (out).
bool ReferenceInside(const std::vector<POINT>& poly, int i, int j) {
    int nCrossings = 0;
    for (size_t k = 0; k < poly.size(); ++k) {
        // The modulo adds the closing edge from the last point to the first. Turning each edge to
        // run downwards makes b.y - a.y positive, so the inequality below can be multiplied by it
        // without changing its direction.
        POINT a = poly[k], b = poly[(k + 1) % poly.size()];
        if (a.y == b.y) continue;
        if (a.y > b.y) std::swap(a, b);
        // Leaving out the bottom row lets a vertex between two edges on the same side count once.
        // For the square (1,1) to (4,4) in row 2, pixel 3 has passed only the left edge and is in;
        // pixel 4 has passed both and is out.
        if (j < a.y || j >= b.y) continue;
        // crossing x = a.x + (j - a.y) * (b.x - a.x) / (b.y - a.y) <= i
        if (static_cast<long long>(a.x - i) * (b.y - a.y) + static_cast<long long>(j - a.y) * (b.x - a.x) <=
            0)
            ++nCrossings;
    }
    return nCrossings % 2 == 1;
}

// ----------------------------------------------------------------- rectangle

struct SRectCase {
    const char* pszName;
    int l, t, r, b;
    int nPenWidth;
    bool bHollow;
    int nSize;
    std::string strArt;
};

TEST(QtSurfaceTest, RectangleOutlinesWithPenFillsWithBrushAndLeavesOutRightAndBottom) {
    // The rectangle (1,1)-(5,5) covers the columns and rows 1 to 4: the outline takes the outer
    // ring of these, and the brush keeps the 2 x 2 pixels inside it.
    const std::string strBox = Rows(
        {"........", ".####...", ".#rr#...", ".#rr#...", ".####...", "........", "........", "........"});
    // Wide pens are spread around the one-pixel outline, with the extra pixel of an even width
    // going to the smaller coordinate. Width 2 on (2,2)-(7,7) turns the outline columns 2 and 6
    // into 1-2 and 5-6; width 4 on (3,3)-(9,9) turns 3 and 8 into 1-4 and 6-9, which leaves only
    // column 5 to the brush.
    const SRectCase cases[] = {
        {"pen width 1", 1, 1, 5, 5, 1, false, 8, strBox},
        {"pen width 0 is one pixel too", 1, 1, 5, 5, 0, false, 8, strBox},
        {"corners reversed", 5, 5, 1, 1, 1, false, 8, strBox},
        {"corners mixed", 5, 1, 1, 5, 1, false, 8, strBox},
        {"hollow brush", 1, 1, 5, 5, 1, true, 8,
         Rows({"........", ".####...", ".#..#...", ".#..#...", ".####...", "........", "........",
               "........"})},
        {"two columns are all outline", 1, 1, 3, 5, 1, false, 8,
         Rows({"........", ".##.....", ".##.....", ".##.....", ".##.....", "........", "........",
               "........"})},
        {"zero width draws nothing", 2, 2, 2, 6, 1, false, 8,
         Rows({"........", "........", "........", "........", "........", "........", "........",
               "........"})},
        {"width 2 grows outwards by one", 2, 2, 7, 7, 2, false, 8,
         Rows({"........", ".######.", ".######.", ".##rr##.", ".##rr##.", ".######.", ".######.",
               "........"})},
        {"width 3 grows one each side", 2, 2, 7, 7, 3, false, 8,
         Rows({"........", ".#######", ".#######", ".#######", ".###r###", ".#######", ".#######",
               ".#######"})},
        {"width 4 has round outer corners", 3, 3, 9, 9, 4, false, 12,
         Rows({"............", "..#######...", ".#########..", ".#########..", ".#########..", ".####r####..",
               ".#########..", ".#########..", ".#########..", "..#######...", "............",
               "............"})},
    };
    for (const SRectCase& c : cases) {
        SCanvas canvas(c.nSize, c.nSize);
        UsePen(canvas.S(), c.nPenWidth, kBlack);
        if (c.bHollow)
            UseHollow(canvas.S());
        else
            UseBrush(canvas.S(), kRed);
        canvas.S().Rectangle(c.l, c.t, c.r, c.b);
        EXPECT_EQ(Art(canvas.Done()), c.strArt) << c.pszName;
    }
}

TEST(QtSurfaceTest, RectangleWithPenAndBrushOfOneColourIsOneBlock) {
    // With a pen and brush of the same colour no seam or gap may appear between outline and fill.
    // Columns 2 to 5 and rows 1 to 3 are covered, as right and bottom are left out.
    SCanvas canvas;
    UsePen(canvas.S(), 0, kRed);
    UseBrush(canvas.S(), kRed);
    canvas.S().Rectangle(2, 1, 6, 4);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", "..rrrr..", "..rrrr..", "..rrrr..", "........",
                                        "........", "........", "........"}));
}

// ----------------------------------------------------------------- lines

struct SLineCase {
    const char* pszName;
    int x0, y0, x1, y1;
    std::set<std::pair<int, int>> pixels;
};

TEST(QtSurfaceTest, LineToLeavesOutItsEndPixelInEveryDirection) {
    const SLineCase cases[] = {
        {"horizontal", 1, 1, 5, 1, {{1, 1}, {2, 1}, {3, 1}, {4, 1}}},
        {"horizontal back", 5, 1, 1, 1, {{5, 1}, {4, 1}, {3, 1}, {2, 1}}},
        {"vertical", 1, 1, 1, 5, {{1, 1}, {1, 2}, {1, 3}, {1, 4}}},
        {"vertical back", 1, 5, 1, 1, {{1, 5}, {1, 4}, {1, 3}, {1, 2}}},
        {"diagonal", 1, 1, 5, 5, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"diagonal back", 5, 5, 1, 1, {{5, 5}, {4, 4}, {3, 3}, {2, 2}}},
        {"anti-diagonal", 1, 5, 5, 1, {{1, 5}, {2, 4}, {3, 3}, {4, 2}}},
        {"halfway points go to the smaller y", 0, 0, 4, 2, {{0, 0}, {1, 0}, {2, 1}, {3, 1}}},
        {"and so backwards", 4, 2, 0, 0, {{4, 2}, {3, 1}, {2, 1}, {1, 0}}},
        {"halfway points go to the smaller x", 0, 0, 2, 4, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
        {"single step", 3, 3, 4, 3, {{3, 3}}},
        {"no length draws nothing", 3, 3, 3, 3, {}},
    };
    // Pen width 0 stands for one pixel just like width 1, so both have to give the same pixels for
    // each case.
    for (int nWidth : {0, 1}) {
        for (const SLineCase& c : cases) {
            SCanvas canvas;
            UsePen(canvas.S(), nWidth, kBlack);
            canvas.S().MoveTo(c.x0, c.y0);
            canvas.S().LineTo(c.x1, c.y1);
            EXPECT_EQ(Art(canvas.Done()), ArtOf(c.pixels, 8, 8)) << c.pszName << ", pen width " << nWidth;
        }
    }
}

TEST(QtSurfaceTest, EveryShortLineMatchesTheReferenceLine) {
    int nFailures = 0;
    for (int a = 0; a < 49 && nFailures < 5; ++a) {
        for (int b = 0; b < 49 && nFailures < 5; ++b) {
            // Each counter holds one point in base 7, so a = 9 starts at (2,1). Together they give
            // all 2401 lines between points of a 7 x 7 field, on a canvas with a spare column and
            // row where a stray pixel would show.
            const int x0 = a % 7, y0 = a / 7, x1 = b % 7, y1 = b / 7;
            // No pen is selected here: the surface's initial pen has to draw black lines one pixel
            // wide for the art to match.
            SCanvas canvas;
            canvas.S().MoveTo(x0, y0);
            canvas.S().LineTo(x1, y1);
            const std::string strGot = Art(canvas.Done());
            const std::string strWant = ArtOf(ReferenceLine(x0, y0, x1, y1), 8, 8);
            if (strGot != strWant) {
                ++nFailures;
                ADD_FAILURE() << "line " << x0 << "," << y0 << " -> " << x1 << "," << y1 << "\n"
                              << strGot << "want\n"
                              << strWant;
            }
        }
    }
}

TEST(QtSurfaceTest, LineToMovesTheCurrentPosition) {
    SCanvas canvas;
    canvas.S().MoveTo(1, 1);
    canvas.S().LineTo(4, 1);
    canvas.S().LineTo(4, 4);
    // The position is the full end point (4,4) although that pixel is not drawn. The corner (4,1),
    // left out by the first line, is drawn as the start of the second.
    EXPECT_EQ(canvas.S().GetCurrentPosition().x, 4);
    EXPECT_EQ(canvas.S().GetCurrentPosition().y, 4);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", ".####...", "....#...", "....#...", "........",
                                        "........", "........", "........"}));
}

TEST(QtSurfaceTest, PolylineDrawsEachSegmentWithoutItsEndAndLeavesOutTheLastPoint) {
    SCanvas canvas;
    // The last segment runs from (5,5) back to (2,2), draws (5,5), (4,4) and (3,3), and stops
    // there. Inner corners are not lost, because each is the start of the next segment.
    const POINT pts[] = {{1, 1}, {5, 1}, {5, 5}, {2, 2}};
    canvas.S().Polyline(pts, 4);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", ".#####..", ".....#..", "...#.#..", "....##..",
                                        ".....#..", "........", "........"}));
}

TEST(QtSurfaceTest, PolylineWithFewerThanTwoPointsDrawsNothing) {
    SCanvas canvas;
    // A single point, a null pointer and a negative count must each return without reading a point
    // or touching the image.
    const POINT pts[] = {{1, 1}, {5, 1}};
    canvas.S().Polyline(pts, 1);
    canvas.S().Polyline(nullptr, 2);
    canvas.S().Polyline(pts, -3);
    EXPECT_EQ(Art(canvas.Done()), ArtOf({}, 8, 8));
}

// ----------------------------------------------------------------- polygon

TEST(QtSurfaceTest, PolygonFillsThenOutlinesIncludingTheClosingEdge) {
    SCanvas canvas;
    UseBrush(canvas.S(), kRed);
    // Unlike Rectangle, the polygon reaches its right and bottom vertices: the fill alone would
    // end before column and row 4, but the outline runs through the vertices themselves.
    const POINT pts[] = {{1, 1}, {4, 1}, {4, 4}, {1, 4}};
    canvas.S().Polygon(pts, 4);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", ".####...", ".#rr#...", ".#rr#...", ".####...",
                                        "........", "........", "........"}));
}

TEST(QtSurfaceTest, PolygonUsesTheAlternateRule) {
    // An outer and an inner square in one figure, wound the same way: the
    // inner one is crossed twice and stays empty.
    SCanvas canvas(16, 16);
    UseBrush(canvas.S(), kRed);
    // The path walks from (1,1) to (5,5) and the closing edge walks the same way back, so the two
    // cross each row together and cancel in the fill. What remains at (7,7) is one crossing of the
    // outer and one of the inner square, an even number.
    const POINT pts[] = {{1, 1}, {13, 1}, {13, 13}, {1, 13}, {1, 1}, {5, 5}, {9, 5}, {9, 9}, {5, 9}, {5, 5}};
    canvas.S().Polygon(pts, 10);
    const QImage& image = canvas.Done();
    EXPECT_EQ(image.pixel(7, 7) & 0xFFFFFF, 0xFFFFFFu);
    EXPECT_EQ(image.pixel(3, 10) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(11, 3) & 0xFFFFFF, 0xFF0000u);
    EXPECT_EQ(image.pixel(5, 7) & 0xFFFFFF, 0x000000u);
}

TEST(QtSurfaceTest, PolygonsMatchTheReferenceFillAndOutline) {
    // Small pseudo-random triangles and quadrilaterals, some of them
    // self-crossing, against the definitions of the fill and of the lines.
    unsigned nSeed = 12345;
    // A fixed seed and unsigned arithmetic, which wraps by definition, give the same figures on
    // each run, so a failure can be repeated. The upper bits are used because the low ones of such
    // a generator have short periods.
    auto next = [&nSeed](int n) {
        nSeed = nSeed * 1103515245u + 12345u;
        return static_cast<int>((nSeed >> 16) % static_cast<unsigned>(n));
    };
    int nFailures = 0;
    for (int k = 0; k < 300 && nFailures < 5; ++k) {
        std::vector<POINT> poly(3 + next(2));
        // The two calls stand in a braced list, which C++ evaluates from left to right, so x is
        // drawn before y with every compiler. Passed as function arguments their order would be
        // open.
        for (POINT& p : poly)
            p = {next(12), next(12)};
        SCanvas canvas(12, 12);
        UseBrush(canvas.S(), kRed);
        canvas.S().Polygon(poly.data(), static_cast<int>(poly.size()));
        std::set<std::pair<int, int>> outline;
        for (size_t i = 0; i < poly.size(); ++i) {
            const POINT a = poly[i], b = poly[(i + 1) % poly.size()];
            for (const auto& px : ReferenceLine(a.x, a.y, b.x, b.y))
                outline.insert(px);
        }
        std::string strWant;
        for (int y = 0; y < 12; ++y) {
            // The outline is asked first because Polygon draws it over the fill; a pixel that
            // belongs to both has to be black.
            for (int x = 0; x < 12; ++x)
                strWant += outline.count({x, y}) ? '#' : ReferenceInside(poly, x, y) ? 'r' : '.';
            strWant += '\n';
        }
        const std::string strGot = Art(canvas.Done());
        if (strGot != strWant) {
            ++nFailures;
            std::string strPoints;
            for (const POINT& p : poly)
                strPoints += " (" + std::to_string(p.x) + "," + std::to_string(p.y) + ")";
            ADD_FAILURE() << "polygon" << strPoints << "\n" << strGot << "want\n" << strWant;
        }
    }
}

TEST(QtSurfaceTest, PolygonWithHollowBrushIsOnlyOutlined) {
    SCanvas canvas;
    UseHollow(canvas.S());
    const POINT pts[] = {{1, 1}, {5, 1}, {5, 5}, {1, 5}};
    canvas.S().Polygon(pts, 4);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", ".#####..", ".#...#..", ".#...#..", ".#...#..",
                                        ".#####..", "........", "........"}));
}

// ----------------------------------------------------------------- fills, clip, origin

TEST(QtSurfaceTest, FillSolidRectFillsWithoutOutlineInEitherDirection) {
    const std::string strWant = Rows(
        {"........", "........", ".ggg....", ".ggg....", "........", "........", "........", "........"});
    // A negative extent goes the other way from the start point: x = 4 with cx = -3 covers columns
    // 1 to 3, and y = 4 with cy = -2 covers rows 2 and 3. The pen of width 3 and the NOT mode of
    // the last case must have no effect on this call.
    struct {
        int x, y, cx, cy;
        bool bNot;
    } const cases[] = {{1, 2, 3, 2, false}, {4, 2, -3, 2, false}, {1, 4, 3, -2, false}, {1, 2, 3, 2, true}};
    for (const auto& c : cases) {
        SCanvas canvas;
        UsePen(canvas.S(), 3, kBlack);
        if (c.bNot) canvas.S().SetROP2(R2_NOT);
        canvas.S().FillSolidRect(c.x, c.y, c.cx, c.cy, kGreen);
        EXPECT_EQ(Art(canvas.Done()), strWant)
            << c.x << "," << c.y << " " << c.cx << "x" << c.cy << (c.bNot ? " in NOT mode" : "");
    }
}

struct SClipCase {
    const char* pszName;
    std::function<void(CSurface&)> setup;
    std::string strArt;
};

TEST(QtSurfaceTest, ClipRectanglesIntersectAndNoClipRemovesThem) {
    std::string strFull;
    for (int y = 0; y < 8; ++y)
        strFull += "rrrrrrrr\n";
    const SClipCase cases[] = {
        {"one rectangle", [](CSurface& s) { s.IntersectClipRect(2, 2, 6, 6); },
         Rows({"........", "........", "..rrrr..", "..rrrr..", "..rrrr..", "..rrrr..", "........",
               "........"})},
        {"corners reversed", [](CSurface& s) { s.IntersectClipRect(6, 6, 2, 2); },
         Rows({"........", "........", "..rrrr..", "..rrrr..", "..rrrr..", "..rrrr..", "........",
               "........"})},
        {"two intersect",
         [](CSurface& s) {
             // Columns 2 to 5 meet 4 to 7, and rows 2 to 5 meet 0 to 3; what is left are columns 4
             // and 5 in rows 2 and 3.
             s.IntersectClipRect(2, 2, 6, 6);
             s.IntersectClipRect(4, 0, 8, 4);
         },
         Rows({"........", "........", "....rr..", "....rr..", "........", "........", "........",
               "........"})},
        {"disjoint leaves nothing",
         [](CSurface& s) {
             s.IntersectClipRect(0, 0, 2, 2);
             s.IntersectClipRect(4, 4, 6, 6);
         },
         ArtOf({}, 8, 8)},
        {"logical through the origin",
         [](CSurface& s) {
             // The clip is given in logical coordinates and moved by the origin in force at that
             // moment, so 0 to 2 becomes columns 2 and 3 and rows 1 and 2 of the image.
             s.SetViewportOrg(2, 1);
             s.IntersectClipRect(0, 0, 2, 2);
         },
         Rows({"........", "..rr....", "..rr....", "........", "........", "........", "........",
               "........"})},
        {"no clip removes it",
         [](CSurface& s) {
             s.IntersectClipRect(2, 2, 6, 6);
             s.SelectClipRgnNull();
         },
         strFull},
    };
    for (const SClipCase& c : cases) {
        SCanvas canvas;
        c.setup(canvas.S());
        // Larger than the image on all sides, even after the origin has moved it, so the art shows
        // the clip and nothing of the fill's own shape.
        canvas.S().FillSolidRect(-20, -20, 60, 60, kRed);
        EXPECT_EQ(Art(canvas.Done()), c.strArt) << c.pszName;
    }
}

TEST(QtSurfaceTest, ClipAppliesToLinesPolygonsAndRectangles) {
    SCanvas canvas;
    // Figures are cut by the clip, not shrunk to it. The rectangle from (4,4) to (9,9) shows its
    // left outline in column 4 and red in column 5, with no black line along the clip's edge.
    canvas.S().IntersectClipRect(2, 2, 6, 6);
    UseBrush(canvas.S(), kRed);
    canvas.S().MoveTo(0, 3);
    canvas.S().LineTo(8, 3);
    const POINT pts[] = {{0, 0}, {3, 0}, {3, 3}, {0, 3}};
    canvas.S().Polygon(pts, 4);
    canvas.S().Rectangle(4, 4, 9, 9);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", "........", "..r#....", "..####..", "....##..",
                                        "....#r..", "........", "........"}));
}

TEST(QtSurfaceTest, ViewportOriginMovesDrawingButNotTheClip) {
    SCanvas canvas;
    const POINT ptOld = canvas.S().SetViewportOrg(3, 2);
    EXPECT_EQ(ptOld.x, 0);
    EXPECT_EQ(ptOld.y, 0);
    UseBrush(canvas.S(), kRed);
    canvas.S().Rectangle(0, 0, 3, 3);
    // With the origin at (3,2) this line runs from (0,6) to (4,6) in the image, so negative
    // logical coordinates are still visible.
    canvas.S().MoveTo(-3, 4);
    canvas.S().LineTo(1, 4);
    const POINT ptBack = canvas.S().SetViewportOrg(1, 1);
    EXPECT_EQ(ptBack.x, 3);
    EXPECT_EQ(ptBack.y, 2);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", "........", "...###..", "...#r#..", "...###..",
                                        "........", "####....", "........"}));

    SCanvas clipped;
    // Set while the origin is (0,0), the clip stays on the image's pixels 0 to 3 when the origin
    // moves afterwards. The fill then starts at (2,2), and only the 2 x 2 overlap remains.
    clipped.S().IntersectClipRect(0, 0, 4, 4);
    clipped.S().SetViewportOrg(2, 2);
    clipped.S().FillSolidRect(0, 0, 8, 8, kGreen);
    EXPECT_EQ(Art(clipped.Done()), Rows({"........", "........", "..gg....", "..gg....", "........",
                                         "........", "........", "........"}));
}

// ----------------------------------------------------------------- NOT mode

// Figures that overlap each other and themselves (fill and outline, a
// polyline going back over itself, a self-crossing polygon, wide pens), each
// step selecting its own pen and brush.
const std::vector<std::function<void(CSurface&)>>& NotSteps() {
    // The steps run in sequence on one surface and also one by one on fresh ones, to learn which
    // pixels each touches. A step that takes over its pen therefore has to touch the same pixels
    // either way; the line steps do, since both the initial pen and the red one before them are
    // one pixel wide.
    static const std::vector<std::function<void(CSurface&)>> steps = {
        [](CSurface& s) {
            UsePen(s, 0, kRed);
            UseBrush(s, kGreen);
            s.Rectangle(1, 1, 9, 7);
        },
        [](CSurface& s) {
            UsePen(s, 1, kRed);
            UseHollow(s);
            s.Rectangle(3, 3, 14, 12);
        },
        [](CSurface& s) {
            s.MoveTo(0, 15);
            s.LineTo(15, 2);
        },
        [](CSurface& s) {
            const POINT line[] = {{2, 13}, {12, 13}, {2, 13}, {6, 2}};
            s.Polyline(line, 4);
        },
        [](CSurface& s) {
            UseBrush(s, kBlue);
            const POINT poly[] = {{8, 8}, {15, 10}, {9, 15}, {12, 6}};
            s.Polygon(poly, 4);
        },
        [](CSurface& s) {
            UsePen(s, 2, kBlack);
            s.Rectangle(10, 1, 15, 5);
        },
        [](CSurface& s) {
            UsePen(s, 5, kBlack);
            UseBrush(s, kBlue);
            s.Rectangle(4, 9, 7, 11);
        },
    };
    return steps;
}

TEST(QtSurfaceTest, NotModeInvertsEveryTouchedPixelOncePerCallAndTwiceRestores) {
    // Neighbouring pixels get different colours, so a pixel copied, shifted or inverted wrongly
    // cannot agree by chance as it could on a plain ground.
    QImage background(16, 16, QImage::Format_RGB32);
    for (int y = 0; y < 16; ++y)
        for (int x = 0; x < 16; ++x)
            background.setPixel(x, y, qRgb(x * 16, y * 16, (x * y) & 0xFF));

    // Each call inverts the pixels it touches once; a pixel ends inverted
    // when an odd number of calls touch it. Which pixels a call touches is
    // seen by drawing it plainly on a colour none of the figures use.
    std::vector<int> touches(256, 0);
    // Each step is drawn on a new canvas of its own, so the counts add up over the calls but not
    // within one: outline and fill of the same rectangle that share a pixel still count as one
    // touch.
    for (const auto& step : NotSteps()) {
        SCanvas plain(16, 16, qRgb(1, 2, 3));
        step(plain.S());
        const QImage& image = plain.Done();
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                touches[y * 16 + x] += (image.pixel(x, y) & 0xFFFFFF) != 0x010203;
    }

    QImage image = background.copy();
    // Painter and surface live only within the lambda, so all drawing has ended when the pixels
    // are read, and the second run starts with a fresh surface in the normal mode.
    auto drawInverting = [&image] {
        QPainter painter(&image);
        CQtSurface surface(painter);
        EXPECT_TRUE(surface.IsPixelExact());
        EXPECT_EQ(surface.SetROP2(R2_NOT), R2_COPYPEN);
        for (const auto& step : NotSteps())
            step(surface);
    };
    drawInverting();
    int nInverted = 0;
    for (int y = 0; y < 16; ++y) {
        for (int x = 0; x < 16; ++x) {
            // A pixel touched three times ends inverted, one touched twice is back as it was.
            // Pixel (1,2) starts as 0x102002 and must read 0xEFDFFD when inverted.
            const bool bInverted = touches[y * 16 + x] % 2 == 1;
            nInverted += bInverted;
            const QRgb rgbBack = background.pixel(x, y) & 0xFFFFFF;
            EXPECT_EQ(image.pixel(x, y) & 0xFFFFFF, bInverted ? (~rgbBack & 0xFFFFFF) : rgbBack)
                << "pixel " << x << "," << y << " touched " << touches[y * 16 + x] << " times";
        }
    }
    // Keeps the test from passing with nothing drawn, when both the counts and the changes would
    // be zero everywhere.
    EXPECT_GT(nInverted, 60);
    // The second run doubles the number of touches of each pixel, which makes it even, so the
    // whole image has to be restored bit for bit.
    drawInverting();
    EXPECT_EQ(image, background);
}

TEST(QtSurfaceTest, NotModeInvertsOverlappingSegmentsOnce) {
    SCanvas canvas;
    canvas.S().SetROP2(R2_NOT);
    // The first segment covers columns 1 to 5 and the way back 6 to 2. If each segment inverted on
    // its own, columns 2 to 5 would turn white again; the polyline has to collect its pixels first
    // and invert each of them once.
    const POINT pts[] = {{1, 1}, {6, 1}, {1, 1}};
    canvas.S().Polyline(pts, 3);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", ".######.", "........", "........", "........",
                                        "........", "........", "........"}));
}

// ----------------------------------------------------------------- text

TEST(QtSurfaceTest, TextOutDrawsShiftJisInTheTextColourBelowAndRightOfThePoint) {
    const char szTokyo[] = "\x93\x8c\x8b\x9e"; // 東京
    const QRgb rgbGrey = qRgb(192, 192, 192);
    // Both background modes must put the ink in the same cell; they differ only in whether the
    // cell behind the glyphs is painted.
    for (int nMode : {TRANSPARENT, OPAQUE}) {
        SCanvas canvas(48, 32, rgbGrey);
        const HGDIOBJ hFont = canvas.S().CreateFont(16, "ＭＳ 明朝");
        const HGDIOBJ hOld = canvas.S().SelectObject(hFont);
        canvas.S().SetTextColor(kBlue);
        canvas.S().SetBkMode(nMode);
        // The length is in bytes, not characters: the two characters take two bytes each.
        canvas.S().TextOut(4, 8, szTokyo, 4);
        // The old font is selected again before the new one is deleted, because a GDI object must
        // not be deleted while it is selected.
        canvas.S().SelectObject(hOld);
        canvas.S().DeleteObject(hFont);
        const QImage& image = canvas.Done();
        int nInk = 0;
        for (int y = 0; y < 32; ++y) {
            for (int x = 0; x < 48; ++x) {
                const QRgb rgb = image.pixel(x, y);
                // Counts pixels in which blue clearly leads. The grey ground and the white box
                // have three equal channels and never qualify, while antialiased edges do once
                // enough blue is mixed in.
                const bool bInk = qBlue(rgb) > qRed(rgb) + 60 && qBlue(rgb) > qGreen(rgb) + 60;
                if (!bInk) continue;
                ++nInk;
                EXPECT_GE(y, 8) << x << "," << y;
                EXPECT_LT(y, 24) << x << "," << y;
                EXPECT_GE(x, 4) << x << "," << y;
                EXPECT_LT(x, 4 + 32) << x << "," << y;
            }
        }
        EXPECT_GT(nInk, 30) << "mode " << nMode;
        // Nothing above the cell or left of it; in the opaque mode the cell,
        // 16 pixels high and two full-width characters wide, is white.
        EXPECT_EQ(image.pixel(4, 7), rgbGrey);
        EXPECT_EQ(image.pixel(3, 8), rgbGrey);
        EXPECT_EQ(image.pixel(4, 24), rgbGrey);
        if (nMode == OPAQUE) {
            // The box is as high as the cell and as wide as the two
            // full-width characters (an em each, under the cell height).
            int nBoxHeight = 0, nBoxWidth = 0;
            // The bounds 24 and 44 are what is left of the image below row 8 and right of column
            // 4, so the loops end at the border if the grey is never met.
            while (nBoxHeight < 24 && image.pixel(4, 8 + nBoxHeight) != rgbGrey)
                ++nBoxHeight;
            while (nBoxWidth < 44 && image.pixel(4 + nBoxWidth, 8) != rgbGrey)
                ++nBoxWidth;
            EXPECT_EQ(nBoxHeight, 16);
            // The em is smaller than the cell height of 16 and depends on the face, so the width
            // of two characters is checked as a range of 12 to 16 pixels each and not as one
            // number.
            EXPECT_GE(nBoxWidth, 24);
            EXPECT_LE(nBoxWidth, 32);
        } else {
            EXPECT_EQ(image.pixel(4, 8), rgbGrey);
        }
    }
}

TEST(QtSurfaceTest, FacesMapToTheInstalledIpaFaces) {
    const std::pair<const char*, const char*> cases[] = {
        {"ＭＳ 明朝", "IPAMincho"},        {"ＭＳ Ｐ明朝", "IPAPMincho"}, {"ＭＳ ゴシック", "IPAGothic"},
        {"ＭＳ Ｐゴシック", "IPAPGothic"}, {"System", "IPAMincho"},       {"", "IPAMincho"},
    };
    // An unknown face such as "System" and a null pointer both end at the fixed-width Mincho face,
    // so a font request always has a face to work with.
    for (const auto& [pszFace, pszWant] : cases)
        EXPECT_EQ(CQtSurface::MapFaceName(pszFace), pszWant) << pszFace;
    EXPECT_EQ(CQtSurface::MapFaceName(nullptr), "IPAMincho");
}

// ----------------------------------------------------------------- devices

TEST(QtSurfaceTest, PixelExactOnlyOnUnscaledRasterDevices) {
    QImage image(8, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    struct {
        QTransform tr;
        // Moving by whole pixels keeps the integer rules of the surface valid; half a pixel or a
        // scale does not, as a logical pixel then no longer falls on exactly one device pixel.
        bool bExact;
    } const cases[] = {{QTransform(), true},
                       {QTransform::fromTranslate(3, 2), true},
                       {QTransform::fromTranslate(0.5, 0), false},
                       {QTransform::fromScale(2, 2), false}};
    for (const auto& c : cases) {
        painter.setWorldTransform(c.tr);
        CQtSurface surface(painter);
        EXPECT_EQ(surface.IsPixelExact(), c.bExact);
    }
    painter.end();

    // The painter's own offset is the surface's device space.
    SCanvas canvas;
    // The surface is taken down before the painter is moved and made again afterwards, so that it
    // starts with the offset already in place.
    canvas.surface.reset();
    canvas.painter.translate(2, 1);
    canvas.surface.emplace(canvas.painter);
    canvas.S().Rectangle(0, 0, 3, 3);
    EXPECT_EQ(Art(canvas.Done()), Rows({"........", "..###...", "..#.#...", "..###...", "........",
                                        "........", "........", "........"}));
}

TEST(QtSurfaceTest, ScaledDeviceStillFillsWholePixelSquares) {
    // On a device drawn at twice the size (the vector way), rectangles and
    // fills cover exactly the 2 x 2 squares of their pixels.
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(2, 2);
        CQtSurface surface(painter);
        EXPECT_FALSE(surface.IsPixelExact());
        UseBrush(surface, kRed);
        surface.Rectangle(1, 1, 5, 5);
        surface.FillSolidRect(6, 6, 2, 1, kGreen);
    }
    QImage small(8, 8, QImage::Format_RGB32);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            const QRgb rgb = image.pixel(2 * x, 2 * y);
            // Visits the other three pixels of the 2 x 2 block: k = 1, 2 and 3 give the offsets
            // (1,0), (0,1) and (1,1). Only when they all equal the first may the block be reduced
            // to one pixel for the art.
            for (int k = 1; k < 4; ++k)
                ASSERT_EQ(image.pixel(2 * x + k % 2, 2 * y + k / 2), rgb) << x << "," << y;
            small.setPixel(x, y, rgb);
        }
    }
    EXPECT_EQ(Art(small), Rows({"........", ".####...", ".#rr#...", ".#rr#...", ".####...", "........",
                                "......gg", "........"}));
}

// ----------------------------------------------------------------- against the raster backend

// Pixels of two pictures that differ, listed up to a limit.
std::string ListDiffs(const QImage& ours, const std::vector<std::uint32_t>& theirs, int* pnDiffs) {
    // Expects the second picture as rows of the same width with no padding between them, one
    // 32-bit value a pixel. The top byte is ignored on both sides, since the backends need not
    // agree on it.
    std::string str;
    *pnDiffs = 0;
    for (int y = 0; y < ours.height(); ++y) {
        for (int x = 0; x < ours.width(); ++x) {
            const QRgb rgbOurs = ours.pixel(x, y) & 0xFFFFFF;
            const QRgb rgbRaster = theirs[static_cast<size_t>(y) * ours.width() + x] & 0xFFFFFF;
            // Equal pixels stop the condition before the counter. Differing ones are all counted,
            // but only the first 40 are written out, so the total stays right while the message
            // stays short.
            if (rgbOurs == rgbRaster || ++*pnDiffs > 40) continue;
            char sz[64];
            std::snprintf(sz, sizeof sz, "  (%d,%d) qt #%06X raster #%06X\n", x, y, rgbOurs, rgbRaster);
            str += sz;
        }
    }
    return str;
}

void DrawComparisonScene(CSurface& s) {
    // What a paint does: a frame with clip and origin, a colour map, lines,
    // polygons, the border.
    s.FillSolidRect(0, 0, 96, 72, RGB(200, 200, 200));
    s.IntersectClipRect(5, 4, 91, 68);
    s.SetViewportOrg(5, 4);
    s.FillSolidRect(0, 0, 86, 64, RGB(250, 250, 240));
    // The cells are 8 wide and 6 high at steps of 7 and 5, so neighbours overlap by one column and
    // one row and the order of drawing shows. The first ones start at -3 and -2 and are cut by the
    // clip.
    for (int i = 0; i < 8; ++i) {
        const HGDIOBJ hPen = s.CreatePen(PS_SOLID, 0, RGB(i * 30, 100, 200 - i * 20));
        const HGDIOBJ hBrush = s.CreateSolidBrush(RGB(i * 30, 100, 200 - i * 20));
        const HGDIOBJ hOldPen = s.SelectObject(hPen);
        const HGDIOBJ hOldBrush = s.SelectObject(hBrush);
        for (int j = 0; j < 6; ++j)
            s.Rectangle(i * 7 - 3, j * 5 - 2, i * 7 + 5, j * 5 + 4);
        s.SelectObject(hOldPen);
        s.SelectObject(hOldBrush);
        s.DeleteObject(hPen);
        s.DeleteObject(hBrush);
    }
    UsePen(s, 0, kBlack);
    UseBrush(s, kRed);
    s.Rectangle(60, 3, 70, 11);
    s.Rectangle(80, 40, 72, 50);
    // A fan of lines in every direction, with halfway points.
    for (int k = 0; k < 24; ++k) {
        // The second dozen of lines is the first one turned by a quarter: k = 13 takes (17, 3) as
        // (3, -17) and ends at (43, 23). The twelve offsets therefore serve for both halves of the
        // fan.
        const int dx[] = {20, 17, 10, 3, 0, -3, -10, -17, -20, -20, -20, -20};
        const int dy[] = {0, 3, 10, 17, 20, 17, 10, 3, 0, -4, -10, -2};
        s.MoveTo(40, 40);
        s.LineTo(40 + (k < 12 ? dx[k] : dy[k - 12]), 40 + (k < 12 ? dy[k] : -dx[k - 12]));
    }
    const POINT line[] = {{2, 60}, {30, 33}, {31, 60}, {-10, 50}, {50, 70}};
    s.Polyline(line, 5);
    UseBrush(s, kBlue);
    const POINT tri[] = {{62, 20}, {84, 26}, {66, 35}};
    s.Polygon(tri, 3);
    const POINT star[] = {{70, 38}, {76, 62}, {60, 46}, {82, 46}, {64, 62}};
    s.Polygon(star, 5);
    const POINT sliver[] = {{10, 36}, {28, 37}, {12, 39}, {27, 45}};
    s.Polygon(sliver, 4);
    UseHollow(s);
    s.Rectangle(44, 50, 58, 60);
    // From here on the figures invert what is already drawn, among it the triangle that was filled
    // before, so this part also depends on the earlier pixels being the same.
    s.SetROP2(R2_NOT);
    s.Rectangle(46, 52, 56, 58);
    UseBrush(s, kGreen);
    s.Polygon(tri, 3);
    s.SetROP2(R2_COPYPEN);
    UseHollow(s);
    UsePen(s, 4, RGB(0, 128, 0));
    s.Rectangle(4, 44, 16, 56);
    UsePen(s, 5, RGB(128, 0, 0));
    s.Rectangle(20, 46, 30, 54);
    // The border.
    s.SelectClipRgnNull();
    // The pen of width 2 reaches one pixel beyond the rectangle, to column 4 and row 3 of the
    // image. The clip began at 5 and 4, so with it still in force this part of the border would be
    // missing.
    UsePen(s, 2, kBlack);
    s.Rectangle(0, 0, 86, 64);
}

TEST(QtSurfaceTest, DrawsTheSamePixelsAsTheRasterBackend) {
    const int nWidth = 96, nHeight = 72;
    SCanvas canvas(nWidth, nHeight);
    DrawComparisonScene(canvas.S());
    const QImage& ours = canvas.Done();

    // The raster surface draws into this buffer, with nWidth * 4 bytes to a row. It starts white
    // like the canvas, so pixels neither backend touches agree.
    std::vector<std::uint32_t> bits(static_cast<size_t>(nWidth) * nHeight, 0xFFFFFFFFu);
    {
        CRasterSurface raster(bits.data(), nWidth, nHeight, nWidth * 4);
        DrawComparisonScene(raster);
    }
    int nDiffs = 0;
    const std::string strDiffs = ListDiffs(ours, bits, &nDiffs);
    EXPECT_EQ(nDiffs, 0) << "differing pixels:\n" << strDiffs;
}

TEST(QtSurfaceTest, FarAwayCoordinatesDrawWhatShowsAndNothingElse) {
    // Figures reaching to the ends of int: exact, quick (only the pixels
    // that show are visited) and the same as on the raster backend.
    constexpr int kMin = std::numeric_limits<int>::min(), kMax = std::numeric_limits<int>::max();
    // The triangle covers the whole image in red, and the lines leave the diagonal and row 6. The
    // first fill ends at kMin + kMax = -1 and stays out of sight. With the origin at kMax the last
    // one lands on 7 - kMax + kMax = 7, the green corner pixel.
    const auto scene = [](CSurface& s) {
        UseBrush(s, kRed);
        const POINT tri[] = {{-10, kMin}, {kMax, kMax}, {kMin, kMax}};
        s.Polygon(tri, 3);
        s.MoveTo(kMin, kMin);
        s.LineTo(kMax, kMax);
        s.MoveTo(kMax, 6);
        s.LineTo(kMin, 6);
        s.Polyline(tri, 3);
        UseHollow(s);
        s.Rectangle(kMin, kMin, kMax, 7);
        UsePen(s, 6, kBlue);
        s.Rectangle(kMax, kMax, -1000000000, -1000000000);
        s.FillSolidRect(kMin, kMin, kMax, kMax, kGreen);
        s.IntersectClipRect(kMin, 0, kMax, kMax);
        s.SetViewportOrg(kMax, kMax);
        s.FillSolidRect(7 - kMax, 7 - kMax, 1, 1, kGreen);
    };
    SCanvas canvas;
    scene(canvas.S());
    const QImage& ours = canvas.Done();
    EXPECT_EQ(Art(ours), Rows({"#rrrrrrr", "r#rrrrrr", "rr#rrrrr", "rrr#rrrr", "rrrr#rrr", "rrrrr#rr",
                               "########", "rrrrrrrg"}));
    std::vector<std::uint32_t> bits(64, 0xFFFFFFFFu);
    {
        CRasterSurface raster(bits.data(), 8, 8, 32);
        scene(raster);
    }
    int nDiffs = 0;
    const std::string strDiffs = ListDiffs(ours, bits, &nDiffs);
    EXPECT_EQ(nDiffs, 0) << strDiffs;

    // The vector way takes them too, and pens of absurd widths.
    const auto wide = [&scene](CSurface& s) {
        // No picture is compared for these figures: they have to be completed by the scaled
        // painter, the SVG export and the pixel-exact surface, without overflow and in reasonable
        // time.
        scene(s);
        UsePen(s, kMax, kBlack);
        s.MoveTo(kMin, 3);
        s.LineTo(kMax, 3);
        s.Rectangle(kMin, kMin, kMax, kMax);
        UsePen(s, 100000, kBlack);
        const POINT pts[] = {{0, 0}, {kMax, 5}, {kMin, kMax}};
        s.Polygon(pts, 3);
    };
    QImage image(16, 16, QImage::Format_RGB32);
    image.fill(Qt::white);
    {
        QPainter painter(&image);
        painter.scale(2, 2);
        CQtSurface surface(painter);
        wide(surface);
    }
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    EXPECT_TRUE(RenderToSvg(dir.filePath("far.svg"), 8, 8, wide));
    SCanvas exact;
    wide(exact.S());
    exact.Done();
}

TEST(QtSurfaceTest, EveryShortLineMatchesTheRasterBackend) {
    int nFailures = 0;
    for (int a = 0; a < 64 && nFailures < 5; ++a) {
        for (int b = 0; b < 64 && nFailures < 5; ++b) {
            // Starts run over 0 to 7 and ends over 1 to 8, so the 4096 lines include ones of no
            // length, and the 10 x 10 canvas keeps a free margin on the far sides.
            const int x0 = a % 8, y0 = a / 8, x1 = b % 8 + 1, y1 = b / 8 + 1;
            SCanvas canvas(10, 10);
            canvas.S().MoveTo(x0, y0);
            canvas.S().LineTo(x1, y1);
            const QImage& ours = canvas.Done();
            std::vector<std::uint32_t> bits(100, 0xFFFFFFFFu);
            CRasterSurface raster(bits.data(), 10, 10, 40);
            raster.MoveTo(x0, y0);
            raster.LineTo(x1, y1);
            // This QImage only wraps the buffer and copies nothing, so bits has to live as long as
            // it is used.
            const QImage theirs(reinterpret_cast<const uchar*>(bits.data()), 10, 10, 40,
                                QImage::Format_RGB32);
            if (Art(ours) != Art(theirs)) {
                ++nFailures;
                ADD_FAILURE() << "line " << x0 << "," << y0 << " -> " << x1 << "," << y1 << "\n"
                              << Art(ours) << "raster\n"
                              << Art(theirs);
            }
        }
    }
}

TEST(QtSurfaceTest, SampleGridsPaintTheSameAsOnTheRasterBackend) {
    // The window paint of the elevation grids (no text in them) in each kind
    // of view, through both pixel backends.
    struct {
        const char* pszFile;
        int nViewType;
        double dContourStep;
    } const cases[] = {
        {"hokkaido-634255.mem", VT_FULLCOLOR, 50}, {"hokkaido-634255.mem", VT_SOLID, 25},
        {"hokkaido-634255.mem", VT_WIREFRAME, 0},  {"hokkaido-6342.sem", VT_GRAY, 100},
        {"hokkaido-6342.sem", VT_SHADING, 0},      {"hokkaido-6342.tem", VT_GREEN, 100},
        {"hokkaido-6342.tem", VT_SHADING, 0},
    };
    const int nWidth = 240, nHeight = 180;
    for (const auto& c : cases) {
        CTeskDoc doc;
        CListReporter reporter;
        // Reads the sample files from the directory that the build passes in as TESK_SAMPLES_DIR.
        // A file that does not load ends the test at once, since an empty document could not be
        // compared meaningfully.
        ASSERT_TRUE(doc.OnOpenDocument(std::string(TESK_SAMPLES_DIR) + "/" + c.pszFile, reporter))
            << c.pszFile;
        CMemorySettingsStore store;
        CTeskViewCore view(doc, store);
        view.SetClientSize(nWidth, nHeight);
        view.OnInitialUpdate();
        // Set after the view's initial update, so that these are the values both paints find. The
        // same view object then paints on both surfaces, which leaves the backend as the only
        // difference.
        view.m_nViewType = c.nViewType;
        view.m_dHeightMax = 1200;
        view.m_dContourMax = 1200;
        view.m_dContourStep = c.dContourStep;

        SCanvas canvas(nWidth, nHeight);
        view.OnPaint(canvas.S());
        const QImage& ours = canvas.Done();
        std::vector<std::uint32_t> bits(static_cast<size_t>(nWidth) * nHeight, 0xFFFFFFFFu);
        {
            CRasterSurface raster(bits.data(), nWidth, nHeight, nWidth * 4);
            view.OnPaint(raster);
        }
        // A picture worth comparing: much drawn besides the window background
        // and the map background.
        int nInk = 0;
        for (int y = 0; y < nHeight; ++y) {
            for (int x = 0; x < nWidth; ++x) {
                const QRgb rgb = ours.pixel(x, y) & 0xFFFFFF;
                // Adds one for each pixel that is neither of the two background colours. Without
                // this minimum, two blank pictures would agree and the test would pass.
                nInk += rgb != 0xE0E0E0 && rgb != 0xFFFFFF;
            }
        }
        EXPECT_GT(nInk, 2000) << c.pszFile << " view type " << c.nViewType;
        int nDiffs = 0;
        const std::string strDiffs = ListDiffs(ours, bits, &nDiffs);
        EXPECT_EQ(nDiffs, 0) << c.pszFile << " view type " << c.nViewType << ", differing pixels:\n"
                             << strDiffs;
    }
}

// ----------------------------------------------------------------- export

QByteArray ReadAll(const QString& strPath) {
    // A file that cannot be opened gives an empty array, so the content checks of the callers fail
    // instead of working on nothing.
    QFile file(strPath);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return file.readAll();
}

TEST(QtExportTest, PdfPageIsAPrintingSurfaceOfThePageSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strPath = dir.filePath("page.pdf");
    bool bCalled = false;
    QString strError;
    const bool bOk = RenderToPdf(
        strPath, 100, 100, 300,
        [&](CSurface& s) {
            // The expectations in this callback mean something only if it runs, so the flag is
            // checked after the export.
            bCalled = true;
            EXPECT_TRUE(s.IsPrinting());
            EXPECT_EQ(s.GetDeviceCaps(HORZSIZE), 100);
            EXPECT_EQ(s.GetDeviceCaps(VERTSIZE), 100);
            EXPECT_EQ(s.GetDeviceCaps(LOGPIXELSX), 300);
            EXPECT_EQ(s.GetDeviceCaps(LOGPIXELSY), 300);
            // At 300 dots an inch, 100 mm are about 1181 dots, so the figures, which reach to 1100
            // and 900, lie within the page.
            s.FillSolidRect(100, 100, 1000, 800, kGreen);
            UsePen(s, 5, kBlack);
            UseHollow(s);
            s.Rectangle(100, 100, 1100, 900);
        },
        &strError);
    EXPECT_TRUE(bOk) << strError.toStdString();
    EXPECT_TRUE(bCalled);
    EXPECT_TRUE(ReadAll(strPath).startsWith("%PDF"));
}

TEST(QtExportTest, PdfRefusesUnusableArguments) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const auto draw = [](CSurface&) {};
    struct {
        // The first four rows fail in the exporter because of their sizes or resolution, the last
        // one when the file is opened. Both ways have to return false and fill in a reason.
        double dW, dH;
        int nDpi;
        QString strPath;
    } const cases[] = {
        {100, 100, 0, dir.filePath("a.pdf")},
        {NAN, 100, 300, dir.filePath("b.pdf")},
        {100, INFINITY, 300, dir.filePath("c.pdf")},
        {-5, 100, 300, dir.filePath("d.pdf")},
        {100, 100, 300, dir.filePath("missing/dir/e.pdf")},
    };
    for (const auto& c : cases) {
        // A new string for each case, so a message left by the one before cannot satisfy the
        // check.
        QString strError;
        EXPECT_FALSE(RenderToPdf(c.strPath, c.dW, c.dH, c.nDpi, draw, &strError)) << c.strPath.toStdString();
        EXPECT_FALSE(strError.isEmpty());
    }
}

TEST(QtExportTest, SvgIsAScreenSurfaceWithLinesThroughPixelCentres) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString strPath = dir.filePath("picture.svg");
    QString strError;
    const bool bOk = RenderToSvg(
        strPath, 64, 48,
        [](CSurface& s) {
            EXPECT_FALSE(s.IsPrinting());
            // The cast is to a reference and throws if the export should hand over another kind of
            // surface, so it checks the type as well.
            EXPECT_FALSE(dynamic_cast<CQtSurface&>(s).IsPixelExact());
            s.FillSolidRect(0, 0, 64, 48, kGreen);
            // In the vector output a line runs through pixel centres, half a unit further on each
            // axis: (3,7) to (20,7) must appear as 3.5,7.5 and 20.5,7.5 in the file text.
            s.MoveTo(3, 7);
            s.LineTo(20, 7);
            UseBrush(s, kRed);
            s.Rectangle(10, 10, 30, 20);
        },
        &strError);
    EXPECT_TRUE(bOk) << strError.toStdString();
    const QByteArray svg = ReadAll(strPath);
    EXPECT_TRUE(svg.contains("<svg"));
    EXPECT_TRUE(svg.contains("3.5,7.5")) << svg.toStdString();
    EXPECT_TRUE(svg.contains("20.5,7.5")) << svg.toStdString();

    // The first call fails on the missing directory and the second on the width of zero, so both
    // the opening of the file and the exporter's own check are covered.
    EXPECT_FALSE(RenderToSvg(
        dir.filePath("missing/x.svg"), 64, 48, [](CSurface&) {}, &strError));
    EXPECT_FALSE(RenderToSvg(
        dir.filePath("y.svg"), 0, 48, [](CSurface&) {}, &strError));
}

} // namespace
