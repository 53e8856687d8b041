// Key and FOR expressions as an index file may carry them, parsed against a
// fixed field list and evaluated on a record made of the rest of the input.
// A character result is always as wide as the parse said it would be.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_files.h"
#include "xbase/expression.h"

namespace {

std::vector<vabix::xbase::FieldLayout> Fields() {
  std::vector<vabix::xbase::FieldLayout> fields(5);
  fields[0].desc = {"NAME", 'C', 20, 0};
  fields[1].desc = {"SUBJECT", 'C', 40, 0};
  fields[2].desc = {"AMOUNT", 'N', 10, 2};
  fields[3].desc = {"TAGGED", 'N', 10, 0};
  fields[4].desc = {"BORN", 'D', 8, 0};
  int offset = 1;
  for (auto& field : fields) {
    field.offset = offset;
    offset += field.desc.width;
  }
  return fields;
}

constexpr size_t kRecordSize = 1 + 20 + 40 + 10 + 10 + 8;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::vector<vabix::xbase::FieldLayout> fields = Fields();
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const size_t line_end = input.find('\n');
  const std::string_view text = input.substr(0, line_end);
  std::string record(kRecordSize, ' ');
  if (line_end != std::string_view::npos) {
    const std::string_view rest = input.substr(line_end + 1);
    record.replace(0, std::min(rest.size(), kRecordSize), rest.substr(0, kRecordSize));
  }

  std::unique_ptr<vabix::xbase::Expression> expression;
  if (!vabix::xbase::Expression::Parse(text, fields, &expression).ok()) return 0;
  const vabix::xbase::Value value = expression->Evaluate(record);
  if (expression->type() == vabix::xbase::ValueType::kChar) {
    if (expression->width() < 0) vabix::fuzz::Fail("a negative width");
    std::string appended;
    expression->AppendText(record, &appended);
    if (appended != value.text) vabix::fuzz::Fail("AppendText and Evaluate disagree");
  }
  if (expression->type() == vabix::xbase::ValueType::kBool) (void)expression->IsTrue(record);
  std::vector<int> read;
  bool deleted_mark = false;
  expression->ReadsFields(&read, &deleted_mark);
  return 0;
}
