#include "QtExport.h"

#include "QtSurface.h"

#include <QFile>
#include <QFileInfo>
#include <QMarginsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPrinter>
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

} // namespace

bool RenderToPdf(const QString& strPath, double dPageWidthMM, double dPageHeightMM, int nDpi,
                 const std::function<void(CSurface&)>& draw, QString* pstrError) {
    if (!std::isfinite(dPageWidthMM) || !std::isfinite(dPageHeightMM) || dPageWidthMM < 1.0 ||
        dPageHeightMM < 1.0 || dPageWidthMM > kMaxMM || dPageHeightMM > kMaxMM)
        return Fail(pstrError, QStringLiteral("bad page size"));
    if (nDpi < 1 || nDpi > kMaxDpi) return Fail(pstrError, QStringLiteral("bad resolution"));

    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(strPath);
    printer.setResolution(nDpi);
    // Exact: a size that happens to be near a standard paper size stays as asked.
    const QPageSize size(QSizeF(dPageWidthMM, dPageHeightMM), QPageSize::Millimeter, QString(),
                         QPageSize::ExactMatch);
    const QPageLayout layout(size, QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter,
                             QMarginsF(0, 0, 0, 0));
    if (!printer.setPageLayout(layout)) return Fail(pstrError, QStringLiteral("bad page size"));

    QPainter painter;
    if (!painter.begin(&printer)) return Fail(pstrError, QStringLiteral("cannot open the PDF file"));
    {
        CQtSurface surface(painter);
        surface.SetDeviceCaps(true, static_cast<int>(std::lround(dPageWidthMM)),
                              static_cast<int>(std::lround(dPageHeightMM)), nDpi, nDpi);
        if (draw) draw(surface);
    }
    if (!painter.end()) return Fail(pstrError, QStringLiteral("cannot write the PDF file"));
    if (!QFileInfo(strPath).isFile()) return Fail(pstrError, QStringLiteral("cannot write the PDF file"));
    return true;
}

bool RenderToSvg(const QString& strPath, int nWidth, int nHeight, const std::function<void(CSurface&)>& draw,
                 QString* pstrError) {
    if (nWidth < 1 || nHeight < 1 || nWidth > kMaxPixels || nHeight > kMaxPixels)
        return Fail(pstrError, QStringLiteral("bad picture size"));
    // QSvgGenerator reports an unwritable file only as a warning; open it
    // here so the failure is ours to report.
    QFile file(strPath);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return Fail(pstrError, file.errorString());

    QSvgGenerator generator;
    generator.setOutputDevice(&file);
    generator.setSize(QSize(nWidth, nHeight));
    generator.setViewBox(QRect(0, 0, nWidth, nHeight));
    generator.setTitle(QStringLiteral("Tesk"));

    QPainter painter;
    if (!painter.begin(&generator)) return Fail(pstrError, QStringLiteral("cannot start the SVG picture"));
    {
        CQtSurface surface(painter);
        if (draw) draw(surface);
    }
    painter.end();
    file.close();
    if (file.error() != QFileDevice::NoError) return Fail(pstrError, file.errorString());
    return true;
}
