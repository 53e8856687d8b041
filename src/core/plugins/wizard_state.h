#pragma once

#include <string>

// One run of the walk-through wizard: what its steps collected and decide.
namespace vabix {

class CSubject;

struct WizardState {
  static constexpr size_t kMaxSubjectName = 79;
  static constexpr size_t kMaxKeywords = 254;

  // The subject the searches go to, once made or chosen; owned by the
  // document.
  CSubject* subject = nullptr;
  // The proposed subject: the new document's title (New), empty (Add
  // Subject) or the selected subject's title (Add More Searches).
  std::string subject_name;
  std::string keywords;
  int and_words = 1;
  int start_search_now = 1;
  int this_subject_only = 1;
  int all_subjects = 0;
  // Set by Finish: the later steps press Finish by themselves.
  int finish = 0;
};

}  // namespace vabix
