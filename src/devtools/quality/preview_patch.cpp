// Gathering a component's preview patch run by run. The first thing that
// keeps the patch from being whole ends the gathering: a part of a patch
// would apply as if it were all of it.
#include "devtools/quality/preview_patch.h"

#include <fstream>
#include <sstream>
#include <utility>

#include "base/paths.h"
#include "devtools/core/bounded_buffer.h"
#include "devtools/quality/diff_output_patch.h"
#include "devtools/quality/format_files.h"
#include "devtools/quality/unified_diff.h"

namespace devtools {
namespace {

base::Error outputOverCap() {
  return base::errorf("formatter output over {} bytes", defaultMaxOutputBytes);
}

base::Result<std::string> fileText(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in.is_open()) return base::errorf("read {}: cannot open the file", file);
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return base::errorf("read {}: cannot read the file", file);
  return text.str();
}

// The names a listing prints, one a line.
std::vector<std::string> listedNames(std::string_view output) {
  std::vector<std::string> names;
  while (!output.empty()) {
    const size_t end = output.find('\n');
    std::string_view line = output.substr(0, end);
    output.remove_prefix(end == std::string_view::npos ? output.size() : end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

std::vector<std::string> withArgs(const std::vector<std::string>& head, const std::vector<std::string>& tail) {
  std::vector<std::string> args = head;
  args.insert(args.end(), tail.begin(), tail.end());
  return args;
}

}  // namespace

previewPatch::previewPatch(std::string workspaceRoot, std::string componentRoot,
                           const std::vector<std::string>& files)
    : workspaceRoot_(std::move(workspaceRoot)), componentRoot_(std::move(componentRoot)), files_(files),
      handed_(files.begin(), files.end()) {}

base::Result<std::string> previewPatch::handedFile(std::string_view name) const {
  const std::string file = base::isAbsPath(name) ? base::cleanPath(name) : base::joinPath(componentRoot_, name);
  if (!handed_.contains(file)) return base::errorf("formatter names a file it was not given: {}", name);
  return file;
}

base::Result<std::string> previewPatch::relative(const std::string& file) const {
  return base::relPath(workspaceRoot_, file);
}

void previewPatch::append(const std::string& changes) {
  if (patch_.size() + changes.size() > static_cast<size_t>(defaultMaxOutputBytes)) {
    return fail(base::errorf("patch over {} bytes", defaultMaxOutputBytes));
  }
  patch_ += changes;
}

void previewPatch::fail(base::Error error) {
  if (!error_) error_ = std::move(error);
}

void previewPatch::addDiffOutput(const commandResult& run) {
  if (error_) return;
  if (run.Metadata) return fail(outputOverCap());
  base::Result<std::string> changes = patchFromDiffOutput(run.Stdout, [this](std::string_view name) {
    base::Result<std::string> file = handedFile(name);
    return file.ok() ? relative(*file) : file;
  });
  if (!changes.ok()) return fail(changes.error());
  append(*changes);
}

void previewPatch::addPrintedFiles(const base::ContextPtr& ctx, const std::string& executable,
                                   const formatterCommand& formatter) {
  for (const std::vector<std::string>& batch : argumentBatches(files_, formatterArgumentBytes)) {
    if (error_) return;
    // Files it cannot parse make the listing exit non-zero; it still names
    // the others.
    base::WithError<commandResult> listed = runCommand(ctx, nullptr, executable, withArgs(formatter.listArgs, batch),
                                                       componentRoot_, nullptr, formatterTimeout, 0);
    if (listed.error && (listed.value.ExitCode <= 0 || ctx->done())) {
      return fail(base::wrap(listed.error, "list the files to format"));
    }
    if (listed.value.Metadata) return fail(outputOverCap());
    for (const std::string& name : listedNames(listed.value.Stdout)) {
      base::Result<std::string> file = handedFile(name);
      if (!file.ok()) return fail(file.error());
      base::Result<std::string> path = relative(*file);
      if (!path.ok()) return fail(path.error());
      base::WithError<commandResult> printed = runCommand(ctx, nullptr, executable,
                                                          withArgs(formatter.printArgs, {*file}), componentRoot_,
                                                          nullptr, formatterTimeout, 0);
      if (printed.error) return fail(base::wrap(printed.error, "format " + *path));
      if (printed.value.Metadata) return fail(outputOverCap());
      base::Result<std::string> before = fileText(*file);
      if (!before.ok()) return fail(before.error());
      append(unifiedDiff(*path, *before, printed.value.Stdout));
    }
  }
}

void previewPatch::addTo(base::Json& entry) const {
  if (error_) {
    entry["patch_error"] = error_.text();
  } else {
    entry["patch"] = patch_;
  }
}

}  // namespace devtools
