/*
 * Takes paths apart by text search alone, for the last '/' and the last dot, without asking the
 * disk; the extension and the default output are both built from the name and stem.
 */
#include "Naming.h"

#include <cctype>

std::string FileNameOf(const std::string& strPath) {
    const size_t nSlash = strPath.find_last_of('/');
    return nSlash == std::string::npos ? strPath : strPath.substr(nSlash + 1);
}

std::string StemOf(const std::string& strName) {
    const size_t nDot = strName.find_last_of('.');
    return nDot != std::string::npos && nDot > 0 ? strName.substr(0, nDot) : strName;
}

std::string ExtensionOf(const std::string& strPath) {
    const std::string strName = FileNameOf(strPath);
    const std::string strStem = StemOf(strName);
    if (strStem.size() == strName.size()) return std::string();
    std::string strExt = strName.substr(strStem.size() + 1);
    // The cast keeps bytes above 127 from reaching tolower as negative values, which is undefined.
    for (char& c : strExt)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return strExt;
}

bool HasExtension(const std::string& strPath, const char* pszExt) {
    return ExtensionOf(strPath) == pszExt;
}

std::string DefaultOutputPath(const std::string& strInput, const std::string& strExt) {
    const std::string strName = FileNameOf(strInput);
    const std::string strStem = StemOf(strName);
    if (strStem.size() == strName.size() || ExtensionOf(strInput) == strExt) return strInput + "." + strExt;
    // Only the name is cut, so dots in folders survive: "a.b/x.sem" gives "a.b/x.png".
    return strInput.substr(0, strInput.size() - strName.size()) + strStem + "." + strExt;
}
