#pragma once

#include <string>
#include <string_view>

// URLs as the fetch and the link reader need them: an absolute http or
// https URL split into what a request needs, and a reference resolved
// against the URL of the page it stands on.
namespace vabix {

// Splits an absolute http or https URL ("https://host:8443/a/b?q#f", the
// scheme in any case) into the scheme in lower case, the host text
// ("host:8443", as HttpConnect takes it) and the request path ("/a/b?q",
// "/" when empty; the fragment is dropped). False for any other URL, one
// without a host, or one holding a blank or a control character.
bool SplitHttpUrl(std::string_view url, std::string* scheme, std::string* host_text,
                  std::string* path);

// `reference` resolved against the absolute URL `base` as a browser does
// (RFC 3986, section 5.2): a URL with its own scheme stands as it is (dot
// segments removed); "//host/p" takes the base's scheme; "/p" the base's
// scheme and host; "p", "../p", "?q" and "#f" are merged with the base's
// path. The fragment of the reference is kept.
std::string ResolveUrl(std::string_view base, std::string_view reference);

// `url` without its "#fragment".
std::string_view WithoutFragment(std::string_view url);

}  // namespace vabix
