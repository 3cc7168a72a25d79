#include "QtExport.h"

#include "PageSetup.h"

#include "QtSurface.h"

#include <QIODevice>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <cmath>

namespace {

bool Fail(QString* pstrError, const QString& str) {
    if (pstrError) *pstrError = str;
    return false;
}

// The largest page or picture side we agree to make; far beyond paper sizes
// and keeps every derived dot count inside int.
constexpr double kMaxMM = 100000.0;
constexpr int kMaxDpi = 10000;
constexpr int kMaxPixels = 1 << 20;

// The reason a device gave for refusing bytes, or the fallback text.
QString DeviceError(const QIODevice& device, const char* pszFallback) {
    const QString str = device.errorString();
    return str.isEmpty() || str == QLatin1String("Unknown error") ? QString::fromLatin1(pszFallback) : str;
}

} // namespace

bool RenderToPdf(QIODevice& device, double dPageWidthMM, double dPageHeightMM, int nDpi,
                 const std::function<void(CSurface&)>& draw, QString* pstrError) {
    if (!std::isfinite(dPageWidthMM) || !std::isfinite(dPageHeightMM) || dPageWidthMM < 1.0 ||
        dPageHeightMM < 1.0 || dPageWidthMM > kMaxMM || dPageHeightMM > kMaxMM)
        return Fail(pstrError, QStringLiteral("bad page size"));
    if (nDpi < 1 || nDpi > kMaxDpi) return Fail(pstrError, QStringLiteral("bad resolution"));

    QPdfWriter writer(&device);
    writer.setResolution(nDpi);
    writer.setCreator(QStringLiteral("Tesk"));
    // Exact: a size that happens to be near a standard paper size stays as asked.
    const QPageSize size(QSizeF(dPageWidthMM, dPageHeightMM), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter,
                             QMarginsF(0, 0, 0, 0));
    if (!writer.setPageLayout(layout)) return Fail(pstrError, QStringLiteral("bad page size"));

    QPainter painter;
    if (!painter.begin(&writer)) return Fail(pstrError, DeviceError(device, "cannot start the PDF file"));
    {
        CQtSurface surface(painter);
        ApplyPageSetup(surface, PageSetupFromMM(dPageWidthMM, dPageHeightMM, nDpi, nDpi));
        if (draw) draw(surface);
    }
    if (!painter.end()) return Fail(pstrError, DeviceError(device, "cannot write the PDF file"));
    return true;
}

bool RenderToSvg(QIODevice& device, int nWidth, int nHeight, const std::function<void(CSurface&)>& draw,
                 QString* pstrError) {
    if (nWidth < 1 || nHeight < 1 || nWidth > kMaxPixels || nHeight > kMaxPixels)
        return Fail(pstrError, QStringLiteral("bad picture size"));
    QSvgGenerator generator;
    generator.setOutputDevice(&device);
    generator.setSize(QSize(nWidth, nHeight));
    generator.setViewBox(QRect(0, 0, nWidth, nHeight));
    generator.setTitle(QStringLiteral("Tesk"));

    QPainter painter;
    if (!painter.begin(&generator))
        return Fail(pstrError, DeviceError(device, "cannot start the SVG picture"));
    {
        CQtSurface surface(painter);
        if (draw) draw(surface);
    }
    // The generator's end flushes its text stream into the device; a device
    // that refused bytes on the way has said why.
    const bool bEnded = painter.end();
    if (!bEnded) return Fail(pstrError, DeviceError(device, "cannot write the SVG file"));
    return true;
}
