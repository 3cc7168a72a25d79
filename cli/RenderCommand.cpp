// `tesk render`: draws a sheet headless through the very OnDraw the window
// uses, into a PNG (raster surface), a PDF (printer surface) or SVG, a trace
// of the drawing calls, and the readout and state after replayed events.
//
// With several files, --outdir or --format it renders a batch: every file
// with the same options into DIR/NAME.png|pdf|svg, whole files spread over
// worker threads (Batch.h). Each file is drawn by one thread on surfaces of
// its own: the raster surface's glyph store is locked, the PNG writer keeps
// no state between files, and the application object that the PDF and SVG
// painters need is made once on the main thread before the workers start.
//
// A batch differs from the single-file form in one way: a file the loader
// does not recognise counts as failed and gets no picture, where a single
// FILE is drawn as a window would show it (background and frame).
#include "CommandLine.h"

#include "Batch.h"

#include "Fields.h"
#include "RasterSurface.h"
#include "TeskDoc.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"
#include "EventReplay.h"
#include "OutputWriter.h"
#include "PngWriter.h"
#include "QtExport.h"
#include "QtOutputDevice.h"

#include <QGuiApplication>
#include <QString>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

struct SRenderOptions {
    std::string strFile;
    std::vector<std::string> files;
    std::string strOutDir;
    std::string strFormat;
    bool bOutDir = false, bFormat = false;
    int nWorkers = DefaultWorkerCount();
    std::string strOut;
    std::string strTrace;
    bool bStatus = false;
    bool bState = false;
    int nWidth = 800, nHeight = 600;
    bool bPrinting = false;
    double dPageW = 200, dPageH = 280;
    int nDpi = 300;
    std::optional<int> nViewType;
    std::vector<double> height, contour, angles;
    std::optional<double> dScale, dZoom;
    std::optional<int> nBox;
    std::string strLayers;
    std::optional<COLORREF> crFore, crBack, crBackground;
    std::string strEvents;
};

// Reals are read without the locale: the command line always writes "1.5".
bool ParseReal(const std::string& str, double& d) {
    const char* p = str.c_str();
    const char* pEnd = p + str.size();
    if (p != pEnd && *p == '+') ++p;
    auto res = std::from_chars(p, pEnd, d);
    return res.ec == std::errc() && res.ptr == pEnd;
}

bool ParseReals(const char* psz, size_t nCount, std::vector<double>& out) {
    out.clear();
    const std::string s(psz);
    size_t nStart = 0;
    while (true) {
        const size_t nComma = s.find(',', nStart);
        double d = 0;
        if (!ParseReal(s.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart), d))
            return false;
        out.push_back(d);
        if (nComma == std::string::npos) break;
        nStart = nComma + 1;
    }
    return out.size() == nCount;
}

bool ParseInt(const char* psz, int& n) {
    char* pEnd = nullptr;
    long l = std::strtol(psz, &pEnd, 10);
    if (pEnd == psz || *pEnd || l < INT32_MIN || l > INT32_MAX) return false;
    n = static_cast<int>(l);
    return true;
}

bool ParseSize(const char* psz, double& dW, double& dH) {
    double w = 0, h = 0;
    char x = 0;
    if (std::sscanf(psz, "%lf%c%lf", &w, &x, &h) != 3 || (x != 'x' && x != 'X') || !(w > 0) || !(h > 0)) return false;
    dW = w;
    dH = h;
    return true;
}

bool ParseColor(const char* psz, COLORREF& cr) {
    if (psz[0] != '#' || std::strlen(psz) != 7) return false;
    char* pEnd = nullptr;
    unsigned long v = std::strtoul(psz + 1, &pEnd, 16);
    if (*pEnd) return false;
    cr = RGB(static_cast<int>((v >> 16) & 0xFF), static_cast<int>((v >> 8) & 0xFF), static_cast<int>(v & 0xFF));
    return true;
}

int Usage(const char* pszWhy) {
    std::fprintf(stderr,
                 "tesk render: %s\n"
                 "usage: tesk render FILE [-o OUT.png|OUT.pdf|OUT.svg] [--trace OUT.txt|-] [--status] [--state]\n"
                 "  [--size WxH] [--printing --page-mm WxH --dpi N] [--view-type N] [--height MIN,MAX]\n"
                 "  [--contour MIN,MAX,STEP] [--angles X,Y,Z] [--scale S] [--zoom Z] [--box 0|1]\n"
                 "  [--layers BITS] [--fore #RRGGBB] [--back #RRGGBB] [--background #RRGGBB] [--events \"...\"]\n"
                 "       tesk render [--outdir DIR] [--format png|pdf|svg] [-j N] [options] FILE...\n",
                 pszWhy);
    return 2;
}

bool ParseOptions(int argc, char** argv, SRenderOptions& o, std::string& strWhy) {
    for (int i = 0; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) return nullptr;
            return argv[++i];
        };
        auto need = [&](const char* p) {
            if (!p) strWhy = "option " + a + " needs a value";
            return p != nullptr;
        };
        const char* v = nullptr;
        if (a == "-o") {
            if (!need(v = next())) return false;
            o.strOut = v;
        } else if (a == "--trace") {
            if (!need(v = next())) return false;
            o.strTrace = v;
        } else if (a == "--status") {
            o.bStatus = true;
        } else if (a == "--state") {
            o.bState = true;
        } else if (a == "--printing") {
            o.bPrinting = true;
        } else if (a == "--size") {
            double w, h;
            if (!need(v = next())) return false;
            if (!ParseSize(v, w, h) || w > 32768 || h > 32768 || w != static_cast<int>(w) || h != static_cast<int>(h)) {
                strWhy = "bad --size '" + std::string(v) + "'";
                return false;
            }
            o.nWidth = static_cast<int>(w);
            o.nHeight = static_cast<int>(h);
        } else if (a == "--page-mm") {
            if (!need(v = next())) return false;
            if (!ParseSize(v, o.dPageW, o.dPageH) || o.dPageW > 2000 || o.dPageH > 2000) {
                strWhy = "bad --page-mm '" + std::string(v) + "'";
                return false;
            }
        } else if (a == "--dpi") {
            if (!need(v = next())) return false;
            if (!ParseInt(v, o.nDpi) || o.nDpi < 1 || o.nDpi > 2400) {
                strWhy = "bad --dpi '" + std::string(v) + "'";
                return false;
            }
        } else if (a == "--view-type") {
            int n;
            if (!need(v = next())) return false;
            if (!ParseInt(v, n) || n < 0 || n > 6) {
                strWhy = "bad --view-type '" + std::string(v) + "' (0 to 6)";
                return false;
            }
            o.nViewType = n;
        } else if (a == "--height" || a == "--contour" || a == "--angles") {
            if (!need(v = next())) return false;
            std::vector<double>& dst = a == "--height" ? o.height : a == "--contour" ? o.contour : o.angles;
            if (!ParseReals(v, a == "--height" ? 2 : 3, dst)) {
                strWhy = "bad " + a + " '" + std::string(v) + "'";
                return false;
            }
        } else if (a == "--scale" || a == "--zoom") {
            std::vector<double> d;
            if (!need(v = next())) return false;
            if (!ParseReals(v, 1, d)) {
                strWhy = "bad " + a + " '" + std::string(v) + "'";
                return false;
            }
            (a == "--scale" ? o.dScale : o.dZoom) = d[0];
        } else if (a == "--box") {
            int n;
            if (!need(v = next())) return false;
            if (!ParseInt(v, n)) {
                strWhy = "bad --box '" + std::string(v) + "'";
                return false;
            }
            o.nBox = n;
        } else if (a == "--layers") {
            if (!need(v = next())) return false;
            o.strLayers = v;
            if (o.strLayers.find_first_not_of("01") != std::string::npos) {
                strWhy = "bad --layers '" + o.strLayers + "' (0/1 characters)";
                return false;
            }
        } else if (a == "--fore" || a == "--back" || a == "--background") {
            COLORREF cr;
            if (!need(v = next())) return false;
            if (!ParseColor(v, cr)) {
                strWhy = "bad colour '" + std::string(v) + "' (#RRGGBB)";
                return false;
            }
            (a == "--fore" ? o.crFore : a == "--back" ? o.crBack : o.crBackground) = cr;
        } else if (a == "--events") {
            if (!need(v = next())) return false;
            o.strEvents = v;
        } else if (a == "--outdir") {
            if (!need(v = next())) return false;
            if (!*v) {
                strWhy = "--outdir needs a directory";
                return false;
            }
            o.strOutDir = v;
            o.bOutDir = true;
        } else if (a == "--format") {
            if (!need(v = next())) return false;
            o.strFormat = v;
            for (char& c : o.strFormat) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            if (o.strFormat != "png" && o.strFormat != "pdf" && o.strFormat != "svg") {
                strWhy = "bad --format '" + std::string(v) + "' (png, pdf or svg)";
                return false;
            }
            o.bFormat = true;
        } else if (a == "-j" || (a.size() > 2 && a.compare(0, 2, "-j") == 0)) {
            if (a == "-j" && !need(v = next())) return false;
            if (!ParseWorkerCount(a == "-j" ? v : a.c_str() + 2, o.nWorkers)) {
                strWhy = "bad -j '" + std::string(a == "-j" ? v : a.c_str() + 2) + "' (1 to 1024)";
                return false;
            }
        } else if (!a.empty() && a[0] == '-' && a != "-") {
            strWhy = "unknown option '" + a + "'";
            return false;
        } else {
            o.files.push_back(a);
        }
    }
    if (o.files.empty()) {
        strWhy = "no FILE";
        return false;
    }
    o.strFile = o.files.front();
    return true;
}

void ApplyOptions(CTeskViewCore& view, const SRenderOptions& o) {
    if (o.nViewType) view.m_nViewType = *o.nViewType;
    if (o.height.size() == 2) view.m_dHeightMin = o.height[0], view.m_dHeightMax = o.height[1];
    if (o.contour.size() == 3)
        view.m_dContourMin = o.contour[0], view.m_dContourMax = o.contour[1], view.m_dContourStep = o.contour[2];
    if (o.angles.size() == 3) view.m_dAngleX = o.angles[0], view.m_dAngleY = o.angles[1], view.m_dAngleZ = o.angles[2];
    if (o.dScale) view.m_dScale = *o.dScale;
    if (o.dZoom) view.m_dZoom3D = *o.dZoom;
    if (o.nBox) view.m_bBoundaryBox = *o.nBox;
    if (!o.strLayers.empty()) {
        int* pFlags = nullptr;
        size_t nCount = 0;
        if (view.GetDocument().m_nFileType == FT_BOUNDARY) pFlags = view.m_bBoundaryLayer, nCount = BOUNDARY_LAYERS;
        if (view.GetDocument().m_nFileType == FT_SHEET10000) pFlags = view.m_bSheetLayer, nCount = SHEET_LAYERS;
        for (size_t i = 0; pFlags && i < nCount && i < o.strLayers.size(); ++i) pFlags[i] = o.strLayers[i] == '1';
    }
}

bool EndsWith(const std::string& s, const char* pszSuffix) {
    const size_t n = std::strlen(pszSuffix);
    if (s.size() < n) return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(s[s.size() - n + i])) != pszSuffix[i]) return false;
    return true;
}

// A trace to a file (through the output writer) or to stdout ("-").
bool WriteText(const std::string& strPath, const std::string& strText, std::string& strWhy) {
    if (strPath == "-") {
        if (std::fwrite(strText.data(), 1, strText.size(), stdout) != strText.size() || std::fflush(stdout) != 0) {
            strWhy = std::string("cannot write the trace to stdout: ") + std::strerror(errno);
            return false;
        }
        return true;
    }
    return WriteOutputFile(strPath, strText, strWhy);
}

} // namespace

namespace {

// Where one file's messages go: straight to stderr, as `tesk render FILE`
// prints them, or into the batch's log and its reason for a failure.
class CRenderSink : public CLoadReporter {
public:
    explicit CRenderSink(bool bBatch) : m_bBatch(bBatch) {}

    void ReportMessage(const char* pszText) override {
        if (m_bBatch) {
            if (!m_strMessages.empty()) m_strMessages += "; ";
            m_strMessages += pszText;
        } else {
            std::fprintf(stderr, "message: %s\n", pszText);
        }
    }
    // A failure: "tesk render: TEXT" on stderr, or the batch's reason.
    void Error(const std::string& str) {
        if (!m_bBatch)
            std::fprintf(stderr, "tesk render: %s\n", str.c_str());
        else if (m_strError.empty())
            m_strError = str;
    }

    const bool m_bBatch;
    std::string m_strMessages; // the loader's, in a batch
    std::string m_strError;
};

// Draws one file into strOut (or only the trace, status or state of the
// single-file form). Returns 0, or 2 after telling the sink why.
int RenderFile(const SRenderOptions& o, const std::string& strFile, const std::string& strOut, CRenderSink& sink) {
    const bool bPdf = EndsWith(strOut, ".pdf");
    const bool bSvg = EndsWith(strOut, ".svg");

    auto pDoc = std::make_unique<CTeskDoc>();
    if (!pDoc->OnOpenDocument(strFile, sink)) {
        sink.Error(sink.m_bBatch ? DescribeOpenFailure(strFile) : strFile + ": " + MSG_OPEN_FAILED);
        return 2;
    }
    // A window shows a file it cannot read as its frame alone, and so does
    // the single-file form; a batch makes pictures of sheets and counts such
    // a file as failed instead of drawing an empty frame for it.
    if (sink.m_bBatch && pDoc->m_nFileType == FT_UNKNOWN) {
        sink.Error("not a sheet file" + (sink.m_strMessages.empty() ? "" : " (" + sink.m_strMessages + ")"));
        return 2;
    }

    CMemorySettingsStore store;
    if (o.crFore) store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_FORE_RGB, static_cast<int>(*o.crFore));
    if (o.crBack) store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACK_RGB, static_cast<int>(*o.crBack));
    if (o.crBackground)
        store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, static_cast<int>(*o.crBackground));

    // A printed page is as large as its printable area in printer dots.
    const bool bPrinting = o.bPrinting || bPdf;
    int nW = o.nWidth, nH = o.nHeight;
    if (bPrinting) {
        nW = static_cast<int>(o.nDpi * (static_cast<int>(o.dPageW) * 0.03937007874015748));
        nH = static_cast<int>(o.nDpi * (static_cast<int>(o.dPageH) * 0.03937007874015748));
    }
    // The window's own pictures after the events: a replay window paints
    // exactly when and what the window paints, band included. The picture
    // asked for (PNG, else the trace) has the view the rest is read from; a
    // trace beside a PNG comes from a second replay of the same events.
    const bool bWantRaster = !strOut.empty() && !bPdf && !bSvg;
    const bool bWantTrace = !o.strTrace.empty();
    CTraceCanvas trace;
    CRasterCanvas raster(bWantRaster ? nW : 0, bWantRaster ? nH : 0);
    if (bPrinting) {
        trace.SetPrinterCaps(static_cast<int>(o.dPageW), static_cast<int>(o.dPageH), o.nDpi, o.nDpi);
        raster.SetPrinterCaps(static_cast<int>(o.dPageW), static_cast<int>(o.dPageH), o.nDpi, o.nDpi);
    }
    CReplayWindow host(bWantRaster ? static_cast<CReplayCanvas&>(raster) : trace);
    CTeskViewCore view(*pDoc, store, &host);
    CReplayWindow traceHost(trace);
    CTeskViewCore traceView(*pDoc, store, &traceHost);
    std::string strWhy;
    bool bReplayed = true;
    for (CTeskViewCore* pView : {&view, &traceView}) {
        if (pView == &traceView && !(bWantRaster && bWantTrace)) break;
        pView->SetClientSize(nW, nH);
        pView->OnInitialUpdate();
        ApplyOptions(*pView, o);
        bReplayed = bReplayed && (pView == &view ? host : traceHost).Replay(*pView, o.strEvents, strWhy);
    }
    if (!bReplayed) {
        if (!sink.m_bBatch) return Usage(strWhy.c_str());
        sink.Error(strWhy);
        return 2;
    }

    // PDF and SVG: the page as printed, or the picture as drawn, after the
    // events. A window paint erases the margin first; paper stays blank
    // around the map.
    auto paint = [&](CSurface& dc) {
        if (bPrinting) {
            view.OnDraw(dc);
        } else {
            view.OnPaint(dc);
        }
    };

    int nResult = 0;
    if (bWantTrace) {
        std::string strWhy;
        if (!WriteText(o.strTrace, trace.GetTrace(), strWhy)) {
            sink.Error(strWhy);
            nResult = 2;
        }
    }
    if (bWantRaster) {
        COutputFile out(strOut);
        if (!out.Open() || !WritePng(out, raster.GetPixels().data(), nW, nH, static_cast<size_t>(nW)) ||
            !out.Commit()) {
            sink.Error(out.GetError());
            nResult = 2;
        }
    } else if (bPdf || bSvg) {
        // A batch makes the application object once, before its workers.
        int nArgc = 1;
        char szName[] = "tesk";
        char* apArgv[] = {szName, nullptr};
        std::unique_ptr<QGuiApplication> pApp;
        if (!QGuiApplication::instance()) {
            if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
            pApp = std::make_unique<QGuiApplication>(nArgc, apArgv);
        }
        // Qt supports painting on a PDF writer and on an SVG generator
        // from other threads than the application's, each with a device of
        // its own; batches of either compare equal page for page with the
        // same batch drawn on one thread. The bytes go through the output
        // writer, so a full disk fails the file rather than truncating it.
        COutputFile out(strOut);
        QString strError;
        bool bOk = out.Open();
        if (bOk) {
            CQtOutputDevice device(out);
            bOk = bPdf ? RenderToPdf(device, static_cast<int>(o.dPageW), static_cast<int>(o.dPageH), o.nDpi, paint,
                                     &strError)
                       : RenderToSvg(device, nW, nH, paint, &strError);
            if (!bOk) out.Fail(strError.toStdString());
        }
        if (!bOk || !out.Commit()) {
            sink.Error(out.GetError());
            nResult = 2;
        }
    }
    if (o.bStatus) {
        std::printf("N: %s\nE: %s\nZ: %s\n", host.GetPaneText(1).c_str(), host.GetPaneText(2).c_str(),
                    host.GetPaneText(3).c_str());
    }
    if (o.bState) {
        const ShownExtent& e = view.m_extent;
        const MapViewport& vp = view.m_viewport;
        std::printf("extent: %d %d %d %d\n", e.x0, e.y0, e.x1, e.y1);
        std::printf("angles: %s %s %s\n", FormatReal(view.m_dAngleX).c_str(), FormatReal(view.m_dAngleY).c_str(),
                    FormatReal(view.m_dAngleZ).c_str());
        std::printf("scale: %s\n", FormatReal(view.m_dScale).c_str());
        std::printf("zoom: %s\n", FormatReal(view.m_dZoom3D).c_str());
        std::printf("viewport: %s %d %d %d %d\n", FormatReal(vp.dScale).c_str(), vp.nOrgX, vp.nOrgY, vp.nWidth,
                    vp.nHeight);
    }
    return nResult;
}

// A malformed --events script would fail every file of a batch alike: it
// is tried once on an empty view before any work starts.
bool CheckEvents(const std::string& strEvents, std::string& strWhy) {
    auto pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    CTraceCanvas trace;
    CReplayWindow host(trace);
    CTeskViewCore view(*pDoc, store, &host);
    view.SetClientSize(64, 64);
    view.OnInitialUpdate();
    return host.Replay(view, strEvents, strWhy);
}

int RunRenderBatch(const SRenderOptions& o) {
    if (!o.strOut.empty()) return Usage("-o names the output of a single FILE; a batch writes into --outdir");
    if (!o.strTrace.empty() || o.bStatus || o.bState)
        return Usage("--trace, --status and --state take a single FILE");
    std::string strWhy;
    if (!o.strEvents.empty() && !CheckEvents(o.strEvents, strWhy)) return Usage(strWhy.c_str());
    const std::string strFormat = o.bFormat ? o.strFormat : "png";
    const std::string strDir = o.bOutDir ? o.strOutDir : ".";
    if (!PrepareOutputDir(strDir, strWhy)) {
        std::fprintf(stderr, "tesk render: %s\n", strWhy.c_str());
        return 2;
    }
    std::vector<SBatchItem> items;
    if (!MakeBatchItems(strDir, o.files, items, strWhy)) {
        std::fprintf(stderr, "tesk render: %s\n", strWhy.c_str());
        return 2;
    }
    // The PDF and SVG painters need the application object, which must be
    // made on the main thread and outlive every worker.
    int nArgc = 1;
    char szName[] = "tesk";
    char* apArgv[] = {szName, nullptr};
    std::unique_ptr<QGuiApplication> pApp;
    if (strFormat != "png" && !QGuiApplication::instance()) {
        if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        pApp = std::make_unique<QGuiApplication>(nArgc, apArgv);
    }
    return RunBatch("tesk render", items, o.nWorkers,
                    [&o, &strFormat](const SBatchItem& item, std::string& strError, std::string&) {
                        CRenderSink sink(true);
                        const int nResult = RenderFile(o, item.strInput, item.strOutputStem + "." + strFormat, sink);
                        strError = sink.m_strError;
                        return nResult == 0;
                    });
}

} // namespace

int RunRenderCommand(int argc, char** argv) {
    SRenderOptions o;
    std::string strWhy;
    if (!ParseOptions(argc, argv, o, strWhy)) return Usage(strWhy.c_str());
    if (o.files.size() > 1 || o.bOutDir || o.bFormat) return RunRenderBatch(o);

    std::string strOut = o.strOut;
    if (strOut.empty() && o.strTrace.empty() && !o.bStatus && !o.bState) {
        const size_t nSlash = o.strFile.find_last_of('/');
        const size_t nDot = o.strFile.find_last_of('.');
        strOut = (nDot != std::string::npos && (nSlash == std::string::npos || nDot > nSlash))
                     ? o.strFile.substr(0, nDot) + ".png"
                     : o.strFile + ".png";
    }
    const bool bPdf = EndsWith(strOut, ".pdf");
    const bool bSvg = EndsWith(strOut, ".svg");
    if (!strOut.empty() && !bPdf && !bSvg && !EndsWith(strOut, ".png"))
        return Usage(("output '" + strOut + "' is not .png, .pdf or .svg").c_str());
    CRenderSink sink(false);
    return RenderFile(o, o.strFile, strOut, sink);
}
