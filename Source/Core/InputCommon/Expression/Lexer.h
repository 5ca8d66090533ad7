// Cuts the text of a control expression into lexemes.

#pragma once

#include <string>
#include <string_view>

namespace ciface::ExpressionParser
{
enum class LexemeKind
{
  Blank,
  Invalid,
  End,
  OpenParen,
  CloseParen,
  Not,
  // A name between backquotes.
  Control,
  // A decimal number, or anything between apostrophes.
  Literal,
  Variable,
  BareWord,
  Comment,
  Hotkey,
  Question,
  Colon,
  And,
  Or,
  Xor,
  Add,
  Subtract,
  Multiply,
  Divide,
  Modulo,
  // The text of a compound assignment is its operator.
  Assign,
  Less,
  Greater,
  Comma,
};

struct Lexeme
{
  LexemeKind kind = LexemeKind::Invalid;
  std::string text;
  std::size_t position = 0;
  std::size_t length = 0;
};

// The kind of a character that is a lexeme by itself; Invalid for any other.
LexemeKind KindOfSymbol(char symbol);

class Tokenizer
{
public:
  explicit Tokenizer(std::string_view text) : m_text(text) {}

  // Gives End again and again once the text is used up.
  Lexeme Next();

private:
  Lexeme Read();
  Lexeme ReadComment();
  Lexeme ReadQuoted(char quote, LexemeKind kind);
  Lexeme ReadNumber();
  Lexeme ReadSymbol();
  bool Skip(std::string_view expected);
  std::string TakeWhile(auto belongs);

  std::string_view m_text;
  std::size_t m_position = 0;
};
}  // namespace ciface::ExpressionParser
