#include "Fields.h"

#include <cctype>
#include <charconv>
#include <climits>
#include <cstdlib>
#include <cstring>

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

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

} // namespace

int TeskAtoi(const char* psz) {
    while (IsSpace(*psz)) ++psz;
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

double TeskAtof(const char* psz) {
    while (IsSpace(*psz)) ++psz;
    const char* pszEnd = psz + std::strlen(psz);
    bool bNeg = false;
    const char* p = psz;
    if (*p == '+' || *p == '-') bNeg = *p++ == '-';
    double d = 0.0;
    // from_chars ignores the locale and takes no sign of "+": do the sign here.
    auto res = std::from_chars(p, pszEnd, d, std::chars_format::general);
    if (res.ec == std::errc::invalid_argument) return 0.0;
    if (res.ec == std::errc::result_out_of_range) {
        // Keep strtod's answer for out-of-range values (HUGE_VAL or 0).
        d = std::strtod(p, nullptr);
    }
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
