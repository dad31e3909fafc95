// The developer tools process loaded over its standard input and output by
// the host program's own pieces (ChildProcess, HostSession), for end-to-end
// tests that call many tools at once, watch the process from outside or
// break what it stands on; and what such tests look at: the process's
// figures in /proc, the processes left in a folder or a group, and the
// database file as SQLite itself checks it.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/context.h"
#include "base/json.h"
#include "devtools/core/process_identity.h"
#include "host/child_process.h"
#include "host/console.h"
#include "host/host_session.h"
#include "host/pipe_stream.h"
#include "host/plugin_calls.h"

namespace e2esupport {

using namespace std::chrono_literals;

// Waits until `done` holds or the bound passes; says whether it held.
inline bool eventually(const std::function<bool()>& done, std::chrono::seconds bound) {
  const auto until = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(20ms);
  }
  return true;
}

// The text at `key` of an object; "" when it has none.
inline std::string textAt(const base::Json& object, const std::string& key) {
  if (!object.is_object()) return "";
  auto it = object.find(key);
  return it != object.end() && it->is_string() ? it->get_ref<const std::string&>() : "";
}

// The members of a process group that still run something.
inline std::vector<devtools::processStat> runningMembers(pid_t group) {
  std::vector<devtools::processStat> members;
  for (const devtools::processStat& p : devtools::listProcesses()) {
    if (p.group == group && p.state != 'Z') members.push_back(p);
  }
  return members;
}

// The running processes whose working directory is `dir` (a command of a
// task runs in its project's folder).
inline std::vector<devtools::processStat> runningIn(const std::filesystem::path& dir) {
  const std::filesystem::path wanted = std::filesystem::canonical(dir);
  std::vector<devtools::processStat> found;
  for (const devtools::processStat& p : devtools::listProcesses()) {
    std::error_code ec;
    const auto cwd = std::filesystem::read_symlink("/proc/" + std::to_string(p.pid) + "/cwd", ec);
    if (!ec && cwd == wanted && p.state != 'Z') found.push_back(p);
  }
  return found;
}

// A project whose only build system is make. Its default target "quick"
// has nothing to do; "slow" (run as `make slow ID=<n>`) leaves the file
// started-<n> and then sleeps for ten minutes.
inline void writeMakeProject(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "Makefile") << ".PHONY: quick slow\n"
                                     "quick: ;\n"
                                     "slow:\n"
                                     "\ttouch started-$(ID)\n"
                                     "\tsleep 600\n";
}

// The sanitizers' allocators hold freed blocks back (AddressSanitizer's
// quarantine, ThreadSanitizer's shadow of every block), so a build with
// either, the application's included, says nothing about resident memory:
// its figures are printed and not judged.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool residentMemoryIsJudged = false;
#else
inline constexpr bool residentMemoryIsJudged = true;
#endif

// How the process stands, from /proc.
struct processFigures {
  int64_t rssKiB = -1;  // VmRSS
  int64_t threads = -1;
  int64_t descriptors = -1;
};

inline int64_t entriesIn(const std::string& dir) {
  std::error_code ec;
  int64_t n = 0;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) ++n;
  return ec ? -1 : n;
}

inline processFigures figuresOf(pid_t pid) {
  processFigures figures;
  const std::string proc = "/proc/" + std::to_string(pid);
  std::ifstream status(proc + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) figures.rssKiB = std::stoll(line.substr(6));
  }
  figures.threads = entriesIn(proc + "/task");
  figures.descriptors = entriesIn(proc + "/fd");
  return figures;
}

inline std::string describe(const processFigures& f) {
  std::ostringstream text;
  text << "VmRSS " << f.rssKiB << " KiB, " << f.threads << " threads, " << f.descriptors << " descriptors";
  return text.str();
}

// How a test opens a database file: to read it as SQLite always does, or as
// a file that cannot change (one on a read-only mount, which has no
// write-ahead log or shared memory beside it and can get none).
enum class dbAccess { reading, immutable };

inline int openDatabase(const std::filesystem::path& db, dbAccess access, sqlite3** handle) {
  const std::string uri = "file:" + db.string() + (access == dbAccess::immutable ? "?immutable=1" : "?mode=ro");
  return sqlite3_open_v2(uri.c_str(), handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI, nullptr);
}

// SQLite's own verdict on the file: "ok", or what it found wrong, or why it
// could not look.
inline std::string integrityCheck(const std::filesystem::path& db, dbAccess access = dbAccess::reading) {
  sqlite3* handle = nullptr;
  if (openDatabase(db, access, &handle) != SQLITE_OK) {
    std::string why = "open " + db.string() + ": " + sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return why;
  }
  std::string verdict;
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, "PRAGMA integrity_check", -1, &stmt, nullptr) != SQLITE_OK) {
    verdict = std::string("prepare: ") + sqlite3_errmsg(handle);
  } else {
    int rc = SQLITE_ROW;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
      if (!verdict.empty()) verdict += "\n";
      verdict += reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
    }
    if (rc != SQLITE_DONE) verdict += std::string("\nstep: ") + sqlite3_errmsg(handle);
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return verdict;
}

// The rows `sql` selects, each column as text (NULL as ""); empty when the
// file cannot be read.
inline std::vector<std::vector<std::string>> queryRows(const std::filesystem::path& db, const std::string& sql,
                                                       dbAccess access = dbAccess::reading) {
  std::vector<std::vector<std::string>> rows;
  sqlite3* handle = nullptr;
  if (openDatabase(db, access, &handle) != SQLITE_OK) {
    ADD_FAILURE() << "open " << db << ": " << sqlite3_errmsg(handle);
    sqlite3_close(handle);
    return rows;
  }
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    ADD_FAILURE() << sql << ": " << sqlite3_errmsg(handle);
  } else {
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      std::vector<std::string> row;
      for (int i = 0; i < sqlite3_column_count(stmt); ++i) {
        const unsigned char* text = sqlite3_column_text(stmt, i);
        row.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
      }
      rows.push_back(std::move(row));
    }
  }
  sqlite3_finalize(stmt);
  sqlite3_close(handle);
  return rows;
}

// The application as a child, its hello answered; loaded by `load`. Calls
// may come from any number of threads at once. The destructor unloads
// what is still loaded, ends the input and reaps the child (killing its
// group when it does not end).
class loadedPlugin {
 public:
  loadedPlugin() {
    auto spawned = host::ChildProcess::spawn({DEVELOPER_TOOLS_PATH});
    if (!spawned.ok()) {
      ADD_FAILURE() << spawned.error().text();
      return;
    }
    child_ = std::move(*spawned);
    stream_ = std::make_shared<host::PipeStream>(child_->takeStdoutReadFd(), child_->takeStdinWriteFd());
    session_ = std::make_unique<host::HostSession>(stream_, console_, false);
    session_->start();
    if (base::Error err = session_->waitHello(base::background(), 60s)) ADD_FAILURE() << err.text();
  }

  ~loadedPlugin() {
    if (child_ && !child_->poll()) {
      if (loaded_ && !session_->readEnded()) (void)callPlugin("lifecycle.unload", base::Json::object());
      session_->closeInput();
      if (!child_->waitFor(30s)) child_->kill();
    }
    if (session_) session_->stop();
    ::close(nullFd_);
  }

  loadedPlugin(const loadedPlugin&) = delete;
  loadedPlugin& operator=(const loadedPlugin&) = delete;

  pid_t pid() const { return child_ ? child_->pid() : -1; }

  // "lifecycle.load" with this configuration; nothing is ever installed.
  host::CallOutcome load(base::Json config) {
    config["auto_install_dependencies"] = false;
    host::CallOutcome out = callPlugin("lifecycle.load", base::Json::object({{"config", std::move(config)}}));
    loaded_ = !out.error;
    return out;
  }

  // Unloads, ends the input and waits for the process to end.
  std::optional<host::ExitStatus> finish() {
    host::CallOutcome out = callPlugin("lifecycle.unload", base::Json::object());
    EXPECT_FALSE(out.error) << out.error.text();
    loaded_ = false;
    closeInput();
    return waitExit(60s);
  }

  host::CallOutcome callPlugin(std::string_view method, const base::Json& params) {
    if (!session_) return {base::Json(), base::Error::make("the application did not start")};
    // Well inside a test's own time-out, so that a call left unanswered
    // fails the test with its name instead of the test being killed.
    return host::callPlugin(*session_, base::background(), method, params, 60s);
  }

  host::CallOutcome tool(const std::string& name, const base::Json& args) {
    return callPlugin("tool.execute", base::Json::object({{"name", name}, {"args", args}}));
  }

  // "tool.execute" without a thread of the test waiting for it: `onAnswer`
  // gets the outcome once, on the session's reading thread.
  void startTool(const std::string& name, const base::Json& args, std::function<void(host::CallOutcome)> onAnswer) {
    if (!session_) return onAnswer({base::Json(), base::Error::make("the application did not start")});
    (void)host::startTool(*session_, name, args, std::move(onAnswer));
  }

  // The tool's "data", failing the test when the call did not succeed.
  base::Json data(const std::string& name, const base::Json& args) {
    host::CallOutcome out = tool(name, args);
    EXPECT_FALSE(out.error) << name << ": " << out.error.text();
    EXPECT_TRUE(host::toolSucceeded(out.result)) << name << ": " << out.result.dump();
    return out.result.is_object() && out.result.contains("data") ? out.result["data"] : base::Json();
  }

  // The id of the first task list_tasks gives for the open workspace.
  std::string firstTaskID() {
    base::Json tasks = data("list_tasks", base::Json::object());
    return tasks["tasks"].is_array() && !tasks["tasks"].empty() ? textAt(tasks["tasks"][0], "id") : "";
  }

  // The stream to the application's standard input and from its output:
  // bytes written here go out as they are, between whole frames.
  host::PipeStream& stream() { return *stream_; }
  // The application's end of input.
  void closeInput() {
    if (session_) session_->closeInput();
  }

  std::optional<host::ExitStatus> waitExit(std::chrono::seconds bound) {
    return child_ ? child_->waitFor(bound) : std::nullopt;
  }
  // SIGKILL to the application (alone in its process group), then reaped.
  void kill() {
    if (child_) child_->kill();
  }

 private:
  int nullFd_ = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
  host::Console console_{true, nullFd_, nullFd_};
  std::unique_ptr<host::ChildProcess> child_;
  std::shared_ptr<host::PipeStream> stream_;
  std::unique_ptr<host::HostSession> session_;
  bool loaded_ = false;
};

}  // namespace e2esupport
