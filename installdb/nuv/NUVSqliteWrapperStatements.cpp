// Statement building and the map-driven operations of NUVSqliteWrapper.
#include "installdb/nuv/NUVSchema.h"
#include "installdb/nuv/NUVSqliteWrapper.h"

namespace {

// The only verb the insert builder accepts. insertOrReplaceRecordWithMapIntoTable passes it, so
// any other verb text is refused before a statement is built.
constexpr const char* kInsertOrReplace = "INSERT OR REPLACE";

// Lists the values in the map's key order, which is the order in which the builders emit their "?"
// parameters, so the nth value binds to the nth column; e.g. {"b":"2","a":"1"} gives ["1","2"] for
// " WHERE a == ? AND b == ?".
[[nodiscard]] std::vector<std::string> valuesInMapOrder(const NUVColumnMap& map) {
  std::vector<std::string> values;
  values.reserve(map.size());
  for (const auto& [column, value] : map) values.push_back(value);
  return values;
}

// True for an empty map. One name outside the vocabulary refuses the whole map, so no unlisted
// text is pasted into a statement.
[[nodiscard]] bool allColumnsKnown(const NUVColumnMap& map) {
  for (const auto& entry : map) {
    if (!NUVSchema::isKnownColumn(entry.first)) return false;
  }
  return true;
}

// The context of addRowToResultSet: the set being filled, and whether adding a record failed.
struct ResultSetFill {
  ResultSet* resultSet;
  bool failed = false;
};

int addRowToResultSet(void* context, int columnCount, char** cells, char** columnNames) {
  auto* fill = static_cast<ResultSetFill*>(context);
  int row = -1;
  // On a failed add the nonzero return stops the statement, and the flag makes the caller's result
  // false; records added before it stay in the set.
  if (!fill->resultSet->addNewRecord(&row)) {
    fill->failed = true;
    return 1;
  }
  // Columns the set does not name are simply not stored (false for them); the row was just
  // added.
  for (int column = 0; column < columnCount; ++column) {
    (void)fill->resultSet->setValueForKeyAtRow(columnNames[column], row,
                                               cells[column] != nullptr ? cells[column] : "");
  }
  return 0;
}

// Uses find rather than operator[], so a column the caller did not pre-fill is never added and the
// map keeps exactly its caller's keys.
int copyRowIntoMap(void* context, int columnCount, char** cells, char** columnNames) {
  auto* values = static_cast<NUVColumnMap*>(context);
  for (int column = 0; column < columnCount; ++column) {
    auto wanted = values->find(columnNames[column]);
    if (wanted != values->end()) wanted->second = cells[column] != nullptr ? cells[column] : "";
  }
  return 0;
}

}  // namespace

bool NUVSqliteWrapper::constructWhereSQLQueryFromMap(const NUVColumnMap& where,
                                                     std::string* clause) {
  return constructWhereSQLQueryFromMapAndPredicates(where, kNUVComparisonEquals, kNUVJoinerAnd,
                                                    clause);
}

bool NUVSqliteWrapper::constructWhereSQLQueryFromMapAndPredicates(const NUVColumnMap& where,
                                                                  const std::string& comparison,
                                                                  const std::string& joiner,
                                                                  std::string* clause) {
  // A refused input returns before anything is built, so *clause keeps its earlier text.
  if (clause == nullptr || comparison != kNUVComparisonEquals || joiner != kNUVJoinerAnd ||
      !allColumnsKnown(where)) {
    return false;
  }
  std::string text;
  for (const auto& entry : where) {
    // The first entry opens with " WHERE " and each later one with the joiner, so {"a","b"} gives
    // " WHERE a == ? AND b == ?". An empty map leaves text empty, and the clause becomes "".
    text += text.empty() ? " WHERE " : joiner;
    text += entry.first;
    text += comparison;
    text += '?';
  }
  *clause = std::move(text);
  return true;
}

bool NUVSqliteWrapper::constructSelectStringFromMap(const std::vector<std::string>& columnNames,
                                                    std::string* selectList) {
  if (selectList == nullptr) return false;
  // No names selects every column; addRowToResultSet then stores only the columns the set names.
  if (columnNames.empty()) {
    *selectList = " * ";
    return true;
  }
  std::string text = " ";
  for (const std::string& name : columnNames) {
    // A rejected name returns false with *selectList untouched, even when earlier names passed.
    if (!NUVSchema::isKnownColumn(name)) return false;
    // text starts as a single space, so a size above 1 means a name is already in it; {"a","b"}
    // gives " a, b ".
    if (text.size() > 1) text += ", ";
    text += name;
  }
  *selectList = text + " ";
  return true;
}

bool NUVSqliteWrapper::constructInssertStringFromMap(const NUVColumnMap& values,
                                                     std::string* text) {
  if (text == nullptr || !allColumnsKnown(values)) return false;
  std::string columns;
  std::string parameters;
  // Columns and placeholders grow in the same map order, so {"k","v"} gives "( k, v ) VALUES ( ?,
  // ? )".
  for (const auto& entry : values) {
    if (!columns.empty()) {
      columns += ", ";
      parameters += ", ";
    }
    columns += entry.first;
    parameters += '?';
  }
  *text = "( " + columns + " ) VALUES ( " + parameters + " )";
  return true;
}

bool NUVSqliteWrapper::constructInsertORReplaceRecordSQLQueryWithMapForTable(
    const NUVColumnMap& values, const char* table, const std::string& verb,
    std::string* statement) {
  // The table name is checked against the vocabulary here, before it is pasted into the text.
  if (statement == nullptr || table == nullptr || !NUVSchema::isKnownTable(table) ||
      verb != kInsertOrReplace) {
    return false;
  }
  std::string insertText;
  if (!constructInssertStringFromMap(values, &insertText)) return false;
  *statement = verb + " INTO " + table + insertText;
  return true;
}

bool NUVSqliteWrapper::insertOrReplaceRecordWithMapIntoTable(const NUVColumnMap& values,
                                                             const char* table) {
  // The empty map is refused here because the builder below accepts one.
  if (table == nullptr || values.empty()) return false;
  std::string statement;
  if (!constructInsertORReplaceRecordSQLQueryWithMapForTable(values, table, kInsertOrReplace,
                                                             &statement)) {
    return false;
  }
  return executeGeneralSQLQueryWithCallbackAndContext(statement, valuesInMapOrder(values), nullptr,
                                                      nullptr);
}

bool NUVSqliteWrapper::deleteRecordWithMapFromDb(const NUVColumnMap& where, const char* table) {
  // The empty-map check has to come before the builder, because constructWhereSQLQueryFromMap
  // turns an empty map into "" and the statement would then be an unqualified DELETE.
  if (table == nullptr || where.empty() || !NUVSchema::isKnownTable(table)) return false;
  std::string clause;
  if (!constructWhereSQLQueryFromMap(where, &clause)) return false;
  return executeGeneralSQLQueryWithCallbackAndContext(std::string("DELETE FROM ") + table + clause,
                                                      valuesInMapOrder(where), nullptr, nullptr);
}

// Shared by both select operations. selectUpToTable ends with "FROM ", so the checked table name
// follows it directly.
bool NUVSqliteWrapper::buildSelect(const NUVColumnMap& where, const std::string& comparison,
                                   const std::string& joiner, const char* table,
                                   const std::string& selectUpToTable, std::string* statement) {
  if (table == nullptr || !NUVSchema::isKnownTable(table)) return false;
  std::string clause;
  if (!constructWhereSQLQueryFromMapAndPredicates(where, comparison, joiner, &clause)) return false;
  *statement = selectUpToTable + table + clause;
  return true;
}

bool NUVSqliteWrapper::getMapValuesWithMapAndPredicatesFromTable(const NUVColumnMap& where,
                                                                 const std::string& comparison,
                                                                 const std::string& joiner,
                                                                 const char* table,
                                                                 NUVColumnMap* values) {
  std::string statement;
  if (values == nullptr ||
      !buildSelect(where, comparison, joiner, table, "SELECT * FROM ", &statement))
    return false;
  // The where values are bound in map order, and copyRowIntoMap writes each row's wanted cells
  // straight into *values.
  return executeGeneralSQLQueryWithCallbackAndContext(statement, valuesInMapOrder(where),
                                                      copyRowIntoMap, values);
}

bool NUVSqliteWrapper::getResultSetFromTableWithMapAndPredicatesOrderBy(
    const NUVColumnMap& where, const std::string& comparison, const std::string& joiner,
    const char* table, const char* orderColumn, NUVSqliteSortOrder sortOrder,
    ResultSet* resultSet) {
  if (resultSet == nullptr) return false;
  std::vector<std::string> columnNames;
  std::string selectList;
  std::string statement;
  // The set's column names decide the select list, so a set that names no columns reads " * ".
  if (!resultSet->getColumnNames(&columnNames) ||
      !constructSelectStringFromMap(columnNames, &selectList) ||
      !buildSelect(where, comparison, joiner, table, "SELECT " + selectList + " FROM ",
                   &statement)) {
    return false;
  }
  if (orderColumn != nullptr) {
    // The order column is pasted into the text, so it too must be in the vocabulary. Any sortOrder
    // other than Descending yields ASC.
    if (!NUVSchema::isKnownColumn(orderColumn)) return false;
    statement += std::string(" ORDER BY ") + orderColumn +
                 (sortOrder == NUVSqliteSortOrder_Descending ? " DESC " : " ASC ");
  }
  // A stop from the callback makes the statement fail with SQLITE_ABORT. fill.failed makes the
  // result false in that case as well.
  ResultSetFill fill{resultSet};
  return executeGeneralSQLQueryWithCallbackAndContext(statement, valuesInMapOrder(where),
                                                      addRowToResultSet, &fill) &&
         !fill.failed;
}

bool NUVSqliteWrapper::getResultSetFromTableWithMapAndPredicates(const NUVColumnMap& where,
                                                                 const std::string& comparison,
                                                                 const std::string& joiner,
                                                                 const char* table,
                                                                 ResultSet* resultSet) {
  // A null order column adds no ORDER BY, so sortOrder has no effect and rows come in whatever
  // order SQLite returns them.
  return getResultSetFromTableWithMapAndPredicatesOrderBy(where, comparison, joiner, table, nullptr,
                                                          NUVSqliteSortOrder_Ascending, resultSet);
}
