#include "Fields.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <stdlib.h>

namespace {

constexpr int MAX_FIELD = 64;

// Copies the part of the field that lies inside the data.
void CopyField(char* pszOut, const char* pData, int nSize, int nOffset, int nWidth) {
    int n = 0;
    if (nOffset >= 0 && nWidth > 0 && nOffset < nSize) {
        n = nSize - nOffset < nWidth ? nSize - nOffset : nWidth;
        if (n > MAX_FIELD - 1) n = MAX_FIELD - 1;
        std::memcpy(pszOut, pData + nOffset, static_cast<size_t>(n));
    }
    pszOut[n] = '\0';
}

bool IsSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

int TeskAtoi(const char* psz) {
    while (IsSpace(*psz))
        ++psz;
    bool bNeg = false;
    if (*psz == '+' || *psz == '-') bNeg = *psz++ == '-';
    // Accumulate negatively so that INT_MIN is reachable; saturate instead of
    // overflowing (atoi itself leaves overflow undefined).
    long long ll = 0;
    while (*psz >= '0' && *psz <= '9') {
        ll = ll * 10 + (*psz++ - '0');
        if (ll > static_cast<long long>(INT_MAX) + 1) ll = static_cast<long long>(INT_MAX) + 1;
    }
    if (bNeg) return static_cast<int>(-ll);
    return ll > INT_MAX ? INT_MAX : static_cast<int>(ll);
}

// strtod in the C locale, whatever the program's locale is.
static double CLocaleStrtod(const char* psz) {
    static const locale_t s_cLocale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(0));
    return s_cLocale ? strtod_l(psz, nullptr, s_cLocale) : std::strtod(psz, nullptr);
}

double TeskAtof(const char* psz) {
    while (IsSpace(*psz))
        ++psz;
    const char* p = psz;
    bool bNeg = false;
    if (*p == '+' || *p == '-') bNeg = *p++ == '-';
    // Hexadecimal text ("0x1", "0x1.8p3") as atof reads it, and values out
    // of range as atof gives them (HUGE_VAL or 0): both are rare, so the C
    // library reads them, in its own locale.
    if (p[0] == '0' && (p[1] == 'x' || p[1] == 'X')) return CLocaleStrtod(psz);
    // A second sign makes no number; from_chars would take the '-'.
    if (*p == '+' || *p == '-') return 0.0;
    const char* pszEnd = p + std::strlen(p);
    double d = 0.0;
    // from_chars ignores the locale and takes no sign of "+": do the sign here.
    auto res = std::from_chars(p, pszEnd, d, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument) return 0.0;
    if (res.ec == std::errc::result_out_of_range) return CLocaleStrtod(psz);
    return bNeg ? -d : d;
}

int FieldAtoi(const char* pData, int nSize, int nOffset, int nWidth) {
    char sz[MAX_FIELD];
    CopyField(sz, pData, nSize, nOffset, nWidth);
    return TeskAtoi(sz);
}

double FieldAtof(const char* pData, int nSize, int nOffset, int nWidth) {
    char sz[MAX_FIELD];
    CopyField(sz, pData, nSize, nOffset, nWidth);
    return TeskAtof(sz);
}

bool FieldEquals(const char* pData, int nSize, int nOffset, const char* psz, int nWidth) {
    if (nOffset < 0 || nWidth < 0 || nOffset > nSize - nWidth) return false;
    return std::memcmp(pData + nOffset, psz, static_cast<size_t>(nWidth)) == 0;
}

std::string FormatReal(double d) {
    char sz[64];
    auto res = std::to_chars(sz, sz + sizeof sz, d);
    return std::string(sz, res.ptr);
}
