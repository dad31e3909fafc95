// Head-and-tail trimming.
#include "mcp/output_budget.h"

#include <fmt/format.h>

#include <algorithm>

namespace mcp {
namespace {

// Room kept for the note line; notes are a sentence and a short command.
constexpr size_t noteReserve = 400;

bool continuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

std::string keepHeadAndTail(std::string_view text, size_t budget,
                            const std::function<std::string(const LeftOut&)>& howToReadAll) {
  budget = std::max(budget, minOutputBudget);
  if (text.size() <= budget) return std::string(text);
  const size_t part = (budget - noteReserve) / 2;

  size_t headEnd = part;
  while (headEnd > 0 && continuationByte(text[headEnd])) --headEnd;
  // A line end in the second half of the head makes a cleaner cut.
  if (size_t nl = headEnd > 0 ? text.rfind('\n', headEnd - 1) : std::string_view::npos;
      nl != std::string_view::npos && nl >= headEnd / 2) {
    headEnd = nl + 1;
  }

  size_t tailStart = text.size() - part;
  while (tailStart < text.size() && continuationByte(text[tailStart])) ++tailStart;
  if (size_t nl = text.find('\n', tailStart);
      nl != std::string_view::npos && nl < tailStart + part / 2 && nl + 1 < text.size()) {
    tailStart = nl + 1;
  }

  LeftOut gap;
  gap.from = headEnd;
  gap.to = tailStart;
  gap.bytes = tailStart - headEnd;
  const std::string_view omitted = text.substr(headEnd, gap.bytes);
  gap.lines = static_cast<size_t>(std::count(omitted.begin(), omitted.end(), '\n'));
  if (!omitted.empty() && omitted.back() != '\n') gap.lines++;

  std::string out(text.substr(0, headEnd));
  if (!out.empty() && out.back() != '\n') out += '\n';
  out += fmt::format("[... {} bytes in {} {} left out here; {}]\n", gap.bytes, gap.lines,
                     gap.lines == 1 ? "line" : "lines", howToReadAll(gap));
  out += text.substr(tailStart);
  return out;
}

}  // namespace mcp
