// Turns the text that binds an emulated control into a tree. The text may be a plain name, as in
// "Button S", or something like "`Left Y+` | (`Pad N` & !`Shoulder L`)" or "toggle(@(Ctrl+T))".

#pragma once

#include <optional>

#include "InputCommon/Expression/ExpressionNode.h"
#include "InputCommon/Expression/Lexer.h"

namespace ciface::ExpressionParser
{
enum class ParseVerdict
{
  Valid,
  SyntaxError,
  Empty,
};

struct ParseOutcome
{
  ParseVerdict verdict = ParseVerdict::Empty;
  NodePointer tree;
  std::optional<Lexeme> error_lexeme;
  std::optional<std::string> error_text;
};

// Even after a syntax error there is a tree, which takes the whole text as the name of a control.
ParseOutcome ParseText(std::string_view text);
// Has no tree after an error, and never takes the whole text as a name.
ParseOutcome ParseTokens(std::string_view text);
}  // namespace ciface::ExpressionParser
