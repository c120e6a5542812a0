/*
 * Evaluates expressions while parsing them, with no tree in between. Expression descends through
 * Join, Sum, Product, Unary and Primary, one method for each level of precedence, and each returns
 * its result as text; Arithmetic turns operands into numbers and back. All of them share pos_,
 * which the optional tests advance only on a match, so callers can try alternatives in turn. A
 * miss throws and leaves pos_ where it was at that moment.
 */
#include "console/cursor.h"

#include "console/session.h"
#include "console/values.h"

namespace memsh {

namespace {
[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

std::string Describe(const Token& t) {
  switch (t.kind) {
    case Token::kString:
      return "'" + t.text + "'";
    case Token::kVariable:
      return "$" + t.text;
    default:
      return "'" + t.text + "'";
  }
}
}  // namespace

const Token& Cursor::Next(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  return t_[pos_++];
}

bool Cursor::Word(std::string_view word) {
  if (!done() && t_[pos_].Is(word)) {
    ++pos_;
    return true;
  }
  return false;
}

bool Cursor::Punct(char c) {
  if (!done() && t_[pos_].IsPunct(c)) {
    ++pos_;
    return true;
  }
  return false;
}

void Cursor::ExpectPunct(char c) {
  // Checked first because the message below reads t_[pos_], which does not exist at the end.
  if (done()) Fail(std::string("expected '") + c + "' at the end of the statement");
  if (!Punct(c)) Fail(std::string("expected '") + c + "', found " + Describe(t_[pos_]));
}

std::string Cursor::Label(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  const Token& t = t_[pos_];
  if (t.kind != Token::kWord) Fail(std::string("expected ") + what + ", found " + Describe(t));
  ++pos_;
  return t.text;
}

// Looks at one token and evaluates nothing, so a number written as '(' or '-' followed by more
// does not count.
bool Cursor::PeekInteger() const {
  if (done()) return false;
  const Token& t = t_[pos_];
  if (t.kind == Token::kNumber) return ParseInteger(t.text).has_value();
  if (t.kind == Token::kVariable && vars_) {
    auto it = vars_->find(t.text);
    return it != vars_->end() && ParseInteger(it->second).has_value();
  }
  return false;
}

int64_t Cursor::Integer(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  // Taken before Expression moves pos_, so the message can name the token the value started with.
  const Token& t = t_[pos_];
  std::string text = Expression(what);
  auto v = ParseInteger(text);
  if (!v) {
    std::string found =
        t.kind == Token::kVariable ? Describe(t) + " = '" + text + "'" : Describe(t);
    Fail(std::string("expected ") + what + " (a whole number), found " + found);
  }
  return *v;
}

bool Cursor::PeekValue() const {
  if (done()) return false;
  const Token& t = t_[pos_];
  return t.kind == Token::kString || t.kind == Token::kNumber || t.kind == Token::kVariable ||
         t.IsPunct('(') || t.IsPunct('-');
}

// Accepts words, unlike PeekValue, because after days or ticks a word may be a field reference.
bool Cursor::PeekOperand() const {
  if (done()) return false;
  const Token& t = t_[pos_];
  return t.kind != Token::kPunct || t.IsPunct('(') || t.IsPunct('-');
}

std::string Cursor::Expression(const char* what) {
  // A value alone (the common case: T.Id = $i) needs no operator levels.
  if (pos_ < t_.size() && t_[pos_].kind != Token::kPunct && t_[pos_].kind != Token::kWord) {
    const Token* next = pos_ + 1 < t_.size() ? &t_[pos_ + 1] : nullptr;
    bool operator_follows = next && next->kind == Token::kPunct && next->text.size() == 1 &&
                            std::string_view("+-*/%&").find(next->text[0]) != std::string_view::npos;
    if (!operator_follows) return Primary(what);
  }
  return Join(what);
}

// & binds loosest: 1 + 2 & 3 first sums to "3", then joins to "33".
std::string Cursor::Join(const char* what) {
  std::string v = Sum(what);
  while (Punct('&')) v += Sum(what);
  return v;
}

std::string Cursor::Sum(const char* what) {
  std::string v = Product(what);
  // Works from the left: 10 - 3 - 2 becomes 7, then 5.
  for (;;) {
    if (Punct('+'))
      v = Arithmetic(v, '+', Product(what));
    else if (Punct('-'))
      v = Arithmetic(v, '-', Product(what));
    else
      return v;
  }
}

std::string Cursor::Product(const char* what) {
  std::string v = Unary(what);
  for (;;) {
    // The chain stops at the first operator that matches, so one pass consumes one operator: 7 / 2
    // * 2 is 3, then 6.
    char op = Punct('*') ? '*' : Punct('/') ? '/' : Punct('%') ? '%' : 0;
    if (op == 0) return v;
    v = Arithmetic(v, op, Unary(what));
  }
}

std::string Cursor::Unary(const char* what) {
  // Negation is 0 minus the operand, so the operand must be a whole number and the range check of
  // Arithmetic applies.
  if (Punct('-')) return Arithmetic("0", '-', Unary(what));
  if (!done() && t_[pos_].kind == Token::kWord && (t_[pos_].Is("days") || t_[pos_].Is("ticks")) &&
      pos_ + 1 < t_.size()) {
    bool days = t_[pos_].Is("days");
    ++pos_;
    if (!PeekOperand()) {
      // With no operand after it, days or ticks is an ordinary word, so the cursor steps back and
      // Primary returns it as text.
      --pos_;
      return Primary(what);
    }
    // The operand takes in + and * but stops at &, so days 1 + 2 & 'x' formats day 3 and then
    // appends x.
    std::string n = Sum(days ? "a day number" : "a time value");
    auto v = ParseInteger(n);
    if (days) {
      static const int64_t kLastDay = *ParseDate("9999-12-31");
      if (!v || *v < 0 || *v > kLastDay)
        Fail("days takes a day number from 0 to " + std::to_string(kLastDay) + ", not '" + n + "'");
      return *v == 0 ? "" : FormatDate(*v);
    }
    if (!v || *v < 0 || *v > 8640000)
      Fail("ticks takes a time value from 0 to 8640000, not '" + n + "'");
    return *v == 0 ? "" : FormatTime(*v);
  }
  return Primary(what);
}

std::string Cursor::Primary(const char* what) {
  if (done()) Fail(std::string("expected ") + what + " at the end of the statement");
  const Token& t = t_[pos_];
  if (t.kind == Token::kVariable) {
    // Without a variable table, it is a placeholder iterator that the next line never compares.
    auto it = vars_ ? vars_->find(t.text) : decltype(vars_->end()){};
    if (!vars_ || it == vars_->end()) Fail("variable $" + t.text + " is not set");
    ++pos_;
    // The variable's text is the value as it stands; operators inside it are not evaluated.
    return it->second;
  }
  if (t.IsPunct('(')) {
    ++pos_;
    // Starting over at the top level lets parentheses hold any operator, & included.
    std::string v = Expression(what);
    ExpectPunct(')');
    return v;
  }
  if (t.kind == Token::kPunct) Fail(std::string("expected ") + what + ", found " + Describe(t));
  // The reader consumes the tokens of the field reference itself, so pos_ is not advanced here.
  if (t.kind == Token::kWord && reader_ && t.text.find('.') != std::string::npos)
    return reader_(*this);
  ++pos_;
  return t.text;
}

std::string Arithmetic(const std::string& a, char op, const std::string& b) {
  auto x = ParseInteger(a), y = ParseInteger(b);
  // When both operands are bad, the message names the left one.
  const std::string& bad = !x ? a : b;
  if (!x || !y)
    Fail("'" + bad + "' is not a whole number (" + std::string(1, op) +
         " works on whole numbers; & joins texts)");
  int64_t r = 0;
  bool overflow = false;
  switch (op) {
    case '+':
      overflow = __builtin_add_overflow(*x, *y, &r);
      break;
    case '-':
      overflow = __builtin_sub_overflow(*x, *y, &r);
      break;
    case '*':
      overflow = __builtin_mul_overflow(*x, *y, &r);
      break;
    default:
      if (*y == 0) Fail(std::string(op == '/' ? "division" : "remainder") + " by zero");
      // This quotient does not fit 64 bits, and dividing would be undefined behaviour, so it is
      // caught beforehand.
      overflow = *x == INT64_MIN && *y == -1;
      if (!overflow) r = op == '/' ? *x / *y : *x % *y;
      break;
  }
  // Whole numbers read back up to 2^62 (ParseInteger): so far they go.
  constexpr int64_t kLimit = int64_t{1} << 62;
  // A sum such as 2^62 + 1 fits int64_t but is still refused, since ParseInteger could not read it
  // back as an operand.
  if (overflow || r > kLimit || r < -kLimit)
    Fail(a + " " + op + " " + b + " is out of range (whole numbers go up to 2^62)");
  return std::to_string(r);
}

void Cursor::End() {
  if (done()) return;
  const Token& t = t_[pos_];
  std::string hint;
  // A number token may carry its own minus sign. In 5 -3 the second token is then a number and not
  // an operator, so Sum leaves it over and the hint shows how to write the subtraction.
  if (t.kind == Token::kNumber && t.text[0] == '-' && pos_ > 0)
    hint = " (write '- " + t.text.substr(1) + "' to subtract)";
  Fail("unexpected " + Describe(t) + " after the statement" + hint);
}

}  // namespace memsh
