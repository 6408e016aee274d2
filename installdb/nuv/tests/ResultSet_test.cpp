/*
 * Tests ResultSet, a table of string cells addressed by row index and by column names fixed at
 * construction. addNewRecord appends an empty row and reports its index. setValueForKeyAtRow
 * writes to the first column whose name matches exactly, case included. Out-of-range reads and
 * writes fail, and a failed read leaves the caller's output unchanged.
 */
#include "installdb/nuv/ResultSet.h"

#include <gtest/gtest.h>

namespace {

TEST(ResultSetTest, RecordsReceiveTheirRowIndexAndStartEmpty) {
  ResultSet rows({"QUVCode", "Value"});
  int first = -1;
  int second = -1;
  ASSERT_TRUE(rows.addNewRecord(&first));
  ASSERT_TRUE(rows.addNewRecord(&second));
  EXPECT_EQ(first, 0);
  EXPECT_EQ(second, 1);
  EXPECT_EQ(rows.getNumberOfRows(), 2);
  std::string value = "untouched";
  ASSERT_TRUE(rows.getValueAtRowAndColumn(1, 1, &value));
  EXPECT_EQ(value, "");
}

TEST(ResultSetTest, ValueGoesToTheFirstColumnOfThatExactName) {
  // The name Key appears twice. Only column 0 receives the value, and column 2 stays empty.
  ResultSet rows({"Key", "Value", "Key"});
  int row = -1;
  ASSERT_TRUE(rows.addNewRecord(&row));
  EXPECT_TRUE(rows.setValueForKeyAtRow("Key", row, "first"));
  EXPECT_FALSE(rows.setValueForKeyAtRow("key", row, "case differs"));
  std::string value;
  ASSERT_TRUE(rows.getValueAtRowAndColumn(row, 0, &value));
  EXPECT_EQ(value, "first");
  ASSERT_TRUE(rows.getValueAtRowAndColumn(row, 2, &value));
  EXPECT_EQ(value, "");
}

TEST(ResultSetTest, OutOfRangeAccessFailsAndLeavesTheOutputAlone) {
  ResultSet rows({"A", "B"});
  int row = -1;
  ASSERT_TRUE(rows.addNewRecord(&row));
  struct Case {
    int row;
    int column;
  };
  // Each case lies just past one edge: a negative row, one row too many, one column too many, and
  // a negative column.
  for (const Case& bad : {Case{-1, 0}, Case{1, 0}, Case{0, 2}, Case{0, -1}}) {
    std::string value = "untouched";
    EXPECT_FALSE(rows.getValueAtRowAndColumn(bad.row, bad.column, &value))
        << bad.row << "," << bad.column;
    EXPECT_EQ(value, "untouched");
  }
  EXPECT_FALSE(rows.setValueForKeyAtRow("A", -1, "x"));
  EXPECT_FALSE(rows.setValueForKeyAtRow("A", 1, "x"));
}

// A set with no columns still accepts rows, but it has no cell to store a value in.
TEST(ResultSetTest, ASetWithoutColumnsStoresNothing) {
  ResultSet rows({});
  int row = -1;
  ASSERT_TRUE(rows.addNewRecord(&row));
  EXPECT_FALSE(rows.setValueForKeyAtRow("A", row, "x"));
  std::vector<std::string> names = {"stale"};
  // getColumnNames replaces the vector's old contents rather than appending to them.
  ASSERT_TRUE(rows.getColumnNames(&names));
  EXPECT_TRUE(names.empty());
}

}  // namespace
