// The overlapping checkers, as data.
#include "devtools/diagnostics/checker_overlaps.h"

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>

namespace devtools {
namespace {

struct overlap {
  std::string_view repeating;  // the source that also prints what another owns
  std::string_view owner;
};

constexpr overlap overlaps[] = {
    {"go-test", "go-vet"},
};

// Copies, not views: removing repeats moves the findings the views would
// point into.
using place = std::tuple<std::string, std::string, int64_t, int64_t, std::string>;

place placeOf(std::string_view source, const diagnostic& d) {
  return {std::string(source), d.AbsolutePath, d.Range.Start.Line, d.Range.Start.Column, d.Message};
}

}  // namespace

std::vector<diagnostic> withoutOverlappingReports(std::vector<diagnostic> findings) {
  std::set<place> owned;
  for (const diagnostic& d : findings) {
    for (const overlap& o : overlaps) {
      if (d.Source == o.owner) owned.insert(placeOf(o.owner, d));
    }
  }
  if (owned.empty()) return findings;
  const auto repeats = [&](const diagnostic& d) {
    return std::any_of(std::begin(overlaps), std::end(overlaps), [&](const overlap& o) {
      return d.Source == o.repeating && owned.count(placeOf(o.owner, d)) != 0;
    });
  };
  findings.erase(std::remove_if(findings.begin(), findings.end(), repeats), findings.end());
  return findings;
}

}  // namespace devtools
