// Rows read from ztnuv.db: a fixed list of column names and rows of text cells, one cell per
// column. The column names are fixed when the set is constructed and say which columns a
// select reads. Not thread-safe; owned by the caller of the read.
#pragma once

#include <string>
#include <vector>

class ResultSet {
 public:
  explicit ResultSet(std::vector<std::string> columnNames);

  // Appends a row of empty cells; *row receives the row count before the append.
  [[nodiscard]] bool addNewRecord(int* row);
  // Stores `value` in the first column named exactly `columnName` (byte for byte). False when
  // the row is out of range, the set has no columns, or no column has that name.
  [[nodiscard]] bool setValueForKeyAtRow(const std::string& columnName, int row, const std::string& value);
  // False, leaving *value untouched, when row or column is out of range.
  [[nodiscard]] bool getValueAtRowAndColumn(int row, int column, std::string* value) const;
  [[nodiscard]] bool getColumnNames(std::vector<std::string>* columnNames) const;
  [[nodiscard]] int getNumberOfRows() const;

 private:
  int numberOfRows_ = 0;
  int numberOfColumns_ = 0;
  std::vector<std::string> columnNames_;
  std::vector<std::vector<std::string>> rows_;
};
