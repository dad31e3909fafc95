// The go test -json reader: the event stream back to plain test output,
// cut down to what tells why something failed, for the line parser.
#pragma once

#include <string>
#include <string_view>

namespace devtools {

// A Go module on disk: the directory of its go.mod and the module path
// that file declares ("" when unknown).
struct goModule {
  std::string Root{};
  std::string Path{};
};

// The module whose go.mod lies in `root`: the first "module" line's path,
// without quotes or trailing comment. Path is "" when the file is missing or
// names no module.
goModule readGoModule(std::string_view root);

// The output of go test -json as plain text: every event that carries a
// non-empty "Output" and belongs to something that failed is replaced by
// that text (which brings its own line end); every other line, build errors
// (which go test prints as plain text) and events without output included,
// is kept with a line feed. A line of 4 MiB or more ends the reading.
//
// Output belongs to what failed when its "Test" names a test whose last
// event is "fail" (or that never finished in a package that did not pass),
// or, without a "Test", when its package did not pass. A passing or skipped
// test prints nothing here. Within a failing test, a message that the
// testing package printed ("    file_test.go:N: text" and its more deeply
// indented continuation lines) is left out when line N of that file, read
// from the package's directory, calls Log, Logf or a Skip method and no
// Error, Fatal or Fail method: t.Log and t.Error print the same form, and
// only the call tells them apart. A panic ("panic: text") is followed by a
// line "file:N: panic: text" naming the first frame of its stack trace that
// lies in the module (vendored code left aside), where the line parser
// finds it.
//
// A test prints its file name relative to its package's directory; when an
// event's "Package" lies below `module` and the text begins with such a file
// name (after white space, before ":line") that exists there, the name is
// rewritten relative to the module root, which the line parser reads against.
std::string goTestOutput(std::string_view output, const goModule& module = {});

}  // namespace devtools
