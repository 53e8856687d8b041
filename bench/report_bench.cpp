// Writes 100,000 results (three subjects, mixed statuses) as the default
// HTML page and as a URL list with the program's writer, and beside it, in
// the same run, has the sqlite3 shell write the same rows in the same order
// with the same filter from an equivalent table (".mode html" and ".mode
// list"). Prints the quickest of five turns of each and the ratio. Goal: the
// writer is not slower than the sqlite3 shell.
//
// The shell's time includes its start; the writer's includes building its
// ordered, filtered tag, as the shell's includes its sort.

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>

#include "check.h"
#include "core/app/agent_app.h"
#include "core/document/is_doc.h"
#include "core/output/report_writer.h"
#include "core/results/result.h"
#include "core/results/result_ops.h"
#include "core/results/result_table.h"
#include "core/ui/console_ui.h"
#include "platform/files.h"
#include "platform/profile.h"
#include "support/temp_folder.h"

namespace vabix {
namespace {

constexpr int kRows = 100000;
constexpr int kTurns = 5;
constexpr char kStatuses[] = {'N', 'M', 'O', 'R', 'N', 'N', 'M'};

struct Row {
  std::string subject, title, url;
  char stat;
};

Row MakeRow(int i) {
  static const char* const kSubjects[] = {"Astronomy", "Gardening", "Sailing"};
  char title[64];
  std::snprintf(title, sizeof title, "Result %07d about %d", (i * 7919) % kRows, i % 97);
  return {kSubjects[i % 3], title, "http://www.example.org/pages/" + std::to_string(i) + ".html",
          kStatuses[i % 7]};
}

double Seconds(const std::chrono::steady_clock::time_point& start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

class Fixture {
 public:
  Fixture() : ui_(std::cerr, std::cout), app_(ui_, folder_.File("vabix")) {
    Check(platform::WriteProfileString(folder_.File("vabix.INI"), "vabix", "Install", "1").ok(),
          "the settings file");
    const std::string dir = folder_.MakeFolder("Bench.DIR");
    doc_ = folder_.Write("Bench.NUT", "[VABIX]\r\nVersion=1.1\r\nTitle=Bench\r\nDir=" + dir +
                                          "\r\n[Settings]\r\nHREF=\r\n");
    Check(app_.doc().OnOpenDocument(doc_) == 1, "open");
    ResultCursor cursor = app_.doc().results_table()->NewCursor();
    for (int i = 0; i < kRows; ++i) {
      const Row row = MakeRow(i);
      CResult result;
      result.set_own_subject(row.subject);
      result.set_own_search("Crawler");
      result.set_title(row.title);
      result.set_url(row.url);
      result.set_status(row.stat);
      cursor.AppendStart();
      Check(PutResultFields(cursor, result).ok(), "the fields");
      Check(cursor.Append().ok(), "append");
    }
    MakeSqliteTable();
  }
  ~Fixture() { app_.doc().DeleteContents(); }

  // The writer under the section's Output: 2 (page) or 8 (list).
  double Write(int output) {
    Check(platform::WriteProfileString(doc_, "W", "Output", std::to_string(output)).ok(),
          "the preference");
    const auto start = std::chrono::steady_clock::now();
    WriteAllResults(app_, "W");
    const double seconds = Seconds(start);
    Check(platform::FileSize(
              folder_.File(output == 2 ? "Bench.DIR/CURRENT.HTM" : "Bench.DIR/URLLIST.TXT")) > 0,
          "the writer's file");
    return seconds;
  }

  // The sqlite3 shell, the same rows in the same order. The commands go in
  // through a file, so the shell line holds only paths of the temp folder.
  double Shell(const char* mode) {
    const std::string out = folder_.File(std::string("shell.") + mode);
    const std::string columns = std::string(mode) == "html" ? "url, title" : "url";
    const std::string script = folder_.Write(
        std::string("shell_") + mode + ".sql",
        std::string(".mode ") + mode + "\nSELECT " + columns +
            " FROM results WHERE stat<>'O' AND stat<>'R' ORDER BY subject, stat, title;\n");
    const std::string command = "sqlite3 -batch '" + db_ + "' < '" + script + "' > '" + out + "'";
    const auto start = std::chrono::steady_clock::now();
    Check(std::system(command.c_str()) == 0, "the sqlite3 shell");
    const double seconds = Seconds(start);
    Check(platform::FileSize(out) > 0, "the shell's file");
    return seconds;
  }

  // Both wrote the same URLs in the same order (the writer ends lines with
  // CR LF, the shell with LF).
  void CheckSameList() {
    std::string ours = test::ReadFile(folder_.File("Bench.DIR/URLLIST.TXT"));
    std::erase(ours, '\r');
    Check(ours == test::ReadFile(folder_.File("shell.list")), "the same URL list");
  }

 private:
  void MakeSqliteTable() {
    db_ = folder_.File("bench.db");
    sqlite3* db = nullptr;
    Check(sqlite3_open(db_.c_str(), &db) == SQLITE_OK, "sqlite open");
    Check(sqlite3_exec(db,
                       "CREATE TABLE results(subject TEXT, stat TEXT, title TEXT, url TEXT);"
                       "BEGIN;",
                       nullptr, nullptr, nullptr) == SQLITE_OK,
          "sqlite create");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO results VALUES(?,?,?,?)", -1, &insert, nullptr);
    for (int i = 0; i < kRows; ++i) {
      const Row row = MakeRow(i);
      const std::string stat(1, row.stat);
      sqlite3_bind_text(insert, 1, row.subject.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 2, stat.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 3, row.title.c_str(), -1, SQLITE_TRANSIENT);
      sqlite3_bind_text(insert, 4, row.url.c_str(), -1, SQLITE_TRANSIENT);
      Check(sqlite3_step(insert) == SQLITE_DONE, "sqlite insert");
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    Check(sqlite3_exec(db, "COMMIT;", nullptr, nullptr, nullptr) == SQLITE_OK, "sqlite commit");
    sqlite3_close(db);
  }

  test::TempFolder folder_;
  ConsoleUi ui_;
  CAgentApp app_;
  std::string doc_;
  std::string db_;
};

struct Best {
  double writer_html = 1e9, writer_list = 1e9, shell_html = 1e9, shell_list = 1e9;
};
Best best;

void BM_WriterAndShellInTurns(benchmark::State& state) {
  Fixture fixture;
  for (auto _ : state) {
    double total = 0;
    for (int turn = 0; turn < kTurns; ++turn) {
      const double a = fixture.Write(2), b = fixture.Shell("html");
      const double c = fixture.Write(8), d = fixture.Shell("list");
      best.writer_html = std::min(best.writer_html, a);
      best.shell_html = std::min(best.shell_html, b);
      best.writer_list = std::min(best.writer_list, c);
      best.shell_list = std::min(best.shell_list, d);
      total += a + b + c + d;
    }
    fixture.CheckSameList();
    state.SetIterationTime(total);
  }
  state.counters["writer_html_ms"] = best.writer_html * 1000;
  state.counters["shell_html_ms"] = best.shell_html * 1000;
  state.counters["writer_list_ms"] = best.writer_list * 1000;
  state.counters["shell_list_ms"] = best.shell_list * 1000;
}

}  // namespace
}  // namespace vabix

int main(int argc, char** argv) {
  benchmark::RegisterBenchmark("100,000 results: writer and sqlite3 shell in turns",
                               vabix::BM_WriterAndShellInTurns)
      ->Iterations(1)
      ->UseManualTime()
      ->Unit(benchmark::kMillisecond);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  const vabix::Best& b = vabix::best;
  for (const auto& [name, ours, theirs] : {std::tuple{"HTML page", b.writer_html, b.shell_html},
                                           std::tuple{"URL list", b.writer_list, b.shell_list}}) {
    std::printf(
        "%s, quickest of %d turns: writer %.1f ms, sqlite3 shell %.1f ms, ratio %.2f (%s)\n", name,
        vabix::kTurns, ours * 1000, theirs * 1000, ours / theirs,
        ours <= theirs ? "not slower than sqlite3" : "slower than sqlite3");
  }
  return 0;
}
