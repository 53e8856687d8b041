// vabix-dbf: looks after a table and its production index from the shell.
//
//   vabix-dbf dump TABLE      fields, records with deletion marks, each tag's
//                             expressions and its record order
//   vabix-dbf check TABLE     every tag against the records; exit 1 on a difference
//   vabix-dbf reindex TABLE   rebuilds the production index
//   vabix-dbf pack TABLE      removes deleted records and rebuilds the index
//   vabix-dbf append TABLE    appends rows read from standard input: one row
//                             per line, values tab-separated in field order
//   vabix-dbf create-results FOLDER DOCUMENT
//                             the empty results table the program makes for
//                             DOCUMENT in its data folder FOLDER

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <vector>

#include "tools/vabix-dbf/create_results.h"
#include "xbase/table.h"

namespace {

using vabix::Status;
using vabix::xbase::Cursor;
using vabix::xbase::MoveResult;
using vabix::xbase::Options;
using vabix::xbase::Table;

void Usage() {
  std::fprintf(stderr,
               "usage: vabix-dbf dump|check|reindex|pack|append TABLE\n"
               "  dump     fields, records, tags and their record order\n"
               "  check    compares every tag with the records (exit 1 on a difference)\n"
               "  reindex  rebuilds the production index\n"
               "  pack     removes deleted records and rebuilds the index\n"
               "  append   appends tab-separated rows from standard input\n"
               "usage: vabix-dbf create-results FOLDER DOCUMENT\n"
               "  the empty results table the program makes for DOCUMENT in FOLDER\n");
}

int Fail(const Status& s) {
  std::fprintf(stderr, "vabix-dbf: %s\n", s.ToString().c_str());
  return 2;
}

// Opens the table; a table whose index was missing or damaged gets back
// every tag it is known to have. A writer whose index could not be rebuilt
// in full gets an error naming what is missing (the command is not run).
Status OpenTable(const std::string& path, bool read_only, std::unique_ptr<Table>* table) {
  Options options;
  options.read_only = read_only;
  std::vector<vabix::xbase::FieldDesc> fields;
  if (Table::ReadFields(path, &fields).ok())
    options.tags_if_missing = vabix::dbf_tool::KnownTags(fields);
  Status s = Table::Open(path, options, table);
  if (!s.ok()) return s;
  const Table& t = **table;
  if (t.index_incomplete()) {
    if (!read_only) return Status::Corruption("index not rebuilt in full: " + t.index_problem());
    std::fprintf(stderr, "vabix-dbf: index incomplete: %s\n", t.index_problem().c_str());
  } else if (t.index_rebuilt()) {
    std::fprintf(stderr, "vabix-dbf: index %s: %s\n",
                 read_only ? "stale (read in memory)" : "rebuilt", t.index_problem().c_str());
  }
  return s;
}

int Dump(const std::string& path) {
  std::unique_ptr<Table> table;
  Status s = OpenTable(path, true, &table);
  if (!s.ok()) return Fail(s);
  std::printf("table %s: version 0x%02X, %u records\n", path.c_str(), table->version(),
              table->RecordCount());
  for (int i = 0; i < table->field_count(); ++i) {
    const auto& f = table->field(i);
    std::printf("field %d %s %c %d %d\n", i + 1, f.name.c_str(), f.type, f.width, f.decimals);
  }
  auto cursor = table->NewCursor();
  for (MoveResult m = cursor->Top(); m == MoveResult::kOk; m = cursor->Skip(1)) {
    std::printf("%u %c", cursor->RecNo(), cursor->IsDeleted() ? '*' : ' ');
    for (int i = 0; i < table->field_count(); ++i) {
      std::printf("%s%s", i ? "\t" : " ", cursor->FieldText(i).c_str());
    }
    std::printf("\n");
  }
  for (int t = 0; t < table->tag_count(); ++t) {
    const auto& tag = table->tag(t);
    std::printf("tag %s key \"%s\" for \"%s\"%s\n", tag.name.c_str(), tag.key_expr.c_str(),
                tag.for_expr.c_str(), tag.unique ? " unique" : "");
    s = cursor->SelectTag(tag.name);
    if (!s.ok()) return Fail(s);
    std::printf("order");
    MoveResult m = cursor->Top();
    for (; m == MoveResult::kOk; m = cursor->Skip(1)) std::printf(" %u", cursor->RecNo());
    std::printf("\n");
    if (m == MoveResult::kError) return Fail(cursor->status());
  }
  return 0;
}

int Check(const std::string& path) {
  std::unique_ptr<Table> table;
  Status s = OpenTable(path, true, &table);
  if (!s.ok()) return Fail(s);
  std::vector<std::string> problems;
  s = table->Check(&problems);
  for (const std::string& p : problems) std::printf("%s\n", p.c_str());
  if (!s.ok()) {
    if (problems.empty()) return Fail(s);
    return 1;
  }
  std::printf("%s: %u records, %d tags, all in step\n", path.c_str(), table->RecordCount(),
              table->tag_count());
  return 0;
}

int Reindex(const std::string& path) {
  std::unique_ptr<Table> table;
  Status s = OpenTable(path, false, &table);
  if (!s.ok()) return Fail(s);
  s = table->Reindex();
  if (!s.ok()) return Fail(s);
  std::printf("%s: index rebuilt, %d tags\n", path.c_str(), table->tag_count());
  return 0;
}

int Pack(const std::string& path) {
  std::unique_ptr<Table> table;
  Status s = OpenTable(path, false, &table);
  if (!s.ok()) return Fail(s);
  Status detail;
  int code = table->Pack(&detail);
  if (code != vabix::xbase::kPackOk) {
    std::fprintf(stderr, "vabix-dbf: pack failed (%d): %s\n", code, detail.ToString().c_str());
    return 1;
  }
  std::printf("%s: %u records after pack\n", path.c_str(), table->RecordCount());
  return 0;
}

// Blanks (an empty number), or a decimal number between blanks.
bool IsNumber(const std::string& text) {
  const size_t first = text.find_first_not_of(' ');
  if (first == std::string::npos) return true;
  const std::string number = text.substr(first, text.find_last_not_of(' ') - first + 1);
  char* end = nullptr;
  std::strtod(number.c_str(), &end);
  return end == number.c_str() + number.size() &&
         number.find_first_of("eExXnNiIpP") == std::string::npos;
}

int Append(const std::string& path) {
  std::unique_ptr<Table> table;
  Status s = OpenTable(path, false, &table);
  if (!s.ok()) return Fail(s);
  // Binary and memo fields take no text; a row would be garbage there.
  for (int i = 0; i < table->field_count(); ++i) {
    const auto& field = table->field(i);
    if (std::string("CNFDL").find(field.type) == std::string::npos) {
      return Fail(Status::NotSupported("field " + field.name + " is of type " +
                                       std::string(1, field.type) + ", which append cannot write"));
    }
  }
  auto cursor = table->NewCursor();
  std::string line;
  long rows = 0;
  // Rows go in batches, each under one take of the table's lock (another
  // copy of the program gets in between them); a batch that is open when
  // a row is refused ends first, so the rows before it are stored.
  constexpr long kBatchRows = 1000;
  bool in_batch = false;
  auto end_batch = [&] {
    if (!in_batch) return Status::Ok();
    in_batch = false;
    return table->EndBatch();
  };
  auto fail = [&](const Status& why) {
    const Status ended = end_batch();
    // The rows before may be lost too: that is said as well.
    if (!ended.ok() && ended.ToString() != why.ToString()) Fail(ended);
    return Fail(why);
  };
  while (std::getline(std::cin, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::string where = "line " + std::to_string(rows + 1) + ": ";
    std::vector<std::string> values;
    for (size_t start = 0;;) {
      size_t tab = line.find('\t', start);
      values.push_back(line.substr(start, tab == std::string::npos ? tab : tab - start));
      if (tab == std::string::npos) break;
      start = tab + 1;
    }
    // A row is checked whole before any of it is stored.
    if (values.size() > static_cast<size_t>(table->field_count())) {
      return fail(Status::InvalidArgument(where + std::to_string(values.size()) + " values for " +
                                          std::to_string(table->field_count()) + " fields"));
    }
    for (size_t i = 0; i < values.size(); ++i) {
      const auto& field = table->field(static_cast<int>(i));
      if ((field.type == 'N' || field.type == 'F') && !IsNumber(values[i])) {
        return fail(Status::InvalidArgument(where + field.name + ": \"" + values[i] +
                                            "\" is not a number"));
      }
      const size_t first = values[i].find_first_not_of(' ');
      const size_t size =
          first == std::string::npos ? 0 : values[i].find_last_not_of(' ') - first + 1;
      if ((field.type == 'N' || field.type == 'F') && size > static_cast<size_t>(field.width)) {
        // Cut, it would be another number.
        return fail(Status::InvalidArgument(where + field.name + ": \"" + values[i] +
                                            "\" does not fit in " + std::to_string(field.width) +
                                            " characters"));
      }
    }
    if (!in_batch) {
      s = table->BeginBatch();
      if (!s.ok()) return Fail(s);
      in_batch = true;
    }
    cursor->AppendStart();
    for (size_t i = 0; i < values.size(); ++i) {
      s = cursor->AssignText(static_cast<int>(i), values[i]);
      if (!s.ok()) return fail(s);
    }
    s = cursor->Append();
    if (!s.ok()) return fail(s);
    ++rows;
    if (rows % kBatchRows == 0 && !(s = end_batch()).ok()) return Fail(s);
  }
  if (!(s = end_batch()).ok()) return Fail(s);
  s = table->Flush();
  if (!s.ok()) return Fail(s);
  std::printf("%ld rows appended\n", rows);
  return 0;
}

struct Command {
  const char* name;
  int (*run)(const std::string& path);
};

// Further commands (such as one that creates an empty results table) are
// added to this list.
const Command kCommands[] = {
    {"dump", Dump}, {"check", Check}, {"reindex", Reindex}, {"pack", Pack}, {"append", Append},
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    Usage();
    return 2;
  }
  std::string command = argv[1];
  if (command == "create-results") return vabix::dbf_tool::CreateResults(argc - 2, argv + 2);
  for (const Command& c : kCommands) {
    if (command == c.name) {
      if (argc != 3) {
        Usage();
        return 2;
      }
      return c.run(argv[2]);
    }
  }
  Usage();
  return 2;
}
