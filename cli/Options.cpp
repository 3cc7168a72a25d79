/*
 * Reads a command line against a table of options and turns the text of values into numbers,
 * sizes, colours and flags. ParseOptions finds the entry for each argument and hands the value to
 * its fnApply, which stores the result and may give a reason for refusing it. The parsers below
 * suit such callbacks: each one checks the whole string and writes its result only on success, so
 * a refused value leaves the caller's default in place. Values quoted in messages pass through
 * EchoValue.
 */
#include "Options.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace {

// An empty range is refused, which is how both "" and a lone "-" fail in ParseWholeNumber.
bool IsDigits(const char* p, const char* pEnd) {
    if (p == pEnd) return false;
    for (; p != pEnd; ++p)
        if (*p < '0' || *p > '9') return false;
    return true;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The pointer leads into the table itself, so it holds only while the table is unchanged. Of two
// entries with one name, the first wins.
const SOptionSpec* FindOption(const std::vector<SOptionSpec>& table, const std::string& strName) {
    for (const SOptionSpec& option : table)
        if (strName == option.pszName) return &option;
    return nullptr;
}

} // namespace

// Arguments are applied as they are read: when a later one fails, the options and operands before
// it have already taken effect.
bool ParseOptions(int argc, const char* const* argv, const std::vector<SOptionSpec>& table,
                  std::vector<std::string>& operands, std::string& strWhy) {
    for (int i = 0; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--") {
            for (++i; i < argc; ++i)
                operands.emplace_back(argv[i]);
            return true;
        }
        // The size test lets "-" and an empty argument through as operands.
        if (a.size() < 2 || a[0] != '-') {
            operands.push_back(a);
            continue;
        }
        const SOptionSpec* pSpec = FindOption(table, a);
        std::string strValue;
        bool bAttached = false;
        // "-j4": a one-letter option with its value attached.
        if (!pSpec && a[1] != '-' && a.size() > 2) {
            pSpec = FindOption(table, a.substr(0, 2));
            // A switch takes no attached text, so "-v4" is unknown even where "-v" is a switch.
            if (pSpec && !pSpec->pszForm) pSpec = nullptr;
            if (pSpec) strValue = a.substr(2), bAttached = true;
        }
        if (!pSpec) {
            strWhy = "unknown option '" + EchoValue(a) + "'";
            return false;
        }
        if (pSpec->pszForm && !bAttached) {
            if (i + 1 >= argc) {
                strWhy = std::string(pSpec->pszName) + " needs a value (" + pSpec->pszForm + ")";
                return false;
            }
            // The next argument is taken whatever it looks like, so a value may begin with '-', as
            // a negative number does.
            strValue = argv[++i];
        }
        std::string strDetail;
        if (!pSpec->fnApply(strValue, strDetail)) {
            if (!pSpec->pszForm)
                strWhy = std::string(pSpec->pszName) + ": " + strDetail; // a switch has no value to show
            else
                strWhy = "bad " + std::string(pSpec->pszName) + " '" + EchoValue(strValue) + "' (" +
                         (strDetail.empty() ? std::string(pSpec->pszForm) : strDetail) + ")";
            return false;
        }
    }
    return true;
}

// The entry holds a reference to the flag, which must outlive the table; the assignment also
// yields the true that reports success.
SOptionSpec SwitchOption(const char* pszName, bool& bFlag) {
    return {pszName, nullptr, [&bFlag](const std::string&, std::string&) { return bFlag = true; }};
}

SOptionSpec TextOption(const char* pszName, const char* pszForm, std::string& strValue) {
    return {pszName, pszForm, [&strValue](const std::string& str, std::string&) {
                // No detail is set here, so ParseOptions falls back on pszForm in its message.
                if (str.empty()) return false;
                strValue = str;
                return true;
            }};
}

std::string EchoValue(const std::string& str) {
    constexpr size_t MAX_ECHO = 80;
    if (str.size() <= MAX_ECHO) return str;
    // Back off to the start of a UTF-8 sequence so no character is cut.
    size_t n = MAX_ECHO;
    // Reading str[n] is in range because the string is longer than MAX_ECHO. With a two-byte
    // character at bytes 79 and 80, n steps back to 79 and the whole character is left out.
    while (n > 0 && (static_cast<unsigned char>(str[n]) & 0xC0) == 0x80)
        --n;
    return str.substr(0, n) + "...";
}

bool ParseWholeNumber(const std::string& str, long long nMin, long long nMax, long long& n) {
    const char* p = str.data();
    const char* pEnd = p + str.size();
    const bool bNegative = p != pEnd && *p == '-';
    if (bNegative && nMin >= 0) return false;
    if (!IsDigits(p + (bNegative ? 1 : 0), pEnd)) return false;
    long long v = 0;
    const auto res = std::from_chars(p, pEnd, v, 10);
    // A number too long for long long comes back as an error in ec, so it is refused and never
    // wraps.
    if (res.ec != std::errc() || res.ptr != pEnd || v < nMin || v > nMax) return false;
    n = v;
    return true;
}

bool ParseWholeNumber(const std::string& str, int nMin, int nMax, int& n) {
    long long v = 0;
    if (!ParseWholeNumber(str, static_cast<long long>(nMin), static_cast<long long>(nMax), v)) return false;
    // The cast loses nothing, as v already lies between two int limits.
    n = static_cast<int>(v);
    return true;
}

bool ParseReal(const std::string& str, double& d) {
    const char* p = str.data();
    const char* pEnd = p + str.size();
    // One sign; from_chars takes "inf" and "nan", and no option means either.
    const char* pDigits = p != pEnd && (*p == '+' || *p == '-') ? p + 1 : p;
    if (pDigits == pEnd || !((*pDigits >= '0' && *pDigits <= '9') || *pDigits == '.')) return false;
    // from_chars accepts a minus sign but no plus, so the plus is skipped here.
    if (*p == '+') ++p;
    double v = 0;
    const auto res = std::from_chars(p, pEnd, v);
    if (res.ec != std::errc() || res.ptr != pEnd || !std::isfinite(v)) return false;
    d = v;
    return true;
}

bool ParseReals(const std::string& str, size_t nCount, std::vector<double>& values) {
    std::vector<double> out;
    size_t nStart = 0;
    for (;;) {
        const size_t nComma = str.find(',', nStart);
        double d = 0;
        // An empty piece is no real, so "1,,2" and a trailing comma are refused.
        if (!ParseReal(str.substr(nStart, nComma == std::string::npos ? std::string::npos : nComma - nStart),
                       d))
            return false;
        out.push_back(d);
        if (nComma == std::string::npos) break;
        nStart = nComma + 1;
    }
    if (out.size() != nCount) return false;
    values = std::move(out);
    return true;
}

bool ParseSize(const std::string& str, int nMax, int& nWidth, int& nHeight) {
    const size_t nX = str.find('x');
    if (nX == std::string::npos) return false;
    int w = 0, h = 0;
    // The split is at the first 'x', so "5x3x2" leaves "3x2" as the height, which is not all
    // digits.
    if (!ParseWholeNumber(str.substr(0, nX), 1, nMax, w) || !ParseWholeNumber(str.substr(nX + 1), 1, nMax, h))
        return false;
    nWidth = w;
    nHeight = h;
    return true;
}

bool ParseColor(const std::string& str, COLORREF& cr) {
    if (str.size() != 7 || str[0] != '#') return false;
    int v[6];
    for (int i = 0; i < 6; ++i)
        if ((v[i] = HexDigit(str[static_cast<size_t>(i) + 1])) < 0) return false;
    // Each pair of digits makes one channel: "#1A2b3C" gives 26, 43 and 60.
    cr = RGB(v[0] * 16 + v[1], v[2] * 16 + v[3], v[4] * 16 + v[5]);
    return true;
}

bool ParseBit(const std::string& str, bool& b) {
    if (str != "0" && str != "1") return false;
    b = str == "1";
    return true;
}

std::string ClipQuotedValues(const std::string& str) {
    const size_t nOpen = str.find('\'');
    const size_t nClose = str.rfind('\'');
    // A single quote mark makes both positions equal, and the message is returned unchanged.
    if (nOpen == std::string::npos || nClose <= nOpen) return str;
    const std::string strValue = str.substr(nOpen + 1, nClose - nOpen - 1);
    return str.substr(0, nOpen + 1) + EchoValue(strValue) + str.substr(nClose);
}
