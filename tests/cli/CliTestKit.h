// Shared by the command-line tests: a fresh folder per test, the program run
// through the shell with its stdout and stderr captured, files read whole.
#pragma once
#include "kit/TempFolderTest.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace clitest {

namespace fs = std::filesystem;

inline std::string ReadFile(const std::string& strPath) {
    std::ifstream f(strPath, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline std::string Sample(const char* pszName) {
    return std::string(TESK_SAMPLES_DIR) + "/" + pszName;
}

struct SRun {
    int nStatus = -1;
    std::string strOut;
    std::string strErr;
};

// Runs `tesk ARGS` (ARGS as the shell reads them, redirections included
// unless stdout is captured) in the folder strDir.
inline SRun RunTesk(const std::string& strDir, const std::string& strArgs, bool bCaptureOut = true) {
    const std::string strOut = strDir + "/.stdout", strErr = strDir + "/.stderr";
    const std::string strCommand = "cd " + Quote(strDir) + " && " + Quote(TESK_BINARY) + " " + strArgs +
                                   (bCaptureOut ? " >" + Quote(strOut) : std::string()) + " 2>" +
                                   Quote(strErr);
    const int nWait = std::system(strCommand.c_str());
    SRun r;
    r.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    r.strOut = ReadFile(strOut);
    r.strErr = ReadFile(strErr);
    std::error_code ec;
    fs::remove(strOut, ec);
    fs::remove(strErr, ec);
    return r;
}

// A fresh folder per test, removed afterwards.
class CFolderTest : public CTempFolderTest {
protected:
    CFolderTest() : CTempFolderTest("tesk-cli") {}
    SRun Tesk(const std::string& strArgs, bool bCaptureOut = true) const {
        return RunTesk(m_dir.string(), strArgs, bCaptureOut);
    }
    // A sample copied into the folder under strName.
    std::string Copy(const char* pszSample, const std::string& strName) const {
        fs::create_directories(fs::path(Path(strName)).parent_path());
        fs::copy_file(Sample(pszSample), Path(strName), fs::copy_options::overwrite_existing);
        return Path(strName);
    }
};

} // namespace clitest
