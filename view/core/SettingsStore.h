// The application's profile settings: integers by section and key, read with
// a default when absent. The window stores them with QSettings; the tests and
// the command line use the in-memory store.
#pragma once

#include <map>
#include <string>

class CSettingsStore {
public:
    virtual ~CSettingsStore() = default;
    virtual int GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) = 0;
    // Returns false when the value could not be written; callers go on.
    virtual bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue) = 0;
};

class CMemorySettingsStore : public CSettingsStore {
public:
    int GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) override;
    bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue) override;

    std::map<std::string, int> m_values; // "Section/Key" -> value
    int m_nReads = 0;
    int m_nWrites = 0;
};
