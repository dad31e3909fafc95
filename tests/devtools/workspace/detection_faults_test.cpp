// Detection on hostile trees: vanished or odd roots, unreadable
// directories, symbolic-link loops, package.json files that are not JSON,
// not readable, not files, and names no shell would like.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "devtools/workspace/project_detection.h"
#include "devtools/workspace/task_discovery.h"
#include "fixture_tree.h"

namespace devtools {
namespace {

using workspacetest::fixtureTree;
using lines = std::vector<std::string>;

lines relativeRoots(const workspaceDetection& found) {
  lines roots;
  for (const projectComponent& c : found.Components) roots.push_back(c.RelativeRoot + "|" + c.Language);
  return roots;
}

// The components as relativeRoots gives them, then the number of tasks.
lines described(const workspaceDetection& found) {
  lines out = relativeRoots(found);
  out.push_back("tasks: " + std::to_string(found.Tasks.size()));
  return out;
}

TEST(DetectionFaults, VanishedRootOrFileRootYieldsAnEmptyWorkspace) {
  std::string gone;
  {
    fixtureTree tree;
    tree.file("go.mod");
    gone = tree.root();
  }
  fixtureTree tree;
  tree.file("go.mod");
  for (const std::string& root : {gone, tree.path("go.mod"), std::string("/nonexistent/\xff/root")}) {
    const workspaceDetection found = detectProject(root);
    EXPECT_TRUE(found.Components.empty()) << root;
    EXPECT_TRUE(found.Tasks.empty()) << root;
    EXPECT_TRUE(found.Languages.empty()) << root;
  }
}

// Detection of `root` as a user without root's right to read anything: in a
// child process that drops to "nobody" when this one runs as root.
lines detectUnprivileged(const std::string& root) {
  if (::geteuid() != 0) return described(detectProject(root));
  int fds[2];
  if (::pipe(fds) != 0) return {"pipe failed"};
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::close(fds[0]);
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    std::string out;
    for (const std::string& line : described(detectProject(root))) out += line + "\n";
    const ssize_t written = ::write(fds[1], out.data(), out.size());
    ::_exit(written == static_cast<ssize_t>(out.size()) ? 0 : 3);
  }
  ::close(fds[1]);
  std::string text;
  char chunk[4096];
  for (ssize_t n; (n = ::read(fds[0], chunk, sizeof chunk)) > 0;) text.append(chunk, static_cast<std::size_t>(n));
  ::close(fds[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {"child failed"};
  lines result;
  for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    result.push_back(text.substr(start, end - start));
  }
  return result;
}

TEST(DetectionFaults, UnreadableDirectoriesAreSkippedQuietly) {
  fixtureTree tree;
  ::chmod(tree.root().c_str(), 0755);
  tree.file("a/go.mod").file("locked/Cargo.toml").file("locked/deeper/pom.xml").file("z/Gemfile");
  tree.file("listonly/inner/Gemfile").file("listonly/package.json", "{\"scripts\":{\"t\":\"x\"}}");
  tree.lock("locked");
  // Searchable but not listable: nothing in it is found.
  ::chmod(tree.path("listonly").c_str(), 0311);
  EXPECT_EQ(detectUnprivileged(tree.root()), (lines{"a|go", "z|ruby", "tasks: 5"}));
  ::chmod(tree.path("listonly").c_str(), 0755);
}

TEST(DetectionFaults, UnreadablePackageJsonKeepsItsComponentWithoutTasks) {
  fixtureTree tree;
  ::chmod(tree.root().c_str(), 0755);
  tree.file("web/package.json", R"({"devDependencies":{"typescript":"5"},"scripts":{"build":"tsc"}})");
  ::chmod(tree.path("web/package.json").c_str(), 0);
  // Unreadable: no "typescript" found, no scripts, but the component stays.
  EXPECT_EQ(detectUnprivileged(tree.root()), (lines{"web|javascript", "tasks: 0"}));
}

TEST(DetectionFaults, SymbolicLinkLoopsAreNotFollowed) {
  fixtureTree tree;
  tree.file("app/go.mod")
      .symlink(".", "app/self")
      .symlink("..", "app/parent")
      .symlink("loop", "app/loop")
      .symlink("tsconfig.json", "web/tsconfig.json")  // a loop in place of tsconfig.json
      .symlink("package.json", "web/package.json")     // and of package.json itself
      .symlink("gradlew", "jvm/gradlew")
      .file("jvm/build.gradle");
  const workspaceDetection found = detectProject(tree.root());
  EXPECT_EQ(relativeRoots(found), (lines{"app|go", "jvm|java", "web|javascript"}));
  EXPECT_FALSE(fileExists(tree.path("web/tsconfig.json")));
  for (const projectTask& t : found.Tasks) {
    if (t.Source == "gradle") {
      EXPECT_EQ(t.Command, "gradle");
    }
  }
}

TEST(DetectionFaults, PackageJsonThatIsNoFileOrNoJson) {
  fixtureTree tree;
  tree.file("garbage/package.json", std::string("\x00\xff{{{\"scripts\"", 14))
      .file("package.json/go.mod")  // a directory named package.json is entered, not read
      .file("huge/package.json", std::string(1 << 20, '['))
      .dir("fifo");
  // Reading a FIFO without a writer would block for ever.
  ASSERT_EQ(::mkfifo(tree.path("fifo/package.json").c_str(), 0644), 0);
  const workspaceDetection found = detectProject(tree.root());
  EXPECT_EQ(relativeRoots(found),
            (lines{"fifo|javascript", "garbage|javascript", "huge|javascript", "package.json|go"}));
  for (const projectTask& t : found.Tasks) EXPECT_EQ(t.Source, "go") << t.ID;
  EXPECT_FALSE(readProjectFile(tree.path("fifo/package.json")));
  EXPECT_FALSE(readProjectFile(tree.path("package.json")));
}

TEST(DetectionFaults, NamesWithSpacesNewlinesAndInvalidUtf8) {
  fixtureTree tree;
  const std::string odd[] = {"my app", "line\nbreak", "bad\xff\xfe", "tab\there", "-rf", "\"quoted\""};
  for (const std::string& name : odd) tree.file(name + "/go.mod");
  tree.file("scripts/package.json", "{\"scripts\":{\"bad\xff\":\"echo \xfe\",\"ok\":\"x\"}}");
  const workspaceDetection found = detectProject(tree.root());
  lines names;
  for (const projectComponent& c : found.Components) {
    names.push_back(c.Name);
    EXPECT_EQ(c.Root, tree.path(c.RelativeRoot));
    std::string json;
    base::JsonWriter w(json);
    writeJson(w, c);
    EXPECT_FALSE(w.error()) << c.Name;
    EXPECT_TRUE(base::parseJson(json).ok()) << json;
  }
  EXPECT_EQ(names, (lines{"\"quoted\"", "-rf", "bad\xff\xfe", "line\nbreak", "my app", "scripts", "tab\there"}));
  lines scripts;
  for (const projectTask& t : found.Tasks) {
    if (t.Source == "package.json") scripts.push_back(t.Name + "=" + t.Description);
  }
  // A stray byte reads as U+FFFD instead of hiding every script.
  EXPECT_EQ(scripts, (lines{"bad\xEF\xBF\xBD=echo \xEF\xBF\xBD", "ok=x"}));
}

}  // namespace
}  // namespace devtools
