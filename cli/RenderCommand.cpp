// `tesk render`: draws a sheet headless through the very OnDraw the window
// uses, into a PNG (raster surface), a PDF (printer surface) or SVG, a trace
// of the drawing calls, and the readout and state after replayed events.
//
// With several files, --outdir or --format it renders a batch: every file
// with the same options into DIR/NAME.png|pdf|svg, whole files spread over
// worker threads (Batch.h). Each file is drawn by one thread on surfaces of
// its own: the raster surface's glyph store is locked, the PNG writer keeps
// its buffers per thread (the bytes never depend on the files before), and
// the application object that the PDF and SVG painters need is made once on
// the main thread before the workers start.
//
// A batch differs from the single-file form in one way: a file the loader
// does not recognise counts as failed and gets no picture, where a single
// FILE is drawn as a window would show it (background and frame).
//
// The program itself is built from this file with TESK_RENDER_QT_IN_MODULE:
// it draws PNGs and traces, and hands a run that asks for PDF or SVG, whole,
// to the same command in the Qt module (QtModule.h), so that the others
// start without loading Qt. The module, and the tests, build it as it is.
#include "CommandLine.h"
#include "Mosaic.h"

#include "Batch.h"
#include "ContourLimit.h"
#include "EventReplay.h"
#include "Fields.h"
#ifndef TESK_RENDER_QT_IN_MODULE
#include "HeadlessQt.h"
#endif
#include "LoadReporter.h"
#include "Naming.h"
#include "Options.h"
#include "OutputGuard.h"
#include "OutputWriter.h"
#include "PageSetup.h"
#include "PngWriter.h"
#ifdef TESK_RENDER_QT_IN_MODULE
#include "QtModule.h"
#else
#include "QtExport.h"
#include "QtOutputDevice.h"
#endif
#include "RasterSurface.h"
#include "TeskDoc.h"
#include "TeskViewCore.h"
#include "TraceSurface.h"

#ifndef TESK_RENDER_QT_IN_MODULE
#include <QString>
#endif

#include <cctype>
#include <cerrno>
#include <cstdio>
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
    bool bMosaic = false; // every FILE one document
    int nWidth = 800, nHeight = 600;
    bool bPrinting = false;
    int nPageW = 200, nPageH = 280;
    int nDpi = 300;
    std::optional<int> nViewType;
    std::vector<double> height, contour, angles;
    std::optional<double> dScale, dZoom;
    std::optional<bool> bBox;
    std::string strLayers;
    std::optional<COLORREF> crFore, crBack, crBackground;
    std::string strEvents;
};

const char* const RENDER_USAGE =
    "usage: tesk render FILE [-o OUT.png|OUT.pdf|OUT.svg] [--trace OUT.txt|-] [--status] [--state]\n"
    "  [--size WxH] [--printing --page-mm WxH --dpi N] [--view-type N] [--height MIN,MAX]\n"
    "  [--contour MIN,MAX,STEP] [--angles X,Y,Z] [--scale S] [--zoom Z] [--box 0|1]\n"
    "  [--layers BITS] [--fore #RRGGBB] [--back #RRGGBB] [--background #RRGGBB] [--events \"...\"]\n"
    "       tesk render [--outdir DIR] [--format png|pdf|svg] [-j N] [options] FILE...\n";

int Usage(const std::string& strWhy) {
    std::fprintf(stderr, "tesk render: %s\n%s", strWhy.c_str(), RENDER_USAGE);
    return 2;
}

SOptionSpec RealsOption(const char* pszName, const char* pszForm, size_t nCount,
                        std::vector<double>& values) {
    return {pszName, pszForm, [nCount, &values](const std::string& str, std::string&) {
                return ParseReals(str, nCount, values);
            }};
}

SOptionSpec RealOption(const char* pszName, const char* pszForm, std::optional<double>& value) {
    return {pszName, pszForm, [&value](const std::string& str, std::string&) {
                double d = 0;
                if (!ParseReal(str, d)) return false;
                value = d;
                return true;
            }};
}

SOptionSpec ColorOption(const char* pszName, std::optional<COLORREF>& value) {
    return {pszName, "#RRGGBB: '#' and six hexadecimal digits",
            [&value](const std::string& str, std::string&) {
                COLORREF cr = 0;
                if (!ParseColor(str, cr)) return false;
                value = cr;
                return true;
            }};
}

bool ParseRenderOptions(int argc, char** argv, SRenderOptions& o, std::string& strWhy) {
    const std::vector<SOptionSpec> table = {
        TextOption("-o", "OUT.png, OUT.pdf or OUT.svg", o.strOut),
        TextOption("--trace", "OUT.txt or - for stdout", o.strTrace),
        SwitchOption("--status", o.bStatus),
        SwitchOption("--mosaic", o.bMosaic),
        SwitchOption("--state", o.bState),
        SwitchOption("--printing", o.bPrinting),
        {"--size", "WxH: whole numbers of pixels from 1 to 32768",
         [&o](const std::string& str, std::string&) {
             return ParseSize(str, MAX_PICTURE_SIDE, o.nWidth, o.nHeight);
         }},
        {"--page-mm", "WxH: whole millimetres from 1 to 2000",
         [&o](const std::string& str, std::string&) { return ParseSize(str, 2000, o.nPageW, o.nPageH); }},
        {"--dpi", "a whole number from 1 to 2400",
         [&o](const std::string& str, std::string&) { return ParseWholeNumber(str, 1, 2400, o.nDpi); }},
        {"--view-type", "a whole number from 0 to 6",
         [&o](const std::string& str, std::string&) {
             int n = 0;
             if (!ParseWholeNumber(str, 0, 6, n)) return false;
             o.nViewType = n;
             return true;
         }},
        RealsOption("--height", "MIN,MAX: two numbers", 2, o.height),
        {"--contour", "MIN,MAX,STEP: three numbers",
         [&o](const std::string& str, std::string& strDetail) {
             if (!ParseReals(str, 3, o.contour)) return false;
             return CheckContourLevels(o.contour[0], o.contour[1], o.contour[2], strDetail);
         }},
        RealsOption("--angles", "X,Y,Z: three numbers", 3, o.angles),
        RealOption("--scale", "a number", o.dScale),
        RealOption("--zoom", "a number", o.dZoom),
        {"--box", "0 or 1",
         [&o](const std::string& str, std::string&) {
             bool b = false;
             if (!ParseBit(str, b)) return false;
             o.bBox = b;
             return true;
         }},
        {"--layers", "BITS: one 0 or 1 per layer of the sheet's kind",
         [&o](const std::string& str, std::string&) {
             if (str.empty() || str.find_first_not_of("01") != std::string::npos) return false;
             o.strLayers = str;
             return true;
         }},
        ColorOption("--fore", o.crFore),
        ColorOption("--back", o.crBack),
        ColorOption("--background", o.crBackground),
        TextOption("--events", "a script: \"move X,Y; press X,Y; release X,Y; key Left; char C\"",
                   o.strEvents),
        {"--outdir", "DIR",
         [&o](const std::string& str, std::string&) {
             if (str.empty()) return false;
             o.strOutDir = str;
             o.bOutDir = true;
             return true;
         }},
        {"--format", "png, pdf or svg",
         [&o](const std::string& str, std::string&) {
             std::string strLower = str;
             for (char& c : strLower)
                 c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
             if (strLower != "png" && strLower != "pdf" && strLower != "svg") return false;
             o.strFormat = strLower;
             o.bFormat = true;
             return true;
         }},
        {"-j", "a number of workers from 1 to 1024",
         [&o](const std::string& str, std::string&) { return ParseWorkerCount(str.c_str(), o.nWorkers); }},
    };
    if (!ParseOptions(argc, argv, table, o.files, strWhy)) return false;
    if (o.files.empty()) {
        strWhy = "no FILE";
        return false;
    }
    o.strFile = o.files.front();
    if (o.bMosaic) {
        // The picture of a mosaic is named after it, beside its first sheet.
        const size_t nSlash = o.strFile.find_last_of('/');
        o.strFile =
            (nSlash == std::string::npos ? std::string() : o.strFile.substr(0, nSlash + 1)) + "mosaic";
    }
    return true;
}

void ApplyOptions(CTeskViewCore& view, const SRenderOptions& o) {
    if (o.nViewType) view.m_nViewType = *o.nViewType;
    if (o.height.size() == 2) view.m_dHeightMin = o.height[0], view.m_dHeightMax = o.height[1];
    if (o.contour.size() == 3)
        view.m_dContourMin = o.contour[0], view.m_dContourMax = o.contour[1],
        view.m_dContourStep = o.contour[2];
    if (o.angles.size() == 3)
        view.m_dAngleX = o.angles[0], view.m_dAngleY = o.angles[1], view.m_dAngleZ = o.angles[2];
    if (o.dScale) view.m_dScale = *o.dScale;
    if (o.dZoom) view.m_dZoom3D = *o.dZoom;
    if (o.bBox) view.m_bBoundaryBox = *o.bBox ? 1 : 0;
    if (!o.strLayers.empty()) {
        int* pFlags =
            view.GetDocument().m_nFileType == FT_BOUNDARY ? view.m_bBoundaryLayer : view.m_bSheetLayer;
        for (size_t i = 0; i < o.strLayers.size(); ++i)
            pFlags[i] = o.strLayers[i] == '1';
    }
}

// --layers names every layer of the sheet's kind, no more and no fewer.
bool CheckLayers(const std::string& strLayers, MapFileType nType, std::string& strWhy) {
    if (strLayers.empty()) return true;
    size_t nCount = 0;
    const char* pszKind = nullptr;
    if (nType == FT_BOUNDARY) nCount = BOUNDARY_LAYERS, pszKind = "a boundary sheet has";
    if (nType == FT_SHEET10000) nCount = SHEET_LAYERS, pszKind = "a 1:10000 sheet has";
    if (nCount == strLayers.size()) return true;
    strWhy = "bad --layers '" + EchoValue(strLayers) + "' (" +
             (pszKind ? std::string(pszKind) + " " + std::to_string(nCount) +
                            " layers: " + std::to_string(nCount) + " characters 0 or 1"
                      : std::string(IsGridType(nType) ? "an elevation grid has no layers"
                                                      : "the file is not a sheet with layers")) +
             ")";
    return false;
}

// A trace to a file (through the output writer) or to stdout ("-").
bool WriteText(const std::string& strPath, const std::string& strText, std::string& strWhy) {
    if (strPath == "-") {
        errno = 0;
        if (std::fwrite(strText.data(), 1, strText.size(), stdout) != strText.size() ||
            std::fflush(stdout) != 0) {
            strWhy = std::string("cannot write the trace to the standard output: ") +
                     (errno ? std::strerror(errno) : "write error");
            // Reported here, with its reason, rather than once more when the
            // command ends.
            std::clearerr(stdout);
            return false;
        }
        return true;
    }
    return WriteOutputFile(strPath, strText, strWhy);
}

// The pixels of a page printed at its resolution, within the picture limit
// that --size has too.
bool CheckPrintedPage(const SRenderOptions& o, std::string& strWhy) {
    const int nW = PrintableWholeDots(o.nPageW, o.nDpi);
    const int nH = PrintableWholeDots(o.nPageH, o.nDpi);
    if (nW >= 1 && nH >= 1 && nW <= MAX_PICTURE_SIDE && nH <= MAX_PICTURE_SIDE) return true;
    strWhy = "the printed page of " + std::to_string(o.nPageW) + "x" + std::to_string(o.nPageH) + " mm at " +
             std::to_string(o.nDpi) + " dpi is " + std::to_string(nW) + "x" + std::to_string(nH) +
             " pixels; at most " + std::to_string(MAX_PICTURE_SIDE) +
             " on a side (a smaller --page-mm or --dpi)";
    return false;
}

// Where one file's messages go: straight to stderr, as `tesk render FILE`
// prints them, or into the batch's log and its reason for a failure.
class CRenderSink {
public:
    explicit CRenderSink(bool bBatch) : m_bBatch(bBatch) {}

    // The loader's messages, once it is done: "message: TEXT" lines on
    // stderr, or kept for the batch's reason.
    void Loaded() {
        if (!m_bBatch)
            for (const std::string& str : m_reporter.m_messages)
                std::fprintf(stderr, "message: %s\n", str.c_str());
    }
    // A failure: "tesk render: TEXT" on stderr, or the batch's reason.
    void Error(const std::string& str) {
        if (!m_bBatch)
            std::fprintf(stderr, "tesk render: %s\n", str.c_str());
        else if (m_strError.empty())
            m_strError = str;
    }

    const bool m_bBatch;
    CListReporter m_reporter;
    std::string m_strError;
};

// Draws one file into strOut (or only the trace, status or state of the
// single-file form). Returns 0, or 2 after telling the sink why.
int RenderFile(const SRenderOptions& o, const COutputGuard& guard, const std::string& strFile,
               const std::string& strOut, CRenderSink& sink) {
    const bool bPdf = HasExtension(strOut, "pdf");
    const bool bSvg = HasExtension(strOut, "svg");

    // Nothing is drawn for an output that must not be written.
    std::string strWhy;
    for (const std::string* pstr : {&strOut, &o.strTrace}) {
        if (!pstr->empty() && *pstr != "-" && !guard.Check(*pstr, strWhy)) {
            sink.Error(strWhy);
            return 2;
        }
    }

    auto pDoc = std::make_unique<CTeskDoc>(SUnsizedGrid{});
    if (!(o.bMosaic ? OpenMosaic(o.files, strFile, *pDoc, sink.m_reporter)
                    : pDoc->OnOpenDocument(strFile, sink.m_reporter))) {
        sink.Error(sink.m_bBatch ? DescribeOpenFailure(strFile) : strFile + ": " + MSG_OPEN_FAILED);
        return 2;
    }
    sink.Loaded();
    // A window shows a file it cannot read as its frame alone, and so does
    // the single-file form; a batch makes pictures of sheets and counts such
    // a file as failed instead of drawing an empty frame for it.
    if (sink.m_bBatch && pDoc->m_nFileType == FT_UNKNOWN) {
        sink.Error("not a sheet file" +
                   (sink.m_reporter.IsEmpty() ? "" : " (" + sink.m_reporter.Joined() + ")"));
        return 2;
    }
    if (!CheckLayers(o.strLayers, pDoc->m_nFileType, strWhy)) {
        sink.Error(strWhy);
        return 2;
    }

    CMemorySettingsStore store;
    if (o.crFore)
        store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_FORE_RGB, static_cast<int>(*o.crFore));
    if (o.crBack)
        store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACK_RGB, static_cast<int>(*o.crBack));
    if (o.crBackground)
        store.WriteProfileInt(SETTINGS_SECTION_VIEW, SETTINGS_BACKGROUND, static_cast<int>(*o.crBackground));

    // A printed page is as large as its printable area in printer dots.
    const bool bPrinting = o.bPrinting || bPdf;
    const SPageSetup page = PageSetupFromMM(o.nPageW, o.nPageH, o.nDpi, o.nDpi);
    int nW = o.nWidth, nH = o.nHeight;
    if (bPrinting) {
        nW = PrintableWholeDots(page.nWidthMM, page.nDpiX);
        nH = PrintableWholeDots(page.nHeightMM, page.nDpiY);
    }
    // The window's own pictures after the events: a replay window paints
    // exactly when and what the window paints, band included. The picture
    // asked for (PNG, else the trace) has the view the rest is read from; a
    // trace beside a PNG comes from a second replay of the same events.
    const bool bWantRaster = !strOut.empty() && !bPdf && !bSvg;
    const bool bWantTrace = !o.strTrace.empty();
    CTraceCanvas trace;
    CRasterCanvas raster(bWantRaster ? nW : 0, bWantRaster ? nH : 0);
    // One file paints in bands on -j threads; the workers of a batch paint
    // a file each, on their own thread.
    raster.SetPaintThreads(sink.m_bBatch ? 1 : o.nWorkers);
    if (bPrinting) {
        trace.SetPrinterCaps(page.nWidthMM, page.nHeightMM, page.nDpiX, page.nDpiY);
        raster.SetPrinterCaps(page.nWidthMM, page.nHeightMM, page.nDpiX, page.nDpiY);
    }
    CReplayWindow host(bWantRaster ? static_cast<CReplayCanvas&>(raster) : trace);
    CTeskViewCore view(*pDoc, store, &host);
    CReplayWindow traceHost(trace);
    CTeskViewCore traceView(*pDoc, store, &traceHost);
    bool bReplayed = true;
    for (CTeskViewCore* pView : {&view, &traceView}) {
        if (pView == &traceView && !(bWantRaster && bWantTrace)) break;
        pView->SetClientSize(nW, nH);
        pView->OnInitialUpdate();
        ApplyOptions(*pView, o);
        bReplayed = bReplayed && (pView == &view ? host : traceHost).Replay(*pView, o.strEvents, strWhy);
    }
    if (!bReplayed) {
        // The script was checked before any work started.
        sink.Error(ClipQuotedValues(strWhy));
        return 2;
    }

#ifndef TESK_RENDER_QT_IN_MODULE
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
#endif

    int nResult = 0;
    if (bWantTrace && !WriteText(o.strTrace, trace.GetTrace(), strWhy)) {
        sink.Error(strWhy);
        nResult = 2;
    }
    if (bWantRaster) {
        COutputFile out(strOut);
        if (!out.Open() || !WritePng(out, raster.GetPixels().data(), nW, nH, static_cast<size_t>(nW)) ||
            !out.Commit()) {
            sink.Error(out.GetError());
            nResult = 2;
        }
    }
#ifndef TESK_RENDER_QT_IN_MODULE
    else if (bPdf || bSvg) {
        // A batch makes the application object once, before its workers.
        std::unique_ptr<CHeadlessQt> pQt;
        if (!sink.m_bBatch) pQt = std::make_unique<CHeadlessQt>();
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
            bOk = bPdf ? RenderToPdf(device, page.nWidthMM, page.nHeightMM, o.nDpi, paint, &strError)
                       : RenderToSvg(device, nW, nH, paint, &strError);
            if (!bOk) out.Fail(strError.toStdString());
        }
        if (!bOk || !out.Commit()) {
            sink.Error(out.GetError());
            nResult = 2;
        }
    }
#endif
    if (o.bStatus) {
        std::printf("N: %s\nE: %s\nZ: %s\n", host.GetPaneText(1).c_str(), host.GetPaneText(2).c_str(),
                    host.GetPaneText(3).c_str());
    }
    if (o.bState) {
        const ShownExtent& e = view.m_extent;
        const MapViewport& vp = view.m_viewport;
        std::printf("extent: %d %d %d %d\n", e.x0, e.y0, e.x1, e.y1);
        std::printf("angles: %s %s %s\n", FormatReal(view.m_dAngleX).c_str(),
                    FormatReal(view.m_dAngleY).c_str(), FormatReal(view.m_dAngleZ).c_str());
        std::printf("scale: %s\n", FormatReal(view.m_dScale).c_str());
        std::printf("zoom: %s\n", FormatReal(view.m_dZoom3D).c_str());
        std::printf("viewport: %s %d %d %d %d\n", FormatReal(vp.dScale).c_str(), vp.nOrgX, vp.nOrgY,
                    vp.nWidth, vp.nHeight);
    }
    return nResult;
}

// A malformed --events script would fail every file alike: it is tried
// once on an empty view before any work starts.
bool CheckEvents(const std::string& strEvents, std::string& strWhy) {
    if (strEvents.empty()) return true;
    auto pDoc = std::make_unique<CTeskDoc>();
    CMemorySettingsStore store;
    CTraceCanvas trace;
    CReplayWindow host(trace);
    CTeskViewCore view(*pDoc, store, &host);
    view.SetClientSize(64, 64);
    view.OnInitialUpdate();
    if (host.Replay(view, strEvents, strWhy)) return true;
    strWhy = "bad --events: " + ClipQuotedValues(strWhy);
    return false;
}

int RunRenderBatch(const SRenderOptions& o, const COutputGuard& guard) {
    if (!o.strOut.empty()) return Usage("-o names the output of a single FILE; a batch writes into --outdir");
    if (!o.strTrace.empty() || o.bStatus || o.bState)
        return Usage("--trace, --status and --state take a single FILE");
    const std::string strFormat = o.bFormat ? o.strFormat : "png";
    const std::string strDir = o.bOutDir ? o.strOutDir : ".";
    std::string strWhy;
    if (!PrepareOutputDir(strDir, strWhy)) {
        std::fprintf(stderr, "tesk render: %s\n", strWhy.c_str());
        return 2;
    }
    std::vector<SBatchItem> items;
    if (!MakeBatchItems(strDir, o.files, items, strWhy)) {
        std::fprintf(stderr, "tesk render: %s\n", strWhy.c_str());
        return 2;
    }
    // A picture in its input's folder named as the input itself (x.png
    // drawn into x.png) keeps the input's whole name, as a single FILE does:
    // x.png.png.
    for (SBatchItem& item : items) {
        if (!IsSameFile(item.strOutputStem + "." + strFormat, item.strInput)) continue;
        const std::string& strStem = item.strOutputStem;
        item.strOutputStem =
            strStem.substr(0, strStem.size() - FileNameOf(strStem).size()) + FileNameOf(item.strInput);
    }
#ifndef TESK_RENDER_QT_IN_MODULE
    // The PDF and SVG painters need the application object, which must be
    // made on the main thread and outlive every worker.
    std::unique_ptr<CHeadlessQt> pQt;
    if (strFormat != "png") pQt = std::make_unique<CHeadlessQt>();
#endif
    return RunBatch("tesk render", items, o.nWorkers,
                    [&o, &guard, &strFormat](const SBatchItem& item, std::string& strError, std::string&) {
                        CRenderSink sink(true);
                        const int nResult =
                            RenderFile(o, guard, item.strInput, item.strOutputStem + "." + strFormat, sink);
                        strError = sink.m_strError;
                        return nResult == 0;
                    });
}

} // namespace

int RunRenderCommand(int argc, char** argv) {
    SRenderOptions o;
    std::string strWhy;
    if (!ParseRenderOptions(argc, argv, o, strWhy)) return Usage(strWhy);
#ifdef TESK_RENDER_QT_IN_MODULE
    // Qt paints PDF and SVG: the whole command runs in its module.
    if ((o.bFormat && o.strFormat != "png") || HasExtension(o.strOut, "pdf") || HasExtension(o.strOut, "svg"))
        return RunInQtModule("tesk render", &STeskQtModule::pfnRunRender, argc, argv);
#endif
    if (!CheckEvents(o.strEvents, strWhy)) return Usage(strWhy);
    COutputGuard guard;
    guard.AddInputs(o.files);
    if (o.bMosaic && (o.bOutDir || o.bFormat)) return Usage("--mosaic draws one picture: name it with -o");
    const bool bBatch = !o.bMosaic && (o.files.size() > 1 || o.bOutDir || o.bFormat);
    const bool bPrinting =
        o.bPrinting || (bBatch ? o.bFormat && o.strFormat == "pdf" : HasExtension(o.strOut, "pdf"));
    if (bPrinting && !CheckPrintedPage(o, strWhy)) return Usage(strWhy);
    if (bBatch) return RunRenderBatch(o, guard);

    std::string strOut = o.strOut;
    if (strOut.empty() && o.strTrace.empty() && !o.bStatus && !o.bState)
        strOut = DefaultOutputPath(o.strFile, "png");
    if (!strOut.empty() && !HasExtension(strOut, "pdf") && !HasExtension(strOut, "svg") &&
        !HasExtension(strOut, "png"))
        return Usage("output '" + strOut + "' is not .png, .pdf or .svg");
    CRenderSink sink(false);
    return RenderFile(o, guard, o.strFile, strOut, sink);
}
