// The entry point of libtesk_qt.so (cli/QtModule.h): the window and the
// `tesk render` that paints PDF and SVG through Qt.
#include "QtModule.h"
#include "CommandLine.h"
#include "GuiMain.h"

extern "C" __attribute__((visibility("default"))) const STeskQtModule* TeskQtModule(int nVersion) {
    static const STeskQtModule s_module = {RunGuiApplication, RunRenderCommand};
    return nVersion == TESK_QT_MODULE_VERSION ? &s_module : nullptr;
}
