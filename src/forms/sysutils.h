// Exceptions and the conversions between numbers and text that the program uses.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

namespace forms {

// The root of the failures that the error dialog shows by their message.
class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
    std::string Message() const { return what(); }
};

class EConvertError : public Exception {
public:
    using Exception::Exception;
};

class EDivByZero : public Exception {
public:
    EDivByZero() : Exception("Division by zero") {}
};

class EIntOverflow : public Exception {
public:
    EIntOverflow() : Exception("Integer overflow") {}
};

// Whole text as a 32-bit signed decimal integer (an optional sign, digits, surrounding blanks
// allowed; "$" or "0x" for hexadecimal); anything else raises
// EConvertError "'text' is not a valid integer value".
std::int32_t StrToInt(const std::string& text);

// Whole text as a decimal number in extended precision; anything else (the empty text included)
// raises EConvertError "'text' is not a valid floating point value".
long double StrToFloat(const std::string& text);

std::string IntToStr(std::int64_t value);

// ASCII letters only, as the program's texts are.
std::string LowerCase(std::string text);

// Integer division that truncates toward zero and raises EDivByZero instead of faulting; the one
// quotient that does not fit, INT32_MIN / -1, raises EIntOverflow.
std::int32_t Div(std::int32_t dividend, std::int32_t divisor);

}  // namespace forms
