#include "QtSurface.h"

#include "Cp932.h"
#include "PixelRules.h"
#include "SpanRuns.h"

#include <QFontMetrics>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// Coordinates are clamped to this before they reach Qt: far beyond any
// device, yet far from the ends of int so that sums cannot overflow.
constexpr long long kFar = 1LL << 29;

long long Clamp(long long v) {
    return std::clamp(v, -kFar, kFar);
}

QColor ToQColor(COLORREF cr) {
    return QColor(GetRValue(cr), GetGValue(cr), GetBValue(cr));
}

} // namespace

CQtSurface::CQtSurface(QPainter& painter) : m_painter(painter) {
    if (!m_painter.isActive()) return;
    m_painter.save();
    m_bSaved = true;
    m_trBase = m_painter.worldTransform();
    if (m_painter.hasClipping()) m_rgnInitial = m_painter.clipRegion();
    QPaintEngine* pEngine = m_painter.paintEngine();
    m_bRasterOps = pEngine && pEngine->hasFeature(QPaintEngine::RasterOpModes);
    auto wholePixels = [](double d) { return std::isfinite(d) && std::floor(d) == d && std::fabs(d) < kFar; };
    m_bPixelExact = pEngine && pEngine->type() == QPaintEngine::Raster &&
                    m_trBase.type() <= QTransform::TxTranslate && wholePixels(m_trBase.dx()) &&
                    wholePixels(m_trBase.dy());
    m_painter.setRenderHint(QPainter::Antialiasing, false);
    m_painter.setRenderHint(QPainter::TextAntialiasing, true);
    m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    m_nComposition = QPainter::CompositionMode_SourceOver;
    OnObjectSelected(OBJ_PEN);
    OnObjectSelected(OBJ_BRUSH);
    OnObjectSelected(OBJ_FONT);
}

CQtSurface::~CQtSurface() {
    if (m_bSaved && m_painter.isActive()) m_painter.restore();
}

QString CQtSurface::MapFaceName(const char* pszFace) {
    const char* psz = pszFace ? pszFace : "";
    const bool bGothic =
        std::strstr(psz, "ゴシック") || std::strstr(psz, "Gothic") || std::strstr(psz, "gothic");
    // "ＭＳ Ｐ明朝" and "ＭＳ Ｐゴシック" are the proportional faces; the
    // letter is the full-width Ｐ in the Japanese names.
    const bool bProportional = std::strstr(psz, "Ｐ") || std::strstr(psz, " P") ||
                               std::strstr(psz, "PMincho") || std::strstr(psz, "PGothic");
    if (bGothic) return bProportional ? QStringLiteral("IPAPGothic") : QStringLiteral("IPAGothic");
    return bProportional ? QStringLiteral("IPAPMincho") : QStringLiteral("IPAMincho");
}

void CQtSurface::OnObjectSelected(int nKind) {
    if (nKind == OBJ_PEN) {
        const SPen& pen = CurrentPen();
        m_colPen = ToQColor(pen.cr);
        if (pen.nWidth <= 1) {
            // Width 0 is one device pixel whatever the device: a cosmetic
            // hairline, which a printer draws one dot wide.
            m_penVector = QPen(m_colPen, 0, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        } else {
            // Wide solid pens have round ends and joins, centred on the line.
            m_penVector = QPen(m_colPen, pen.nWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
        }
    } else if (nKind == OBJ_BRUSH) {
        const SBrush& brush = CurrentBrush();
        m_brush = brush.bHollow ? QBrush(Qt::NoBrush) : QBrush(ToQColor(brush.cr));
    } else if (nKind == OBJ_FONT) {
        m_bFontReady = false;
    }
}

// ---------------------------------------------------------------- state

void CQtSurface::ApplyClip() {
    if (!m_painter.isActive()) return;
    const QTransform trWorld = m_painter.worldTransform();
    m_painter.setWorldTransform(m_trBase);
    if (m_rcClip) {
        QRegion rgn(*m_rcClip);
        if (m_rgnInitial) rgn &= *m_rgnInitial;
        m_painter.setClipRegion(rgn, Qt::ReplaceClip);
    } else if (m_rgnInitial) {
        m_painter.setClipRegion(*m_rgnInitial, Qt::ReplaceClip);
    } else {
        m_painter.setClipping(false);
    }
    m_painter.setWorldTransform(trWorld);
}

void CQtSurface::IntersectClipRect(int nLeft, int nTop, int nRight, int nBottom) {
    CSurface::IntersectClipRect(nLeft, nTop, nRight, nBottom);
    // Logical to device through the viewport origin; corners in either order.
    const long long l = Clamp(static_cast<long long>(std::min(nLeft, nRight)) + m_ptOrigin.x);
    const long long r = Clamp(static_cast<long long>(std::max(nLeft, nRight)) + m_ptOrigin.x);
    const long long t = Clamp(static_cast<long long>(std::min(nTop, nBottom)) + m_ptOrigin.y);
    const long long b = Clamp(static_cast<long long>(std::max(nTop, nBottom)) + m_ptOrigin.y);
    const QRect rc(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l),
                   static_cast<int>(b - t));
    m_rcClip = m_rcClip ? (*m_rcClip & rc) : rc;
    ApplyClip();
}

void CQtSurface::SelectClipRgnNull() {
    CSurface::SelectClipRgnNull();
    m_rcClip.reset();
    ApplyClip();
}

POINT CQtSurface::SetViewportOrg(int x, int y) {
    const POINT ptOld = CSurface::SetViewportOrg(x, y);
    if (m_painter.isActive()) m_painter.setWorldTransform(QTransform::fromTranslate(x, y) * m_trBase);
    return ptOld;
}

int CQtSurface::SetROP2(int nMode) {
    const int nOld = CSurface::SetROP2(nMode);
    // Printers and vector formats cannot invert what is under them: there the
    // figure is drawn plainly.
    m_bInvertMode = nMode == R2_NOT && m_bRasterOps;
    return nOld;
}

void CQtSurface::UsePenMode() {
    const int nMode =
        m_bInvertMode ? QPainter::RasterOp_NotDestination : QPainter::CompositionMode_SourceOver;
    if (nMode != m_nComposition) {
        m_painter.setCompositionMode(static_cast<QPainter::CompositionMode>(nMode));
        m_nComposition = nMode;
    }
}

void CQtSurface::UseCopyMode() {
    if (m_nComposition != QPainter::CompositionMode_SourceOver) {
        m_painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
        m_nComposition = QPainter::CompositionMode_SourceOver;
    }
}

bool CQtSurface::VisibleRect(long long& nLeft, long long& nTop, long long& nRight, long long& nBottom) const {
    const QPaintDevice* pDevice = m_painter.device();
    if (!pDevice) return false;
    QRect rc(0, 0, pDevice->width(), pDevice->height());
    rc.translate(-static_cast<int>(m_trBase.dx()), -static_cast<int>(m_trBase.dy()));
    if (m_rcClip) rc &= *m_rcClip;
    if (m_rgnInitial) rc &= m_rgnInitial->boundingRect();
    if (rc.isEmpty()) return false;
    nLeft = static_cast<long long>(rc.left()) - m_ptOrigin.x;
    nRight = static_cast<long long>(rc.right()) - m_ptOrigin.x;
    nTop = static_cast<long long>(rc.top()) - m_ptOrigin.y;
    nBottom = static_cast<long long>(rc.bottom()) - m_ptOrigin.y;
    return true;
}

// ---------------------------------------------------------------- pixels

void CQtSurface::FillRun(long long x, long long y, long long cx, long long cy, const QColor& col) {
    if (cx <= 0 || cy <= 0) return;
    long long l = x, t = y, r = x + cx, b = y + cy;
    if (m_bPixelExact) {
        long long vl, vt, vr, vb;
        if (!VisibleRect(vl, vt, vr, vb)) return;
        l = std::max(l, vl), t = std::max(t, vt), r = std::min(r, vr + 1), b = std::min(b, vb + 1);
        if (l >= r || t >= b) return;
        if (m_bCollect) {
            for (long long yy = t; yy < b; ++yy)
                m_spans.push_back({yy, l, r});
            return;
        }
    } else {
        l = Clamp(l), t = Clamp(t), r = Clamp(r), b = Clamp(b);
        if (l >= r || t >= b) return;
    }
    m_painter.fillRect(
        QRect(static_cast<int>(l), static_cast<int>(t), static_cast<int>(r - l), static_cast<int>(b - t)),
        col);
}

void CQtSurface::EndPixels() {
    if (!m_bCollect) return;
    m_bCollect = false;
    InvertMergedRuns(m_spans, [this](const SSpan& s) {
        m_painter.fillRect(
            QRect(static_cast<int>(s.x0), static_cast<int>(s.y), static_cast<int>(s.x1 - s.x0), 1),
            Qt::black);
    });
}

bool CQtSurface::VisibleRules(pixel_rules::SRect& rc) const {
    long long vl, vt, vr, vb;
    if (!VisibleRect(vl, vt, vr, vb)) return false;
    rc = {vl, vt, vr + 1, vb + 1};
    return true;
}

void CQtSurface::PixelLine(long long x0, long long y0, long long x1, long long y1) {
    pixel_rules::SRect rc;
    if (!VisibleRules(rc)) return;
    // Runs of pixels that share the minor coordinate come as one rectangle.
    pixel_rules::ThinLineRuns(
        x0, y0, x1, y1, rc, true,
        [this](long long y, long long xa, long long xb) { FillRun(xa, y, xb - xa, 1, m_colPen); },
        [this](long long x, long long ya, long long yb) { FillRun(x, ya, 1, yb - ya, m_colPen); });
}

void CQtSurface::PixelFill(const POINT* pPoints, int nCount) {
    pixel_rules::SRect rc;
    if (!VisibleRules(rc)) return;
    m_points.resize(static_cast<size_t>(nCount));
    for (int i = 0; i < nCount; ++i)
        m_points[i] = {pPoints[i].x, pPoints[i].y};
    const QColor col = m_brush.color();
    pixel_rules::AlternateFillSpans(
        m_points.data(), nCount, rc, m_fill, pixel_rules::FitsNarrow(m_points.data(), nCount),
        [&](long long y, long long xa, long long xb) { FillRun(xa, y, xb - xa, 1, col); });
}

void CQtSurface::PixelRoundFrame(long long l, long long t, long long r, long long b, long long w) {
    pixel_rules::SRect rc;
    if (!VisibleRules(rc)) return;
    pixel_rules::RoundFrameSpans(l, t, r, b, w, rc, [this](long long y, long long xa, long long xb) {
        FillRun(xa, y, xb - xa, 1, m_colPen);
    });
}

// ---------------------------------------------------------------- drawing

void CQtSurface::FillSolidRect(int x, int y, int cx, int cy, COLORREF cr) {
    if (!m_painter.isActive()) return;
    // A plain fill, the way the framework does it with an opaque text
    // rectangle: the raster mode does not apply and the pen is not used.
    UseCopyMode();
    long long l = x, t = y, r = static_cast<long long>(x) + cx, b = static_cast<long long>(y) + cy;
    if (r < l) std::swap(l, r);
    if (b < t) std::swap(t, b);
    FillRun(l, t, r - l, b - t, ToQColor(cr));
}

void CQtSurface::DrawLine(int x0, int y0, int x1, int y1) {
    if (!m_painter.isActive() || (x0 == x1 && y0 == y1)) return;
    UsePenMode();
    if (ThinPen() && m_bPixelExact) {
        BeginPixels();
        PixelLine(x0, y0, x1, y1);
        EndPixels();
        return;
    }
    const double dOff = ThinPen() ? 0.5 : PenOffset();
    m_painter.setPen(m_penVector);
    m_painter.drawLine(QPointF(x0 + dOff, y0 + dOff), QPointF(x1 + dOff, y1 + dOff));
}

void CQtSurface::VectorOutline(const POINT* pPoints, int nCount, bool bClosed) {
    const double dOff = ThinPen() ? 0.5 : PenOffset();
    QPolygonF poly;
    poly.reserve(nCount);
    for (int i = 0; i < nCount; ++i)
        poly.append(QPointF(pPoints[i].x + dOff, pPoints[i].y + dOff));
    m_painter.setPen(m_penVector);
    if (bClosed) {
        m_painter.setBrush(Qt::NoBrush);
        m_painter.drawPolygon(poly);
    } else {
        m_painter.drawPolyline(poly);
    }
}

void CQtSurface::Polyline(const POINT* pPoints, int nCount) {
    if (!m_painter.isActive() || !pPoints || nCount < 2) return;
    UsePenMode();
    if (ThinPen() && m_bPixelExact) {
        // Each segment leaves out its end pixel, which the next one starts
        // with: only the last point stays undrawn.
        BeginPixels();
        for (int i = 0; i + 1 < nCount; ++i)
            PixelLine(pPoints[i].x, pPoints[i].y, pPoints[i + 1].x, pPoints[i + 1].y);
        EndPixels();
        return;
    }
    VectorOutline(pPoints, nCount, false);
}

void CQtSurface::Polygon(const POINT* pPoints, int nCount) {
    if (!m_painter.isActive() || !pPoints || nCount < 2) return;
    UsePenMode();
    const bool bFill = m_brush.style() != Qt::NoBrush && nCount >= 3;
    if (!m_bPixelExact) {
        if (bFill) {
            // Filled with the alternate rule through the pixel centres.
            QPolygonF poly;
            poly.reserve(nCount);
            for (int i = 0; i < nCount; ++i)
                poly.append(QPointF(pPoints[i].x + 0.5, pPoints[i].y + 0.5));
            if (ThinPen()) {
                // One figure, filled and outlined.
                m_painter.setPen(m_penVector);
                m_painter.setBrush(m_brush);
                m_painter.drawPolygon(poly, Qt::OddEvenFill);
                return;
            }
            m_painter.setPen(Qt::NoPen);
            m_painter.setBrush(m_brush);
            m_painter.drawPolygon(poly, Qt::OddEvenFill);
        }
        VectorOutline(pPoints, nCount, true);
        return;
    }
    BeginPixels();
    if (bFill) PixelFill(pPoints, nCount);
    if (ThinPen()) {
        for (int i = 0; i < nCount; ++i) {
            const POINT& a = pPoints[i];
            const POINT& b = pPoints[i + 1 < nCount ? i + 1 : 0];
            PixelLine(a.x, a.y, b.x, b.y);
        }
    }
    EndPixels();
    if (!ThinPen()) VectorOutline(pPoints, nCount, true);
}

void CQtSurface::Rectangle(int nLeft, int nTop, int nRight, int nBottom) {
    if (!m_painter.isActive()) return;
    const long long l = std::min(nLeft, nRight), r = std::max(nLeft, nRight);
    const long long t = std::min(nTop, nBottom), b = std::max(nTop, nBottom);
    if (l == r || t == b) return;
    UsePenMode();
    // The outline runs through the pixels l .. r - 1 and t .. b - 1; a pen of
    // width w covers w whole pixels across each edge, w / 2 of them outside
    // it, and the inside starts after that band.
    const long long w = std::max(CurrentPen().nWidth, 1), h = w / 2;
    const long long oL = l - h, oT = t - h, oR = r - 1 - h + w, oB = b - 1 - h + w;
    const long long iL = oL + w, iT = oT + w, iR = oR - w, iB = oB - w;
    const bool bInner = iL < iR && iT < iB;
    const bool bFill = m_brush.style() != Qt::NoBrush;
    const QColor colBrush = m_brush.color();
    // Up to width 3 the round pen still fills the corner pixels, so the
    // outline is the outer rectangle less the inner one.
    const bool bSquare = w <= 3;
    BeginPixels();
    if (bSquare && (!bInner || (bFill && (m_bInvertMode || colBrush == m_colPen)))) {
        // Outline and inside look alike (or both just invert): one block.
        FillRun(oL, oT, oR - oL, oB - oT, m_colPen);
        EndPixels();
        return;
    }
    if (bFill && bInner) FillRun(iL, iT, iR - iL, iB - iT, colBrush);
    if (m_bPixelExact) {
        if (bSquare) {
            FillRun(oL, oT, oR - oL, w, m_colPen);
            FillRun(oL, iB, oR - oL, w, m_colPen);
            FillRun(oL, iT, w, iB - iT, m_colPen);
            FillRun(iR, iT, w, iB - iT, m_colPen);
        } else {
            PixelRoundFrame(l, t, r, b, w);
        }
        EndPixels();
        return;
    }
    if (bSquare) {
        QPainterPath path;
        path.setFillRule(Qt::OddEvenFill);
        path.addRect(QRectF(Clamp(oL), Clamp(oT), Clamp(oR) - Clamp(oL), Clamp(oB) - Clamp(oT)));
        path.addRect(QRectF(Clamp(iL), Clamp(iT), Clamp(iR) - Clamp(iL), Clamp(iB) - Clamp(iT)));
        m_painter.fillPath(path, m_colPen);
        return;
    }
    // The round pen along the edge lines, as the device strokes it.
    const double dOff = PenOffset();
    const double x0 = static_cast<double>(Clamp(l)) + dOff, x1 = static_cast<double>(Clamp(r - 1)) + dOff;
    const double y0 = static_cast<double>(Clamp(t)) + dOff, y1 = static_cast<double>(Clamp(b - 1)) + dOff;
    if (l + 1 == r && t + 1 == b) {
        m_painter.setPen(Qt::NoPen);
        m_painter.setBrush(m_colPen);
        m_painter.drawEllipse(QPointF(x0, y0), w / 2.0, w / 2.0);
        return;
    }
    QPainterPath path;
    path.moveTo(x0, y0);
    path.lineTo(x1, y0);
    path.lineTo(x1, y1);
    path.lineTo(x0, y1);
    path.closeSubpath();
    m_painter.strokePath(path, m_penVector);
}

void CQtSurface::PrepareFont() {
    if (m_bFontReady) return;
    m_bFontReady = true;
    const SFont& f = CurrentFont();
    m_font = QFont();
    m_font.setFamilies(
        {MapFaceName(f.strFace.c_str()), QStringLiteral("IPAMincho"), QStringLiteral("IPAGothic")});
    // The face's cell (ascent + descent) per em, measured large so that the
    // rounding of the metrics does not matter.
    m_font.setPixelSize(1000);
    const QFontMetricsF fmUnit(m_font);
    double dCellPerEm = (fmUnit.ascent() + fmUnit.descent()) / 1000.0;
    double dAscentShare = dCellPerEm > 0 ? fmUnit.ascent() / (fmUnit.ascent() + fmUnit.descent()) : 1.0;
    if (!(dCellPerEm > 0)) dCellPerEm = 1.0;
    dAscentShare = std::clamp(dAscentShare, 0.0, 1.0);
    // A positive height is the cell, a negative one the em; 0 asks for the
    // default size. Wild heights are kept to a size glyphs can be made at.
    const bool bCell = f.nHeight >= 0;
    const long long nMagnitude =
        f.nHeight == 0 ? 16 : (f.nHeight < 0 ? -static_cast<long long>(f.nHeight) : f.nHeight);
    const double dAsked = static_cast<double>(std::clamp(nMagnitude, 1LL, 16384LL));
    const double dEm = bCell ? dAsked / dCellPerEm : dAsked;
    m_nCell = bCell ? static_cast<int>(dAsked) : static_cast<int>(std::lround(dAsked * dCellPerEm));
    m_nAscent = static_cast<int>(std::lround(m_nCell * dAscentShare));
    // The em in device pixels, as points at the device's resolution.
    const QPaintDevice* pDevice = m_painter.device();
    const int nDpi = pDevice && pDevice->logicalDpiY() > 0 ? pDevice->logicalDpiY() : 96;
    m_font.setPointSizeF(dEm * 72.0 / nDpi);
}

void CQtSurface::TextOut(int x, int y, const char* pText, int nCount) {
    if (!m_painter.isActive() || !pText || nCount <= 0) return;
    const std::string strUtf8 = Cp932ToUtf8(pText, nCount);
    const QString str = QString::fromUtf8(strUtf8.data(), static_cast<qsizetype>(strUtf8.size()));
    PrepareFont();
    UseCopyMode();
    m_painter.setFont(m_font);
    if (GetBkMode() == OPAQUE) {
        const QFontMetrics fm(m_font, m_painter.device());
        FillRun(x, y, fm.horizontalAdvance(str), m_nCell, Qt::white);
    }
    m_painter.setPen(QPen(ToQColor(GetTextColor())));
    // Qt places text by its baseline; the cell's top-left is at the point.
    m_painter.drawText(QPointF(static_cast<double>(Clamp(x)),
                               static_cast<double>(Clamp(static_cast<long long>(y) + m_nAscent))),
                       str);
}
