#pragma once

// xBase key and filter expressions: field names, string and number
// literals, + and -, SUBSTR, STR, UPPER, LOWER, TRIM/RTRIM, LTRIM, ALLTRIM,
// LEFT, RIGHT, DTOS, VAL, DELETED(), the comparisons = == # <> != < > <= >=,
// .AND. .OR. .NOT. (and !), .T. and .F. Parsed once; evaluated per record.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/status.h"
#include "xbase/dbf_file.h"

namespace vabix::xbase {

enum class ValueType { kChar, kNumber, kDate, kBool };

struct Value {
  ValueType type = ValueType::kChar;
  std::string text;  // kChar, kDate (YYYYMMDD)
  double number = 0;
  bool truth = false;
};

class Expression {
 public:
  struct Node;

  // Parses `text` against the table's fields. Anything it does not
  // understand (an unknown name or function, a type mismatch, trailing
  // text) is InvalidArgument with the reason.
  static Status Parse(std::string_view text, const std::vector<FieldLayout>& fields,
                      std::unique_ptr<Expression>* out);
  ~Expression();

  const std::string& text() const { return text_; }
  ValueType type() const;
  // For character results: the width the result has on any record (the
  // length of a key built from it).
  int width() const;
  // The field index when the whole expression is one field name, else -1.
  int single_field() const;

  // REQUIRES: `record` holds a whole record of the table parsed against.
  Value Evaluate(std::string_view record) const;
  // Evaluate() for a logical expression.
  bool IsTrue(std::string_view record) const;
  // Evaluate().text appended to `out`, without building intermediate
  // values for fields, concatenations, SUBSTR and STR.
  void AppendText(std::string_view record, std::string* out) const;
  // Whether AppendText follows a plan made at Parse: the expression is
  // only character fields, text literals, concatenations, SUBSTR with
  // literal bounds and STR of a numeric field or literal with literal
  // width and decimals (the usual key shapes), so its text is a fixed
  // sequence of copies of record bytes and formatted numbers.
  bool planned() const { return plan_ != nullptr; }
  // The fields the expression reads (appended, maybe repeated), and whether
  // it reads the deletion mark.
  void ReadsFields(std::vector<int>* fields, bool* deleted_mark) const;

 private:
  Expression() = default;
  std::string text_;
  struct Plan;
  std::unique_ptr<Node> root_;
  const std::vector<FieldLayout>* fields_ = nullptr;
  std::unique_ptr<Plan> plan_;
};

}  // namespace vabix::xbase
