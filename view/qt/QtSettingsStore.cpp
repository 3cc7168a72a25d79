/*
 * Keeps integers and strings in QSettings under section/key names, either in the user's native
 * store or in a given ini file. Each write or removal calls sync before reading status, since
 * setValue alone only changes memory and would hide a failed save. Reads fall back to the caller's
 * default when the key is absent.
 */
#include "QtSettingsStore.h"

#include <QSettings>

#include <cstdint>

namespace {

// "View" and "ForeRGB" give "View/ForeRGB", which QSettings treats as a key inside a group.
QString Key(const char* pszSection, const char* pszKey) {
    return QString::fromUtf8(pszSection) + QLatin1Char('/') + QString::fromUtf8(pszKey);
}

} // namespace

CQtSettingsStore::CQtSettingsStore()
    : m_pSettings(std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope,
                                              QString::fromUtf8(SETTINGS_ORGANIZATION),
                                              QString::fromUtf8(SETTINGS_APPLICATION))) {}

CQtSettingsStore::CQtSettingsStore(const QString& strIniPath)
    : m_pSettings(std::make_unique<QSettings>(strIniPath, QSettings::IniFormat)) {}

// Defined here because unique_ptr needs the complete QSettings type to delete it.
CQtSettingsStore::~CQtSettingsStore() = default;

int CQtSettingsStore::GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) {
    const QVariant v = m_pSettings->value(Key(pszSection, pszKey));
    if (!v.isValid()) return nDefault;
    // The profile holds 32-bit values; colours above 0x7FFFFFFF never occur,
    // but a value written as unsigned still reads back bit for bit.
    bool bOk = false;
    const qlonglong n = v.toLongLong(&bOk);
    // The range spans signed and unsigned 32 bits: 4294967295 becomes -1, while 4294967296 or text
    // that is no number gives the default.
    if (!bOk || n < INT32_MIN || n > UINT32_MAX) return nDefault;
    return static_cast<int>(static_cast<quint32>(n));
}

bool CQtSettingsStore::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue) {
    m_pSettings->setValue(Key(pszSection, pszKey), nValue);
    // Written through at once, like the registry: a second instance started
    // now sees the new value.
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}

QString CQtSettingsStore::GetProfileString(const char* pszSection, const char* pszKey,
                                           const QString& strDefault) {
    const QVariant v = m_pSettings->value(Key(pszSection, pszKey));
    // Only an absent key gives the default; a stored empty string comes back empty.
    return v.isValid() ? v.toString() : strDefault;
}

bool CQtSettingsStore::WriteProfileString(const char* pszSection, const char* pszKey,
                                          const QString& strValue) {
    m_pSettings->setValue(Key(pszSection, pszKey), strValue);
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}

bool CQtSettingsStore::Sync() {
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}

bool CQtSettingsStore::RemoveProfileValue(const char* pszSection, const char* pszKey) {
    m_pSettings->remove(Key(pszSection, pszKey));
    m_pSettings->sync();
    return m_pSettings->status() == QSettings::NoError;
}
