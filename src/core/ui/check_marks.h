#pragma once

#include <map>

// The View, logging and Keep Source options as the check marks of their
// menu items, keyed by command id. The menus mirror this object; nothing
// else holds the options while the program runs.
namespace vabix {

class CheckMarks {
 public:
  bool IsChecked(int command_id) const {
    auto it = marks_.find(command_id);
    return it != marks_.end() && it->second;
  }
  void SetChecked(int command_id, bool checked) { marks_[command_id] = checked; }
  // Flips the mark and returns its new state.
  bool Toggle(int command_id) {
    bool& mark = marks_[command_id];
    mark = !mark;
    return mark;
  }
  void Clear() { marks_.clear(); }

 private:
  std::map<int, bool> marks_;
};

}  // namespace vabix
