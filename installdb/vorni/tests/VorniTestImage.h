// A macOS machine image with the local domain's Application Support folder, so that the data
// store finds its root folder, and a fixed clock. One per test.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSession.h"
#include "platform/mac/EffectiveUser.h"
#include "testing/ImageBuilder.h"
#include "testing/fixtures/installdb/InstallerDatabaseFixtures.h"

class VorniTest : public ::testing::Test {
 protected:
  VorniTest() {
    image.setFixedClock("2026-12-14T10:00:00");
    testing_support::addApplicationSupport(image);
    macplat::resetEffectiveUser();
  }
  ~VorniTest() override { macplat::resetEffectiveUser(); }

  // Every row of a query on a database of the image, each row's cells joined by "|", read
  // through a store of its own that neither creates nor upgrades anything.
  [[nodiscard]] std::vector<std::string> rows(const std::string& folder, const std::string& file, const char* sql) {
    VorniDataStore store(folder, file, nullptr, false, true, kVorniCollectionSchema, false);
    EXPECT_EQ(store.status(), kVorniOK);
    std::vector<std::string> cells;
    int columns = 0;
    const int status = store.queryTexts(&cells, &columns, "%s", sql);
    EXPECT_TRUE(status == kVorniOK || status == kVorniNotFound) << sql << ": " << status;
    std::vector<std::string> joined;
    for (std::size_t cell = 0; columns > 0 && cell < cells.size(); cell += columns) {
      std::string row;
      for (int column = 0; column < columns; ++column) row += (column ? "|" : "") + cells[cell + column];
      joined.push_back(row);
    }
    return joined;
  }
  [[nodiscard]] std::vector<std::string> vornRows(const char* sql) {
    return rows(testing_support::kVornFolder, "vorn.db", sql);
  }
  [[nodiscard]] std::vector<std::string> pdbRows(const char* sql) {
    return rows(testing_support::kVornFolder, "pdb.db", sql);
  }
  [[nodiscard]] std::vector<std::string> mediaRows(const char* sql) {
    return rows(testing_support::kVornFolder, "Media_db.db", sql);
  }

  testing_support::ImageBuilder image;
};

// A VorniTest with one session of a database, opened by open() without creating anything and
// closed by close(), or at the end of the test when it is still open.
template <int (*OpenNoCreate)(VorniSession**), int (*Close)(VorniSession*)>
class VorniSessionTest : public VorniTest {
 protected:
  ~VorniSessionTest() override {
    if (session != nullptr) {
      EXPECT_EQ(Close(session), kVorniOK);
    }
  }
  void open() { ASSERT_EQ(OpenNoCreate(&session), kVorniOK); }
  void close() {
    EXPECT_EQ(Close(session), kVorniOK);
    session = nullptr;
  }

  VorniSession* session = nullptr;
};
using VornSessionTest = VorniSessionTest<vornOpenSessionNoCreate, vornCloseSession>;
using PdbSessionTest = VorniSessionTest<pdbOpenSessionNoCreate, pdbCloseSession>;

// Walks a null-terminated list into a vector.
[[nodiscard]] inline std::vector<std::string> listOf(char** list) {
  std::vector<std::string> texts;
  for (char** entry = list; entry != nullptr && *entry != nullptr; ++entry) texts.emplace_back(*entry);
  return texts;
}
