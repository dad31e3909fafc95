// Random version-4 UUIDs: shape, version and variant bits, uniqueness.
#include "base/ids.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

namespace base {
namespace {

// Checks the layout of a single identifier, then looks for collisions within one thread and across
// four, and finally that the positions not fixed by the format really change. The shape helper is
// shared by the single-threaded and the threaded test; its size assertion returns from the helper
// alone, so the caller carries on with the next identifier.
void expectCanonicalV4(const std::string& id) {
  ASSERT_EQ(id.size(), 36u) << id;
  for (size_t i = 0; i < id.size(); ++i) {
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      EXPECT_EQ(id[i], '-') << id;
    } else {
      EXPECT_NE(std::string_view("0123456789abcdef").find(id[i]), std::string_view::npos) << id;
    }
  }
  EXPECT_EQ(id[14], '4') << id;
  // The variant takes the top two bits of this digit as binary 10, which leaves 1000 to 1011, that
  // is 8, 9, a or b.
  EXPECT_NE(std::string_view("89ab").find(id[19]), std::string_view::npos) << id;
}

TEST(NewUUID, CanonicalVersion4Form) {
  for (int i = 0; i < 200; ++i) expectCanonicalV4(newUUID());
}

TEST(NewUUID, UniqueAcrossManyCalls) {
  std::unordered_set<std::string> seen;
  for (int i = 0; i < 5000; ++i) EXPECT_TRUE(seen.insert(newUUID()).second);
}

TEST(NewUUID, UniqueAcrossThreads) {
  std::mutex mu;
  std::unordered_set<std::string> seen;
  size_t total = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&] {
      std::vector<std::string> local;
      for (int i = 0; i < 1000; ++i) local.push_back(newUUID());
      // Taken only after the thread has generated its 1000 identifiers, so the newUUID calls can
      // overlap. It guards seen and total.
      std::lock_guard lock(mu);
      for (auto& id : local) {
        expectCanonicalV4(id);
        // Must follow the shape check, because the move leaves id with unspecified contents.
        seen.insert(std::move(id));
        ++total;
      }
    });
  }
  for (auto& th : threads) th.join();
  EXPECT_EQ(total, 4000u);
  // total counts attempts and seen drops duplicates, so one collision would give 3999 against
  // 4000.
  EXPECT_EQ(seen.size(), total);
}

TEST(NewUUID, RandomBitsVary) {
  // Every random hex digit changes somewhere across a few hundred
  // identifiers; a stuck byte or nibble would show here.
  const std::string first = newUUID();
  std::vector<bool> varied(36, false);
  for (int i = 0; i < 500; ++i) {
    const std::string id = newUUID();
    for (size_t j = 0; j < id.size(); ++j) varied[j] = varied[j] || id[j] != first[j];
  }
  for (size_t j = 0; j < varied.size(); ++j) {
    // Position 19 is not listed: its variant digit still has four possible values, so it is
    // expected to vary.
    const bool fixed = j == 8 || j == 13 || j == 14 || j == 18 || j == 23;
    EXPECT_EQ(varied[j], !fixed) << "position " << j;
  }
}

}  // namespace
}  // namespace base
