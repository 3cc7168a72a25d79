/*
 * Decodes code page 932 bytes to code points through a lookup table and re-encodes them as UTF-8.
 * The first non-empty decode fills the table through iconv under a once flag; later calls only
 * read it, so they need neither a lock nor a converter. Each byte is looked up as a single first,
 * and one marked as a lead byte sends the decoder on to the pair table. LabelText trims after the
 * conversion, so it matches UTF-8 bytes rather than the sheet's own.
 */
#include "Cp932.h"

#include <iconv.h>

#include <cerrno>

#include <array>
#include <cstdint>
#include <mutex>

namespace {

constexpr char32_t kReplacement = 0xFFFD;
// Markers in the single-byte table; no code point takes these values.
constexpr char32_t kLeadByte = 0xFFFFFFFFu;
constexpr char32_t kNoChar = 0xFFFFFFFEu;

// The whole code page, built once from the C library's converter: one entry
// per single byte and one per (lead, trail) pair.
struct SCp932Table {
    std::array<char32_t, 256> single{};
    std::array<char32_t, 65536> pair{};
};

// Converts the bytes with cd; returns the one code point produced, kLeadByte
// when the input is an incomplete sequence, kNoChar when it is invalid or
// produced anything but exactly one character.
char32_t Convert(iconv_t cd, const unsigned char* pBytes, std::size_t nBytes) {
    // Puts cd back in its initial state, so a failed conversion cannot influence the next one.
    iconv(cd, nullptr, nullptr, nullptr, nullptr);
    char in[2] = {static_cast<char>(pBytes[0]), nBytes > 1 ? static_cast<char>(pBytes[1]) : '\0'};
    unsigned char out[16];
    char* pIn = in;
    char* pOut = reinterpret_cast<char*>(out);
    std::size_t nIn = nBytes, nOut = sizeof out;
    const std::size_t r = iconv(cd, &pIn, &nIn, &pOut, &nOut);
    // EINVAL with the lone byte unconsumed means that iconv wants a second byte; other failures
    // count as no character.
    if (r == static_cast<std::size_t>(-1))
        return nIn == nBytes && nBytes == 1 && errno == EINVAL ? kLeadByte : kNoChar;
    // One UTF-32 unit is four bytes, so a sequence that maps to two code points is refused here.
    if (nIn != 0 || sizeof out - nOut != 4) return kNoChar;
    return static_cast<char32_t>(out[0]) | static_cast<char32_t>(out[1]) << 8 |
           static_cast<char32_t>(out[2]) << 16 | static_cast<char32_t>(out[3]) << 24;
}

// The lead bytes of code page 932, the user-defined rows 0xF0-0xF9 included.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

const SCp932Table& Table() {
    static SCp932Table* pTable = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        // Static because pTable keeps pointing at it after the lambda returns; it also keeps some
        // 257 KiB off the stack.
        static SCp932Table table;
        // Without a converter the pairs keep this value and are never looked up, since no single
        // entry is then kLeadByte.
        table.pair.fill(kNoChar);
        iconv_t cd = iconv_open("UTF-32LE", "CP932");
        if (cd == reinterpret_cast<iconv_t>(-1)) {
            // No CP932 converter: show the bytes as Latin-1 rather than nothing.
            for (int b = 0; b < 256; ++b)
                table.single[b] = static_cast<char32_t>(b);
        } else {
            for (int b = 0; b < 256; ++b) {
                const unsigned char c = static_cast<unsigned char>(b);
                // Lead bytes come from the fixed ranges, not from iconv's answer, so the decoder's
                // pairing does not depend on how the converter reports a lone byte.
                table.single[b] = IsLeadByte(c) ? kLeadByte : Convert(cd, &c, 1);
                if (table.single[b] == kLeadByte && !IsLeadByte(c)) table.single[b] = kNoChar;
            }
            for (int lead = 0; lead < 256; ++lead) {
                if (table.single[lead] != kLeadByte) continue;
                for (int trail = 0; trail < 256; ++trail) {
                    const unsigned char bytes[2] = {static_cast<unsigned char>(lead),
                                                    static_cast<unsigned char>(trail)};
                    const char32_t c = Convert(cd, bytes, 2);
                    table.pair[lead << 8 | trail] = c == kLeadByte ? kNoChar : c;
                }
            }
            iconv_close(cd);
        }
        pTable = &table;
    });
    return *pTable;
}

// Bytes that may follow a lead byte in code page 932.
bool IsTrailByte(unsigned char c) {
    return (c >= 0x40 && c <= 0x7E) || (c >= 0x80 && c <= 0xFC);
}

} // namespace

bool DecodeCp932(const char* p, int n, std::u32string& out) {
    if (!p || n <= 0) return true;
    const SCp932Table& table = Table();
    const unsigned char* pBytes = reinterpret_cast<const unsigned char*>(p);
    bool bClean = true;
    int i = 0;
    while (i < n) {
        const unsigned char b = pBytes[i];
        const char32_t c = table.single[b];
        if (c == kLeadByte) {
            if (i + 1 >= n) {
                out += kReplacement;
                bClean = false;
                break;
            }
            const unsigned char t = pBytes[i + 1];
            // The lead is the high byte of the index: 0x81 then 0x40 reads entry 0x8140.
            const char32_t cPair = table.pair[static_cast<std::size_t>(b) << 8 | t];
            if (cPair != kNoChar) {
                out += cPair;
                i += 2;
            } else {
                out += kReplacement;
                bClean = false;
                // An unassigned pair with a valid trail is consumed whole and gives one U+FFFD.
                // Otherwise only the lead is dropped, so in 0x81 0x0A the line feed survives.
                i += IsTrailByte(t) ? 2 : 1;
            }
        } else if (c == kNoChar) {
            out += kReplacement;
            bClean = false;
            ++i;
        } else {
            out += c;
            ++i;
        }
    }
    return bClean;
}

void AppendUtf8(char32_t c, std::string& out) {
    if ((c >= 0xD800 && c <= 0xDFFF) || c > 0x10FFFF) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+3000 becomes E3 80 80 here, the sequence LabelText strips.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

std::string Cp932ToUtf8(const char* p, int n) {
    std::u32string str;
    DecodeCp932(p, n, str);
    std::string out;
    // Three bytes cover any code point below U+10000, U+FFFD included; this is only a capacity
    // hint, and longer text still grows.
    out.reserve(str.size() * 3);
    for (char32_t c : str)
        AppendUtf8(c, out);
    return out;
}

std::string LabelText(const char* p, int n) {
    std::string str = Cp932ToUtf8(p, n);
    for (;;) {
        // Looping lets mixed padding go in any order, while blanks inside the text stay. A field
        // of nothing but padding ends up empty.
        if (!str.empty() && (str.back() == ' ' || str.back() == '\0')) {
            str.pop_back();
        } else if (str.size() >= 3 && str.compare(str.size() - 3, 3, "\xE3\x80\x80") == 0) {
            str.resize(str.size() - 3);
        } else {
            break;
        }
    }
    return str;
}
