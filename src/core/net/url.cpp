/*
 * Splits URLs into their parts and puts them together again, for sending a request and for
 * following a link. Parse cuts a text into UrlParts, from which SplitHttpUrl takes scheme, host
 * and request path, while ResolveUrl parses both base and reference, picks parts from each and
 * joins them with Compose. The parts are views into the caller's text, so that text must outlive
 * them; nothing is percent-decoded.
 */
#include "core/net/url.h"

#include <vector>

namespace vabix {

namespace {

// The flags tell an empty part from an absent one: "/p?" has a query of no characters, and Compose
// writes its "?" back.
struct UrlParts {
  std::string_view scheme;  // without ":"; empty: none
  bool has_authority = false;
  std::string_view authority;
  std::string_view path;
  bool has_query = false;
  std::string_view query;  // without "?"
  bool has_fragment = false;
  std::string_view fragment;  // without "#"
};

bool IsSchemeChar(char c, bool first) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) return true;
  return !first && ((c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.');
}

UrlParts Parse(std::string_view url) {
  UrlParts parts;
  const size_t hash = url.find('#');
  if (hash != std::string_view::npos) {
    parts.has_fragment = true;
    parts.fragment = url.substr(hash + 1);
    url = url.substr(0, hash);
  }
  const size_t colon = url.find(':');
  // A colon after some other character starts no scheme: in "a/b:c" the "/" fails the test and the
  // whole text stays a path.
  if (colon != std::string_view::npos && colon > 0) {
    bool scheme = true;
    for (size_t i = 0; i < colon && scheme; ++i) scheme = IsSchemeChar(url[i], i == 0);
    if (scheme) {
      parts.scheme = url.substr(0, colon);
      url = url.substr(colon + 1);
    }
  }
  const size_t question = url.find('?');
  if (question != std::string_view::npos) {
    parts.has_query = true;
    parts.query = url.substr(question + 1);
    url = url.substr(0, question);
  }
  if (url.starts_with("//")) {
    parts.has_authority = true;
    url = url.substr(2);
    const size_t slash = url.find('/');
    parts.authority = url.substr(0, slash);
    url = slash == std::string_view::npos ? std::string_view() : url.substr(slash);
  }
  parts.path = url;
  return parts;
}

// RFC 3986, section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::vector<std::string_view> out;
  const bool absolute = path.starts_with("/");
  size_t i = absolute ? 1 : 0;
  bool trailing = false;
  // Reaching i == size is intended: it yields the empty segment after a final slash, which keeps
  // the slash of "/b/c/".
  while (i <= path.size()) {
    size_t slash = path.find('/', i);
    std::string_view segment =
        path.substr(i, slash == std::string_view::npos ? std::string_view::npos : slash - i);
    trailing = false;
    if (segment == ".") {
      trailing = true;
    } else if (segment == "..") {
      if (!out.empty()) out.pop_back();
      trailing = true;
    } else {
      out.push_back(segment);
    }
    if (slash == std::string_view::npos) break;
    i = slash + 1;
  }
  std::string result = absolute ? "/" : "";
  for (size_t k = 0; k < out.size(); ++k) {
    if (k > 0) result += '/';
    result.append(out[k]);
  }
  // A path ending in "." or ".." names a directory: "/b/c/.." leaves "b" and becomes "/b/".
  if (trailing && !result.empty() && result.back() != '/') result += '/';
  return result;
}

std::string Compose(std::string_view scheme, bool has_authority, std::string_view authority,
                    std::string_view path, bool has_query, std::string_view query,
                    bool has_fragment, std::string_view fragment) {
  std::string url;
  if (!scheme.empty()) url.append(scheme).append(":");
  if (has_authority) url.append("//").append(authority);
  url.append(path);
  if (has_query) url.append("?").append(query);
  if (has_fragment) url.append("#").append(fragment);
  return url;
}

// Changes ASCII letters only, so the locale has no influence.
std::string Lower(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return lower;
}

}  // namespace

bool SplitHttpUrl(std::string_view url, std::string* scheme, std::string* host_text,
                  std::string* path) {
  for (char c : url) {
    // The cast keeps bytes above 0x7f from counting as negative where char is signed, which would
    // refuse them. Line breaks are refused because the path is meant for a request.
    if (static_cast<unsigned char>(c) <= ' ' || c == 0x7f) return false;
  }
  UrlParts parts = Parse(url);
  std::string lower = Lower(parts.scheme);
  if ((lower != "http" && lower != "https") || !parts.has_authority) return false;
  std::string_view authority = parts.authority;
  // A user name before the host is never sent.
  const size_t at = authority.rfind('@');
  if (at != std::string_view::npos) authority = authority.substr(at + 1);
  // ":8080" has a port but no host.
  if (authority.empty() || authority.front() == ':') return false;
  *scheme = lower;
  *host_text = std::string(authority);
  *path = parts.path.empty() ? "/" : std::string(parts.path);
  if (parts.has_query) path->append("?").append(parts.query);
  return true;
}

std::string ResolveUrl(std::string_view base, std::string_view reference) {
  UrlParts r = Parse(reference);
  UrlParts b = Parse(base);
  if (!r.scheme.empty()) {
    return Compose(r.scheme, r.has_authority, r.authority, RemoveDotSegments(r.path), r.has_query,
                   r.query, r.has_fragment, r.fragment);
  }
  if (r.has_authority) {
    return Compose(b.scheme, true, r.authority, RemoveDotSegments(r.path), r.has_query, r.query,
                   r.has_fragment, r.fragment);
  }
  // The base's path is kept whole here, last segment included. "?y" replaces its query, while "#s"
  // or an empty reference keeps it.
  if (r.path.empty()) {
    return Compose(b.scheme, b.has_authority, b.authority, b.path, r.has_query || b.has_query,
                   r.has_query ? r.query : b.query, r.has_fragment, r.fragment);
  }
  std::string path;
  if (r.path.starts_with("/")) {
    path = RemoveDotSegments(r.path);
  } else {
    std::string merged;
    if (b.has_authority && b.path.empty()) {
      merged = "/";
    } else {
      const size_t slash = b.path.rfind('/');
      // Everything after the base's last slash is replaced: "/b/c/d;p" with "../g" merges to
      // "/b/c/../g", which reduces to "/b/g".
      if (slash != std::string_view::npos) merged = std::string(b.path.substr(0, slash + 1));
    }
    merged.append(r.path);
    path = RemoveDotSegments(merged);
  }
  return Compose(b.scheme, b.has_authority, b.authority, path, r.has_query, r.query, r.has_fragment,
                 r.fragment);
}

std::string_view WithoutFragment(std::string_view url) { return url.substr(0, url.find('#')); }

}  // namespace vabix
