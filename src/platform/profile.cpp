#include "platform/profile.h"

#include <climits>
#include <cstdint>

#include "base/strings.h"
#include "platform/files.h"

namespace vabix::platform {

namespace {

enum class Kind { kOther, kBlank, kSection, kKey };

// What one line is, as views into it.
struct LineView {
  Kind kind = Kind::kOther;
  std::string_view name;   // section or key name, trimmed
  std::string_view value;  // key value, trimmed, enclosing quotes still on
};

std::string_view TrimView(std::string_view text) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && blank(text.back())) text.remove_suffix(1);
  return text;
}

LineView ClassifyLine(std::string_view raw) {
  LineView line;
  const std::string_view trimmed = TrimView(raw);
  if (trimmed.empty()) {
    line.kind = Kind::kBlank;
  } else if (trimmed[0] == '[') {
    // Without its "]" the line is no header and belongs to the section above.
    if (const size_t close = trimmed.find(']'); close != std::string_view::npos) {
      line.kind = Kind::kSection;
      line.name = TrimView(trimmed.substr(1, close - 1));
    }
  } else if (trimmed[0] == ';') {
    line.kind = Kind::kOther;
  } else if (const size_t eq = trimmed.find('='); eq != std::string_view::npos) {
    line.kind = Kind::kKey;
    line.name = TrimView(trimmed.substr(0, eq));
    line.value = TrimView(trimmed.substr(eq + 1));
  }
  return line;
}

// Calls `fn` with each line of `text` without its line end: lines end at
// "\n", and a "\r" before it belongs to the line end. `fn` returns false to
// stop.
template <typename Fn>
void ForEachLine(std::string_view text, Fn fn) {
  size_t pos = 0;
  while (pos < text.size()) {
    size_t end = text.find('\n', pos);
    const size_t next = end == std::string_view::npos ? text.size() : end + 1;
    if (end == std::string_view::npos) end = text.size();
    std::string_view raw = text.substr(pos, end - pos);
    if (!raw.empty() && raw.back() == '\r') raw.remove_suffix(1);
    if (!fn(raw)) return;
    pos = next;
  }
}

// One line of a profile as it appears in the file, for rewriting. Lines
// that are neither a section header nor a key line (comments, blank lines,
// junk) are kept verbatim so that a rewrite changes only what it must.
struct Line {
  Kind kind = Kind::kOther;
  std::string text;  // the raw line without its line end
  std::string name;  // section or key name, trimmed
};

Line ParseLine(std::string_view raw) {
  const LineView view = ClassifyLine(raw);
  return Line{view.kind, std::string(raw), std::string(view.name)};
}

std::vector<Line> ParseText(std::string_view text) {
  std::vector<Line> lines;
  ForEachLine(text, [&lines](std::string_view raw) {
    lines.push_back(ParseLine(raw));
    return true;
  });
  return lines;
}

// The lines of the file; empty when it is missing or unreadable (reads fall
// back to their defaults).
std::vector<Line> LoadLines(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text).ok()) return {};
  return ParseText(text);
}

std::string Unquote(std::string_view value) {
  if (value.size() >= 2 && (value[0] == '"' || value[0] == '\'') && value.back() == value[0]) {
    value = value.substr(1, value.size() - 2);
  }
  return std::string(value);
}

// Index of the header of the first section named `section`, or npos.
size_t FindSection(const std::vector<Line>& lines, std::string_view section) {
  for (size_t i = 0; i < lines.size(); ++i) {
    if (lines[i].kind == Kind::kSection && EqualsIgnoreCase(lines[i].name, section)) {
      return i;
    }
  }
  return std::string::npos;
}

// One past the last line of the section whose header is at `header`.
size_t SectionEnd(const std::vector<Line>& lines, size_t header) {
  size_t i = header + 1;
  while (i < lines.size() && lines[i].kind != Kind::kSection) ++i;
  return i;
}

// Index of the first line of `key` in the section at `header`, or npos.
size_t FindKey(const std::vector<Line>& lines, size_t header, std::string_view key) {
  const size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == Kind::kKey && EqualsIgnoreCase(lines[i].name, key)) return i;
  }
  return std::string::npos;
}

// Reads scan the text without building lines: they run for every setting.
std::optional<std::string> FindValue(const std::string& path, std::string_view section,
                                     std::string_view key) {
  std::string text;
  if (!ReadWholeFile(path, &text).ok()) return std::nullopt;
  section = TrimView(section);
  key = TrimView(key);
  enum class State { kBefore, kInside, kAfter } state = State::kBefore;
  std::optional<std::string> found;
  ForEachLine(text, [&](std::string_view raw) {
    const LineView line = ClassifyLine(raw);
    if (line.kind == Kind::kSection) {
      if (state == State::kInside) state = State::kAfter;
      if (state == State::kBefore && EqualsIgnoreCase(line.name, section)) state = State::kInside;
    } else if (state == State::kInside && line.kind == Kind::kKey &&
               EqualsIgnoreCase(line.name, key)) {
      found = Unquote(line.value);
    }
    return !found && state != State::kAfter;
  });
  return found;
}

std::string Flatten(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c == '\r' || c == '\n') c = ' ';
  }
  return out;
}

Line MakeKeyLine(const std::string& name, const std::string& value) {
  Line line;
  line.kind = Kind::kKey;
  line.text = name + "=" + value;
  line.name = name;
  return line;
}

Status SaveLines(const std::string& path, const std::vector<Line>& lines) {
  std::string text;
  for (const Line& line : lines) {
    text += line.text;
    text += "\r\n";
  }
  return WriteFileAtomic(path, text);
}

bool HasLineBreak(std::string_view text) {
  return text.find_first_of("\r\n") != std::string_view::npos;
}

}  // namespace

std::string ReadProfileString(const std::string& path, std::string_view section,
                              std::string_view key, std::string_view default_value,
                              size_t buffer_size) {
  const size_t limit = buffer_size > 0 ? buffer_size - 1 : 0;
  std::optional<std::string> value = FindValue(path, section, key);
  if (!value) return std::string(CutTo(default_value, limit));
  if (value->size() > limit) value->resize(limit);
  return *value;
}

int ReadProfileInt(const std::string& path, std::string_view section, std::string_view key,
                   int default_value) {
  const std::optional<std::string> value = FindValue(path, section, key);
  if (!value || value->empty()) return default_value;
  size_t i = 0;
  bool negative = false;
  if ((*value)[i] == '+' || (*value)[i] == '-') {
    negative = (*value)[i] == '-';
    ++i;
  }
  int64_t number = 0;
  for (; i < value->size() && (*value)[i] >= '0' && (*value)[i] <= '9'; ++i) {
    number = number * 10 + ((*value)[i] - '0');
    if (number > static_cast<int64_t>(INT_MAX) + 1) number = static_cast<int64_t>(INT_MAX) + 1;
  }
  if (negative) number = -number;
  if (number > INT_MAX) number = INT_MAX;
  return static_cast<int>(number);
}

Status WriteProfileString(const std::string& path, std::string_view section,
                          std::optional<std::string_view> key,
                          std::optional<std::string_view> value) {
  const std::string section_name = TrimmedCopy(section);
  if (HasLineBreak(section_name) || section_name.find(']') != std::string::npos) {
    return Status::InvalidArgument("profile section name \"" + section_name + "\"");
  }
  const std::string key_name = key ? TrimmedCopy(*key) : std::string();
  if (key &&
      (key_name.empty() || HasLineBreak(key_name) || key_name.find('=') != std::string::npos ||
       key_name[0] == '[' || key_name[0] == ';')) {
    return Status::InvalidArgument("profile key name \"" + key_name + "\"");
  }

  // Another process (an unattended run beside the open window) may be
  // changing another key of the same file: without the lock one of the two
  // changes would be lost.
  const FolderLock lock(DirectoryPart(path));
  std::string text;
  Status read = ReadWholeFile(path, &text);
  if (!read.ok() && !read.IsNotFound()) return read;
  std::vector<Line> lines = ParseText(text);

  size_t header = FindSection(lines, section_name);
  if (!key) {
    // Every section of that name goes, so no duplicate takes its place.
    if (header == std::string::npos) return Status::Ok();
    while (header != std::string::npos) {
      lines.erase(lines.begin() + static_cast<ptrdiff_t>(header),
                  lines.begin() + static_cast<ptrdiff_t>(SectionEnd(lines, header)));
      header = FindSection(lines, section_name);
    }
    return SaveLines(path, lines);
  }

  if (!value) {
    if (header == std::string::npos) return Status::Ok();
    const size_t at = FindKey(lines, header, key_name);
    if (at == std::string::npos) return Status::Ok();
    lines.erase(lines.begin() + static_cast<ptrdiff_t>(at));
    return SaveLines(path, lines);
  }

  const std::string flat = Flatten(*value);
  if (header == std::string::npos) {
    if (!lines.empty() && lines.back().kind != Kind::kBlank) {
      lines.push_back(ParseLine(""));
    }
    lines.push_back(ParseLine("[" + section_name + "]"));
    lines.push_back(MakeKeyLine(key_name, flat));
    return SaveLines(path, lines);
  }
  const size_t at = FindKey(lines, header, key_name);
  if (at != std::string::npos) {
    // The name keeps the spelling the file already uses.
    lines[at] = MakeKeyLine(lines[at].name, flat);
    return SaveLines(path, lines);
  }
  size_t insert = SectionEnd(lines, header);
  while (insert > header + 1 && lines[insert - 1].kind == Kind::kBlank) --insert;
  lines.insert(lines.begin() + static_cast<ptrdiff_t>(insert), MakeKeyLine(key_name, flat));
  return SaveLines(path, lines);
}

std::vector<std::string> ReadProfileSectionNames(const std::string& path) {
  std::vector<std::string> names;
  for (const Line& line : LoadLines(path)) {
    if (line.kind == Kind::kSection) names.push_back(line.name);
  }
  return names;
}

std::vector<std::string> ReadProfileKeyNames(const std::string& path, std::string_view section) {
  const std::vector<Line> lines = LoadLines(path);
  std::vector<std::string> names;
  const size_t header = FindSection(lines, TrimmedCopy(section));
  if (header == std::string::npos) return names;
  const size_t end = SectionEnd(lines, header);
  for (size_t i = header + 1; i < end; ++i) {
    if (lines[i].kind == Kind::kKey) names.push_back(lines[i].name);
  }
  return names;
}

bool LooksLikeProfile(const std::string& path) {
  std::string text;
  if (!ReadWholeFile(path, &text).ok()) return false;
  bool in_section = false;
  for (const Line& line : ParseText(text)) {
    switch (line.kind) {
      case Kind::kBlank:
        break;
      case Kind::kSection:
        in_section = true;
        break;
      case Kind::kKey:
        if (!in_section || line.name.empty()) return false;
        break;
      case Kind::kOther:
        if (TrimView(line.text)[0] != ';') return false;
        break;
    }
  }
  return true;
}

}  // namespace vabix::platform
