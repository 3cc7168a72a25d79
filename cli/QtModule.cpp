/*
 * Loads the Qt module on first use, keeps the outcome for the life of the process, and forwards a
 * command line to the entry point the caller picks.
 */
#include "QtModule.h"

#include "Modules.h"

#include <dlfcn.h>

#include <cstdio>
#include <mutex>

const STeskQtModule* LoadQtModule(std::string& strWhy) {
    static std::once_flag s_once;
    static const STeskQtModule* s_pModule = nullptr;
    static std::string s_strWhy;
    // Concurrent callers wait here until the first has finished, so the statics are read below
    // without a lock; a failure is kept too, not retried.
    std::call_once(s_once, [] {
        const bool bLoaded = OpenProgramModule(
            TESK_QT_MODULE,
            [](void* pModule) {
                auto pfnEntry = reinterpret_cast<FTeskQtModule>(::dlsym(pModule, TESK_QT_MODULE_ENTRY));
                // A missing entry symbol and a refused version both leave null here.
                s_pModule = pfnEntry ? pfnEntry(TESK_QT_MODULE_VERSION) : nullptr;
                return s_pModule != nullptr;
            },
            s_strWhy);
        if (!bLoaded) s_strWhy = std::string("the Qt part of tesk (") + TESK_QT_MODULE + ") " + s_strWhy;
    });
    // strWhy is left untouched on success.
    if (!s_pModule) strWhy = s_strWhy;
    return s_pModule;
}

int RunInQtModule(const char* pszCommand, STeskQtModule::FRun STeskQtModule::*pmRun, int argc, char** argv) {
    std::string strWhy;
    const STeskQtModule* pModule = LoadQtModule(strWhy);
    if (!pModule) {
        std::fprintf(stderr, "%s: %s\n", pszCommand, strWhy.c_str());
        return 2;
    }
    // With pmRun = &STeskQtModule::pfnRunRender this calls pModule->pfnRunRender(argc, argv).
    return (pModule->*pmRun)(argc, argv);
}
