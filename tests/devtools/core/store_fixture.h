// Shared pieces of the store tests: a private temporary directory per test,
// a raw second connection to look at the file as SQLite sees it, and small
// query helpers over it.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "devtools/core/sqlite.h"
#include "devtools/core/store.h"

namespace storetest {

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object dies.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "devtools-store-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  const std::string& path() const { return path_; }
  std::string join(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

// Opens a store or fails the test.
inline std::shared_ptr<devtools::developerStore> openStore(const std::string& dataDir) {
  auto store = devtools::openDeveloperStore(dataDir);
  if (!store.ok()) {
    ADD_FAILURE() << "open store in " << dataDir << ": " << store.error().text();
    return nullptr;
  }
  return *store;
}

// A second, independent connection to a database file.
inline devtools::sqlite::Database rawConnection(const std::string& file) {
  auto db = devtools::sqlite::Database::open(file);
  if (!db.ok()) throw std::runtime_error("open raw connection: " + db.error().text());
  if (auto err = db->exec("PRAGMA busy_timeout = 5000")) throw std::runtime_error(err.text());
  return std::move(*db);
}

// Every row of a query with fixed text, each column as text ("NULL" for SQL NULL).
inline std::vector<std::vector<std::string>> queryRows(devtools::sqlite::Database& db, const std::string& sql,
                                                       const std::vector<std::string>& params = {}) {
  auto stmt = devtools::sqlite::Statement::prepare(db, sql);
  if (!stmt.ok()) throw std::runtime_error("prepare " + sql + ": " + stmt.error().text());
  for (std::size_t i = 0; i < params.size(); ++i) stmt->bindText(static_cast<int>(i + 1), params[i]);
  std::vector<std::vector<std::string>> rows;
  for (;;) {
    auto row = stmt->step();
    if (!row.ok()) throw std::runtime_error("step " + sql + ": " + row.error().text());
    if (!*row) return rows;
    std::vector<std::string> values;
    for (int c = 0; c < stmt->columnCount(); ++c) values.push_back(stmt->isNull(c) ? "NULL" : stmt->text(c));
    rows.push_back(std::move(values));
  }
}

inline void execOrFail(devtools::sqlite::Database& db, const char* sql) {
  if (auto err = db.exec(sql)) throw std::runtime_error(std::string("exec ") + sql + ": " + err.text());
}

// A test with a freshly opened store in a temporary data directory.
class storeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    store_ = openStore(tmp_.path());
    ASSERT_TRUE(store_);
  }

  TempDir tmp_;
  std::shared_ptr<devtools::developerStore> store_;
};

// A record's canonical JSON text, as its writeJson writes it.
template <typename Record>
std::string encoded(const Record& record) {
  std::string out;
  base::JsonWriter w(out);
  writeJson(w, record);
  EXPECT_FALSE(w.error());
  return out;
}

}  // namespace storetest
