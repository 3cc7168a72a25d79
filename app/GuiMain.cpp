// The window side of tesk: the application object, the settings store and
// the message loop.
#include "GuiMain.h"
#include "Artwork.h"
#include "CommandLine.h"
#include "HeadlessQt.h"
#include "QtSettingsStore.h"
#include "Resources.h"
#include "TeskApp.h"
#include "Version.h"

#include <QApplication>
#include <QFont>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

bool HasDisplay() {
    for (const char* pszVar : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* psz = std::getenv(pszVar);
        if (psz && *psz) return true;
    }
    return false;
}

// The leak checker reports when the process ends normally; a build that
// carries it takes the long way out so that check still runs.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool TEAR_DOWN_AT_EXIT = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool TEAR_DOWN_AT_EXIT = true;
#else
constexpr bool TEAR_DOWN_AT_EXIT = false;
#endif
#else
constexpr bool TEAR_DOWN_AT_EXIT = false;
#endif

// Once the main window has closed nothing is left to show or to keep: every
// setting was synced to disk as it was written and every file the run wrote
// was committed by the command that wrote it. What remains is teardown the
// user cannot see but has to wait for: freeing the open sheets, joining the
// paint threads, and the framework's own goodbyes (handing the clipboard to a
// clipboard manager, closing the desktop bus and accessibility connections,
// the display connection's reader thread). Any of those waiting on another
// process keeps ours alive after its window is gone, so the run ends here.
[[noreturn]] void EndGuiProcess(int nExitCode) {
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(nExitCode);
}

} // namespace

int RunGuiApplication(int argc, char** argv) {
    if (int nExit = 0; AnswerHelpOrVersion(argc, argv, nExit)) return nExit;
    // Printing from the command line shows no window and needs no display.
    const bool bPrint = HasSwitch(argc, argv, {"--print", "--print-to", "/p", "/pt", "--print-to-pdf"});
    if (!HasDisplay()) {
        if (!bPrint) {
            std::fprintf(stderr, "tesk: no display (DISPLAY or WAYLAND_DISPLAY is not set); "
                                 "`tesk info` and `tesk render` work without one\n");
            return 2;
        }
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }

    QApplication::setOrganizationName(QString::fromUtf8(SETTINGS_ORGANIZATION));
    QApplication::setApplicationName(QString::fromUtf8(SETTINGS_APPLICATION));
    QApplication::setApplicationVersion(QStringLiteral(TESK_VERSION));
    // The desktop entry tesk.desktop: window icon and grouping on the desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("tesk"));
    InstallQtNoticeFilter();
    QApplication app(argc, argv);
    app.setWindowIcon(AppIcon());
    // The framework's dialogs speak the menus' language (in English when
    // Qt's translations are missing).
    InstallFrameworkTranslations(&app);
    // The faces the resources ask for, and those standing in for them.
    QFont::insertSubstitution(QString::fromUtf8(DIALOG_FACE), QString::fromUtf8(DIALOG_FACE_STAND_IN));
    QFont::insertSubstitution(QStringLiteral("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"));

    // Qt has taken its own options out of argv by now.
    const SCommandLineInfo info = ParseCommandLine(argc, argv);
    if (!info.strError.empty()) {
        std::fprintf(stderr, "tesk: %s\n%s", info.strError.c_str(), UsageText());
        return 2;
    }

    CQtSettingsStore store;
    CTeskApp tesk(store);
    // Headless (a print run without a display) nobody sees a box.
    tesk.SetInteractive(QGuiApplication::platformName() != QLatin1String("offscreen"));
    if (!tesk.InitInstance(info)) return tesk.GetExitCode();
    const int nExitCode = app.exec();
    // The settings reach the disk before the process goes.
    store.Sync();
    if (!TEAR_DOWN_AT_EXIT) EndGuiProcess(nExitCode);
    return nExitCode;
}
