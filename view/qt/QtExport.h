// Drawing a picture into a PDF page or an SVG file through the QPainter
// surface, for `tesk render -o OUT.pdf|OUT.svg`.
//
// The picture goes to a QIODevice: the commands hand in the output writer's
// device (cli/QtOutputDevice.h), so that the file appears complete or not at
// all. The forms taking a path write through QSaveFile, which is atomic too.
#pragma once

#include <QString>

#include <functional>

class CSurface;
class QIODevice;

// One PDF page of the given size in millimetres, no margins, nDpi device
// dots per inch; draw gets a printing surface whose device capabilities are
// that size and resolution. False with the reason in *pstrError when the
// arguments are unusable or the device refuses the bytes.
bool RenderToPdf(QIODevice& device, double dPageWidthMM, double dPageHeightMM, int nDpi,
                 const std::function<void(CSurface&)>& draw, QString* pstrError = nullptr);

// An SVG picture of nWidth x nHeight pixels; draw gets a screen (not
// printing) surface.
bool RenderToSvg(QIODevice& device, int nWidth, int nHeight, const std::function<void(CSurface&)>& draw,
                 QString* pstrError = nullptr);
