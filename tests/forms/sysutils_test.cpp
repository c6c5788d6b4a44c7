/*
 * Checks the text and arithmetic helpers of forms/sysutils.h. StrToInt and StrToFloat run over
 * tables of rows: each row either converts to its expected value or raises EConvertError with a
 * message that quotes the text. Div is checked for truncation and for the errors it raises in
 * place of a fault, and IntToStr and LowerCase for plain results.
 */
#include <gtest/gtest.h>

#include <climits>
#include <ostream>

#include "forms/sysutils.h"

using namespace forms;

// One row for StrToInt; value is compared only when valid is true.
struct IntCase {
    const char* text;
    bool valid;
    std::int32_t value;
};

// gtest calls this overload to name a row in its output by its quoted text.
void PrintTo(const IntCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class StrToIntTest : public ::testing::TestWithParam<IntCase> {};

TEST_P(StrToIntTest, ReadsWhole32BitNumbersOnly)
{
    const IntCase& c = GetParam();
    if (c.valid) {
        EXPECT_EQ(StrToInt(c.text), c.value);
    } else {
        // Only EConvertError is caught, so any other exception escapes and gtest fails the test
        // for it.
        try {
            StrToInt(c.text);
            FAIL() << "no error for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + c.text + "' is not a valid integer value");
        }
    }
}

// The int32 limits 2147483647 and -2147483648 must convert, while 2147483648, one past INT_MAX,
// and 4294967296, which is 2^32, must be rejected rather than wrapped. A leading space or '+' is
// accepted; trailing text, a fraction, a lone sign or a doubled sign are not.
INSTANTIATE_TEST_SUITE_P(Texts, StrToIntTest,
                         ::testing::Values(IntCase{"192", true, 192}, IntCase{"-7", true, -7},
                                           IntCase{"+8", true, 8}, IntCase{" 42", true, 42},
                                           IntCase{"2147483647", true, INT_MAX},
                                           IntCase{"-2147483648", true, INT_MIN},
                                           IntCase{"$1F", true, 31}, IntCase{"2147483648", false, 0},
                                           IntCase{"4294967296", false, 0}, IntCase{"", false, 0},
                                           IntCase{"12x", false, 0}, IntCase{"1.5", false, 0},
                                           IntCase{"-", false, 0}, IntCase{"--1", false, 0}));

struct FloatCase {
    const char* text;
    bool valid;
    long double value;
};

void PrintTo(const FloatCase& row, std::ostream* out) { *out << '"' << row.text << '"'; }

class StrToFloatTest : public ::testing::TestWithParam<FloatCase> {};

TEST_P(StrToFloatTest, ReadsDecimalNumbers)
{
    const FloatCase& c = GetParam();
    if (c.valid) {
        // Compared exactly, which holds because each valid row's value is exact in binary, such as
        // 2.5 and 1000.
        EXPECT_EQ(StrToFloat(c.text), c.value);
    } else {
        try {
            StrToFloat(c.text);
            FAIL() << "no error for '" << c.text << "'";
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message(), std::string("'") + c.text + "' is not a valid floating point value");
        }
    }
}

// "1,5" is rejected, so a comma is not read as the decimal separator, and "nan" and "inf" must
// fail like any other text.
INSTANTIATE_TEST_SUITE_P(Texts, StrToFloatTest,
                         ::testing::Values(FloatCase{"2000", true, 2000.0L}, FloatCase{"0", true, 0.0L},
                                           FloatCase{"2.5", true, 2.5L}, FloatCase{"-3", true, -3.0L},
                                           FloatCase{"1e3", true, 1000.0L}, FloatCase{"", false, 0},
                                           FloatCase{"abc", false, 0}, FloatCase{"1,5", false, 0},
                                           FloatCase{"nan", false, 0}, FloatCase{"inf", false, 0}));

TEST(Div, TruncatesTowardZeroAndRaisesInsteadOfFaulting)
{
    EXPECT_EQ(Div(4000, 20), 200);
    // -7 / 2 gives -3, not -4, so the quotient truncates toward zero.
    EXPECT_EQ(Div(-7, 2), -3);
    EXPECT_EQ(Div(7, 8), 0);
    EXPECT_THROW(Div(1, 0), EDivByZero);
    // INT_MIN / -1 would be 2147483648, one past INT_MAX, so Div must raise EIntOverflow.
    EXPECT_THROW(Div(INT_MIN, -1), EIntOverflow);
    try {
        Div(0, 0);
    } catch (const EDivByZero& e) {
        EXPECT_EQ(e.Message(), "Division by zero");
    }
}

TEST(Text, NumbersAndLowerCase)
{
    EXPECT_EQ(IntToStr(-2880), "-2880");
    EXPECT_EQ(IntToStr(0), "0");
    EXPECT_EQ(LowerCase("AC3"), "ac3");
    EXPECT_EQ(LowerCase("MP2"), "mp2");
}
