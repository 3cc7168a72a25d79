// The options of the headless commands, read against one table per command.
//
// A command lists its options once (name, accepted form, what a value does)
// and every command reads its arguments the same way: "--" ends the options,
// "-" alone is an operand (standard input or output), "-jN" is "-j N", and
// every value is checked whole. Errors name the option and the accepted
// form, and quote at most 80 characters of a bad value.
#pragma once

#include "Surface.h"

#include <functional>
#include <string>
#include <vector>

struct SOptionSpec {
    const char* pszName; // "--size", "-o"
    // The accepted form of the value ("WxH", "#RRGGBB"); nullptr for a
    // switch that takes none.
    const char* pszForm;
    // Takes the value (empty for a switch). False when the value is not of
    // the accepted form; strWhy may then say more than the form does.
    std::function<bool(const std::string& strValue, std::string& strWhy)> fnApply;
};

// Reads argv[0 .. argc-1] (no program name) against the table. Operands go
// to operands in order. False with a one-line reason: "unknown option
// '--sise'", "--size needs a value (WxH)", "bad --size '5x3junk' (WxH)".
bool ParseOptions(int argc, const char* const* argv, const std::vector<SOptionSpec>& table,
                  std::vector<std::string>& operands, std::string& strWhy);

// A table entry for a switch that sets a flag.
SOptionSpec SwitchOption(const char* pszName, bool& bFlag);
// A table entry for a text value taken as it is (a path, a script); an empty
// value is refused.
SOptionSpec TextOption(const char* pszName, const char* pszForm, std::string& strValue);

// At most 80 characters of a value given on the command line, for a
// message: a longer one is cut at a character boundary and ends in "...".
std::string EchoValue(const std::string& str);

// A message that quotes a value ("bad event 'VALUE'") with at most 80
// characters of the value, as EchoValue gives them; the text from the first
// to the last quote is the value.
std::string ClipQuotedValues(const std::string& str);

// A whole decimal number from nMin to nMax: digits only, a minus sign only
// when nMin is negative; no blanks, no sign '+', no fraction.
bool ParseWholeNumber(const std::string& str, long long nMin, long long nMax, long long& n);
bool ParseWholeNumber(const std::string& str, int nMin, int nMax, int& n);

// A finite real in the C locale's notation ("1.5", "-2e3"), read whole.
bool ParseReal(const std::string& str, double& d);

// Exactly nCount reals separated by commas ("0,2000,100").
bool ParseReals(const std::string& str, size_t nCount, std::vector<double>& values);

// "WxH": two positive whole decimal numbers up to nMax and a small 'x'.
bool ParseSize(const std::string& str, int nMax, int& nWidth, int& nHeight);

// "#RRGGBB": '#' and exactly six hexadecimal digits.
bool ParseColor(const std::string& str, COLORREF& cr);

// "0" or "1".
bool ParseBit(const std::string& str, bool& b);
