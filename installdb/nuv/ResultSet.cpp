/*
 * Stores query rows as text cells under a column list fixed at construction. Rows are appended
 * empty, filled cell by cell by column name, and read back by numeric position. Every access
 * checks its bounds and reports failure as false rather than throwing.
 */
#include "installdb/nuv/ResultSet.h"

#include <utility>

ResultSet::ResultSet(std::vector<std::string> columnNames)
    : numberOfColumns_(static_cast<int>(columnNames.size())),
      columnNames_(std::move(columnNames)) {}

bool ResultSet::addNewRecord(int* row) {
  if (row == nullptr) return false;
  *row = numberOfRows_;
  // Each new row gets one empty cell per column, so later column indexes below numberOfColumns_
  // are always in range.
  rows_.emplace_back(columnNames_.size());
  ++numberOfRows_;
  return true;
}

bool ResultSet::setValueForKeyAtRow(const std::string& columnName, int row,
                                    const std::string& value) {
  // Only indexes handed out by addNewRecord pass: after two appends, rows 0 and 1 are accepted and
  // row 2 fails.
  if (row < 0 || row >= numberOfRows_ || numberOfColumns_ == 0) return false;
  for (int column = 0; column < numberOfColumns_; ++column) {
    if (columnNames_[column] == columnName) {
      rows_[row][column] = value;
      return true;
    }
  }
  return false;
}

bool ResultSet::getValueAtRowAndColumn(int row, int column, std::string* value) const {
  if (value == nullptr || row < 0 || row >= numberOfRows_ || column < 0 ||
      column >= numberOfColumns_) {
    return false;
  }
  *value = rows_[row][column];
  return true;
}

bool ResultSet::getColumnNames(std::vector<std::string>* columnNames) const {
  if (columnNames == nullptr) return false;
  *columnNames = columnNames_;
  return true;
}

int ResultSet::getNumberOfRows() const { return numberOfRows_; }
