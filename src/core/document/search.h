#pragma once

#include <string>
#include <vector>

// One search of a subject: a numbered section (1 to 299) of the subject's
// single-search file. Only the title is kept in memory; every other key of
// the section is read from the file when needed.
namespace vabix {

class CSubject;

class CSearch {
 public:
  static constexpr size_t kMaxTitle = 79;

  // Reads the title of section `number` (default "None", at most 79
  // characters) from the subject's file. `subject` owns the search and
  // outlives it.
  CSearch(CSubject& subject, int number);
  CSearch(const CSearch&) = delete;
  CSearch& operator=(const CSearch&) = delete;

  CSubject& subject() { return subject_; }
  const CSubject& subject() const { return subject_; }
  const std::string& title() const { return title_; }
  // Reads the title from the subject's file again (an engine's dialog may
  // have rewritten the section).
  void ReadTitle();
  int number() const { return number_; }
  // The section name: the number in decimal without leading zeros.
  std::string section() const { return std::to_string(number_); }

  // The row of the Searches pane the title went to when last added; -1
  // before.
  int list_position() const { return list_position_; }
  void set_list_position(int position) { list_position_ = position; }

  // The exclusion rules (kind letter plus text) while the search runs;
  // empty outside a run.
  std::vector<std::string>& exclusion_rules() { return exclusion_rules_; }
  const std::vector<std::string>& exclusion_rules() const { return exclusion_rules_; }

 private:
  CSubject& subject_;
  std::string title_;
  int number_;
  int list_position_ = -1;
  std::vector<std::string> exclusion_rules_;
};

}  // namespace vabix
