#pragma once

#include <string>
#include <string_view>
#include <vector>

// The engines built from one source (engine.cpp), one .S32 per preset:
// services that answer today, each asked in the request form it documents
// publicly, each with the link-reading keys its answer needs and the rules
// that reject its own navigation, so that only results count as New.
//
// An engine writes a search definition (docs/plugin_contract.md) and
// nothing else; the program sends the request and reads the answer.
namespace engines {

// How the keywords stand in the query.
enum class QueryForm {
  kWords,  // the words as typed; with "any word", joined by " OR "
  kArxiv,  // "all:w1 AND all:w2" (or OR), as the arXiv query interface takes them
};

struct Preset {
  const char* id;           // the file's name: DDGHTML makes DDGHTML.S32
  const char* name;         // GETSEARCHNAME, at most 43 characters
  const char* description;  // GETSEARCHDESCRIPTION
  const char* scheme;       // "https"
  const char* server;
  const char* type;  // "GET" or "POST"
  const char* url;   // the path and query, with {q} for the encoded keywords
  const char* post;  // the form data of a POST, with {q}; "" for GET
  QueryForm form;
  const char* resolve;             // "Resolve": "1" or ""
  const char* unwrap;              // "Unwrap": a parameter name or ""
  const char* format;              // "Format": "feed" or ""
  std::vector<const char*> rules;  // E0, E1, ...: kind letter and text
  // Whether the user gives the URL template in the dialog ("Feed or page");
  // such an engine makes no search from keywords alone.
  bool user_template = false;
};

// Every preset, in the order of their files.
const std::vector<Preset>& Presets();
// The preset named `id`, or nullptr.
const Preset* FindPreset(std::string_view id);

// `text` as UTF-8 (valid UTF-8 stays; anything else is read as
// Windows-1252) and percent-encoded for a query: letters, digits and
// "-._~" stay, a blank becomes "+", every other byte "%XX".
std::string EncodeQueryText(std::string_view text);

// The query text of `keywords` for `form`, encoded.
std::string BuildQuery(QueryForm form, std::string_view keywords, bool all_words);

// What one search of an engine holds: the preset's keys with the keywords
// filled in, and the private keys the dialog reads back.
struct SearchRecord {
  std::string file;
  std::string section;
  std::string title;         // "Title"
  std::string keywords;      // "Keywords"
  int all_words = 1;         // "And"
  std::string url_template;  // "Template", for a user template
  bool feed = false;         // "Feed" 1, for a user template
};

// The record of `section` of `file` as stored (or empty).
SearchRecord ReadRecord(const std::string& file, const std::string& section);

// The definition's keys for `record` in the order they are written: Title,
// Keywords, And, (Template, Feed,) Scheme, Type, Server, URL, POST,
// Resolve, Unwrap, Format, E0 ... and "FIN" after the last rule. False with
// `*error` when the record cannot make a request (no keywords, a template
// that is not an http or https URL or has no {q}, or a request longer than
// the program reads).
bool BuildDefinition(const Preset& preset, const SearchRecord& record,
                     std::vector<std::pair<std::string, std::string>>* keys, std::string* error);

// Writes the keys of BuildDefinition into the record's section; false when
// the record cannot make a request or a write fails.
bool WriteDefinition(const Preset& preset, const SearchRecord& record, std::string* error);

// DOGENERALSEARCH: title "<name>-<keywords>" (at most 79 characters; the
// keywords in `keywords`, a NUL-terminated buffer, are cut in place to fit
// it and the URL's 254), and the definition written.
bool WriteGeneralSearch(const Preset& preset, const std::string& file, const std::string& section,
                        char* keywords, int all_words);

}  // namespace engines
