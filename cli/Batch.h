// Working through many sheet files at once for `tesk render` and `tesk
// convert`: a pool of worker threads over whole files (each file is loaded,
// drawn or converted and written by one thread, start to end, the largest
// inputs first), a progress line on a terminal and a summary of the files
// that failed.
//
// A worker does not wait for the disk: the outputs it has written whole
// (every write checked) go to the batch's committer threads, which make each
// durable (fsync) and only then give it its name, the way the output writer
// does on its own (OutputWriter.h), while the worker draws its next file. A
// file counts as done, on the progress line and in the summary, once its
// outputs have their names; a commit that fails fails the file.
//
// Nothing a worker touches is shared with another worker except what is
// locked: each file has its own document, view, surface and output; the glyph
// store of the raster surface takes its own lock; messages go through the
// batch's lock so that lines never interleave.
#pragma once

#include <functional>
#include <string>
#include <vector>

struct SBatchItem {
    std::string strInput;
    // DIR/NAME: the output's path without its extension, which the work
    // adds (a conversion picks it by the kind of sheet it finds).
    std::string strOutputStem;
};

// One file's work. Returns true when the output was written; otherwise
// strError says why (one line, without the file name). strLog collects lines
// worth showing even on success (the loader's messages), each ending in '\n'.
using BatchWork = std::function<bool(const SBatchItem& item, std::string& strError, std::string& strLog)>;

// std::thread::hardware_concurrency(), at least 1.
int DefaultWorkerCount();

// "-j N": a whole number from 1 to 1024.
bool ParseWorkerCount(const char* psz, int& nWorkers);

// The items of a batch writing into DIR: NAME is the input's file name
// without its last extension (a leading dot does not start one). Inputs whose
// NAMEs coincide (hokkaido-6342.sem and hokkaido-6342.tem) keep their whole
// file names instead (hokkaido-6342.sem.png), so no output overwrites
// another; when even those coincide (a/x.mem and b/x.mem), false with the
// reason.
bool MakeBatchItems(const std::string& strDir, const std::vector<std::string>& inputs,
                    std::vector<SBatchItem>& items, std::string& strWhy);

// Creates DIR (and its parents) when it does not exist. False with the
// reason when it cannot be created or is not a directory.
bool PrepareOutputDir(const std::string& strDir, std::string& strWhy);

// Why a file could not be opened at all: "cannot open it: No such file or
// directory", "cannot open it: not a regular file".
std::string DescribeOpenFailure(const std::string& strPath);

// Runs work over every item on min(nWorkers, items) threads (and up to 8
// committer threads, which mostly wait for the disk). On a terminal
// (stderr a tty) a line "\r[DONE/TOTAL] FILE" follows the finished files.
// At the end, when any failed, prints "K of N files failed:" and one line
// "  FILE: reason" per failed file in the order given. Returns 0 when every
// item succeeded, 2 otherwise. pszCommand prefixes the log lines
// ("tesk convert").
int RunBatch(const char* pszCommand, const std::vector<SBatchItem>& items, int nWorkers,
             const BatchWork& work);
