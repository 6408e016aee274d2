// Helpers of the C functions of the data store and of the `vorn`, `pdb` and `mdb` interfaces.
// Internal to the library.
#pragma once

#include <array>
#include <cstddef>
#include <new>
#include <string>
#include <vector>

#include "installdb/vorni/VorniDataStore.h"
#include "installdb/vorni/VorniSession.h"
#include "installdb/vorni/VorniStatus.h"

// Runs `body` and returns its status; an exception becomes a status instead of crossing the
// C boundary (3 when memory ran out, 12 for anything else).
template <typename Body>
[[nodiscard]] int vorniGuarded(Body body) noexcept {
  try {
    return static_cast<int>(body());
  } catch (const std::bad_alloc&) {
    return kVorniNoMemory;
  } catch (...) {
    return kVorniSQLiteError;
  }
}

// The frame of every interface function: 10 for a null session or when `argumentsValid` is
// false (a null pointer, a filter, type or state out of range), 9 for a session without a
// store, before anything is read; otherwise the status of `body(store)`. No exception gets out.
template <typename Body>
[[nodiscard]] int vorniRun(VorniSession* session, bool argumentsValid, Body body) noexcept {
  return vorniGuarded([&]() -> int {
    if (session == nullptr || !argumentsValid) return kVorniBadArgument;
    if (session->store == nullptr) return kVorniNoStore;
    return body(*session->store);
  });
}

// A list reader: *out becomes the shared empty list first, so that it can be walked after any
// failure; then as vorniRun (a null `out` gives 10).
template <typename Body>
[[nodiscard]] int vorniReadList(VorniSession* session, char*** out, bool argumentsValid, Body body) noexcept {
  if (out != nullptr) *out = VorniDataStore::emptyList();
  return vorniRun(session, out != nullptr && argumentsValid, body);
}

// A text reader: *out becomes null first; then as vorniRun (a null `out` gives 10).
template <typename Body>
[[nodiscard]] int vorniReadText(VorniSession* session, char** out, bool argumentsValid, Body body) noexcept {
  if (out != nullptr) *out = nullptr;
  return vorniRun(session, out != nullptr && argumentsValid, body);
}

// The first row of a query of `Columns` columns, every cell copied into the store's pool.
// Returns 0, 8 without a row, 12 when the result has another number of columns, 3 when the
// pool is exhausted, or the query's status.
template <std::size_t Columns, std::size_t N, VorniSqlValue... Values>
[[nodiscard]] int vorniReadRow(VorniDataStore& store, std::array<char*, Columns>* row, const char (&format)[N],
                               Values... values) {
  std::vector<std::string> cells;
  int columns = 0;
  const int read = store.queryTexts(&cells, &columns, format, values...);
  if (read != kVorniOK) return read;
  if (columns != static_cast<int>(Columns)) return kVorniSQLiteError;
  for (std::size_t column = 0; column < Columns; ++column) {
    (*row)[column] = store.pool().copyText(cells[column]);
    if ((*row)[column] == nullptr) return kVorniNoMemory;
  }
  return kVorniOK;
}

// Install-state filters of the list readers: 0 to 3 select rows of that state, 4 every row.
[[nodiscard]] inline bool vorniValidStateFilter(int filter) { return filter >= 0 && filter <= 4; }

// 0 and 8 (nothing found, nothing changed) are not failures of a step within a change.
[[nodiscard]] inline bool vorniFailed(int status) { return status != kVorniOK && status != kVorniNotFound; }

// The current time as the databases store it (seconds since 1970).
[[nodiscard]] long vorniNow();
// The decimal value of a stored text (0 for a null or non-numeric text).
[[nodiscard]] int vorniDecimal(const char* text);
