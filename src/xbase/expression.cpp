/*
 * Turns the text of an xBase expression, such as an index key or a filter, into a tree of typed
 * nodes and works it out against one record's bytes at a time. Parse runs a recursive-descent
 * parser that settles fields, types and widths, so the evaluators index arguments without checking
 * them again. Eval gives a value of any type, Truth the logical ones, and the free AppendText
 * builds key text in place. For text of a fixed layout Parse also compiles a Plan of byte copies,
 * which must give the same bytes as the tree. Fields are held as indexes into the caller's vector.
 */
#include "xbase/expression.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "base/strings.h"

namespace vabix::xbase {

// The order matters: IsLogical compares against kDeleted, so a new value node goes before it and a
// new logical one after it. A logical field or .T. is still kField or kLiteral, which Eval answers
// itself.
enum class Op {
  kField,
  kLiteral,
  kConcat,
  kAdd,
  kSub,
  kNeg,
  kSubstr,
  kStr,
  kUpper,
  kLower,
  kRtrim,
  kLtrim,
  kAlltrim,
  kLeft,
  kRight,
  kDtos,
  kVal,
  // The logical nodes, from here to the end (see IsLogical).
  kDeleted,
  kEq,
  kExactEq,
  kNe,
  kLt,
  kGt,
  kLe,
  kGe,
  kAnd,
  kOr,
  kNot,
};

// One operation with its operands. Parser sets the types and the number of arguments, and Eval,
// Truth, AppendText and Compile rely on both, reading args[0] and args[1] unchecked.
struct Expression::Node {
  Op op = Op::kLiteral;
  ValueType type = ValueType::kChar;
  int width = 0;  // for character results
  // An index into the fields vector given to Parse, set only for kField.
  int field = -1;
  Value literal;
  // The operands in source order, owned by this node. Optional ones that were left out are simply
  // absent, so their defaults are chosen by each evaluator from the size.
  std::vector<std::unique_ptr<Node>> args;
};

namespace {

// Whether `op` gives a truth that Truth() works out.
bool IsLogical(Op op) { return op >= Op::kDeleted; }

using NodePtr = std::unique_ptr<Expression::Node>;

// The longest text an expression may give, and so the largest position or
// length SUBSTR, LEFT and RIGHT take (a record has at most 65535 bytes).
constexpr long kMaxText = 1L << 20;
// The widest number STR writes.
constexpr long kMaxStr = 255;
// Nesting the parser follows (parentheses, .NOT., signs): an index
// expression has at most 511 bytes, longer texts are bounded here.
constexpr int kMaxDepth = 256;

// A number used as a count or a position: truncated, NaN taken as `lo`,
// and anything beyond [lo, hi] as the nearer bound.
long Bounded(double v, long lo, long hi) {
  // Both bounds are tested before the cast, because converting a double that does not fit a long
  // is undefined. The test is written as !(v > lo) since any comparison with NaN is false. With
  // bounds 1 and 255, 2.9 gives 2, -3 gives 1 and 1e30 gives 255.
  if (!(v > static_cast<double>(lo))) return lo;
  if (v >= static_cast<double>(hi)) return hi;
  return static_cast<long>(v);
}

enum class Tok { kEnd, kName, kString, kNumber, kLParen, kRParen, kComma, kOp, kDotWord };

struct Token {
  Tok kind = Tok::kEnd;
  std::string text;  // upper-cased for names and dot words; the value for strings
  double number = 0;
};

// One token of lookahead is kept in tok_. Apart from Run, which reads the first token itself, each
// parse method starts with tok_ on the first token it should take and leaves it on the first one
// it did not. Precedence, loosest first: .OR., .AND., .NOT., comparison, + and -, sign, primary.
// The text and the fields are only referred to, so both must outlive the parser.
class Parser {
 public:
  Parser(std::string_view text, const std::vector<FieldLayout>& fields)
      : text_(text), fields_(fields) {}

  // Counts one level of nesting while it lives.
  class Nest {
   public:
    explicit Nest(int* depth) : depth_(depth) { ++*depth_; }
    ~Nest() { --*depth_; }
    // A copy would lower the depth a second time when it is destroyed.
    Nest(const Nest&) = delete;
    Nest& operator=(const Nest&) = delete;
    bool too_deep() const { return *depth_ > kMaxDepth; }

   private:
    int* depth_;
  };

  // Loads the first token, parses one whole expression and then insists on the end of the text.
  // Without that last test "A B" would be taken as just A.
  Status Run(NodePtr* out) {
    Status s = Next();
    if (!s.ok()) return s;
    s = ParseOr(out);
    if (!s.ok()) return s;
    if (tok_.kind != Tok::kEnd) return Error("unexpected '" + tok_.text + "'");
    return Status::Ok();
  }

 private:
  Status Error(const std::string& what) const {
    return Status::InvalidArgument("expression \"" + std::string(text_) + "\": " + what);
  }

  // Reads the token at pos_ into tok_ and leaves pos_ just past it. The fresh Token has kind kEnd,
  // so running out of text is reported as Ok with that kind, and asking again at the end gives
  // kEnd again.
  Status Next() {
    while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_]))) ++pos_;
    tok_ = Token();
    if (pos_ >= text_.size()) return Status::Ok();
    char c = text_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isalnum(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '_')) {
        ++pos_;
      }
      tok_.kind = Tok::kName;
      tok_.text = ToUpperAscii(text_.substr(start, pos_ - start));
      return Status::Ok();
    }
    // This test comes before the one for dot words, so that ".5" is a number while ".T." is not. A
    // leading sign is not part of the number; ParseUnary handles it.
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < text_.size() &&
         std::isdigit(static_cast<unsigned char>(text_[pos_ + 1])))) {
      size_t start = pos_;
      while (pos_ < text_.size() &&
             (std::isdigit(static_cast<unsigned char>(text_[pos_])) || text_[pos_] == '.')) {
        ++pos_;
      }
      tok_.kind = Tok::kNumber;
      tok_.text = std::string(text_.substr(start, pos_ - start));
      tok_.number = std::strtod(tok_.text.c_str(), nullptr);
      return Status::Ok();
    }
    // There are no escapes: the string runs to the next closing mark, so a text holding one kind
    // of quote has to be written with another, as in "it's" or [it's].
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t end = text_.find(close, pos_ + 1);
      if (end == std::string_view::npos) return Error("unterminated string");
      tok_.kind = Tok::kString;
      tok_.text = std::string(text_.substr(pos_ + 1, end - pos_ - 1));
      pos_ = end + 1;
      return Status::Ok();
    }
    if (c == '.') {
      size_t end = text_.find('.', pos_ + 1);
      if (end == std::string_view::npos) return Error("stray '.'");
      tok_.kind = Tok::kDotWord;
      // Both dots stay in the text, so ".and." becomes ".AND.", the form IsWord is asked for.
      tok_.text = ToUpperAscii(text_.substr(pos_, end - pos_ + 1));
      pos_ = end + 1;
      return Status::Ok();
    }
    ++pos_;
    switch (c) {
      case '(':
      case ')':
      case ',':
        tok_.kind = c == '(' ? Tok::kLParen : c == ')' ? Tok::kRParen : Tok::kComma;
        tok_.text.assign(1, c);
        return Status::Ok();
      case '+':
      case '-':
      case '#':
      case '$':
        tok_.kind = Tok::kOp;
        tok_.text = std::string(1, c);
        return Status::Ok();
      case '=':
      case '<':
      case '>':
      case '!': {
        tok_.kind = Tok::kOp;
        tok_.text = std::string(1, c);
        if (pos_ < text_.size()) {
          char d = text_[pos_];
          // Joins the two-character operators ==, <=, >=, != and <>. A '!' not followed by '='
          // stays alone and is read by ParseNot as .NOT.; "=<" stays two tokens.
          if ((d == '=' && c != '!') || (c == '!' && d == '=') || (c == '<' && d == '>')) {
            tok_.text.push_back(d);
            ++pos_;
          }
        }
        return Status::Ok();
      }
      default:
        return Error(std::string("unexpected character '") + c + "'");
    }
  }

  bool IsOp(const char* op) const { return tok_.kind == Tok::kOp && tok_.text == op; }
  bool IsWord(const char* w) const { return tok_.kind == Tok::kDotWord && tok_.text == w; }

  // A node of `op` giving `type`, over the arguments given (in order).
  static NodePtr MakeNode(Op op, ValueType type, NodePtr first = nullptr,
                          NodePtr second = nullptr) {
    auto n = std::make_unique<Expression::Node>();
    n->op = op;
    n->type = type;
    if (first) n->args.push_back(std::move(first));
    if (second) n->args.push_back(std::move(second));
    return n;
  }

  // One level of the grammar: parses what binds at least as tightly as it.
  using Level = Status (Parser::*)(NodePtr*);

  // `operand` [`word` `operand`]..., joined left to right by the logical `op`.
  Status ParseLogicalChain(const char* word, Op op, Level operand, NodePtr* out) {
    Status s = (this->*operand)(out);
    // Each turn wraps what was parsed so far as the left operand, so A .OR. B .OR. C becomes (A
    // .OR. B) .OR. C. A failure in the first operand skips the loop and is returned below.
    while (s.ok() && IsWord(word)) {
      if (!(s = Next()).ok()) return s;
      NodePtr rhs;
      if (!(s = (this->*operand)(&rhs)).ok()) return s;
      s = MakeLogical(op, out, std::move(rhs));
    }
    return s;
  }

  // Parentheses and function arguments re-enter the grammar here, which is why this level counts
  // nesting. The outermost call uses one level itself, so 255 parentheses inside each other are
  // accepted and 256 are refused.
  Status ParseOr(NodePtr* out) {
    Nest nest(&depth_);
    if (nest.too_deep()) return Error("nested too deeply");
    return ParseLogicalChain(".OR.", Op::kOr, &Parser::ParseAnd, out);
  }

  Status ParseAnd(NodePtr* out) {
    return ParseLogicalChain(".AND.", Op::kAnd, &Parser::ParseNot, out);
  }

  // The prefix operator at the current token, giving `op` over what
  // `operand` parses after it, which must be of `type` (the result's type).
  Status ParsePrefix(Op op, ValueType type, Level operand, const char* type_error, NodePtr* out) {
    // Prefix operators recurse without passing through ParseOr, so a run such as "- - - 1" has to
    // be counted here as well.
    Nest nest(&depth_);
    if (nest.too_deep()) return Error("nested too deeply");
    Status s = Next();
    if (!s.ok()) return s;
    NodePtr arg;
    if (!(s = (this->*operand)(&arg)).ok()) return s;
    if (arg->type != type) return Error(type_error);
    *out = MakeNode(op, type, std::move(arg));
    return Status::Ok();
  }

  // Sits above ParseCompare, so .NOT. A = B means .NOT. (A = B). The operand is parsed by ParseNot
  // again, which allows a repeated .NOT.
  Status ParseNot(NodePtr* out) {
    if (!IsWord(".NOT.") && !IsOp("!")) return ParseCompare(out);
    return ParsePrefix(Op::kNot, ValueType::kBool, &Parser::ParseNot, ".NOT. needs a logical value",
                       out);
  }

  Status MakeLogical(Op op, NodePtr* lhs, NodePtr rhs) {
    if ((*lhs)->type != ValueType::kBool || rhs->type != ValueType::kBool) {
      return Error(".AND./.OR. need logical values");
    }
    *lhs = MakeNode(op, ValueType::kBool, std::move(*lhs), std::move(rhs));
    return Status::Ok();
  }

  // Takes at most one comparison. In A = B = C the second '=' is left in tok_ and whoever called
  // next rejects it, unless parentheses split the two.
  Status ParseCompare(NodePtr* out) {
    Status s = ParseSum(out);
    if (!s.ok()) return s;
    static const struct {
      const char* text;
      Op op;
    } kOps[] = {{"=", Op::kEq},  {"==", Op::kExactEq}, {"#", Op::kNe},
                {"<>", Op::kNe}, {"!=", Op::kNe},      {"<", Op::kLt},
                {">", Op::kGt},  {"<=", Op::kLe},      {">=", Op::kGe}};
    // Tokens are compared whole, so "==" cannot be mistaken for "=" and the order of the table
    // does not matter.
    for (const auto& o : kOps) {
      if (IsOp(o.text)) {
        if (!(s = Next()).ok()) return s;
        NodePtr rhs;
        if (!(s = ParseSum(&rhs)).ok()) return s;
        // Requiring equal types lets Truth choose between number and text by looking at the left
        // operand only. A date is therefore compared with a date; to compare it with text it must
        // go through DTOS first.
        if ((*out)->type != rhs->type || (*out)->type == ValueType::kBool) {
          return Error("comparison of different or logical types");
        }
        *out = MakeNode(o.op, ValueType::kBool, std::move(*out), std::move(rhs));
        return Status::Ok();
      }
    }
    return Status::Ok();
  }

  // Chains from left to right, so 9 - 3 - 2 is (9 - 3) - 2. '+' joins two texts or adds two
  // numbers, '-' takes numbers only, and dates are refused by both.
  Status ParseSum(NodePtr* out) {
    Status s = ParseUnary(out);
    while (s.ok() && (IsOp("+") || IsOp("-"))) {
      bool plus = IsOp("+");
      if (!(s = Next()).ok()) return s;
      NodePtr rhs;
      if (!(s = ParseUnary(&rhs)).ok()) return s;
      ValueType a = (*out)->type, b = rhs->type;
      Op op;
      int width = 0;
      if (a == ValueType::kChar && b == ValueType::kChar && plus) {
        op = Op::kConcat;
        // A joined text is as wide as its parts together. The bound is checked at every '+', so
        // the sum stays far from the limit of an int however long the chain is.
        width = (*out)->width + rhs->width;
        if (width > kMaxText) return Error("the text is too long");
      } else if (a == ValueType::kNumber && b == ValueType::kNumber) {
        op = plus ? Op::kAdd : Op::kSub;
      } else {
        return Error("'+'/'-' on values of these types");
      }
      *out = MakeNode(op, a, std::move(*out), std::move(rhs));
      (*out)->width = width;
    }
    return s;
  }

  // The operand is parsed by ParseUnary, so the sign binds tighter than + and -: -A + B is (-A) +
  // B. The result is a kNeg node even over a literal, so code that looks for kLiteral does not see
  // -1 as a literal number.
  Status ParseUnary(NodePtr* out) {
    if (!IsOp("-")) return ParsePrimary(out);
    return ParsePrefix(Op::kNeg, ValueType::kNumber, &Parser::ParseUnary, "'-' needs a number",
                       out);
  }

  // The literal `value` (`width` wide) for the current token, and on past it.
  Status TakeLiteral(Value value, int width, NodePtr* out) {
    *out = MakeNode(Op::kLiteral, value.type);
    (*out)->literal = std::move(value);
    (*out)->width = width;
    return Next();
  }

  Status ParsePrimary(NodePtr* out) {
    Status s;
    Value literal;
    switch (tok_.kind) {
      case Tok::kString:
        literal.type = ValueType::kChar;
        literal.text = tok_.text;
        return TakeLiteral(std::move(literal), static_cast<int>(tok_.text.size()), out);
      case Tok::kNumber:
        literal.type = ValueType::kNumber;
        literal.number = tok_.number;
        return TakeLiteral(std::move(literal), 0, out);
      case Tok::kDotWord:
        if (tok_.text == ".T." || tok_.text == ".F.") {
          literal.type = ValueType::kBool;
          literal.truth = tok_.text == ".T.";
          return TakeLiteral(std::move(literal), 0, out);
        }
        return Error("unexpected '" + tok_.text + "'");
      // Parentheses leave no node of their own; the inner tree is passed up as it is. So (NAME) is
      // still a plain field to single_field() and Compile.
      case Tok::kLParen:
        if (!(s = Next()).ok()) return s;
        if (!(s = ParseOr(out)).ok()) return s;
        if (tok_.kind != Tok::kRParen) return Error("')' expected");
        return Next();
      case Tok::kName: {
        // Copied because the following Next() replaces tok_, and the name is needed after that to
        // tell a call from a field.
        std::string name = tok_.text;
        if (!(s = Next()).ok()) return s;
        if (tok_.kind == Tok::kLParen) return ParseCall(name, out);
        // tok_ is the '-' and pos_ the character right after it, so only an unbroken "->" is taken
        // as an alias arrow. A '>' cannot start an operand, so no valid subtraction is lost.
        if (IsOp("-") && pos_ < text_.size() && text_[pos_] == '>') {
          // alias->field: the alias is this table.
          ++pos_;
          if (!(s = Next()).ok()) return s;
          if (tok_.kind != Tok::kName) return Error("field name expected after '->'");
          name = tok_.text;
          if (!(s = Next()).ok()) return s;
        }
        return MakeField(name, out);
      }
      default:
        return Error(tok_.kind == Tok::kEnd ? "unexpected end" : "unexpected '" + tok_.text + "'");
    }
  }

  // Looks the name up without regard to case, and the first match wins. For example CUSTOMER_NAME
  // is searched as CUSTOMER_N.
  Status MakeField(const std::string& name, NodePtr* out) {
    // Long names (from a database container) match the stored first ten.
    std::string_view key = std::string_view(name).substr(0, 10);
    for (size_t i = 0; i < fields_.size(); ++i) {
      if (!EqualsIgnoreCase(fields_[i].desc.name, key)) continue;
      auto n = std::make_unique<Expression::Node>();
      n->op = Op::kField;
      n->field = static_cast<int>(i);
      n->width = fields_[i].desc.width;
      // Several stored types share one value type here, and the bytes are decoded later by
      // FieldNumber. Types not listed fail the whole parse, so no evaluator ever meets a field it
      // has no rule for.
      switch (fields_[i].desc.type) {
        case 'N':
        case 'F':
        case 'I':
        case 'Y':
        case 'B':
          n->type = ValueType::kNumber;
          break;
        case 'D':
          n->type = ValueType::kDate;
          break;
        case 'L':
          n->type = ValueType::kBool;
          break;
        case 'C':
          n->type = ValueType::kChar;
          break;
        default:
          return Error("field " + name + " has a type expressions cannot use");
      }
      *out = std::move(n);
      return Status::Ok();
    }
    return Error("no field named " + name);
  }

  // Entered with tok_ on '('. Arguments are parsed first, whatever the name is, and then checked
  // against the function. A comma must be followed by another argument, so F(A,) fails.
  Status ParseCall(const std::string& name, NodePtr* out) {
    Status s = Next();  // past '('
    if (!s.ok()) return s;
    std::vector<NodePtr> args;
    if (tok_.kind != Tok::kRParen) {
      for (;;) {
        NodePtr a;
        if (!(s = ParseOr(&a)).ok()) return s;
        args.push_back(std::move(a));
        if (tok_.kind == Tok::kComma) {
          if (!(s = Next()).ok()) return s;
          continue;
        }
        break;
      }
    }
    if (tok_.kind != Tok::kRParen) return Error("')' expected after the arguments of " + name);
    if (!(s = Next()).ok()) return s;

    auto n = std::make_unique<Expression::Node>();
    // Checks the number of arguments, then the types of those present; optional ones that are
    // missing are skipped. It has to run before literal_int is used, which reads literal.number
    // without looking at the type.
    auto want = [&](size_t lo, size_t hi, std::initializer_list<ValueType> types) -> Status {
      if (args.size() < lo || args.size() > hi)
        return Error("wrong number of arguments to " + name);
      size_t i = 0;
      for (ValueType t : types) {
        if (i < args.size() && args[i]->type != t) return Error("wrong argument type to " + name);
        ++i;
      }
      return Status::Ok();
    };
    // A literal argument as a count or position within [lo, hi].
    auto literal_int = [&](size_t i, long fallback, long lo, long hi) {
      if (i < args.size() && args[i]->op == Op::kLiteral) {
        return static_cast<int>(Bounded(args[i]->literal.number, lo, hi));
      }
      return static_cast<int>(fallback);
    };
    int w0 = args.empty() ? 0 : args[0]->width;
    if (name == "SUBSTR" || name == "SUBS" || name == "SUBST") {
      if (!(s = want(2, 3, {ValueType::kChar, ValueType::kNumber, ValueType::kNumber})).ok())
        return s;
      n->op = Op::kSubstr;
      n->type = ValueType::kChar;
      int start = literal_int(1, 1, 1, kMaxText);
      // The width is the most the result can hold, not its exact length. With NAME 10 wide,
      // SUBSTR(NAME, 3) gives 10 - 3 + 1 = 8, and a start past the end gives 0 instead of a
      // negative width.
      n->width = args.size() == 3 ? literal_int(2, w0, 0, kMaxText) : std::max(0, w0 - start + 1);
    } else if (name == "STR") {
      if (!(s = want(1, 3, {ValueType::kNumber, ValueType::kNumber, ValueType::kNumber})).ok())
        return s;
      n->op = Op::kStr;
      n->type = ValueType::kChar;
      n->width = literal_int(1, 10, 1, kMaxStr);
    } else if (name == "UPPER" || name == "LOWER" || name == "TRIM" || name == "RTRIM" ||
               name == "LTRIM" || name == "ALLTRIM") {
      if (!(s = want(1, 1, {ValueType::kChar})).ok()) return s;
      // TRIM and RTRIM both end in the last branch, as kRtrim.
      n->op = name == "UPPER"     ? Op::kUpper
              : name == "LOWER"   ? Op::kLower
              : name == "LTRIM"   ? Op::kLtrim
              : name == "ALLTRIM" ? Op::kAlltrim
                                  : Op::kRtrim;
      n->type = ValueType::kChar;
      // How much is trimmed depends on the record, so the width stays that of the argument, the
      // most that can remain.
      n->width = w0;
    } else if (name == "LEFT" || name == "RIGHT") {
      if (!(s = want(2, 2, {ValueType::kChar, ValueType::kNumber})).ok()) return s;
      n->op = name == "LEFT" ? Op::kLeft : Op::kRight;
      n->type = ValueType::kChar;
      n->width = std::min(w0, literal_int(1, w0, 0, kMaxText));
    } else if (name == "DTOS") {
      if (!(s = want(1, 1, {ValueType::kDate})).ok()) return s;
      n->op = Op::kDtos;
      n->type = ValueType::kChar;
      n->width = 8;
    } else if (name == "VAL") {
      if (!(s = want(1, 1, {ValueType::kChar})).ok()) return s;
      n->op = Op::kVal;
      n->type = ValueType::kNumber;
    } else if (name == "DELETED") {
      if (!(s = want(0, 0, {})).ok()) return s;
      n->op = Op::kDeleted;
      n->type = ValueType::kBool;
    } else {
      return Error("unknown function " + name + "()");
    }
    n->args = std::move(args);
    *out = std::move(n);
    return Status::Ok();
  }

  std::string_view text_;
  // Node::field values are positions in this vector.
  const std::vector<FieldLayout>& fields_;
  size_t pos_ = 0;
  Token tok_;
  int depth_ = 0;
};

std::string Rtrim(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
std::string Ltrim(std::string s) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  return s.substr(i);
}

// Compares two texts as xBase does for < > <= >=: the shorter is padded with blanks.
int ComparePadded(std::string_view a, std::string_view b) {
  size_t n = std::max(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    unsigned char ca = i < a.size() ? static_cast<unsigned char>(a[i]) : ' ';
    unsigned char cb = i < b.size() ? static_cast<unsigned char>(b[i]) : ' ';
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  return 0;
}

// '=' with inexact matching: the left side begins with the right side.
bool InexactEqual(std::string_view a, std::string_view b) {
  if (a.size() >= b.size()) return a.compare(0, b.size(), b) == 0;
  return ComparePadded(a, b) == 0;
}

bool Truth(const Expression::Node& n, const std::vector<FieldLayout>& fields,
           std::string_view record);

// A one-text function's result.
std::string TextFunction(Op op, std::string text) {
  switch (op) {
    case Op::kUpper:
      return ToUpperAscii(text);
    case Op::kLower:
      return ToLowerAscii(text);
    case Op::kRtrim:
      return Rtrim(std::move(text));
    case Op::kLtrim:
      return Ltrim(std::move(text));
    case Op::kAlltrim:
      return Ltrim(Rtrim(std::move(text)));
    default:  // DTOS: a date's text is already YYYYMMDD
      return text;
  }
}

// Works out a node by first evaluating all of its arguments, except that logical nodes go to
// Truth, which may skip some. Only the member of Value that belongs to the node's type is filled
// in.
Value Eval(const Expression::Node& n, const std::vector<FieldLayout>& fields,
           std::string_view record) {
  Value v;
  v.type = n.type;
  switch (n.op) {
    case Op::kLiteral:
      return n.literal;
    case Op::kField: {
      // The record must reach at least to the field's offset, or substr throws std::out_of_range.
      // If it ends inside the field, the bytes that are there are used.
      const FieldLayout& f = fields[static_cast<size_t>(n.field)];
      std::string_view bytes =
          record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.desc.width));
      if (n.type == ValueType::kNumber) {
        v.number = FieldNumber(f, bytes);
      } else if (n.type == ValueType::kBool) {
        char c = bytes.empty() ? ' ' : bytes[0];
        v.truth = c == 'T' || c == 't' || c == 'Y' || c == 'y';
      } else {
        v.text = std::string(bytes);
      }
      return v;
    }
    default:
      break;
  }
  // Eval hands over only logical nodes, and Truth hands back only the others. That split keeps the
  // two from calling each other forever on the same node.
  if (IsLogical(n.op)) {
    v.truth = Truth(n, fields, record);
    return v;
  }
  std::vector<Value> a;
  a.reserve(n.args.size());
  for (const auto& arg : n.args) a.push_back(Eval(*arg, fields, record));
  // Supplies the default of an optional argument, so a[i] is not read past the arguments given.
  auto num = [&](size_t i, double fallback) { return i < a.size() ? a[i].number : fallback; };
  switch (n.op) {
    case Op::kConcat:
      v.text = a[0].text + a[1].text;
      break;
    case Op::kAdd:
      v.number = a[0].number + a[1].number;
      break;
    case Op::kSub:
      v.number = a[0].number - a[1].number;
      break;
    case Op::kNeg:
      v.number = -a[0].number;
      break;
    case Op::kSubstr: {
      long start = Bounded(num(1, 1), 1, kMaxText);
      long len =
          a.size() > 2 ? Bounded(num(2, 0), 0, kMaxText) : static_cast<long>(a[0].text.size());
      // Positions count from 1. SUBSTR("ABCDEF", 3, 2) has s0 = 2 and gives "CD". The test below
      // is needed because substr throws for a start beyond the end; a length that runs past the
      // end is simply cut.
      size_t s0 = static_cast<size_t>(start - 1);
      v.text = s0 < a[0].text.size() ? a[0].text.substr(s0, static_cast<size_t>(len)) : "";
      break;
    }
    case Op::kStr: {
      int len = static_cast<int>(Bounded(num(1, 10), 1, kMaxStr));
      int dec = static_cast<int>(Bounded(num(2, 0), 0, kMaxStr));
      // Leaves room for the point and one digit before it: STR(x, 5, 4) is written with 3
      // decimals. At width 1 or 2 none are left. AppendText and Compile apply the same rule, so a
      // change must be made in all three.
      if (dec > len - 2) dec = std::max(0, len - 2);
      v.text = FormatNumber(a[0].number, len, dec);
      break;
    }
    case Op::kUpper:
    case Op::kLower:
    case Op::kRtrim:
    case Op::kLtrim:
    case Op::kAlltrim:
    case Op::kDtos:
      v.text = TextFunction(n.op, std::move(a[0].text));
      break;
    case Op::kLeft: {
      long len = Bounded(num(1, 0), 0, kMaxText);
      v.text = a[0].text.substr(0, static_cast<size_t>(len));
      break;
    }
    case Op::kRight: {
      size_t len = static_cast<size_t>(Bounded(num(1, 0), 0, kMaxText));
      // The length test comes first because the subtraction is unsigned and would wrap for a
      // length above the text's size.
      v.text = len >= a[0].text.size() ? a[0].text : a[0].text.substr(a[0].text.size() - len);
      break;
    }
    case Op::kVal:
      // strtod skips leading blanks and stops at the first character that does not fit, so "12AB"
      // gives 12 and "AB" gives 0.
      v.number = std::strtod(a[0].text.c_str(), nullptr);
      break;
    default:
      break;
  }
  return v;
}

// Eval(n).number without building a Value for the two usual cases, a literal and a numeric field.
// The node must be of number type.
double NumberOf(const Expression::Node& n, const std::vector<FieldLayout>& fields,
                std::string_view record) {
  if (n.op == Op::kLiteral) return n.literal.number;
  if (n.op == Op::kField && n.type == ValueType::kNumber) {
    const FieldLayout& f = fields[static_cast<size_t>(n.field)];
    return FieldNumber(
        f, record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.desc.width)));
  }
  return Eval(n, fields, record).number;
}

// The text of a comparison's operand: a field's bytes or a literal's text
// without a copy, anything else evaluated into `scratch`.
std::string_view TextOf(const Expression::Node& n, const std::vector<FieldLayout>& fields,
                        std::string_view record, std::string* scratch) {
  // The returned view points into the record, the node or `scratch`, so all three must stay
  // unchanged while it is in use.
  if (n.op == Op::kField && n.type != ValueType::kNumber && n.type != ValueType::kBool) {
    const FieldLayout& f = fields[static_cast<size_t>(n.field)];
    return record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.desc.width));
  }
  if (n.op == Op::kLiteral) return n.literal.text;
  *scratch = Eval(n, fields, record).text;
  return *scratch;
}

// Eval(n).truth. The logical nodes (comparisons, .AND., .OR., .NOT.,
// DELETED()) are worked out here, for Eval too, without building a Value for
// each node, so that a filter costs no allocation; any other node is
// evaluated.
bool Truth(const Expression::Node& n, const std::vector<FieldLayout>& fields,
           std::string_view record) {
  switch (n.op) {
    case Op::kAnd:
      // Stops as soon as the left side decides, as .OR. does below. Nothing an operand does has a
      // side effect, so skipping the right side changes only the cost.
      return Truth(*n.args[0], fields, record) && Truth(*n.args[1], fields, record);
    case Op::kOr:
      return Truth(*n.args[0], fields, record) || Truth(*n.args[1], fields, record);
    case Op::kNot:
      return !Truth(*n.args[0], fields, record);
    case Op::kDeleted:
      return !record.empty() && record[0] == kDeletedMark;
    default:
      if (!IsLogical(n.op)) return Eval(n, fields, record).truth;
      break;  // a comparison
  }
  int cmp;
  bool eq;
  if (n.args[0]->type == ValueType::kNumber) {
    const double a = NumberOf(*n.args[0], fields, record);
    const double b = NumberOf(*n.args[1], fields, record);
    cmp = a < b ? -1 : a > b ? 1 : 0;
    eq = cmp == 0;
  } else {
    // Each operand needs its own scratch, because both views are in use at the same time.
    std::string scratch_a, scratch_b;
    const std::string_view a = TextOf(*n.args[0], fields, record, &scratch_a);
    const std::string_view b = TextOf(*n.args[1], fields, record, &scratch_b);
    cmp = ComparePadded(a, b);
    // Equality and order follow different rules. "SMITH" = "SM" is true because the left side
    // begins with the right, yet cmp is 1, so "SMITH" <= "SM" is false. '==' pads nothing, so "AB"
    // == "AB " is false.
    eq = n.op == Op::kExactEq ? a == b : InexactEqual(a, b);
  }
  switch (n.op) {
    case Op::kEq:
    case Op::kExactEq:
      return eq;
    // The negation of the inexact '=', so "SMITH" <> "SM" is false.
    case Op::kNe:
      return !eq;
    case Op::kLt:
      return cmp < 0;
    case Op::kGt:
      return cmp > 0;
    case Op::kLe:
      return cmp <= 0;
    default:
      return cmp >= 0;
  }
}

// Eval(n).text appended to `out`, building the usual key shapes (fields,
// concatenations, SUBSTR, STR) in place so that a key costs no allocation.
void AppendText(const Expression::Node& n, const std::vector<FieldLayout>& fields,
                std::string_view record, std::string* out) {
  switch (n.op) {
    case Op::kField:
      if (n.type == ValueType::kChar || n.type == ValueType::kDate) {
        const FieldLayout& f = fields[static_cast<size_t>(n.field)];
        out->append(
            record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.desc.width)));
        return;
      }
      // Number and logical fields have no text of their own and fall through to Eval at the end.
      break;
    case Op::kConcat:
      AppendText(*n.args[0], fields, record, out);
      AppendText(*n.args[1], fields, record, out);
      return;
    case Op::kSubstr: {
      // The argument is appended whole and then trimmed where it lies. With "X" in `out`,
      // SUBSTR("ABCDEF", 3, 2) has at = 1, size = 6, s0 = 2 and keep = 2: erasing 2 bytes at 1
      // leaves "XCDEF", and the resize to 3 leaves "XCD".
      size_t at = out->size();
      AppendText(*n.args[0], fields, record, out);
      size_t size = out->size() - at;
      long start =
          n.args.size() > 1 ? Bounded(NumberOf(*n.args[1], fields, record), 1, kMaxText) : 1;
      long len = n.args.size() > 2 ? Bounded(NumberOf(*n.args[2], fields, record), 0, kMaxText)
                                   : static_cast<long>(size);
      size_t s0 = static_cast<size_t>(start - 1);
      if (s0 >= size) {
        out->resize(at);
        return;
      }
      size_t keep = std::min(static_cast<size_t>(len), size - s0);
      if (s0 > 0) out->erase(at, s0);
      out->resize(at + keep);
      return;
    }
    case Op::kStr: {
      double value = NumberOf(*n.args[0], fields, record);
      int len = n.args.size() > 1
                    ? static_cast<int>(Bounded(NumberOf(*n.args[1], fields, record), 1, kMaxStr))
                    : 10;
      int dec = n.args.size() > 2
                    ? static_cast<int>(Bounded(NumberOf(*n.args[2], fields, record), 0, kMaxStr))
                    : 0;
      if (dec > len - 2) dec = std::max(0, len - 2);
      out->append(FormatNumber(value, len, dec));
      return;
    }
    default:
      break;
  }
  out->append(Eval(n, fields, record).text);
}

// A key's text as a fixed sequence of steps, each giving a known number of
// bytes: a copy of record bytes, literal text, or part of a number's STR
// text. Made at Parse for the shapes Compile takes; anything else is
// evaluated through the tree.
struct PlanStep {
  enum class Kind { kCopy, kText, kStr } kind = Kind::kCopy;
  size_t offset = 0;  // kCopy: the record offset; kStr: the first byte kept
  size_t length = 0;  // the bytes the step gives
  std::string text;   // kText
  int field = -1;     // kStr: the numeric field (-1: `number`)
  double number = 0;
  int width = 0, decimals = 0;  // kStr: STR's
};

// The steps that give `n`'s text, appended to `steps`; false when `n` has
// a shape the plan does not take. Every step's length is the same on any
// record, as the tree gives it: a field its width, STR its width.
bool Compile(const Expression::Node& n, const std::vector<FieldLayout>& fields,
             std::vector<PlanStep>* steps) {
  switch (n.op) {
    case Op::kField: {
      if (n.type != ValueType::kChar && n.type != ValueType::kDate) return false;
      const FieldLayout& f = fields[static_cast<size_t>(n.field)];
      PlanStep step;
      step.kind = PlanStep::Kind::kCopy;
      step.offset = static_cast<size_t>(f.offset);
      step.length = static_cast<size_t>(f.desc.width);
      steps->push_back(step);
      return true;
    }
    case Op::kLiteral: {
      if (n.type != ValueType::kChar) return false;
      PlanStep step;
      step.kind = PlanStep::Kind::kText;
      step.text = n.literal.text;
      step.length = step.text.size();
      steps->push_back(step);
      return true;
    }
    case Op::kConcat:
      // When the right side fails, the steps of the left one are already in `steps`, so a caller
      // that gets false must throw the vector away.
      return Compile(*n.args[0], fields, steps) && Compile(*n.args[1], fields, steps);
    case Op::kSubstr: {
      for (size_t i = 1; i < n.args.size(); ++i) {
        // A start or length that is computed could differ from record to record, and the plan's
        // lengths must not. The same holds for STR's width and decimals below.
        if (n.args[i]->op != Op::kLiteral) return false;
      }
      // The argument's steps go into a list of their own, so that cutting them does not touch
      // steps already in `steps`.
      std::vector<PlanStep> inner;
      if (!Compile(*n.args[0], fields, &inner)) return false;
      size_t size = 0;
      for (const PlanStep& step : inner) size += step.length;
      // As AppendText bounds them.
      const long start = n.args.size() > 1 ? Bounded(n.args[1]->literal.number, 1, kMaxText) : 1;
      const long len = n.args.size() > 2 ? Bounded(n.args[2]->literal.number, 0, kMaxText)
                                         : static_cast<long>(size);
      const size_t s0 = static_cast<size_t>(start - 1);
      // Nothing of the text is left, which is a valid plan that adds no step.
      if (s0 >= size) return true;
      const size_t keep = std::min(static_cast<size_t>(len), size - s0);
      // The steps' bytes from s0 for `keep`.
      size_t at = 0;
      for (PlanStep& step : inner) {
        // Take SUBSTR(A + B, 4, 5) with A 5 bytes at offset 1 and B 5 bytes at offset 6: s0 = 3
        // and keep = 5. A covers 0 to 5 and keeps 3 to 5, so it becomes 2 bytes at offset 4. B
        // covers 5 to 10 and keeps 5 to 8, so it becomes 3 bytes at offset 6.
        const size_t begin = std::max(at, s0), end = std::min(at + step.length, s0 + keep);
        at += step.length;
        if (begin >= end) continue;
        // `at` has already moved past this step, so the step's start is found by taking its length
        // off again. This must happen before step.length is overwritten.
        const size_t cut = begin - (at - step.length);
        if (step.kind == PlanStep::Kind::kText) {
          step.text = step.text.substr(cut, end - begin);
        } else {
          // For kCopy this moves the place in the record, for kStr the place in the formatted
          // number. Adding instead of assigning makes a SUBSTR within a SUBSTR come out right.
          step.offset += cut;
        }
        step.length = end - begin;
        steps->push_back(std::move(step));
      }
      return true;
    }
    case Op::kStr: {
      for (size_t i = 1; i < n.args.size(); ++i) {
        if (n.args[i]->op != Op::kLiteral) return false;
      }
      const Expression::Node& arg = *n.args[0];
      PlanStep step;
      step.kind = PlanStep::Kind::kStr;
      if (arg.op == Op::kField && arg.type == ValueType::kNumber) {
        step.field = arg.field;
      } else if (arg.op == Op::kLiteral) {
        step.number = arg.literal.number;
      } else {
        return false;
      }
      // As AppendText bounds them.
      step.width =
          n.args.size() > 1 ? static_cast<int>(Bounded(n.args[1]->literal.number, 1, kMaxStr)) : 10;
      step.decimals =
          n.args.size() > 2 ? static_cast<int>(Bounded(n.args[2]->literal.number, 0, kMaxStr)) : 0;
      if (step.decimals > step.width - 2) step.decimals = std::max(0, step.width - 2);
      step.offset = 0;
      step.length = static_cast<size_t>(step.width);
      steps->push_back(step);
      return true;
    }
    default:
      return false;
  }
}

// Adds a field once for each time it occurs, so A + A gives it twice. `deleted` is only ever set
// to true, so the caller must start it as false.
void CollectFields(const Expression::Node& n, std::vector<int>* fields, bool* deleted) {
  if (n.op == Op::kField) fields->push_back(n.field);
  if (n.op == Op::kDeleted) *deleted = true;
  for (const auto& arg : n.args) CollectFields(*arg, fields, deleted);
}

}  // namespace

// The precomputed way to a text key, present only when Compile could take the whole expression.
struct Expression::Plan {
  std::vector<PlanStep> steps;
  size_t length = 0;  // the text's
  size_t reach = 0;   // the record bytes it reads: a shorter record goes the general way
};

// Defined here because Node and Plan are complete types only in this file, and destroying the
// members that own them needs that.
Expression::~Expression() = default;

// Runs the plan when there is one and the record covers every byte it reads; otherwise walks the
// tree, which cuts short fields instead of reading past the record.
void Expression::AppendText(std::string_view record, std::string* out) const {
  if (!plan_ || record.size() < plan_->reach) {
    xbase::AppendText(*root_, *fields_, record, out);
    return;
  }
  const size_t at = out->size();
  // `out` grows once, to the sum of the steps' lengths, and is not resized again, so `p` stays
  // valid through the loop and the steps fill the new bytes exactly.
  out->resize(at + plan_->length);
  char* p = out->data() + at;
  for (const PlanStep& step : plan_->steps) {
    switch (step.kind) {
      case PlanStep::Kind::kCopy:
        std::memcpy(p, record.data() + step.offset, step.length);
        break;
      case PlanStep::Kind::kText:
        std::memcpy(p, step.text.data(), step.length);
        break;
      case PlanStep::Kind::kStr: {
        double value = step.number;
        if (step.field >= 0) {
          const FieldLayout& f = (*fields_)[static_cast<size_t>(step.field)];
          value = FieldNumber(
              f, record.substr(static_cast<size_t>(f.offset), static_cast<size_t>(f.desc.width)));
        }
        // A whole number text can be written straight into the key. A cut one, as in SUBSTR(STR(N,
        // 10), 3, 4) with offset 2 and length 4, is wider than its room in the key, so it is
        // formatted aside first. Widths are at most kMaxStr, the size of that buffer.
        if (step.offset == 0 && step.length == static_cast<size_t>(step.width)) {
          FormatNumberInto(value, step.width, step.decimals, p);
        } else {
          char text[kMaxStr];
          FormatNumberInto(value, step.width, step.decimals, text);
          std::memcpy(p, text + step.offset, step.length);
        }
        break;
      }
    }
    p += step.length;
  }
}

// Walks the whole tree, so fields behind an .AND. or .OR. that a given record would skip are
// reported too.
void Expression::ReadsFields(std::vector<int>* fields, bool* deleted_mark) const {
  CollectFields(*root_, fields, deleted_mark);
}

// On failure *out is left as it was. On success the Expression keeps its own copy of the text but
// only the address of `fields`, so that vector must outlive it and keep its order and layout.
Status Expression::Parse(std::string_view text, const std::vector<FieldLayout>& fields,
                         std::unique_ptr<Expression>* out) {
  NodePtr root;
  Parser parser(text, fields);
  Status s = parser.Run(&root);
  if (!s.ok()) return s;
  std::unique_ptr<Expression> e(new Expression);
  e->text_ = std::string(text);
  e->root_ = std::move(root);
  e->fields_ = &fields;
  std::vector<PlanStep> steps;
  // If Compile declines, plan_ stays unset and the expression works through the tree alone, only
  // more slowly.
  if (e->root_->type == ValueType::kChar && Compile(*e->root_, fields, &steps)) {
    auto plan = std::make_unique<Plan>();
    for (PlanStep& step : steps) {
      // An empty step gives no bytes, and keeping it would stop the copies on either side of it
      // from being merged.
      if (step.length == 0) continue;
      if (step.kind == PlanStep::Kind::kCopy) {
        plan->reach = std::max(plan->reach, step.offset + step.length);
      } else if (step.kind == PlanStep::Kind::kStr && step.field >= 0) {
        // The whole field counts even when SUBSTR keeps only part of the number's text, because
        // FieldNumber needs all of the field's bytes.
        const FieldLayout& f = fields[static_cast<size_t>(step.field)];
        plan->reach = std::max(plan->reach,
                               static_cast<size_t>(f.offset) + static_cast<size_t>(f.desc.width));
      }
      plan->length += step.length;
      // Fields next to each other in the record are one copy.
      PlanStep* last = plan->steps.empty() ? nullptr : &plan->steps.back();
      // Copies are merged only when one ends where the next begins: 2 bytes at offset 4 followed
      // by 3 at offset 6 become 5 at offset 4. The order in the key must match that in the record,
      // so B + A is not merged when A lies first.
      if (last && last->kind == PlanStep::Kind::kCopy && step.kind == PlanStep::Kind::kCopy &&
          last->offset + last->length == step.offset) {
        last->length += step.length;
        continue;
      }
      plan->steps.push_back(std::move(step));
    }
    e->plan_ = std::move(plan);
  }
  *out = std::move(e);
  return Status::Ok();
}

ValueType Expression::type() const { return root_->type; }
// For a number or logical result this is not a text length: a field gives its stored width, and a
// computed one gives 0.
int Expression::width() const { return root_->type == ValueType::kDate ? 8 : root_->width; }
int Expression::single_field() const { return root_->op == Op::kField ? root_->field : -1; }

Value Expression::Evaluate(std::string_view record) const { return Eval(*root_, *fields_, record); }
bool Expression::IsTrue(std::string_view record) const { return Truth(*root_, *fields_, record); }

}  // namespace vabix::xbase
