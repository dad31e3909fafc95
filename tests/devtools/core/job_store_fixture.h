// What job manager tests stand on: a real store in a private temporary
// directory, and a manager over it that is shut down before the store is
// closed and the directory removed.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "devtools/core/job_manager.h"

namespace devtoolstest {

class jobStoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    dir_ = std::filesystem::temp_directory_path() /
           ("jobs-" + std::to_string(::getpid()) + "-" + test->test_suite_name() + "-" + test->name());
    std::filesystem::remove_all(dir_);
    auto store = devtools::openDeveloperStore(dir_.string());
    ASSERT_TRUE(store.ok()) << store.error().text();
    store_ = *store;
  }
  void TearDown() override {
    if (jobs_) jobs_->shutdown();
    jobs_.reset();
    if (store_) store_->close().ignore();
    std::filesystem::remove_all(dir_);
  }

  void makeManager(int64_t limit, std::shared_ptr<devtools::jobWorkers> workers = nullptr) {
    jobs_ = devtools::jobManager::newJobManager(store_, limit, std::move(workers));
  }

  std::filesystem::path dir_;
  std::shared_ptr<devtools::developerStore> store_;
  std::shared_ptr<devtools::jobManager> jobs_;
};

}  // namespace devtoolstest
