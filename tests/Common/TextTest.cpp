/*
 * Checks the text helpers with literal inputs and exact results: conversion between encodings,
 * number parsing, string splitting and trimming, hex layouts and the formatting of enums. The
 * inputs sit at boundaries, such as the first and last code point of each encoded length or the
 * largest number a type can hold. ExpectParses carries the shared rule for parsers, that a refused
 * text leaves the target unchanged. Named and Unnamed exist for the formatter tests, one with a
 * table of names and one without.
 */
#include <gmock/gmock.h>

#include "Common/EnumFormatter.h"
#include "Common/Text/Encoding.h"
#include "Common/Text/Hex.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"

using namespace std::literals;

namespace
{
enum class Named : s8
{
  First,
  Gap,
  Last,
};

enum class Unnamed : u8
{
};
}  // namespace

// The null entry leaves the middle value without a name, so it prints as invalid although the enum
// declares it.
NAME_ENUM(Named::Last, "First", nullptr, "Last");

namespace
{
TEST(Encoding, UnicodeRoundTripsAtEveryLengthBoundary)
{
  // UTF-8 takes one byte up to 7F, two up to 7FF, three up to FFFF and four beyond. D7FF and E000
  // lie on either side of the surrogates, which are not characters themselves.
  const std::string utf8 = "\x7F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF";
  const std::u16string utf16 = u"\x7F\u0080\u07FF\u0800\uD7FF\uE000\uFFFF\U00010000\U0010FFFF";
  EXPECT_EQ(UTF8ToUTF16(utf8), utf16);
  EXPECT_EQ(UTF16ToUTF8(utf16), utf8);
  EXPECT_EQ(UTF8CodePointCount(utf8), 9u);
}

TEST(Encoding, EachMalformedSequenceBecomesOneReplacement)
{
  // In order: an overlong zero, a surrogate, a value above 10FFFF, an overlong three-byte form, a
  // sequence cut short, a lone continuation byte and an impossible first byte.
  for (const char* bad :
       {"\xC0\x80", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\xE0\x9F\xBF", "\xE2\x82", "\x80", "\xF8"})
  {
    EXPECT_EQ(UTF8ToUTF16(bad), u"\uFFFD");
    // The letter after the bad bytes must survive, so a decoder may not skip ahead by the length
    // that the first byte announces.
    EXPECT_EQ(UTF8ToUTF16(bad + "z"s), u"\uFFFDz");
  }
  // An unpaired low half, a high half before an ordinary letter and a high half at the end each
  // give one replacement.
  EXPECT_EQ(UTF16ToUTF8(u"\xDC00z\xD800z\xD800"), "\uFFFDz\uFFFDz\uFFFD");
}

TEST(Encoding, CodePagesConvertAlikeOnBothHosts)
{
  // The bytes 5C and 7E have to stay backslash and tilde, not become the yen sign and overline
  // that some tables give.
  const std::string shift_jis = "\\~\x83\x51\x81\x5B\x83\x80\xB1\x87\x40";
  EXPECT_EQ(SHIFTJISToUTF8(shift_jis), "\\~ゲームｱ①");
  EXPECT_EQ(UTF8ToSHIFTJIS("\\~ゲームｱ①"), shift_jis);
  // Hangul has no place in Shift JIS and becomes a question mark, while a lead byte without its
  // second half becomes a middle dot on the way back.
  EXPECT_EQ(UTF8ToSHIFTJIS("a한b"), "a?b");
  EXPECT_EQ(SHIFTJISToUTF8("a\x83"), "a・");
  EXPECT_EQ(SHIFTJISToUTF8("a\0b"sv), "a\0b"s);
  EXPECT_EQ(SHIFTJISToUTF8(""), "");

  // Byte 81 has no character in this code page; it maps to the control code U+0081 and back.
  const std::string_view high_bytes = "\x80\x81\x82\x83\x84\x85\x86\x87\x88\x89\x8A\x8B\x8C\x8E\x91"
                                      "\x92\x93\x94\x95\x96\x97\x98\x99\x9A\x9B\x9C\x9E\x9F\xE9";
  const std::string characters = "€\u0081‚ƒ„…†‡ˆ‰Š‹ŒŽ‘’“”•–—˜™š›œžŸé";
  EXPECT_EQ(CP1252ToUTF8(high_bytes), characters);
  EXPECT_EQ(UTF16ToCP(CodePage::Windows1252, UTF8ToUTF16(characters)), high_bytes);
}

TEST(Encoding, BigEndianFieldsEndAtZeroOrTheirSize)
{
  const u8 field[] = {0xFF, 0x00, 'A', 0x30, 0xB2, 0, 0, 0x00, 'B'};
  // The size counts 16-bit units, starting at the second byte: 00 41 is A, 30 B2 is the kana, and
  // the zero unit stops the text before B.
  EXPECT_EQ(UTF16BEToUTF8(field + 1, 4), "Aゲ");
  EXPECT_EQ(UTF16BEToUTF8(field + 1, 1), "A");
}

template <typename T>
void ExpectParses(auto parse, std::initializer_list<std::pair<std::string_view, T>> accepted,
                  std::initializer_list<std::string_view> refused)
{
  for (const auto& [text, expected] : accepted)
  {
    // The start value always differs from the expected one: it is 1 where 0 is expected and 0
    // otherwise. A parser that returns true without writing is caught.
    T value = T(!expected);
    EXPECT_TRUE(parse(text, &value)) << text;
    EXPECT_EQ(value, expected) << text;
  }
  for (const std::string_view text : refused)
  {
    T value = T(1);
    EXPECT_FALSE(parse(text, &value)) << text;
    EXPECT_EQ(value, T(1)) << text;
  }
}

TEST(Parse, TakesTheWholeTextOrNothing)
{
  // A leading zero means octal, so "010" is 8 and "08" is refused. The empty text counts as 0, and
  // spaces may lead but not trail.
  ExpectParses<u32>([](auto text, u32* value) { return TryParseUInt32(text, value); },
                    {{"0x10", 16}, {"010", 8}, {"", 0}, {" 12", 12}, {"4294967295", 0xFFFFFFFF}},
                    {"4294967296", "12abc", "-1", "12 ", "08", "1\0"sv, "99999999999999999999"});
  // In base 16 the refused "100" is 256, one more than the type holds.
  ExpectParses<u8>([](auto text, u8* value) { return TryParseUInt8(text, value, 16); },
                   {{"ff", 255}, {"0x7", 7}}, {"100"});
  ExpectParses<float>(TryParseFloat, {{"1,5", 1.5f}, {" -2e2", -200}, {"3.", 3}},
                      {"1.5 ", "", "1e99", "1.5f"});
  ExpectParses<bool>(TryParseBool, {{"1,0", true}, {"TRUE", true}, {"-0", false}, {"false", false}},
                     {"2", "yes", "", " true"});
  EXPECT_EQ(ParseInt32("-2147483648"), INT32_MIN);
  // This is 2147483648, one above the largest signed value; it is not wrapped to a negative
  // number.
  EXPECT_EQ(ParseInt32("0x80000000"), std::nullopt);
}

TEST(Parse, WrittenRealsReadBackExactly)
{
  for (const double value : {1.0, 0.1, -1e-20, 1e20, 1.0 / 3})
  {
    float single = 0;
    double wide = 0;
    EXPECT_TRUE(TryParseFloat(FloatToString(float(value)), &single)) << value;
    EXPECT_TRUE(TryParseDouble(DoubleToString(value), &wide)) << value;
    EXPECT_EQ(single, float(value));
    EXPECT_EQ(wide, value);
    EXPECT_THAT(DoubleToString(value), testing::HasSubstr("."));
  }
}

TEST(Strings, OnlyAsciiLettersHaveACase)
{
  EXPECT_TRUE(CaseInsensitiveEquals("Core", "cORE"));
  EXPECT_FALSE(CaseInsensitiveEquals("é", "É"));
  EXPECT_TRUE(CaseInsensitiveLess("abc", "ABD"));
  EXPECT_TRUE(CaseInsensitiveLess("AB", "abc"));
  // Non-ASCII bytes have to compare as unsigned: z is 7A and é begins with C3, which as a signed
  // char would come first.
  EXPECT_TRUE(CaseInsensitiveLess("z", "é"));
  EXPECT_FALSE(CaseInsensitiveLess("Core", "core"));
}

TEST(Strings, TrimSplitAndReplace)
{
  EXPECT_EQ(StripWhitespace(" \ta b\r\n"), "a b");
  EXPECT_EQ(StripSpaces("   "), "");
  EXPECT_EQ(StripQuotes("\"a\""), "a");
  EXPECT_EQ(StripQuotes("\""), "");
  EXPECT_EQ(StripQuotes("\"a"), "\"a");
  // Inserted text is not searched again; since the replacement contains the pattern, the search
  // would otherwise never end.
  EXPECT_EQ(ReplaceAll("aXaa", "a", "aa"), "aaXaaaa");
  // Only the empty field after the final separator is dropped; the ones at the front and in the
  // middle stay.
  EXPECT_THAT(SplitString(",a,,b,", ','), testing::ElementsAre("", "a", "", "b"));
  EXPECT_THAT(SplitString("a,b", ','), testing::ElementsAre("a", "b"));
  EXPECT_THAT(SplitString("", ','), testing::IsEmpty());
}

TEST(Strings, PathsSplitAtTheLastSlashAndDot)
{
  const std::array<std::string, 3> cases[] = {
      {"C:/a/", "b.tar", ".gz"}, {"dir/", "", ".cfg"}, {"a.b/", "c", ""}, {"", "a\\b", ".c"}};
  for (const auto& expected : cases)
  {
    // The first element is both the input and the output for the folder, so the function must not
    // overwrite the path while it still needs it.
    std::array<std::string, 3> parts = {expected[0] + expected[1] + expected[2]};
    EXPECT_TRUE(SplitPath(parts[0], &parts[0], &parts[1], &parts[2]));
    EXPECT_EQ(parts, expected);
  }
  EXPECT_FALSE(SplitPath("", nullptr, nullptr, nullptr));
}

std::string Printf(const char* format, ...)
{
  std::va_list arguments;
  va_start(arguments, format);
  std::string text = FormatPrintf(format, arguments);
  va_end(arguments);
  return text;
}

TEST(Strings, PrintfGrowsAsNeeded)
{
  // The result has 506 characters: six in front, 499 spaces of padding and the digit.
  EXPECT_EQ(Printf("%s %.1f %500zu", "a", 1.5, 7uz), "a 1.5 " + std::string(499, ' ') + "7");
}

TEST(Hex, Layouts)
{
  // The array has 17 bytes with its terminating zero, so its last three are 65 0a 00 and the dump
  // needs a second row.
  const u8 bytes[] = "0123456789abcde\n";
  EXPECT_EQ(HexOfBytes(std::span(bytes).last(3)), "650a00");
  EXPECT_EQ(BytesToHexString(std::span(bytes, 3), 2, true), "30 31\n32 ");
  EXPECT_EQ(HexDump(bytes),
            "000000: 30 31 32 33 34 35 36 37 38 39 61 62 63 64 65 0a  0123456789abcde.\n"
            "000010: 00                                               .\n");
}

TEST(EnumFormatter, PrintsNamesAndNumbers)
{
  EXPECT_EQ(fmt::format("{0}|{0:n}|{0:s}", Named::Last), "Last (2)|Last|0x2u /* Last */");
  EXPECT_EQ(fmt::format("{0}|{0:n}|{0:s}", Named::Gap),
            "Invalid (1)|Invalid (1)|0x1u /* Invalid */");
  // The number prints signed as -1, but in hexadecimal as the single byte 0xff.
  EXPECT_EQ(fmt::format("{0:u}|{0:s}", Named(-1)), "Invalid (-1)|0xffu /* Invalid */");
  EXPECT_EQ(fmt::format("{}", Named(3)), "Invalid (3)");
  EXPECT_EQ(fmt::format("{0}|{0:#06x}", Unnamed(200)), "200|0x00c8");
}
}  // namespace
