/*
 * Gives a process that has no Qt application one of its own and puts a filter in front of Qt's
 * message handler. The platform and the filter are settled first, because Qt picks its platform,
 * and may print notices, while the application is being built.
 */
#include "HeadlessQt.h"

#include <QGuiApplication>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

QtMessageHandler g_pfnPreviousHandler = nullptr;
bool g_bFilterInstalled = false;

void FilterQtMessage(QtMsgType nType, const QMessageLogContext& context, const QString& strMessage) {
    if (strMessage.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR not set"))) return;
    if (g_pfnPreviousHandler) {
        g_pfnPreviousHandler(nType, context, strMessage);
    } else {
        // Qt's own default: the formatted message on stderr.
        std::fprintf(stderr, "%s\n", qFormatLogMessage(nType, context, strMessage).toLocal8Bit().constData());
        std::fflush(stderr);
    }
}

} // namespace

void InstallQtNoticeFilter() {
    // A second install would get FilterQtMessage back as the previous handler, and it would then
    // call itself without end.
    if (g_bFilterInstalled) return;
    g_pfnPreviousHandler = qInstallMessageHandler(FilterQtMessage);
    g_bFilterInstalled = true;
}

CHeadlessQt::CHeadlessQt() {
    if (QGuiApplication::instance()) return;
    if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
    InstallQtNoticeFilter();
    // QGuiApplication keeps references to argc and argv, so they must outlive it; hence statics.
    static int s_nArgc = 1;
    static char s_szName[] = "tesk";
    static char* s_apArgv[] = {s_szName, nullptr};
    m_pApp = std::make_unique<QGuiApplication>(s_nArgc, s_apArgv);
}

CHeadlessQt::~CHeadlessQt() = default;
