/*
 * Turns text into a tree of nodes by recursive descent with operator precedence. Tokenize produces
 * the lexemes, ParseAtom reads one operand, and ParseInfix extends it with the operators that its
 * limit admits. Errors travel up as the unexpected side of Parsed until Refuse makes an outcome of
 * them. ParseText also takes the whole text as a control name, and keeps that reading even when
 * the syntax is wrong.
 */
#include "InputCommon/Expression/Parser.h"

#include <expected>

#include <fmt/core.h>

#include "Common/Alert.h"
#include "Common/ScopeGuard.h"
#include "Common/Text/Parse.h"
#include "Common/Text/StringUtil.h"
#include "InputCommon/Expression/Functions.h"
#include "InputCommon/Expression/Operators.h"

namespace ciface::ExpressionParser
{
namespace
{
using enum LexemeKind;

// Parsing and evaluation recurse, so these keep a damaged profile from exhausting the stack.
constexpr std::size_t MAX_LEXEMES = 2000;
// Counts nesting only. A chain such as 1+1+1 stays at the same parsing depth but gives a tree that
// deepens to the left, which MAX_LEXEMES bounds.
constexpr int MAX_DEPTH = 200;

// Lower numbers bind tighter.
constexpr int ASSIGNMENT_PRECEDENCE = 7;
constexpr int COMMA_PRECEDENCE = 8;
// Serves both as the loosest limit and as the precedence of anything that is not an operator. As
// the comparison with the limit is strict, such a lexeme ends an expression under every limit.
constexpr int NO_OPERATOR = 999;

constexpr int Precedence(LexemeKind kind)
{
  switch (kind)
  {
  case Multiply:
  case Divide:
  case Modulo:
    return 1;
  case Add:
  case Subtract:
    return 2;
  case Less:
  case Greater:
    return 3;
  case And:
    return 4;
  case Xor:
    return 5;
  case Or:
    return 6;
  case Assign:
  case Question:
    return ASSIGNMENT_PRECEDENCE;
  case Comma:
    return COMMA_PRECEDENCE;
  default:
    return NO_OPERATOR;
  }
}

// Assignments and conditionals group to the right, all else to the left.
constexpr bool ContinuesWithin(LexemeKind kind, int limit)
{
  const int precedence = Precedence(kind);
  // In "a - b - c" the right side of the first minus is parsed with limit 2; the second minus
  // fails 2 < 2, so the result is (a - b) - c. In "$a = $b = 1" the second assignment passes 7 <=
  // 7 and becomes part of the right side.
  return precedence == ASSIGNMENT_PRECEDENCE ? precedence <= limit : precedence < limit;
}

struct SyntaxError
{
  Lexeme lexeme;
  std::string text;
};

template <typename T>
using Parsed = std::expected<T, SyntaxError>;

std::unexpected<SyntaxError> Fail(const Lexeme& lexeme, const char* text)
{
  return std::unexpected(SyntaxError{lexeme, Common::GetTranslatedString(text)});
}

// Leaves out blanks and comments. The last lexeme is End.
Parsed<std::vector<Lexeme>> Tokenize(std::string_view text)
{
  Tokenizer tokenizer(text);
  std::vector<Lexeme> lexemes;
  while (lexemes.empty() || lexemes.back().kind != End)
  {
    Lexeme lexeme = tokenizer.Next();
    if (lexeme.kind == Invalid)
      return Fail({}, "Tokenizing failed.");
    // End takes a place as well, so at most 1999 other lexemes fit.
    if (lexemes.size() == MAX_LEXEMES)
      return Fail(lexeme, "Expression is too long.");
    if (lexeme.kind != Blank && lexeme.kind != Comment)
      lexemes.push_back(std::move(lexeme));
  }
  return lexemes;
}

// Relies on the list ending with End, and holds references into it while parsing, so the list must
// not change after construction.
class TreeBuilder
{
public:
  explicit TreeBuilder(std::vector<Lexeme> lexemes) : m_lexemes(std::move(lexemes)) {}

  Parsed<NodePointer> Build()
  {
    return ParseInfixUpTo(NO_OPERATOR, End, "Expected end of expression.");
  }

private:
  const Lexeme& Peek() const { return m_lexemes[m_next]; }
  // End is never stepped over, so m_next stays inside the list and Peek is valid however often
  // this is called.
  const Lexeme& Take() { return Peek().kind == End ? Peek() : m_lexemes[m_next++]; }

  bool TakeIf(LexemeKind kind)
  {
    if (Peek().kind != kind)
      return false;
    Take();
    return true;
  }

  auto Descend()
  {
    ++m_depth;
    // The level is given back when the guard is destroyed, on error returns too. The caller must
    // keep the guard in a named variable, or the level ends at once.
    return Common::ScopeGuard([this] { --m_depth; });
  }

  Parsed<NodePointer> ParseInfixUpTo(int limit, LexemeKind closer, const char* complaint)
  {
    Parsed<NodePointer> tree = ParseInfix(limit);
    // An error inside the expression takes precedence over the complaint about the closer.
    if (tree && !TakeIf(closer))
      return Fail(Peek(), complaint);
    return tree;
  }

  Parsed<NodePointer> ParseInfix(int limit)
  {
    const auto level = Descend();
    Parsed<NodePointer> left = ParseAtom();
    // For "1 + 2 * 3" the plus parses its right side with limit 2, and there the star, with
    // precedence 1, takes 2 and 3 first. The result is 7.
    while (left && ContinuesWithin(Peek().kind, limit))
    {
      left =
          TakeIf(Question) ? ParseConditional(std::move(*left)) : ParseOperation(std::move(*left));
    }
    return left;
  }

  Parsed<NodePointer> ParseOperation(NodePointer left)
  {
    const Lexeme& operation = Take();
    Parsed<NodePointer> right = ParseInfix(Precedence(operation.kind));
    if (!right)
      return right;
    if (operation.text.empty())
      return std::make_unique<OperatorExpression>(operation.kind, std::move(left),
                                                  std::move(*right));
    // The lexeme's kind is Assign, which gave "$x += 1" its precedence. The operator to calculate
    // with comes from the text: "+" becomes Add.
    return std::make_unique<CompoundAssignExpression>(KindOfSymbol(operation.text.front()),
                                                      std::move(left), std::move(*right));
  }

  Parsed<NodePointer> ParseConditional(NodePointer condition)
  {
    // This limit admits assignments and further conditionals in either branch, but leaves a comma
    // to the surrounding expression.
    Parsed<NodePointer> if_true = ParseInfixUpTo(ASSIGNMENT_PRECEDENCE, Colon, "Expected colon.");
    if (!if_true)
      return if_true;
    Parsed<NodePointer> if_false = ParseInfix(ASSIGNMENT_PRECEDENCE);
    if (!if_false)
      return if_false;

    std::vector<NodePointer> arguments;
    arguments.push_back(std::move(condition));
    arguments.push_back(std::move(*if_true));
    arguments.push_back(std::move(*if_false));
    // Builds the same node as a written "if" call, so both forms choose and assign alike. The
    // three arguments fit its signature, so no check is needed.
    auto function = MakeFunction("if");
    function->SetArguments(std::move(arguments));
    return function;
  }

  Parsed<NodePointer> ParseAtom()
  {
    const Lexeme& lexeme = Take();
    // Every recursion comes through here, including a run of prefix operators such as "!!!A",
    // where each ParseCall adds a level without entering ParseInfix.
    if (m_depth > MAX_DEPTH)
      return Fail(lexeme, "Expression is nested too deeply.");

    switch (lexeme.kind)
    {
    case OpenParen:
      // Parentheses reset the limit, so even a comma is allowed inside them.
      return ParseInfixUpTo(NO_OPERATOR, CloseParen, "Expected closing paren.");
    case Control:
      return MakeControl(lexeme);
    case Not:
      return ParseCall(lexeme, "not");
    case Add:
      return ParseCall(lexeme, "plus");
    case Subtract:
      return ParseCall(lexeme, "minus");
    case BareWord:
      return ParseCall(lexeme, lexeme.text);
    case Literal:
      // Text between apostrophes arrives here as well, so a literal is not sure to be a number.
      if (double value; TryParseDouble(lexeme.text, &value))
        return std::make_unique<NumberExpression>(value);
      return Fail(lexeme, "Invalid literal.");
    case Variable:
      if (lexeme.text.empty())
        return Fail(lexeme, "Expected variable name.");
      return std::make_unique<NamedVariableExpression>(lexeme.text);
    case Hotkey:
      return ParseCombination();
    default:
      return Fail(lexeme, "Expected start of expression.");
    }
  }

  static NodePointer MakeControl(const Lexeme& lexeme)
  {
    return std::make_unique<ControlExpression>(ControlLocator::Parse(lexeme.text));
  }

  // A word that names no function is the name of a control.
  Parsed<NodePointer> ParseCall(const Lexeme& lexeme, std::string_view name)
  {
    std::unique_ptr<FunctionCallExpression> function = MakeFunction(name);
    // Only a bare word can end here, as "not", "plus" and "minus" are all in the function table.
    if (!function)
      return MakeControl(lexeme);

    const auto level = Descend();
    Parsed<std::vector<NodePointer>> arguments = ParseArguments();
    if (!arguments)
      return std::unexpected(std::move(arguments.error()));
    function->SetArguments(std::move(*arguments));

    if (const std::optional<std::string_view> parameters = function->CheckArguments())
    {
      const std::string format = Common::GetTranslatedString("Expected arguments: {0}");
      // The translated format is known only at run time, hence fmt::runtime. A call of "hold" with
      // one argument reports hold(input, seconds) as what was expected.
      return std::unexpected(SyntaxError{
          lexeme, fmt::format(fmt::runtime(format), fmt::format("{}({})", name, *parameters))});
    }
    return function;
  }

  // Without parentheses the argument is one atom, so that "!A & B" negates only A.
  Parsed<std::vector<NodePointer>> ParseArguments()
  {
    std::vector<NodePointer> arguments;
    const bool is_list = TakeIf(OpenParen);
    // An empty list is not an error here; ParseCall finds out whether the function accepts it.
    if (is_list && TakeIf(CloseParen))
      return arguments;

    do
    {
      // With the comma's own precedence as limit, a comma ends the argument instead of joining it
      // to the next. In the form without parentheses, "-2 + 3" negates just the 2 and gives 1.
      Parsed<NodePointer> argument = is_list ? ParseInfix(COMMA_PRECEDENCE) : ParseAtom();
      if (!argument)
        return std::unexpected(std::move(argument.error()));
      arguments.push_back(std::move(*argument));
    } while (is_list && TakeIf(Comma));

    if (is_list && !TakeIf(CloseParen))
      return Fail(Peek(), "Expected closing paren.");
    return arguments;
  }

  Parsed<NodePointer> ParseCombination()
  {
    if (!TakeIf(OpenParen))
      return Fail(Peek(), "Expected opening paren.");

    std::vector<ControlExpression> keys;
    do
    {
      const Lexeme& name = Take();
      // Only names may be combined, so a key whose name has blanks or symbols needs backquotes.
      if (name.kind != Control && name.kind != BareWord)
        return Fail(name, "Expected name of input.");
      keys.emplace_back(ControlLocator::Parse(name.text));
    } while (TakeIf(Add));

    if (!TakeIf(CloseParen))
      return Fail(Peek(), "Expected + or closing paren.");
    // The loop has added at least one key, so there is a last one. In @(Ctrl+A) it is A, leaving
    // Ctrl as the modifier; a single key leaves no modifiers.
    ControlExpression final_input = std::move(keys.back());
    keys.pop_back();
    return std::make_unique<HotkeyComboExpression>(std::move(keys), std::move(final_input));
  }

  std::vector<Lexeme> m_lexemes;
  std::size_t m_next = 0;
  int m_depth = 0;
};

ParseOutcome Refuse(SyntaxError error)
{
  return {ParseVerdict::SyntaxError, nullptr, std::move(error.lexeme), std::move(error.text)};
}
}  // namespace

ParseOutcome ParseTokens(std::string_view text)
{
  Parsed<std::vector<Lexeme>> lexemes = Tokenize(text);
  if (!lexemes)
    return Refuse(std::move(lexemes.error()));
  Parsed<NodePointer> tree = TreeBuilder(std::move(*lexemes)).Build();
  if (!tree)
    return Refuse(std::move(tree.error()));
  return {ParseVerdict::Valid, std::move(*tree)};
}

ParseOutcome ParseText(std::string_view text)
{
  if (StripWhitespace(text).empty())
    return {};

  // The text is used unsplit and untrimmed, with no device, so a colon in it stays part of the
  // control name.
  auto whole = std::make_unique<ControlExpression>(ControlLocator{std::nullopt, std::string(text)});
  ParseOutcome outcome = ParseTokens(text);
  // "Axis X-" is a syntax error, since a second word follows the first without an operator. The
  // outcome keeps that error, yet its tree is the control of that name. Text that does parse keeps
  // both readings, to be chosen between after binding.
  if (outcome.tree)
    outcome.tree = std::make_unique<WholeNameExpression>(std::move(whole), std::move(outcome.tree));
  else
    outcome.tree = std::move(whole);
  return outcome;
}
}  // namespace ciface::ExpressionParser
