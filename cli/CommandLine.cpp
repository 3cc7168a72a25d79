#include "CommandLine.h"

#include "OutputGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace {

bool Is(const char* psz, const char* pszName) {
    return std::strcmp(psz, pszName) == 0;
}

} // namespace

SCommandLineInfo ParseCommandLine(int argc, const char* const* argv) {
    SCommandLineInfo info;
    auto setPrint = [&](SCommandLineInfo::EShellCommand n) {
        if (info.IsPrint() && info.nShellCommand != n) {
            info.strError = "only one print switch may be given";
            return false;
        }
        info.nShellCommand = n;
        return true;
    };
    bool bOptions = true;
    for (int i = 1; i < argc && info.strError.empty(); ++i) {
        const char* a = argv[i];
        auto value = [&](const char* pszWhat) -> const char* {
            if (i + 1 >= argc) {
                info.strError = std::string(a) + " needs " + pszWhat;
                return nullptr;
            }
            return argv[++i];
        };
        if (bOptions && Is(a, "--")) {
            bOptions = false;
        } else if (bOptions && (Is(a, "--print") || Is(a, "/p"))) {
            setPrint(SCommandLineInfo::FilePrint);
        } else if (bOptions && Is(a, "--print-to")) {
            const char* pszPrinter = value("a printer name");
            if (pszPrinter && setPrint(SCommandLineInfo::FilePrintTo)) info.strPrinterName = pszPrinter;
        } else if (bOptions && Is(a, "/pt")) {
            // The classic order: file, printer, and optionally driver and
            // port, which are of no use here.
            const char* pszFile = value("a file and a printer name");
            const char* pszPrinter = pszFile ? value("a printer name") : nullptr;
            if (pszPrinter && setPrint(SCommandLineInfo::FilePrintTo)) {
                info.files.emplace_back(pszFile);
                info.strPrinterName = pszPrinter;
                // Driver and port, when given, are taken and left unused.
                for (int n = 0; n < 2 && i + 1 < argc && argv[i + 1][0] != '-'; ++n)
                    ++i;
            }
        } else if (bOptions && Is(a, "--print-to-pdf")) {
            const char* pszOut = value("an output file");
            if (pszOut && setPrint(SCommandLineInfo::FilePrintToPdf)) info.strPdfPath = pszOut;
        } else if (bOptions && Is(a, "--screenshot")) {
            if (const char* pszOut = value("an output file")) info.strScreenshot = pszOut;
        } else if (bOptions && (Is(a, "--help") || Is(a, "-h"))) {
            info.bHelp = true;
        } else if (bOptions && Is(a, "--version")) {
            info.bVersion = true;
        } else if (bOptions && a[0] == '-' && a[1] != '\0') {
            info.strError = std::string("unknown option '") + a + "'";
        } else {
            info.files.emplace_back(a);
        }
    }
    if (!info.strError.empty()) return info;
    if (info.IsPrint() && info.files.empty()) {
        info.strError = "a print switch needs a file";
        return info;
    }
    // The PDF and the screenshot are outputs like any other: never one of
    // the files opened, never a sheet.
    COutputGuard guard;
    guard.AddInputs(info.files);
    for (const std::string* pstr : {&info.strPdfPath, &info.strScreenshot}) {
        if (!pstr->empty() && !guard.Check(*pstr, info.strError)) return info;
    }
    // Without a print switch, file names open their files; without any,
    // nothing opens (no empty document is made).
    if (!info.IsPrint())
        info.nShellCommand = info.files.empty() ? SCommandLineInfo::FileNothing : SCommandLineInfo::FileOpen;
    return info;
}

const char* UsageText() {
    return "usage: tesk [FILE...]                       open the sheet files in the viewer\n"
           "       tesk --print FILE                    print on the default printer (also /p FILE)\n"
           "       tesk --print-to PRINTER FILE         print on PRINTER (also /pt FILE PRINTER)\n"
           "       tesk --print-to-pdf OUT.pdf FILE     print into a PDF file instead of a printer\n"
           "       tesk --screenshot OUT.png [FILE...]  save the window as a PNG once shown, then exit\n"
           "       tesk info FILE [--grid]              what the file holds (no display needed)\n"
           "       tesk render FILE [options]           draw the view into PNG, PDF or SVG (no display "
           "needed)\n"
           "       tesk convert FILE OUT                a sheet to GeoTIFF, GeoPackage or GeoJSON (no "
           "display needed)\n"
           "       tesk --version | --help\n";
}

int RunChecked(const char* pszCommand, int (*pfnRun)(int, char**), int argc, char** argv) {
    int nResult = 2;
    try {
        nResult = pfnRun(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", pszCommand);
        nResult = 2;
    }
    // A write that failed leaves the stream's error flag; the last buffered
    // bytes fail (or not) here.
    errno = 0;
    const bool bFlushed = std::fflush(stdout) == 0;
    const int nErrno = errno;
    if (!bFlushed || std::ferror(stdout)) {
        if (nErrno)
            std::fprintf(stderr, "%s: cannot write the standard output: %s\n", pszCommand,
                         std::strerror(nErrno));
        else
            std::fprintf(stderr, "%s: cannot write the standard output\n", pszCommand);
        nResult = 2;
    }
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) nResult = 2;
    return nResult;
}
