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

// True when the nWidth bytes at nOffset exist and equal psz.
bool FieldEquals(const char* pData, int nSize, int nOffset, const char* psz, int nWidth);

#include <string>

// The shortest text that reads back as the same double ("35.33333333333333",
// "139"): exact for other programs, and the figures people quote.
std::string FormatReal(double d);
