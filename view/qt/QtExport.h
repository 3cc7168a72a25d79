// Drawing a picture into a PDF page or an SVG file through the QPainter
// surface, for `tesk render -o OUT.pdf|OUT.svg` and printing to a file.
#pragma once

#include <QString>

#include <functional>

class CSurface;

// One PDF page of the given size in millimetres, no margins, nDpi device
// dots per inch; draw gets a printing surface whose device capabilities are
// that size and resolution. False with the reason in *pstrError when the
// arguments are unusable or the file cannot be written.
bool RenderToPdf(const QString& strPath, double dPageWidthMM, double dPageHeightMM, int nDpi,
                 const std::function<void(CSurface&)>& draw, QString* pstrError = nullptr);

// An SVG picture of nWidth x nHeight pixels; draw gets a screen (not
// printing) surface.
bool RenderToSvg(const QString& strPath, int nWidth, int nHeight, const std::function<void(CSurface&)>& draw,
                 QString* pstrError = nullptr);
