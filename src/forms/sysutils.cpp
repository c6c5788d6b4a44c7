/*
 * Parses and formats numbers and text for the program, raising the exceptions declared in
 * sysutils.h. StrToInt and StrToFloat both trim blanks, then require the whole remaining text to
 * convert.
 */
#include "sysutils.h"

#include <cctype>
#include <charconv>
#include <clocale>
#include <cstdlib>
#include <limits>

namespace forms {
namespace {

// Only spaces and tabs are stripped; an all-blank text yields the empty string.
std::string Trimmed(const std::string& text)
{
    const auto first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    const auto last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

[[noreturn]] void NotAnInteger(const std::string& text)
{
    throw EConvertError("'" + text + "' is not a valid integer value");
}

}  // namespace

std::int32_t StrToInt(const std::string& text)
{
    std::string s = Trimmed(text);
    bool negative = false;
    if (!s.empty() && (s[0] == '-' || s[0] == '+')) {
        negative = s[0] == '-';
        s.erase(0, 1);
    }
    int base = 10;
    if (s.size() > 1 && s[0] == '$') {
        base = 16;
        s.erase(0, 1);
    } else if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
        base = 16;
        s.erase(0, 2);
    }
    // Parsed into 64 bits so that "-2147483648" fits: the magnitude 2147483648 is negated to
    // INT32_MIN before the range check.
    std::int64_t magnitude = 0;
    const auto [end, error] = std::from_chars(s.data(), s.data() + s.size(), magnitude, base);
    // from_chars accepts its own leading "-", so "--5" gives a magnitude of -5; the negative check
    // rejects it. A bare "0x" stays unstripped and fails because parsing stops at the "x".
    if (s.empty() || error != std::errc{} || end != s.data() + s.size() || magnitude < 0) {
        NotAnInteger(text);
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    if (value < std::numeric_limits<std::int32_t>::min() ||
        value > std::numeric_limits<std::int32_t>::max()) {
        NotAnInteger(text);
    }
    return static_cast<std::int32_t>(value);
}

long double StrToFloat(const std::string& text)
{
    const std::string s = Trimmed(text);
    // strtold follows the locale's decimal point; the program's numbers always use ".".
    bool valid = !s.empty() && s.find_first_not_of("0123456789+-.eE") == std::string::npos;
    long double value = 0;
    if (valid) {
        // Parsing in the C locale keeps "." as the decimal point whatever locale the process has
        // set.
        locale_t c = newlocale(LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
        char* end = nullptr;
        value = strtold_l(s.c_str(), &end, c);
        freelocale(c);
        // "1.2.3" passes the character check, but strtold stops at the second dot, so the text is
        // rejected.
        valid = end == s.c_str() + s.size();
    }
    if (!valid) throw EConvertError("'" + text + "' is not a valid floating point value");
    return value;
}

std::string IntToStr(std::int64_t value) { return std::to_string(value); }

std::string LowerCase(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

std::int32_t Div(std::int32_t dividend, std::int32_t divisor)
{
    if (divisor == 0) throw EDivByZero();
    if (divisor == -1 && dividend == std::numeric_limits<std::int32_t>::min()) throw EIntOverflow();
    return dividend / divisor;
}

}  // namespace forms
