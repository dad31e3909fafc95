// Weighing matches before they start and reading the clock between them.
#include "devtools/utilities/utility_regex_budget.h"

#include <utility>

#include "base/time.h"

namespace devtools {
namespace {

constexpr int64_t matchesBetweenClockReadings = 256;

// The NFA copies the positions of every group asked for at each step: a
// group costs about a thirty-second of a step.
int64_t weightedStepsPerByte(int programSize, int groupsAsked) {
  return (int64_t{programSize} * (32 + groupsAsked) + 31) / 32;
}

}  // namespace

regexBudget::regexBudget(base::ContextPtr ctx, const RE2& re, int groupsAsked, regexLimits limits)
    : ctx_(std::move(ctx)),
      limits_(limits),
      programSize_(re.ProgramSize()),
      stepsPerByte_(weightedStepsPerByte(programSize_, groupsAsked)),
      started_(base::Clock::now()) {}

base::Error regexBudget::beforeMatch(std::size_t bytes) {
  if (ctx_ && ctx_->done()) return ctx_->err();
  // One step per byte at the least: an empty text still costs a match.
  const int64_t steps = stepsPerByte_ * (static_cast<int64_t>(bytes) + 1);
  if (steps > limits_.stepsPerMatch) {
    return base::errorf(
        "regular expression work exceeded its budget: a pattern of {} instructions may be matched against at most {} "
        "bytes at once, not {}; use a simpler pattern or a shorter input",
        programSize_, limits_.stepsPerMatch / stepsPerByte_ - 1, bytes);
  }
  stepsSinceClock_ += steps;
  if (stepsSinceClock_ >= limits_.stepsPerMatch / 64 || matches_ % matchesBetweenClockReadings == 0) {
    stepsSinceClock_ = 0;
    if (base::Clock::now() - started_ > limits_.time) {
      return base::errorf("regular expression work exceeded its budget of {} after {} matches",
                          base::formatDuration(limits_.time), matches_);
    }
  }
  ++matches_;
  return {};
}

}  // namespace devtools
