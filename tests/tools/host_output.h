// What one run of vexlin-host printed, read back for a test: its exit
// status, the JSON documents on its standard output (--jsonl) in order, and
// its standard error.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "base/json.h"
#include "tools/process_harness.h"

namespace testsupport {

using Json = base::Json;

struct HostRun {
  int code = -1;
  std::vector<Json> docs;  // the documents on standard output, in order
  std::string out;
  std::string err;

  // Documents whose label (one of their keys) is `key`.
  std::vector<Json> all(const std::string& key) const {
    std::vector<Json> found;
    for (const auto& d : docs) {
      if (d.contains(key)) found.push_back(d);
    }
    return found;
  }
  Json first(const std::string& key) const {
    auto found = all(key);
    return found.empty() ? Json() : found.front();
  }
  // Position of the first document labelled `key`, or -1.
  int indexOf(const std::string& key) const {
    for (size_t i = 0; i < docs.size(); ++i) {
      if (docs[i].contains(key)) return static_cast<int>(i);
    }
    return -1;
  }
  // The host's own stderr lines, without the "vexlin-host: " prefix.
  std::vector<std::string> lines() const {
    std::vector<std::string> found;
    size_t pos = 0;
    while (pos < err.size()) {
      size_t end = err.find('\n', pos);
      if (end == std::string::npos) end = err.size();
      std::string line = err.substr(pos, end - pos);
      if (line.rfind("vexlin-host: ", 0) == 0) found.push_back(line.substr(13));
      pos = end + 1;
    }
    return found;
  }
  bool hasLine(const std::string& text) const {
    for (const auto& l : lines()) {
      if (l == text) return true;
    }
    return false;
  }
};

// Waits for the host to end, then keeps what it printed as it is (standard
// output of --format text or sarif holds no documents).
inline HostRun collectText(ProcessHarness& p) {
  HostRun r;
  r.code = p.finish();
  r.out = p.out();
  r.err = p.err();
  return r;
}

// Waits for the host to end, then reads what it printed.
inline HostRun collect(ProcessHarness& p) {
  HostRun r = collectText(p);
  size_t pos = 0;
  while (pos < r.out.size()) {
    size_t end = r.out.find('\n', pos);
    if (end == std::string::npos) end = r.out.size();
    auto doc = base::parseJson(std::string_view(r.out).substr(pos, end - pos));
    EXPECT_TRUE(doc.ok()) << "stdout line is not JSON: " << r.out.substr(pos, end - pos);
    if (doc.ok()) r.docs.push_back(*doc);
    pos = end + 1;
  }
  return r;
}

}  // namespace testsupport
