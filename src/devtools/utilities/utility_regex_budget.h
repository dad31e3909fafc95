// The work one "regex" operation may do. RE2 cannot be interrupted inside a
// match, and a match costs up to about its program's size times the bytes it
// is given (several nanoseconds each where RE2 leaves its DFA for its NFA,
// more with many groups asked for; a DFA-friendly pattern costs a fraction).
// So each match is weighed before it starts, the call's context is looked at
// between matches, and the time all matches together take is capped.
#pragma once

#include <re2/re2.h>

#include <chrono>
#include <cstddef>
#include <cstdint>

#include "base/context.h"
#include "base/error.h"

namespace devtools {

struct regexLimits {
  // Program size times bytes, weighted for the groups asked for, that one
  // match may be given: about a second even at RE2's slowest, so that a
  // cancelled call ends within about that.
  int64_t stepsPerMatch = 100'000'000;
  // Time the matches of one operation may take together: a find or replace
  // whose every match runs to the end of a long input (a(?:.*Z)? over a
  // mebibyte of "a") is quadratic, minutes where a linear one takes
  // milliseconds.
  std::chrono::nanoseconds time = std::chrono::seconds(10);
};

class regexBudget {
 public:
  // `groupsAsked` is how many submatches each match fills (0 for a plain
  // test, 1 + the groups for find and replace).
  regexBudget(base::ContextPtr ctx, const RE2& re, int groupsAsked, regexLimits limits = {});

  // Before a match over `bytes` of text: the context's error once it has
  // ended, or "regular expression work exceeded its budget: ..." when the
  // match would take more than one match may or the operation has used its
  // time.
  [[nodiscard]] base::Error beforeMatch(std::size_t bytes);

 private:
  base::ContextPtr ctx_;
  regexLimits limits_;
  int programSize_;
  int64_t stepsPerByte_;
  base::Clock::time_point started_;
  // The clock is read every so many matches, and sooner when the steps
  // since the last reading could have taken a noticeable time.
  int64_t stepsSinceClock_ = 0;
  int64_t matches_ = 0;
};

}  // namespace devtools
