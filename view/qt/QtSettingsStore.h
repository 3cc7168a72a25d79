// The application's profile settings on QSettings: the organisation
// "Local AppWizard-Generated Applications" and the application "Tesk" in the
// platform's native store (an ini file under ~/.config on Linux). Sections
// and keys are the profile's: "View/ForeRGB", "Recent File List/File1", ...
#pragma once

#include "SettingsStore.h"

#include <QString>

#include <memory>

class QSettings;

inline constexpr const char* SETTINGS_ORGANIZATION = "Local AppWizard-Generated Applications";
inline constexpr const char* SETTINGS_APPLICATION = "Tesk";

class CQtSettingsStore : public CSettingsStore {
public:
    // The user's native store of the application.
    CQtSettingsStore();
    // An ini file of its own (tests, portable runs).
    explicit CQtSettingsStore(const QString& strIniPath);
    ~CQtSettingsStore() override;

    int GetProfileInt(const char* pszSection, const char* pszKey, int nDefault) override;
    bool WriteProfileInt(const char* pszSection, const char* pszKey, int nValue) override;
    QString GetProfileString(const char* pszSection, const char* pszKey,
                             const QString& strDefault = QString());
    bool WriteProfileString(const char* pszSection, const char* pszKey, const QString& strValue);
    // Removes a value; a later read gives the default.
    bool RemoveProfileValue(const char* pszSection, const char* pszKey);
    // Writes whatever is still pending (each write already syncs).
    bool Sync();

    QSettings& GetSettings() { return *m_pSettings; }

private:
    std::unique_ptr<QSettings> m_pSettings;
};
