// Text sized for an agent's context. Beyond the budget, the head and the
// tail of the text stay, and one line between them says how many bytes and
// lines were left out and how to read them in full. Cuts fall on line ends
// where one is near, and never inside a UTF-8 character.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace mcp {

// What a cut left out: text[from, to).
struct LeftOut {
  size_t from = 0;
  size_t to = 0;
  size_t bytes = 0;
  size_t lines = 0;  // lines wholly or partly inside the gap
};

// The smallest budget that leaves room for a head, a tail and the note.
inline constexpr size_t minOutputBudget = 1024;

// `text` unchanged when it fits `budget` bytes; otherwise head, note line,
// tail. `howToReadAll` says, for the gap, where the whole text can be read.
std::string keepHeadAndTail(std::string_view text, size_t budget,
                            const std::function<std::string(const LeftOut&)>& howToReadAll);

}  // namespace mcp
