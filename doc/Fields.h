// Fixed-width numeric text fields of the sheet files.
//
// A field is copied into a zero-terminated string of its own and converted
// like atoi/atof, so a conversion never runs into the next field. Only bytes
// that exist in the data are copied: a field cut off by the end of the data
// converts from what is left of it (nothing left reads as 0).
#pragma once

int FieldAtoi(const char* pData, int nSize, int nOffset, int nWidth);
double FieldAtof(const char* pData, int nSize, int nOffset, int nWidth);

// The same conversions on a zero-terminated string, independent of the C
// locale: leading white space, an optional sign, then the longest number.
int TeskAtoi(const char* psz);
double TeskAtof(const char* psz);

// FieldAtoi of a field of at most 9 bytes that lies wholly inside the data,
// read in place: leading white space, an optional sign, then digits up to
// the first byte that is not one (a zero byte stops it as it would stop the
// copy). Nine digits cannot overflow, so no saturation is needed; this is
// the hot path of grid decoding and of the vector sheets' walks.
inline int WholeFieldAtoi(const char* p, int nWidth) {
    const char* pEnd = p + nWidth;
    while (p < pEnd && (*p == ' ' || (*p >= '\t' && *p <= '\r')))
        ++p;
    bool bNeg = false;
    if (p < pEnd && (*p == '+' || *p == '-')) bNeg = *p++ == '-';
    int n = 0;
    while (p < pEnd && *p >= '0' && *p <= '9')
        n = n * 10 + (*p++ - '0');
    return bNeg ? -n : n;
}

// True when the nWidth bytes at nOffset exist and equal psz.
bool FieldEquals(const char* pData, int nSize, int nOffset, const char* psz, int nWidth);

#include <string>

// The shortest text that reads back as the same double ("35.33333333333333",
// "139"): exact for other programs, and the figures people quote.
std::string FormatReal(double d);
