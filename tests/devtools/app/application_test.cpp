// The application object's lifecycle and helpers: data directory rules,
// chain id, accessors before, during and after a load, and a reload that
// replaces the store.
#include "devtools/app/application.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <optional>

#include "base/paths.h"

namespace devtools {
namespace {

// Sets or unsets an environment variable for one scope.
class ScopedEnv {
 public:
  // A null value unsets the variable. The old value is copied into a string first, because the
  // pointer from getenv may stop being valid once setenv or unsetenv changes the environment.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) ::setenv(name, value, 1);
    else ::unsetenv(name);
  }
  // Guards for the same variable can nest, since they are destroyed in reverse order and each puts
  // back what it found.
  ~ScopedEnv() {
    if (old_) ::setenv(name_, old_->c_str(), 1);
    else ::unsetenv(name_);
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the string literals used here
  // do.
  const char* name_;
  // Empty means the variable was not set at all, which is restored by unsetting it rather than by
  // setting empty text.
  std::optional<std::string> old_;
};

TEST(ApplicationHelpersTest, DataDirectoryRules) {
  // HOME is pinned so that the "~" and ".config" expectations do not depend on the account running
  // the tests.
  ScopedEnv home("HOME", "/home/tester");
  ScopedEnv xdg("XDG_CONFIG_HOME", nullptr);
  {
    ScopedEnv env("VEXLIN_APPLICATION_DATA_DIR", nullptr);
    // An explicit "data_dir" has its "~" expanded and is used as it is, with no application
    // subdirectory added.
    EXPECT_EQ(developerDataDirectory(base::Json::object({{"data_dir", "~/x"}})), "/home/tester/x");
    EXPECT_EQ(developerDataDirectory(base::Json::object()), "/home/tester/.config/Vexlin/applications/developer-tools");
    ScopedEnv configHome("XDG_CONFIG_HOME", "/cfg");
    // A blank "data_dir" counts as absent, so the path is built from XDG_CONFIG_HOME, which now
    // takes the place of /home/tester/.config.
    EXPECT_EQ(developerDataDirectory(base::Json::object({{"data_dir", "  "}})), "/cfg/Vexlin/applications/developer-tools");
  }
  // The environment value is trimmed and its "~" expanded before "developer-tools" is appended: "
  // ~/y " becomes /home/tester/y/developer-tools.
  ScopedEnv env("VEXLIN_APPLICATION_DATA_DIR", " ~/y ");
  EXPECT_EQ(developerDataDirectory(base::Json::object()), "/home/tester/y/developer-tools");
  // "data_dir" still wins over the environment.
  EXPECT_EQ(developerDataDirectory(base::Json::object({{"data_dir", "/abs/dir"}})), "/abs/dir");
}

TEST(ApplicationHelpersTest, ChainID) {
  struct Case {
    base::Json config;
    std::string want;
  };
  // The id is trimmed text, and a number is turned into text (42 gives "42"). A null id, a missing
  // key, or a container that is not an object gives an empty id instead of an error.
  const std::vector<Case> cases = {
      {base::Json::object(), ""},
      {base::Json::object({{"_vexlin_application", "chain-1"}}), ""},
      {base::Json::object({{"_vexlin_application", base::Json::object({{"chain_id", " c-7 "}})}}), "c-7"},
      {base::Json::object({{"_vexlin_application", base::Json::object({{"chain_id", 42}})}}), "42"},
      {base::Json::object({{"_vexlin_application", base::Json::object({{"chain_id", nullptr}})}}), ""},
      {base::Json::array(), ""},
  };
  for (const auto& c : cases) EXPECT_EQ(applicationChainID(c.config), c.want) << c.config;
}

class ApplicationLifecycleTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps parallel test processes apart. Tests within one process share the path,
    // so leftovers are removed before each one.
    root_ = std::filesystem::temp_directory_path() / ("app-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root_);
    app_ = developerToolsApplication::newDeveloperToolsApplication();
  }
  void TearDown() override {
    // Unloading comes before the directory is removed, so that no loaded store still has its files
    // there. The result is ignored because some tests have already unloaded.
    app_->OnUnload(base::background()).ignore();
    std::filesystem::remove_all(root_);
  }
  // The job limit of 2 and the id "chain-9" are read back by the accessor test, so a change here
  // must be matched there.
  base::Json config(const std::string& dir) {
    // No toolchain is installed behind the tests' back.
    return base::Json::object({{"data_dir", (root_ / dir).string()},
                               {"auto_install_dependencies", false},
                               {"max_parallel_jobs", 2},
                               {"_vexlin_application", base::Json::object({{"chain_id", "chain-9"}})}});
  }
  std::filesystem::path root_;
  std::shared_ptr<developerToolsApplication> app_;
};

TEST_F(ApplicationLifecycleTest, AccessorsFollowLoadAndUnload) {
  EXPECT_EQ(app_->currentStore().error().text(), "developer tools storage is not loaded");
  EXPECT_EQ(app_->currentJobManager().error().text(), "developer tools job manager is not loaded");
  EXPECT_EQ(app_->GetTools().size(), 20u);
  EXPECT_EQ(app_->PluginID(), "developer-tools");

  ASSERT_FALSE(app_->OnLoad(base::background(), config("one")));
  ASSERT_TRUE(app_->currentStore().ok());
  auto jobs = app_->currentJobManager();
  ASSERT_TRUE(jobs.ok());
  EXPECT_EQ((*jobs)->limit(), 2);
  EXPECT_EQ(app_->chainID(), "chain-9");
  // The fallback is 0, so reading 2 shows that the configured value reached the store.
  EXPECT_EQ(intSetting(*app_->currentStore(), "max_parallel_jobs", 0), 2);
  EXPECT_EQ(app_->Config()["data_dir"], (root_ / "one").string());

  // The same call is repeated after the unload, where it must fail with the job manager's error
  // instead of returning a value.
  auto listed = app_->Execute(base::background(), "manage_job", base::Json::object());
  ASSERT_TRUE(listed.value);
  EXPECT_TRUE(listed.value->Success);

  ASSERT_FALSE(app_->OnUnload(base::background()));
  EXPECT_EQ(app_->currentStore().error().text(), "developer tools storage is not loaded");
  auto after = app_->Execute(base::background(), "manage_job", base::Json::object());
  EXPECT_EQ(after.error.text(), "developer tools job manager is not loaded");
  // Unloading twice is harmless.
  EXPECT_FALSE(app_->OnUnload(base::background()));
}

TEST_F(ApplicationLifecycleTest, ReloadReplacesStoreAndClosesTheOldOne) {
  ASSERT_FALSE(app_->OnLoad(base::background(), config("one")));
  // The first load's store and job manager are held across the reload, so they can be compared and
  // used afterwards.
  auto first = *app_->currentStore();
  auto firstJobs = *app_->currentJobManager();
  ASSERT_FALSE(app_->OnLoad(base::background(), config("two")));
  auto second = *app_->currentStore();
  EXPECT_NE(first, second);
  EXPECT_EQ(second->dataDir(), (root_ / "two").string());
  // The old store is closed: its settings read as defaults.
  EXPECT_TRUE(first->settingValue("max_parallel_jobs").error());
  // The replaced manager still hands back a job, but that job ends with a cancellation error. The
  // work itself reports no error, so the text comes from the manager.
  auto late = firstJobs->start("x", "", [](const base::ContextPtr&, jobState&) -> base::WithError<std::optional<base::Json>> {
    return {};
  });
  ASSERT_TRUE(late->waitFinished(nullptr, base::Clock::now() + std::chrono::seconds(10)));
  EXPECT_EQ(late->snapshot(false, 0)["error"], "context canceled");
}

// Unloading waits a bounded time for running jobs: a job whose work ignores
// cancellation is left running, the unload returns, and the work's thread
// still belongs to the application, which can wait for it.
TEST_F(ApplicationLifecycleTest, UnloadReturnsWhileWorkIgnoringCancellationStillRuns) {
  ASSERT_FALSE(app_->OnLoad(base::background(), config("one")));
  auto jobs = *app_->currentJobManager();
  // The test decides when the work ends: it blocks on this promise, whatever happens to its
  // context.
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::promise<void> started;
  // The work captures "started" by reference, so the test must not return before the work has
  // finished with it.
  auto job = jobs->start("stubborn", "", [&, released](const base::ContextPtr&, jobState&)
                                             -> base::WithError<std::optional<base::Json>> {
    started.set_value();
    released.wait();  // ignores its context
    return {};
  });
  // Without this wait the unload could meet a job that is still queued, which would not exercise
  // running work.
  started.get_future().wait();
  // The test gives up its own hold on the manager before unloading, so it is not what keeps the
  // work going.
  jobs.reset();
  ASSERT_FALSE(app_->OnUnload(base::background()));
  EXPECT_FALSE(job->finished()) << "the unload waited for work that ignores cancellation";
  // A deadline of now makes this a poll: false means the work is still running.
  EXPECT_FALSE(app_->waitForJobWork(base::Clock::now()));
  release.set_value();
  EXPECT_TRUE(app_->waitForJobWork(base::Clock::now() + std::chrono::seconds(60)));
  EXPECT_TRUE(job->finished());
  // The work returned without an error, yet the job counts as cancelled because the unload came
  // while it was running.
  EXPECT_EQ(job->status(), "cancelled");
}

TEST_F(ApplicationLifecycleTest, UnusableDataDirectoryFailsLoadAndChangesNothing) {
  std::filesystem::create_directories(root_);
  // A regular file stands where the data directory's parent should be, so the directory below it
  // cannot be created.
  std::filesystem::path file = root_ / "file";
  { std::ofstream(file.string()) << "x"; }
  base::Error err = app_->OnLoad(base::background(), base::Json::object({{"data_dir", (file / "sub").string()}}));
  ASSERT_TRUE(err);
  EXPECT_NE(err.text().find("not a directory"), std::string::npos) << err.text();
  EXPECT_FALSE(app_->currentStore().ok());
}

}  // namespace
}  // namespace devtools
