// The patterns both engines search for: the symbol pattern (a declaration
// keyword of common languages, white space, then the name as a whole word)
// and the quoting that makes a text match only itself.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

// The text with every regular-expression metacharacter (\.+*?()|[]{}^$)
// escaped by a backslash and nothing else touched, so that both RE2 and
// ripgrep's engine read it as the literal text.
std::string quoteRegexMeta(std::string_view text);

// \b(?:func|type|class|...|var)\s+<quoted name>\b
std::string symbolPattern(std::string_view name);

}  // namespace devtools
