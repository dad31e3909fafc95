// How much a tool's answer may carry so that its frame never exceeds the
// bus's frame limit, and what a text or value costs in it. An answer holds
// its value twice: as the result's "data" (compact JSON) and as its
// "output" (the indented JSON, itself written as one JSON string). A byte of
// text therefore costs its escaped form plus that form escaped once more: 2
// for a plain character, 6 for a quote or backslash, 13 for a control byte,
// "<", ">", "&" or a byte that is not UTF-8 (\u00XX, then \\u00XX).
#pragma once

#include <cstddef>
#include <string_view>

#include "base/json.h"
#include "pluginbus/frame.h"

namespace devtools {

// Room kept for the envelope around an answer's value.
inline constexpr size_t answerEnvelopeRoom = pluginbus::maxFrameBytes / 64;
// The most an answer's value may cost.
inline constexpr size_t answerBudget = pluginbus::maxFrameBytes - answerEnvelopeRoom;
// The most one byte of text may cost: \u00XX (6 bytes) in the data, the
// same escape with its backslash escaped (7 bytes) in the output.
inline constexpr size_t maxTextByteCost = 6 + 7;

// What the characters of `text` cost in an answer (its quotes left out).
size_t textCost(std::string_view text);
// What `value` costs in an answer when it sits `depth` levels deep in the
// answer's value (each of its indented lines then starts with two more
// spaces per level). A value that cannot be encoded costs nothing: it is
// answered as a failure without data.
size_t answerCost(const base::Json& value, int depth = 0);

// The length of the longest head of `text` that costs at most `budget`;
// it never ends inside a UTF-8 character.
size_t headWithin(std::string_view text, size_t budget);
// Where the longest tail of `text` that costs at most `budget` starts; it
// never starts inside a UTF-8 character.
size_t tailWithin(std::string_view text, size_t budget);

// Cuts the longest texts inside `value` until the value costs at most
// `budget` at `depth`: each keeps its newest part after the line
// "[earlier output truncated]". Keys and elements all stay; texts shorter
// than a few kilobytes are never cut. False when that cannot make the value
// fit (the texts are then cut as far as they may be).
bool fitTexts(base::Json& value, size_t budget, int depth = 0);

}  // namespace devtools
