// The recent-file list of the File menu: the last four files opened, most
// recent first, kept in the profile under "Recent File List" as "File1" to
// "File4".
#pragma once

#include <QString>
#include <QStringList>

class CQtSettingsStore;

inline constexpr int RECENT_FILE_COUNT = 4;
inline constexpr const char* RECENT_FILE_SECTION = "Recent File List";
// The longest entry kept when the list is read: Linux's PATH_MAX.
inline constexpr int RECENT_FILE_MAX_PATH = 4096;

class CRecentFileList {
public:
    explicit CRecentFileList(int nSize = RECENT_FILE_COUNT) : m_nSize(nSize) {}

    void ReadList(CQtSettingsStore& store);
    void WriteList(CQtSettingsStore& store) const;

    // Puts the path first, dropping an older entry of the same file and the
    // entry that falls off the end.
    void Add(const QString& strPath);
    void Remove(int nIndex);
    int GetSize() const { return m_nSize; }
    int GetCount() const { return static_cast<int>(m_paths.size()); }
    bool IsEmpty() const { return m_paths.isEmpty(); }
    QString GetAt(int nIndex) const { return m_paths.value(nIndex); }

    // The menu text of entry nIndex: "&1 path", the path shortened to about
    // nMaxChars characters (folders in the middle become "..."), ampersands
    // doubled so that they show.
    QString GetDisplayName(int nIndex, int nMaxChars = 40) const;

private:
    int m_nSize;
    QStringList m_paths;
};

// A path shortened for a menu: the file name always stays whole. Linear in
// the path's length.
QString AbbreviatePath(const QString& strPath, int nMaxChars);
