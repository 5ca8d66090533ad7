/*
 * Cuts text into lexemes by testing the next characters and moving m_position past whatever is
 * consumed. Next wraps Read and fills in the position and length, so the reading methods return
 * just a kind and text. Malformed input comes back as an Invalid lexeme, and the caller decides
 * whether to stop. The text is viewed, not copied, so it must outlive the Tokenizer.
 */
#include "InputCommon/Expression/Lexer.h"

#include <algorithm>

#include "Common/Text/StringUtil.h"

namespace ciface::ExpressionParser
{
namespace
{
using enum LexemeKind;

// clang-format off
constexpr std::pair<char, LexemeKind> SYMBOLS[] = {
    {' ', Blank}, {'\t', Blank}, {'\r', Blank}, {'\n', Blank},
    {'(', OpenParen}, {')', CloseParen}, {'!', Not}, {'@', Hotkey}, {'?', Question}, {':', Colon},
    {'&', And}, {'|', Or}, {'^', Xor},
    {'+', Add}, {'-', Subtract}, {'*', Multiply}, {'/', Divide}, {'%', Modulo},
    {'=', Assign}, {'<', Less}, {'>', Greater}, {',', Comma},
};
// clang-format on

constexpr std::string_view COMPOUND_OPERATORS = "&|^+-*/%";

bool IsWordCharacter(char c)
{
  return IsLetter(c) || IsDigit(c) || c == '_';
}
}  // namespace

LexemeKind KindOfSymbol(char symbol)
{
  const auto found = std::ranges::find(SYMBOLS, symbol, &std::pair<char, LexemeKind>::first);
  return found == std::end(SYMBOLS) ? Invalid : found->second;
}

bool Tokenizer::Skip(std::string_view expected)
{
  if (!m_text.substr(m_position).starts_with(expected))
    return false;
  m_position += expected.size();
  return true;
}

std::string Tokenizer::TakeWhile(auto belongs)
{
  const std::size_t start = m_position;
  while (m_position < m_text.size() && belongs(m_text[m_position]))
    ++m_position;
  return std::string(m_text.substr(start, m_position - start));
}

Lexeme Tokenizer::Next()
{
  const std::size_t start = m_position;
  Lexeme lexeme = Read();
  lexeme.position = start;
  lexeme.length = m_position - start;
  return lexeme;
}

Lexeme Tokenizer::Read()
{
  if (m_position == m_text.size())
    return {End};
  // Must come before ReadSymbol, which would take the slash as a division.
  if (Skip("/*"))
    return ReadComment();
  // A lone "$" gives a Variable with empty text, which the parser refuses.
  if (Skip("$"))
    return {Variable, TakeWhile(IsWordCharacter)};
  if (Skip("'"))
    return ReadQuoted('\'', Literal);
  if (Skip("`"))
    return ReadQuoted('`', Control);
  if (IsLetter(m_text[m_position]))
    return {BareWord, TakeWhile(IsWordCharacter)};
  if (IsDigit(m_text[m_position]))
    return ReadNumber();
  return ReadSymbol();
}

Lexeme Tokenizer::ReadComment()
{
  // The first closing mark ends the comment, so comments do not nest.
  const std::size_t end = m_text.find("*/", m_position);
  if (end == m_text.npos)
    return {Invalid};
  m_position = end + 2;
  return {Comment};
}

Lexeme Tokenizer::ReadQuoted(char quote, LexemeKind kind)
{
  // Stops at a line break too, so a missing quote makes the lexeme Invalid instead of swallowing
  // the following lines.
  std::string text = TakeWhile([quote](char c) { return c != quote && c != '\n'; });
  return Skip({&quote, 1}) ? Lexeme{kind, std::move(text)} : Lexeme{Invalid};
}

Lexeme Tokenizer::ReadNumber()
{
  std::string text = TakeWhile([](char c) { return IsDigit(c) || c == '.'; });
  // Accepts "1" and "1.5", but refuses "1." and "1.2.3".
  if (text.ends_with('.') || std::ranges::count(text, '.') > 1)
    return {Invalid};
  return {Literal, std::move(text)};
}

Lexeme Tokenizer::ReadSymbol()
{
  const char symbol = m_text[m_position++];
  // "+=" gives Assign with the text "+", while a plain "=" falls through and gives Assign with no
  // text.
  if (COMPOUND_OPERATORS.contains(symbol) && Skip("="))
    return {Assign, {symbol}};
  return {KindOfSymbol(symbol)};
}
}  // namespace ciface::ExpressionParser
