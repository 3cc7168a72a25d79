#include "OutputWriter.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <random>
#include <set>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

// A temporary younger than this is never taken for stale: it may be one that
// its writer has just made and not yet locked.
constexpr int STALE_AFTER_SECONDS = 10;

constexpr const char* TEMP_MARK = ".tesk-";
constexpr size_t TEMP_RANDOM = 6;

std::string DirOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    if (nSlash == std::string::npos) return ".";
    if (nSlash == 0) return "/";
    return strPath.substr(0, nSlash);
}

std::string NameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

// A symbolic link is followed to the file it names (which need not exist
// yet), so that the rename replaces that file and the link stays a link.
std::string ResolveLinks(const std::string& strPath) {
    std::string str = strPath;
    for (int nHops = 0; nHops < 40; ++nHops) {
        char buf[4096];
        const ssize_t n = ::readlink(str.c_str(), buf, sizeof buf - 1);
        if (n < 0) break;
        buf[n] = '\0';
        const std::string strLink(buf, static_cast<size_t>(n));
        if (strLink[0] == '/') {
            str = strLink;
        } else {
            std::string strJoined = DirOf(str);
            strJoined += '/';
            strJoined += strLink;
            str = std::move(strJoined);
        }
    }
    return str;
}

// Six characters of [A-Za-z0-9], as mkstemp makes them.
std::string RandomPart() {
    static const char s_szAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    static std::atomic<unsigned> s_nCounter{0};
    thread_local std::mt19937_64 rng(
        std::random_device{}() ^ (static_cast<std::uint64_t>(::getpid()) << 32) ^
        static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
        s_nCounter.fetch_add(1));
    std::string str(TEMP_RANDOM, 'A');
    for (char& c : str)
        c = s_szAlphabet[rng() % (sizeof s_szAlphabet - 1)];
    return str;
}

// ".NAME.tesk-XXXXXX.EXT": hidden, recognisable, and with the target's
// extension, as earlier versions named theirs.
std::string TemporaryName(const std::string& strTargetName) {
    const size_t nDot = strTargetName.find_last_of('.');
    const bool bExt = nDot != std::string::npos && nDot > 0;
    const std::string strStem = bExt ? strTargetName.substr(0, nDot) : strTargetName;
    const std::string strExt = bExt ? strTargetName.substr(nDot) : std::string();
    // Keeps the name within NAME_MAX however long the target's is.
    return "." + strStem.substr(0, 160) + TEMP_MARK + RandomPart() + strExt.substr(0, 40);
}

std::string ErrnoText(int nErr) {
    return std::strerror(nErr);
}

thread_local CCommitHandoff* t_pHandoff = nullptr;

} // namespace

CScopedCommitHandoff::CScopedCommitHandoff(CCommitHandoff* pHandoff) : m_pPrevious(t_pHandoff) {
    t_pHandoff = pHandoff;
}

CScopedCommitHandoff::~CScopedCommitHandoff() {
    t_pHandoff = m_pPrevious;
}

bool IsTemporaryName(const std::string& strName) {
    if (strName.size() < 2 || strName[0] != '.') return false;
    // The mark may occur in the stem too: any occurrence followed by six
    // random characters and the end or a dot will do.
    for (size_t nPos = strName.find(TEMP_MARK, 1); nPos != std::string::npos;
         nPos = strName.find(TEMP_MARK, nPos + 1)) {
        const size_t nRandom = nPos + std::strlen(TEMP_MARK);
        if (nRandom + TEMP_RANDOM > strName.size()) return false;
        bool bAlnum = true;
        for (size_t i = 0; i < TEMP_RANDOM; ++i) {
            const unsigned char c = static_cast<unsigned char>(strName[nRandom + i]);
            bAlnum = bAlnum && ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'));
        }
        const size_t nEnd = nRandom + TEMP_RANDOM;
        if (bAlnum && nPos > 1 && (nEnd == strName.size() || strName[nEnd] == '.')) return true;
    }
    return false;
}

void RemoveStaleTemporaries(const std::string& strDir) {
    {
        static std::mutex s_mutex;
        static std::set<std::string> s_done;
        std::lock_guard<std::mutex> lock(s_mutex);
        if (!s_done.insert(strDir).second) return;
    }
    DIR* pDir = ::opendir(strDir.c_str());
    if (!pDir) return;
    const int dirFd = ::dirfd(pDir);
    const std::time_t now = std::time(nullptr);
    while (const dirent* pEntry = ::readdir(pDir)) {
        const std::string strName = pEntry->d_name;
        if (!IsTemporaryName(strName)) continue;
        struct stat st {};
        if (::fstatat(dirFd, strName.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        if (!S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) continue;
        if (now - st.st_mtime < STALE_AFTER_SECONDS) continue;
        // A live writer holds its temporary locked: a lock we can take
        // means nobody is writing it any more.
        const int fd = ::openat(dirFd, strName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) continue;
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (S_ISDIR(st.st_mode)) {
                std::error_code ec;
                std::filesystem::remove_all(std::filesystem::path(strDir) / strName, ec);
            } else {
                ::unlinkat(dirFd, strName.c_str(), 0);
            }
        }
        ::close(fd);
    }
    ::closedir(pDir);
}

COutputFile::COutputFile(const std::string& strTarget) : m_strTarget(strTarget) {
    // A device, pipe or socket (/dev/null, /dev/stdout, a FIFO) is written
    // straight into: it holds no file to protect, and renaming over it
    // would replace the device itself.
    struct stat st {};
    if (::stat(strTarget.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) {
        m_bDirect = true;
        m_strPath = strTarget;
    } else {
        m_strPath = ResolveLinks(strTarget);
    }
    m_strDir = DirOf(m_strPath);
}

COutputFile::COutputFile(COutputFile&& other) noexcept
    : m_strTarget(std::move(other.m_strTarget)), m_strPath(std::move(other.m_strPath)),
      m_strDir(std::move(other.m_strDir)), m_strTemp(std::move(other.m_strTemp)),
      m_strError(std::move(other.m_strError)), m_buffer(std::move(other.m_buffer)), m_fd(other.m_fd),
      m_bUnnamed(other.m_bUnnamed), m_bDirect(other.m_bDirect), m_bReplaces(other.m_bReplaces),
      m_bFinished(other.m_bFinished), m_bCommitted(other.m_bCommitted) {
    other.m_strTemp.clear();
    other.m_fd = -1;
    other.m_bCommitted = true;
}

COutputFile::~COutputFile() {
    if (!m_bCommitted) Abandon();
}

bool COutputFile::SetErrno(const char* pszWhat) {
    const int nErr = errno;
    if (m_strError.empty()) m_strError = std::string(pszWhat) + " '" + m_strTarget + "': " + ErrnoText(nErr);
    return false;
}

void COutputFile::Fail(const std::string& strWhy) {
    if (m_strError.empty()) m_strError = "cannot write '" + m_strTarget + "': " + strWhy;
}

bool COutputFile::Open() {
    if (m_fd >= 0) return true;
    m_buffer.reserve(BUFFER_BYTES);
    if (IsFailed()) return false;
    if (m_bDirect) {
        m_fd = ::open(m_strPath.c_str(), O_WRONLY | O_CLOEXEC);
        return m_fd >= 0 || SetErrno("cannot write");
    }
    RemoveStaleTemporaries(m_strDir);
    // The new file keeps the permissions of the one it replaces.
    mode_t nMode = 0666;
    struct stat stOld {};
    const bool bOld = ::stat(m_strPath.c_str(), &stOld) == 0;
    if (bOld && S_ISDIR(stOld.st_mode)) {
        errno = EISDIR;
        return SetErrno("cannot write");
    }

    m_fd = ::open(m_strDir.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, nMode);
    if (m_fd >= 0) {
        m_bUnnamed = true;
    } else if (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL) {
        // No unnamed files here: a named one, locked while we write it.
        for (int nTry = 0; nTry < 100 && m_fd < 0; ++nTry) {
            const std::string strTemp = m_strDir + "/" + TemporaryName(NameOf(m_strPath));
            m_fd = ::open(strTemp.c_str(), O_CREAT | O_EXCL | O_RDWR | O_CLOEXEC, nMode);
            if (m_fd >= 0)
                m_strTemp = strTemp;
            else if (errno != EEXIST)
                break;
        }
    }
    if (m_fd < 0) return SetErrno("cannot write");
    ::flock(m_fd, LOCK_EX | LOCK_NB);
    if (bOld) ::fchmod(m_fd, stOld.st_mode & 07777);
    m_bReplaces = bOld;
    return true;
}

std::string COutputFile::GetWriterPath() const {
    return m_fd >= 0 ? "/proc/self/fd/" + std::to_string(m_fd) : std::string();
}

std::string COutputFile::ReadTail(size_t nBytes) const {
    struct stat st {};
    if (m_fd < 0 || ::fstat(m_fd, &st) != 0 || st.st_size <= 0) return std::string();
    const size_t nSize = static_cast<size_t>(st.st_size);
    const size_t n = nBytes < nSize ? nBytes : nSize;
    std::string str(n, '\0');
    const ssize_t nRead = ::pread(m_fd, str.data(), n, static_cast<off_t>(nSize - n));
    str.resize(nRead > 0 ? static_cast<size_t>(nRead) : 0);
    return str;
}

bool COutputFile::Write(const void* pData, size_t nBytes) {
    if (IsFailed()) return false;
    if (m_fd < 0 || m_bFinished) {
        Fail("written after it was closed");
        return false;
    }
    // Small writes (an encoder's chunks, a painter's lines) are gathered.
    if (m_buffer.size() + nBytes <= BUFFER_BYTES) {
        m_buffer.insert(m_buffer.end(), static_cast<const char*>(pData),
                        static_cast<const char*>(pData) + nBytes);
        return true;
    }
    return Flush() && WriteThrough(pData, nBytes);
}

bool COutputFile::Flush() {
    if (m_buffer.empty()) return !IsFailed();
    const bool bOk = WriteThrough(m_buffer.data(), m_buffer.size());
    m_buffer.clear();
    return bOk;
}

bool COutputFile::WriteThrough(const void* pData, size_t nBytes) {
    if (IsFailed()) return false;
    const char* p = static_cast<const char*>(pData);
    while (nBytes > 0) {
        const ssize_t n = ::write(m_fd, p, nBytes);
        if (n < 0) {
            if (errno == EINTR) continue;
            return SetErrno("cannot write");
        }
        if (n == 0) {
            errno = EIO;
            return SetErrno("cannot write");
        }
        p += n;
        nBytes -= static_cast<size_t>(n);
    }
    return true;
}

bool COutputFile::Finish() {
    if (m_bFinished) return !IsFailed();
    if (IsFailed()) return false;
    if (m_fd < 0) {
        Fail("it was never opened");
        return false;
    }
    if (!Flush()) return false;
    if (t_pHandoff && !m_bDirect) return true;
    // Devices and pipes need not support fsync.
    if (::fsync(m_fd) != 0 && !(m_bDirect && (errno == EINVAL || errno == EROFS)))
        return SetErrno("cannot write");
    m_bFinished = true;
    return true;
}

bool COutputFile::LinkAs(const std::string& strName) const {
    const std::string strProc = "/proc/self/fd/" + std::to_string(m_fd);
    return ::linkat(AT_FDCWD, strProc.c_str(), AT_FDCWD, strName.c_str(), AT_SYMLINK_FOLLOW) == 0;
}

// An unnamed file that replaces one gets a temporary name beside the
// target first: linkat cannot replace a file, rename can.
bool COutputFile::LinkTemporary() {
    for (int nTry = 0; nTry < 100; ++nTry) {
        const std::string strTemp = m_strDir + "/" + TemporaryName(NameOf(m_strPath));
        if (LinkAs(strTemp)) {
            m_strTemp = strTemp;
            return true;
        }
        if (errno != EEXIST) break;
    }
    return SetErrno("cannot name the file for");
}

bool COutputFile::Commit() {
    if (m_bCommitted) return true;
    if (t_pHandoff && !m_bDirect) {
        // Every write is checked here, on the producer's thread; only
        // what waits for the disk moves on.
        if (!Finish()) {
            Abandon();
            return false;
        }
        t_pHandoff->TakeCommit(std::unique_ptr<COutputFile>(new COutputFile(std::move(*this))));
        return true;
    }
    if (!Finish()) {
        Abandon();
        return false;
    }
    if (m_bDirect) {
        m_bCommitted = true;
        const int fd = m_fd;
        m_fd = -1;
        if (::close(fd) != 0 && errno != EINTR) return SetErrno("cannot write");
        return true;
    }
    if (m_bUnnamed) {
        // A target that did not exist when the file was opened gets the
        // file's own name at once: linkat never replaces anything, so a name
        // made in the meantime sends it the long way, as a target that
        // existed goes at once, through a temporary name and a rename.
        if (!m_bReplaces) {
            if (LinkAs(m_strPath)) {
                m_bCommitted = true;
                return CloseCommitted();
            }
            if (errno != EEXIST) {
                SetErrno("cannot name the file for");
                Abandon();
                return false;
            }
        }
        if (!LinkTemporary()) {
            Abandon();
            return false;
        }
    }
    // The file being replaced is held open across the rename, so that the
    // rename only moves names and its last reference goes afterwards: where
    // freeing the old blocks waits for the disk (a discard), that wait then
    // happens outside the folder's lock, which every other create, rename
    // and lookup in the folder needs.
    const int fdOld = ::open(m_strPath.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    const bool bRenamed = std::rename(m_strTemp.c_str(), m_strPath.c_str()) == 0;
    const int nErr = errno;
    if (fdOld >= 0) ::close(fdOld);
    if (!bRenamed) {
        errno = nErr;
        SetErrno("cannot replace");
        Abandon();
        return false;
    }
    m_strTemp.clear();
    m_bCommitted = true;
    return CloseCommitted();
}

bool COutputFile::CloseCommitted() {
    // The lock goes with the descriptor, after the rename: until then a
    // named temporary is never taken for stale.
    const int fd = m_fd;
    m_fd = -1;
    if (::close(fd) != 0 && errno != EINTR) return SetErrno("cannot close");
    return true;
}

void COutputFile::Abandon() {
    if (!m_strTemp.empty()) ::unlink(m_strTemp.c_str());
    m_strTemp.clear();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool WriteOutputFile(const std::string& strTarget, const void* pData, size_t nBytes, std::string& strWhy) {
    COutputFile out(strTarget);
    const bool bOk = out.Open() && out.Write(pData, nBytes) && out.Commit();
    if (!bOk) strWhy = out.GetError();
    return bOk;
}

bool WriteOutputFile(const std::string& strTarget, const std::string& strData, std::string& strWhy) {
    return WriteOutputFile(strTarget, strData.data(), strData.size(), strWhy);
}
