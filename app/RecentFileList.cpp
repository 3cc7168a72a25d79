#include "RecentFileList.h"

#include "QtSettingsStore.h"

#include <QDir>

#include <vector>

namespace {

QByteArray FileKey(int nIndex) {
    return "File" + QByteArray::number(nIndex + 1);
}

} // namespace

void CRecentFileList::ReadList(CQtSettingsStore& store) {
    m_paths.clear();
    for (int i = 0; i < m_nSize; ++i) {
        const QString str = store.GetProfileString(RECENT_FILE_SECTION, FileKey(i).constData());
        // An entry no file system would open (longer than PATH_MAX) is a
        // broken or hostile settings file, not a file once opened.
        if (str.size() > RECENT_FILE_MAX_PATH) continue;
        if (!str.isEmpty() && !m_paths.contains(str)) m_paths.push_back(str);
    }
}

void CRecentFileList::WriteList(CQtSettingsStore& store) const {
    for (int i = 0; i < m_nSize; ++i) {
        if (i < m_paths.size()) {
            store.WriteProfileString(RECENT_FILE_SECTION, FileKey(i).constData(), m_paths[i]);
        } else {
            store.RemoveProfileValue(RECENT_FILE_SECTION, FileKey(i).constData());
        }
    }
}

void CRecentFileList::Add(const QString& strPath) {
    if (strPath.isEmpty()) return;
    m_paths.removeAll(strPath);
    m_paths.push_front(strPath);
    while (m_paths.size() > m_nSize)
        m_paths.pop_back();
}

void CRecentFileList::Remove(int nIndex) {
    if (nIndex >= 0 && nIndex < m_paths.size()) m_paths.removeAt(nIndex);
}

QString CRecentFileList::GetDisplayName(int nIndex, int nMaxChars) const {
    if (nIndex < 0 || nIndex >= m_paths.size()) return QString();
    QString strName = AbbreviatePath(QDir::toNativeSeparators(m_paths[nIndex]), nMaxChars);
    strName.replace(QLatin1Char('&'), QStringLiteral("&&"));
    return QStringLiteral("&%1 %2").arg(nIndex + 1).arg(strName);
}

QString AbbreviatePath(const QString& strPath, int nMaxChars) {
    if (strPath.size() <= nMaxChars) return strPath;
    const QChar sep = QDir::separator();
    const QStringList parts = strPath.split(sep);
    if (parts.size() <= 2) return strPath;
    // Keep the root part and the file name; drop folders after the root
    // until it fits, showing "..." where they were: ROOT/.../Fk/.../FILE
    // for the first k that fits, or ROOT/.../FILE when none does. The
    // lengths of the candidates are summed from the end, so the choice is
    // made in one pass and only the result is joined.
    const qsizetype nMiddle = parts.size() - 2;
    // ROOT + "/..." + "/" + FILE, and then "/" + F for every folder kept.
    const qsizetype nFixed = parts.front().size() + 4 + 1 + parts.back().size();
    std::vector<qsizetype> suffix(static_cast<size_t>(nMiddle) + 1, 0);
    for (qsizetype i = nMiddle - 1; i >= 0; --i)
        suffix[static_cast<size_t>(i)] = suffix[static_cast<size_t>(i) + 1] + 1 + parts[i + 1].size();
    // The first folder kept, counted in the middle part: all dropped at nMiddle.
    qsizetype nFirst = nMiddle;
    for (qsizetype k = 1; k <= nMiddle; ++k) {
        if (nFixed + suffix[static_cast<size_t>(k)] <= nMaxChars) {
            nFirst = k;
            break;
        }
    }
    QString str = parts.front() + sep + QStringLiteral("...");
    for (qsizetype i = nFirst; i < nMiddle; ++i)
        str += sep + parts[i + 1];
    return str + sep + parts.back();
}
