// What a run never writes over: its own inputs, found by device and inode
// (so a symbolic link or a hard link to an input is the input), and any
// existing file the loader recognises as a sheet. Every output and trace is
// checked before anything is written to it.
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

// True when the file at strPath is itself a sheet. The kind is told from the
// first bytes alone, as the loader tells it, so a large existing output is
// not read whole.
bool IsSheetFile(const std::string& strPath);

// True when both paths name one existing file (device and inode).
bool IsSameFile(const std::string& strA, const std::string& strB);

class COutputGuard {
public:
    // Remembers an input of the run (one that cannot be found is no file to
    // protect).
    void AddInput(const std::string& strPath);
    void AddInputs(const std::vector<std::string>& paths) {
        for (const std::string& str : paths)
            AddInput(str);
    }

    // True when strOutput may be written; otherwise false with a one-line
    // reason ("'x.png' is the input 'x.png'", "'a.sem' is a sheet file ...").
    bool Check(const std::string& strOutput, std::string& strWhy) const;

private:
    struct SInput {
        dev_t nDevice;
        ino_t nInode;
        std::string strPath;
    };
    std::vector<SInput> m_inputs;
};
