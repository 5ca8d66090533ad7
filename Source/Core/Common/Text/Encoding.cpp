/*
 * Converts text between UTF-8 and UTF-16, and goes through UTF-16 for the other code pages.
 * Transcode takes code points off the front of the input with TakeCodePoint and writes them with
 * Append, the overloads being chosen by the string types. Malformed input does not stop a
 * conversion: it turns into U+FFFD, and since TakeCodePoint removes at least one unit each time,
 * the loop ends.
 */
#include "Common/Text/Encoding.h"

#include <algorithm>
#include <array>
#include <bit>

#include "Common/Swap.h"

namespace
{
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr char32_t FIRST_PAIRED_CODE_POINT = 0x10000;
constexpr char32_t LAST_CODE_POINT = 0x10FFFF;

constexpr char32_t HIGH_SURROGATES = 0xD800;
constexpr char32_t LOW_SURROGATES = 0xDC00;
constexpr int SURROGATE_BITS = 10;
constexpr char32_t SURROGATE_PAYLOAD = (1 << SURROGATE_BITS) - 1;

constexpr u8 CONTINUATION_TAG = 0x80;
constexpr int CONTINUATION_BITS = 6;
constexpr u8 CONTINUATION_PAYLOAD = (1 << CONTINUATION_BITS) - 1;

// The UTF-8 sequences, by their number of continuation bytes.
struct SequenceForm
{
  u8 lead_tag;
  // The smallest code point that needs this length. Append picks the length by it, and
  // TakeCodePoint rejects longer sequences than necessary.
  char32_t first_code_point;
};
constexpr std::array<SequenceForm, 4> SEQUENCE_FORMS = {{
    {0x00, 0},
    {0xC0, 0x80},
    {0xE0, 0x800},
    {0xF0, FIRST_PAIRED_CODE_POINT},
}};

bool IsContinuation(u8 byte)
{
  return (byte & ~CONTINUATION_PAYLOAD) == CONTINUATION_TAG;
}

bool IsIn(char32_t surrogates, char32_t unit)
{
  return (unit & ~SURROGATE_PAYLOAD) == surrogates;
}

bool IsSurrogate(char32_t unit)
{
  return IsIn(HIGH_SURROGATES, unit) || IsIn(LOW_SURROGATES, unit);
}

template <typename Unit>
Unit TakeUnit(std::basic_string_view<Unit>& text)
{
  const Unit unit = text.front();
  text.remove_prefix(1);
  return unit;
}

char32_t TakeCodePoint(std::u16string_view& text)
{
  const char32_t first = TakeUnit(text);
  if (!IsSurrogate(first))
    return first;
  // An unpaired surrogate uses up one unit only, so the unit after it is read afresh.
  if (!IsIn(HIGH_SURROGATES, first) || text.empty() || !IsIn(LOW_SURROGATES, text.front()))
    return REPLACEMENT_CHARACTER;
  // Each surrogate carries ten bits: 0xD83D and 0xDE00 give 0x10000 + (0x3D << 10 | 0x200) =
  // 0x1F600.
  return FIRST_PAIRED_CODE_POINT +
         ((first & SURROGATE_PAYLOAD) << SURROGATE_BITS | (TakeUnit(text) & SURROGATE_PAYLOAD));
}

char32_t TakeCodePoint(std::string_view& text)
{
  const u8 lead = TakeUnit(text);
  // The leading ones give the length of the sequence: none for ASCII, two to four for a lead byte.
  // Exactly one marks a stray continuation byte.
  const std::size_t length = std::countl_one(lead);
  if (length == 0)
    return lead;
  if (IsContinuation(lead) || length > SEQUENCE_FORMS.size())
    return REPLACEMENT_CHARACTER;

  const SequenceForm& form = SEQUENCE_FORMS[length - 1];
  char32_t code_point = lead - form.lead_tag;
  for (std::size_t i = 1; i < length; ++i)
  {
    // The byte that breaks the sequence is left in the text, so 0xE2 followed by A gives U+FFFD
    // and then A.
    if (text.empty() || !IsContinuation(text.front()))
      return REPLACEMENT_CHARACTER;
    code_point = code_point << CONTINUATION_BITS | (TakeUnit(text) & CONTINUATION_PAYLOAD);
  }

  // Turns away overlong forms, such as 0xC0 0x80 for zero, and surrogates, which have no place in
  // UTF-8.
  if (code_point < form.first_code_point || code_point > LAST_CODE_POINT || IsSurrogate(code_point))
    return REPLACEMENT_CHARACTER;
  return code_point;
}

void Append(std::string& text, char32_t code_point)
{
  int continuations = SEQUENCE_FORMS.size() - 1;
  // Stops at index 0 at the latest, as that form starts at zero. U+20AC stops at two continuations
  // and is written as E2 82 AC.
  while (code_point < SEQUENCE_FORMS[continuations].first_code_point)
    --continuations;

  int shift = continuations * CONTINUATION_BITS;
  text += char(SEQUENCE_FORMS[continuations].lead_tag | code_point >> shift);
  while ((shift -= CONTINUATION_BITS) >= 0)
    text += char(CONTINUATION_TAG | (code_point >> shift & CONTINUATION_PAYLOAD));
}

void Append(std::u16string& text, char32_t code_point)
{
  if (code_point < FIRST_PAIRED_CODE_POINT)
  {
    text += char16_t(code_point);
    return;
  }
  const char32_t payload = code_point - FIRST_PAIRED_CODE_POINT;
  text += char16_t(HIGH_SURROGATES | payload >> SURROGATE_BITS);
  text += char16_t(LOW_SURROGATES | (payload & SURROGATE_PAYLOAD));
}

template <typename Result>
Result Transcode(auto text)
{
  Result result;
  result.reserve(text.size());
  while (!text.empty())
    Append(result, TakeCodePoint(text));
  return result;
}
}  // namespace

std::string UTF16ToUTF8(std::u16string_view text)
{
  return Transcode<std::string>(text);
}

std::u16string UTF8ToUTF16(std::string_view text)
{
  return Transcode<std::u16string>(text);
}

std::string CP1252ToUTF8(std::string_view bytes)
{
  return UTF16ToUTF8(CPToUTF16(CodePage::Windows1252, bytes));
}

std::string SHIFTJISToUTF8(std::string_view bytes)
{
  return UTF16ToUTF8(CPToUTF16(CodePage::ShiftJIS, bytes));
}

std::string UTF8ToSHIFTJIS(std::string_view text)
{
  return UTF16ToCP(CodePage::ShiftJIS, UTF8ToUTF16(text));
}

// Stops at the first zero unit or after max_units, so the text needs no terminator when it fills
// its field.
std::string UTF16BEToUTF8(const void* units, std::size_t max_units)
{
  const auto* const big_endian = static_cast<const Common::BigEndian<u16>*>(units);
  std::u16string text;
  for (std::size_t i = 0; i < max_units && big_endian[i] != 0; ++i)
    text += big_endian[i].Get();
  return UTF16ToUTF8(text);
}

// Counts the bytes that begin a sequence, without checking that the text is well formed.
std::size_t UTF8CodePointCount(std::string_view text)
{
  return text.size() - std::ranges::count_if(text, IsContinuation);
}
