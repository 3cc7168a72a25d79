// The command line of tesk. `tesk info`, `tesk render` and `tesk convert`
// are headless subcommands that need no display; everything else starts the
// window (app/GuiMain.h), whose switches are parsed here too so that the
// whole command line and its usage text live in one place.
#pragma once

#include "Version.h"

#include <initializer_list>
#include <string>
#include <vector>

int RunInfoCommand(int argc, char** argv);
int RunRenderCommand(int argc, char** argv);
// `tesk convert FILE OUT` and `tesk convert [--outdir DIR] [--format EXT] FILE...`:
// sheets to GeoTIFF, GeoPackage or GeoJSON through GDAL.
int RunConvertCommand(int argc, char** argv);

// Runs one command of the program (a subcommand, or the window) and ends it
// the same way for all: running out of memory anywhere in it is "tesk
// NAME: out of memory" and exit status 2, never an abort; and whatever it
// wrote to stdout and stderr is flushed and checked, so output lost on a full
// disk or a closed pipe is exit status 2 with the reason, not a silent 0.
int RunChecked(const char* pszCommand, int (*pfnRun)(int, char**), int argc, char** argv);

// What the window's command line asks for, as the framework's command-line
// information holds it. Paths are the bytes given on the command line.
struct SCommandLineInfo {
    enum EShellCommand { FileNothing, FileOpen, FilePrint, FilePrintTo, FilePrintToPdf };
    EShellCommand nShellCommand = FileNothing;
    std::vector<std::string> files;
    std::string strPrinterName; // --print-to, /pt
    std::string strPdfPath;     // --print-to-pdf: print into a PDF file
    std::string strScreenshot;  // --screenshot: save the window once shown, then end
    bool bHelp = false;
    bool bVersion = false;
    std::string strError; // not empty: the command line is wrong, and why

    bool IsPrint() const {
        return nShellCommand == FilePrint || nShellCommand == FilePrintTo || nShellCommand == FilePrintToPdf;
    }
};

// argv[0] is the program; the arguments follow.
SCommandLineInfo ParseCommandLine(int argc, const char* const* argv);

// The usage text of the whole program.
const char* UsageText();

inline constexpr const char* APP_VERSION_TEXT = "Tesk Version " TESK_VERSION;

// Whether argv (argv[0] the program) holds one of pszNames before any "--".
bool HasSwitch(int argc, const char* const* argv, std::initializer_list<const char*> names);
// `tesk --help` and `tesk --version`, given anywhere before "--", are
// answered without the window: true, with the exit status, when argv asks
// for one of them.
bool AnswerHelpOrVersion(int argc, const char* const* argv, int& nExit);
