/*
 * Keeps integer settings in a map under "section/key" and counts every read and write, including
 * reads answered with the default.
 */
#include "SettingsStore.h"

int CMemorySettingsStore::GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) {
    ++m_nReads;
    auto it = m_values.find(std::string(pszSection) + "/" + pszKey);
    return it == m_values.end() ? nDefault : it->second;
}

bool CMemorySettingsStore::WriteProfileInt(const char* pszSection, const char* pszKey, int nValue) {
    ++m_nWrites;
    m_values[std::string(pszSection) + "/" + pszKey] = nValue;
    return true;
}
