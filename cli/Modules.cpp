/*
 * Finds a shared module relative to the running executable, not the working directory, and loads
 * it. Each candidate path is tried in turn until the caller's pfnAccept takes one; the reasons for
 * refusals are gathered for the caller's message.
 */
#include "Modules.h"

#include <dlfcn.h>
#include <filesystem>
#include <system_error>
#include <unistd.h>

#ifndef TESK_MODULE_DIR
#define TESK_MODULE_DIR "."
#endif

std::string ProgramDir() {
    std::error_code ec;
    const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    // If the link cannot be read, the search falls back to the working directory.
    return ec ? std::string(".") : exe.parent_path().string();
}

bool OpenProgramModule(const char* pszModule, const std::function<bool(void* pModule)>& pfnAccept,
                       std::string& strWhy) {
    const std::string strDir = ProgramDir();
    const std::string candidates[] = {strDir + "/" + pszModule,
                                      strDir + "/" + TESK_MODULE_DIR + "/" + pszModule};
    std::string strErrors;
    for (const std::string& strPath : candidates) {
        if (::access(strPath.c_str(), F_OK) != 0) continue;
        // RTLD_NOW makes unresolved functions fail here, where the next candidate can still be
        // tried, not at a later call.
        void* pModule = ::dlopen(strPath.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!pModule) {
            // dlerror clears its message when read, so it is called once and kept.
            const char* pszError = ::dlerror();
            strErrors += std::string(strErrors.empty() ? "" : "; ") + (pszError ? pszError : strPath);
            continue;
        }
        // Never closed: what a module starts (GDAL's drivers and threads,
        // Qt's application) lives until the process ends.
        if (pfnAccept(pModule)) return true;
        strErrors += std::string(strErrors.empty() ? "" : "; ") + strPath + " is not this version's";
    }
    // No errors means that neither path existed.
    strWhy = strErrors.empty() ? "is not installed beside " + strDir : "cannot be loaded: " + strErrors;
    return false;
}
