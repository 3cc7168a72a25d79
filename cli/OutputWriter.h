// The one way the program writes a file: a PNG, PDF, SVG or trace of
// `tesk render`, the GeoTIFF, GeoPackage or GeoJSON of `tesk convert`.
//
// The new content goes into a temporary in the target's own folder; every
// write is checked; the temporary is flushed to the disk (fsync) and only
// then renamed over the target. Whatever fails on the way, the temporary is
// removed, the old target stays byte for byte as it was, and the reason
// (the system's errno text, or the producer's own message) is kept for the
// command to print before it exits 2. Two processes writing the same name
// each make a complete file; the last rename wins.
//
// The temporary has no name while it is written (O_TMPFILE) where the file
// system allows, so a killed run leaves nothing behind; it gets a name
// at the end: a new target is linked under its own name at once, and one
// that replaces a file gets a temporary name (".NAME.tesk-XXXXXX.EXT",
// locked with flock while its writer lives) for the instant between linking
// and renaming, or for the whole write on a file system without unnamed
// files. Any such name that no live process holds is stale, and the next
// run that writes into that folder removes it.
//
// A device or pipe (/dev/null, /dev/stdout, a FIFO) is written straight
// into, every write still checked: there is no file to keep, and a rename
// would replace the device.
//
// A batch takes the commits off its drawing threads (CCommitHandoff): the
// file is written there, every write checked, and the rest (fsync, link,
// rename) happens on threads of the batch's own, so the waits for the disk
// overlap the drawing of the next files, and the fsyncs of many files wait
// together rather than one after another (a journalling file system commits
// them at once). Each file is still made durable on its own before its
// rename, so the guarantees above hold file by file.
//
// Plain C++ and POSIX: the Qt writers reach it through a QIODevice adapter
// (QtOutputDevice.h), GDAL through its in-memory files (ConvertGdal.h).
#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

class COutputFile {
public:
    // strTarget is the path the finished file gets. A symbolic link is
    // followed, so the file it names is replaced and the link stays.
    explicit COutputFile(const std::string& strTarget);
    // An uncommitted file is abandoned: the temporary goes, the target stays.
    ~COutputFile();
    COutputFile(const COutputFile&) = delete;
    COutputFile& operator=(const COutputFile&) = delete;

    // Makes the temporary. False with the reason in GetError().
    bool Open();
    // Appends bytes. After the first failure every call fails, and Commit
    // does too, with the first reason.
    bool Write(const void* pData, size_t nBytes);
    bool Write(const std::string& str) { return Write(str.data(), str.size()); }
    // A producer's own failure (an encoder, a painter): Commit then fails
    // with this reason. The first reason given wins.
    void Fail(const std::string& strWhy);

    // Flushes the content to the disk: after true, only the rename is left.
    // On a thread with a handoff, only the writes are completed (checked);
    // the flush to the disk is left to the commit.
    bool Finish();
    // Finish, then gives the file the target's name. On a thread with a
    // handoff, a file whose every write succeeded is handed over instead,
    // and true says only that: the taker commits it and reports how that
    // went; this object is then empty.
    bool Commit();
    // Drops the temporary; the target stays as it was.
    void Abandon();

    // For a writer that insists on opening a path itself (QPrinter's PDF
    // output): a path naming the open temporary, /proc/self/fd/N. Its bytes
    // bypass the checked writes, so the caller checks that the result is
    // whole (ReadTail) before Commit.
    std::string GetWriterPath() const;
    // Up to nBytes of the temporary's end.
    std::string ReadTail(size_t nBytes) const;

    bool IsFailed() const { return !m_strError.empty(); }
    const std::string& GetError() const { return m_strError; }
    const std::string& GetTarget() const { return m_strTarget; }

private:
    static constexpr size_t BUFFER_BYTES = 1 << 16;

    // Takes over other's file, leaving other empty (committed, nothing to
    // abandon): how a file is handed over.
    COutputFile(COutputFile&& other) noexcept;

    bool SetErrno(const char* pszWhat);
    bool Flush();
    bool WriteThrough(const void* pData, size_t nBytes);
    bool LinkAs(const std::string& strName) const;
    bool LinkTemporary();
    bool CloseCommitted();

    std::string m_strTarget; // as given, for messages
    std::string m_strPath;   // where the rename goes (links followed)
    std::string m_strDir;    // the folder of m_strPath
    std::string m_strTemp;   // the temporary's name, once it has one
    std::string m_strError;
    std::vector<char> m_buffer;
    int m_fd = -1;
    bool m_bUnnamed = false;
    bool m_bDirect = false;   // a device or pipe, written straight into
    bool m_bReplaces = false; // the target existed when the file was opened
    bool m_bFinished = false;
    bool m_bCommitted = false;
};

// Where the commits of the calling thread go while a CScopedCommitHandoff
// lives: a batch's workers hand their finished files over (Batch.cpp).
class CCommitHandoff {
public:
    // pFile has had every write succeed; its Commit (on any thread) makes
    // it durable and gives it its name.
    virtual void TakeCommit(std::unique_ptr<COutputFile> pFile) = 0;

protected:
    ~CCommitHandoff() = default;
};

class CScopedCommitHandoff {
public:
    explicit CScopedCommitHandoff(CCommitHandoff* pHandoff);
    ~CScopedCommitHandoff();
    CScopedCommitHandoff(const CScopedCommitHandoff&) = delete;
    CScopedCommitHandoff& operator=(const CScopedCommitHandoff&) = delete;

private:
    CCommitHandoff* m_pPrevious;
};

// The whole file at once.
bool WriteOutputFile(const std::string& strTarget, const void* pData, size_t nBytes, std::string& strWhy);
bool WriteOutputFile(const std::string& strTarget, const std::string& strData, std::string& strWhy);

// Removes the stale temporaries of killed runs from a folder: the names
// above, and those of earlier versions of `tesk convert`, when no process
// holds them and they are older than a few seconds. Done by Open once per
// folder and process.
void RemoveStaleTemporaries(const std::string& strDir);

// True when a name in a folder is one of our temporaries.
bool IsTemporaryName(const std::string& strName);
