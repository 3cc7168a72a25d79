/*
 * Turns the window's arguments into one SCommandLineInfo and gives every command a common ending.
 * ParseCommandLine first rewrites the classic switches into the long form, then runs the option
 * table, whose handlers write straight into the result, and last checks how the settings fit
 * together. The first failure ends the parse with strError filled and the other fields left as
 * they stood, so strError has to be read before them. Help and version can also be answered from
 * the raw argv, without that parse.
 */
#include "CommandLine.h"

#include "Options.h"
#include "OutputGuard.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// The classic switches of the framework's command line, /p FILE and /pt
// FILE PRINTER [DRIVER [PORT]], in the form of the others: --print FILE and
// --print-to PRINTER FILE (driver and port, when given, are of no use here).
bool TranslateClassicSwitches(int argc, const char* const* argv, std::vector<std::string>& args,
                              std::string& strWhy) {
    bool bOptions = true;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // The "--" itself is passed on as well, so the option parser sees the same end of options.
        if (a == "--") bOptions = false;
        if (bOptions && a == "/p") {
            args.emplace_back("--print");
        } else if (bOptions && a == "/pt") {
            // Both values must exist before argv is read at i + 1 and i + 2: for "tesk /pt a.mem",
            // i is 1 and argc 3, so this fails.
            if (i + 2 >= argc) {
                strWhy = "/pt needs a file and a printer name";
                return false;
            }
            args.emplace_back("--print-to");
            // The order is swapped: "/pt a.mem LP" becomes "--print-to LP a.mem", which leaves the
            // file as a plain argument.
            args.emplace_back(argv[i + 2]);
            args.emplace_back(argv[i + 1]);
            i += 2;
            // Skips at most two arguments after the printer and stops at one beginning with '-',
            // so "/pt a.mem LP drv --screenshot o.png" drops only drv. A plain file name in that
            // place is taken for the driver or port.
            for (int n = 0; n < 2 && i + 1 < argc && argv[i + 1][0] != '-'; ++n)
                ++i;
        } else {
            args.push_back(a);
        }
    }
    return true;
}

} // namespace

SCommandLineInfo ParseCommandLine(int argc, const char* const* argv) {
    SCommandLineInfo info;
    using C = SCommandLineInfo;
    // Builds the handler of one print switch. Handlers keep a reference to info and a pointer into
    // it, so the table must not outlive this call.
    auto print = [&info](C::EShellCommand n, std::string* pstrValue = nullptr) {
        return [&info, n, pstrValue](const std::string& str, std::string& strWhy) {
            // Repeating the same switch is accepted and the last value wins; only a different
            // print switch is refused.
            if (info.IsPrint() && info.nShellCommand != n) {
                strWhy = "only one print switch may be given";
                return false;
            }
            if (pstrValue && str.empty()) return false;
            info.nShellCommand = n;
            if (pstrValue) *pstrValue = str;
            return true;
        };
    };
    const std::vector<SOptionSpec> table = {
        {"--print", nullptr, print(C::FilePrint)},
        {"--print-to", "a printer name", print(C::FilePrintTo, &info.strPrinterName)},
        {"--print-to-pdf", "an output file", print(C::FilePrintToPdf, &info.strPdfPath)},
        TextOption("--screenshot", "an output file", info.strScreenshot),
        SwitchOption("--help", info.bHelp),
        SwitchOption("-h", info.bHelp),
        SwitchOption("--version", info.bVersion),
    };
    std::vector<std::string> args;
    if (!TranslateClassicSwitches(argc, argv, args, info.strError)) return info;
    std::vector<const char*> pointers;
    // These pointers refer to the strings in args, which must stay unchanged until ParseOptions
    // returns.
    pointers.reserve(args.size());
    for (const std::string& str : args)
        pointers.push_back(str.c_str());
    if (!ParseOptions(static_cast<int>(pointers.size()), pointers.data(), table, info.files, info.strError))
        return info;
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
        // An empty path means the switch was not given. The inputs must already be in the guard
        // for this check to compare against them.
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

bool HasSwitch(int argc, const char* const* argv, std::initializer_list<const char*> names) {
    for (int i = 1; i < argc; ++i) {
        // Tested before the names, so a file called "--help" can still be given after "--".
        if (std::strcmp(argv[i], "--") == 0) return false;
        for (const char* pszName : names)
            if (std::strcmp(argv[i], pszName) == 0) return true;
    }
    return false;
}

bool AnswerHelpOrVersion(int argc, const char* const* argv, int& nExit) {
    // Help wins when both are asked for; nExit is left untouched when neither is.
    if (HasSwitch(argc, argv, {"--help", "-h"})) {
        std::fputs(UsageText(), stdout);
        nExit = 0;
        return true;
    }
    if (HasSwitch(argc, argv, {"--version"})) {
        std::printf("%s\n", APP_VERSION_TEXT);
        nExit = 0;
        return true;
    }
    return false;
}

int RunChecked(const char* pszCommand, int (*pfnRun)(int, char**), int argc, char** argv) {
    int nResult = 2;
    try {
        // Only std::bad_alloc is caught below; another exception passes through to the caller, and
        // the flushes are then not reached.
        nResult = pfnRun(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "%s: out of memory\n", pszCommand);
        nResult = 2;
    }
    // A write that failed leaves the stream's error flag; the last buffered
    // bytes fail (or not) here.
    errno = 0;
    const bool bFlushed = std::fflush(stdout) == 0;
    // Saved at once, because later calls may change errno. It stays 0 when an earlier write set
    // the error flag but this flush succeeded, and the message then gives no reason.
    const int nErrno = errno;
    if (!bFlushed || std::ferror(stdout)) {
        if (nErrno)
            std::fprintf(stderr, "%s: cannot write the standard output: %s\n", pszCommand,
                         std::strerror(nErrno));
        else
            std::fprintf(stderr, "%s: cannot write the standard output\n", pszCommand);
        nResult = 2;
    }
    // A failure here shows only in the exit status, since stderr is where a message would have
    // gone.
    if (std::fflush(stderr) != 0 || std::ferror(stderr)) nResult = 2;
    return nResult;
}
