// Fixed-width numeric text fields of the sheet files.
//
// A field is copied into a zero-terminated string of its own and converted
// like atoi/atof, so a conversion never runs into the next field. Only bytes
// that exist in the data are copied: a field cut off by the end of the data
// converts from what is left of it (nothing left reads as 0).
#pragma once

#include <cstdint>
#include <cstring>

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

// WholeFieldAtoi(p, 5) of a grid sheet's height field, with 8 bytes readable
// at p (the loader's buffers have 8 spare bytes past the data). The fields
// are right-aligned numbers, so all five bytes are read at once: a run of
// spaces, at most one sign, then digits to the field's end. Any other field
// (tabs, a digit run cut short, no digit) takes the byte-wise reading.
inline int GridFieldAtoi(const char* p) {
    std::uint64_t w = 0;
    std::memcpy(&w, p, sizeof w);
    w &= 0xFFFFFFFFFFULL;                        // byte 0 is the field's first byte
    const std::uint64_t x = w ^ 0x3030303030ULL; // digits become 0 to 9
    // 0xFF in each byte before the first digit; no other byte may be anything
    // but a digit. (The high bit of each byte that is not a digit, found
    // without carries between bytes, spread to the whole byte.)
    const std::uint64_t nd = (((x & 0x7F7F7F7F7FULL) + 0x7676767676ULL) | x) & 0x8080808080ULL;
    const std::uint64_t lead = (nd >> 7) * 0xFF;
    if (lead & (lead + 1)) return WholeFieldAtoi(p, 5);
    // Spaces, the last of them perhaps a sign.
    const std::uint64_t spaces = 0x2020202020ULL & lead;
    const std::uint64_t prefix = w & lead;
    bool bNeg = false;
    if (prefix != spaces) {
        const std::uint64_t last = lead ^ (lead >> 8);
        const std::uint64_t sign = prefix & last;
        if ((prefix ^ spaces) & ~last) return WholeFieldAtoi(p, 5);
        if (sign == (0x2D2D2D2D2DULL & last))
            bNeg = true;
        else if (sign != (0x2B2B2B2B2BULL & last))
            return WholeFieldAtoi(p, 5);
    }
    // The digits as eight, three leading zeros first, then pairs, fours and
    // all eight combined.
    std::uint64_t v = (x & ~lead) << 24;
    v = (v * 2561) >> 8 & 0x00FF00FF00FF00FFULL;
    v = (v * 6553601) >> 16 & 0x0000FFFF0000FFFFULL;
    v = (v * 42949672960001ULL) >> 32;
    const int n = static_cast<int>(v);
    return bNeg ? -n : n;
}

// True when the nWidth bytes at nOffset exist and equal psz.
bool FieldEquals(const char* pData, int nSize, int nOffset, const char* psz, int nWidth);

#include <string>

// The shortest text that reads back as the same double ("35.33333333333333",
// "139"): exact for other programs, and the figures people quote.
std::string FormatReal(double d);
