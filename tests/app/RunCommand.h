// Runs a command line and captures its standard output and exit status.
#pragma once

#include <cstdio>
#include <string>
#include <sys/wait.h>

struct SCommandResult {
    // Stays -1 if the pipe cannot be opened or the command is ended by a signal.
    int nStatus = -1;
    std::string strOut;
};

inline SCommandResult RunCommand(const std::string& strCommand) {
    SCommandResult r;
    FILE* f = ::popen(strCommand.c_str(), "r");
    if (!f) return r;
    char buf[65536];
    size_t n;
    // Reads up to end of file before pclose, so the command is not cut off while writing.
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0)
        r.strOut.append(buf, n);
    const int nWait = ::pclose(f);
    r.nStatus = WIFEXITED(nWait) ? WEXITSTATUS(nWait) : -1;
    return r;
}

// Quotes for the shell: an inner quote closes the string, adds an escaped quote and reopens it.
inline std::string Quote(const std::string& s) {
    std::string q = "'";
    for (char c : s)
        q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

inline const std::string& TeskBinary() {
    static const std::string str = TESK_BINARY;
    return str;
}

inline std::string Sample(const char* pszName) {
    return std::string(TESK_SAMPLES_DIR) + "/" + pszName;
}
