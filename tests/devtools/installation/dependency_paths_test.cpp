// Recording where an installation put a program.
#include "devtools/installation/dependency_paths.h"

#include <gtest/gtest.h>

#include "devtools/dependencies/dependency_catalog.h"
#include "installation_fixture.h"

namespace installationtest {
namespace {

// Exercises recordDependencyPath on a store opened afresh for each test, reading the
// dependency_paths setting back raw and, in one test, through resolveDependency.
class dependencyPathsTest : public installationTest {
 protected:
  void SetUp() override {
    installationTest::SetUp();
    auto store = devtools::openDeveloperStore(data_);
    ASSERT_TRUE(store.ok()) << store.error().text();
    store_ = *store;
  }
  void TearDown() override {
    // store_ is null when SetUp failed to open it, and one test has closed it already, so the
    // result of this close does not matter.
    if (store_) store_->close().ignore();
    installationTest::TearDown();
  }

  // A setting that cannot be read becomes JSON null, which equals none of the expected objects.
  base::Json recorded() {
    auto value = store_->settingValue("dependency_paths");
    return value.ok() ? *value : base::Json();
  }

  std::shared_ptr<devtools::developerStore> store_;
};

TEST_F(dependencyPathsTest, ARecordedPathJoinsTheOthers) {
  ASSERT_FALSE(devtools::recordDependencyPath(*store_, "gopls", "/opt/go/bin/gopls"));
  ASSERT_FALSE(devtools::recordDependencyPath(*store_, "ruff", "/opt/py/bin/ruff"));
  // The second gopls path replaces the first, while ruff stays.
  ASSERT_FALSE(devtools::recordDependencyPath(*store_, "gopls", "/data/toolchains/bin/gopls"));
  EXPECT_EQ(recorded(), base::Json::parse(R"({"gopls": "/data/toolchains/bin/gopls", "ruff": "/opt/py/bin/ruff"})"));
}

TEST_F(dependencyPathsTest, AStoredValueThatIsNoObjectIsReplaced) {
  ASSERT_FALSE(store_->setSetting("dependency_paths", base::Json::array({"git"})));
  ASSERT_FALSE(devtools::recordDependencyPath(*store_, "git", "/usr/local/bin/git"));
  EXPECT_EQ(recorded(), base::Json::parse(R"({"git": "/usr/local/bin/git"})"));
}

TEST_F(dependencyPathsTest, ResolutionFindsTheRecordedProgramFirst) {
  const std::string gopls = standIns_->present("gopls");
  devtools::dependencyContext dc;
  dc.store = store_;
  ::setenv("PATH", "/nonexistent", 1);
  EXPECT_EQ(devtools::resolveDependency(dc, "gopls").path, "");
  ASSERT_FALSE(devtools::recordDependencyPath(*store_, "gopls", gopls));
  EXPECT_EQ(devtools::resolveDependency(dc, "gopls").path, gopls);
}

TEST_F(dependencyPathsTest, AClosedStoreFailsTheRecord) {
  ASSERT_FALSE(store_->close());
  // An error converts to true, so this expects a failure.
  EXPECT_TRUE(devtools::recordDependencyPath(*store_, "gopls", "/x/gopls"));
}

}  // namespace
}  // namespace installationtest
