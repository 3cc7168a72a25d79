// Windows code page 932: the Shift-JIS of the sheets' text fields together
// with the NEC row 13 and IBM extension characters (0x8740 "①", 0xFA40 "ⅰ")
// and the Microsoft mappings of the JIS symbols (0x8160 is U+FF5E).
#pragma once

#include <string>

// Appends the characters of the n bytes at p to out. Half-width katakana
// 0xA1-0xDF are single bytes. A byte or pair with no character becomes
// U+FFFD; a lead byte followed by a byte that cannot trail it gives U+FFFD and
// the following byte is read again on its own; a lead byte cut off by the end
// of the bytes gives U+FFFD and nothing past p[n - 1] is read. Returns false
// when any U+FFFD was produced that way. n <= 0 or a null p appends nothing.
bool DecodeCp932(const char* p, int n, std::u32string& out);

// The same decoding as UTF-8 text.
std::string Cp932ToUtf8(const char* p, int n);

// Appends the UTF-8 form of one code point (U+FFFD for surrogates and
// values beyond U+10FFFF).
void AppendUtf8(char32_t c, std::string& out);

// The text of a fixed-width label field as UTF-8, without the blanks that pad
// it: ASCII blanks, full-width blanks (0x8140, U+3000) and zero bytes at the
// end.
std::string LabelText(const char* p, int n);
