// The window and the pictures Qt paints (PDF and SVG from `tesk render`),
// in a module of their own (libtesk_qt.so) that the program opens only when
// a run needs them. Loading Qt (Widgets, Gui, Core, PrintSupport, Svg, DBus
// and what they pull in) takes several times longer than a whole `tesk info`
// or a small `tesk render` to PNG, and those never draw through Qt.
//
// The module holds its own copy of everything it runs: the program hands it
// the command line and gets the exit status back, nothing else crosses.
#pragma once

#include <string>

struct STeskQtModule {
    using FRun = int (*)(int argc, char** argv);
    // The window (app/GuiMain.h), with the whole command line.
    FRun pfnRunGui;
    // `tesk render` with the arguments after "render", as the program got
    // them, when they ask for a PDF or SVG.
    FRun pfnRunRender;
};

// Raised whenever the structure above changes, so that a stale module is
// refused rather than called wrongly.
constexpr int TESK_QT_MODULE_VERSION = 1;
constexpr const char* TESK_QT_MODULE_ENTRY = "TeskQtModule";
constexpr const char* TESK_QT_MODULE = "libtesk_qt.so";
// The module's one exported function: its entry points, or null when
// nVersion is not the module's.
using FTeskQtModule = const STeskQtModule* (*)(int nVersion);

// Opens the module (Modules.h) once; null with the reason when it is
// missing or stale.
const STeskQtModule* LoadQtModule(std::string& strWhy);
// Runs pfnRun of the module, or says on stderr why the module cannot be
// opened (exit status 2); pszCommand prefixes that message.
int RunInQtModule(const char* pszCommand, STeskQtModule::FRun STeskQtModule::*pmRun, int argc, char** argv);
