// What the parser reads leniently inside string literals. nlohmann's lexer
// refuses invalid UTF-8 and unpaired surrogate escapes there; the decoder the
// wire format comes from reads each as U+FFFD (JavaScript's JSON.stringify
// writes lone surrogates as such escapes), and so does parseJson.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace base::detail {

// The text with, inside string literals only, every byte that starts no
// valid UTF-8 sequence replaced by U+FFFD (one for one, as Go's decoder
// steps over them), and every \uD800-\uDFFF escape that is not a high half
// followed by a low half escape replaced by \ufffd. Nothing when there is
// none, so that a text whose problem lies elsewhere keeps its own error.
// Structure, other escapes and raw control characters are left to the
// lexer.
std::optional<std::string> withUndecodableStringsReplaced(std::string_view text);

}  // namespace base::detail
