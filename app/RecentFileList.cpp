#include "RecentFileList.h"

#include "QtSettingsStore.h"

#include <QDir>

namespace {

QByteArray FileKey(int nIndex) { return "File" + QByteArray::number(nIndex + 1); }

} // namespace

void CRecentFileList::ReadList(CQtSettingsStore& store) {
    m_paths.clear();
    for (int i = 0; i < m_nSize; ++i) {
        const QString str = store.GetProfileString(RECENT_FILE_SECTION, FileKey(i).constData());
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
    while (m_paths.size() > m_nSize) m_paths.pop_back();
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
    QStringList parts = strPath.split(sep);
    if (parts.size() <= 2) return strPath;
    // Keep the root part and the file name; drop folders after the root
    // until it fits, showing "..." where they were.
    const QString strRoot = parts.front();
    const QString strFile = parts.back();
    QStringList middle = parts.mid(1, parts.size() - 2);
    while (!middle.isEmpty()) {
        middle.pop_front();
        QStringList out{strRoot, QStringLiteral("...")};
        out += middle;
        out.push_back(strFile);
        const QString str = out.join(sep);
        if (str.size() <= nMaxChars || middle.isEmpty()) return str;
    }
    return strFile;
}
