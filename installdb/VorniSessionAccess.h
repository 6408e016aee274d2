// Helpers of the C functions of the data store. Internal to the library.
#pragma once

#include <new>

#include "installdb/VorniSession.h"
#include "installdb/VorniStatus.h"

class VorniDataStore;

// Runs `body` and returns its status; an exception becomes a status instead of crossing the
// C boundary (3 when memory ran out, 12 for anything else).
template <typename Body>
int vorniGuarded(Body body) noexcept {
  try {
    return static_cast<int>(body());
  } catch (const std::bad_alloc&) {
    return kVorniNoMemory;
  } catch (...) {
    return kVorniSQLiteError;
  }
}

// The store of a session: 10 for a null session, 9 for a session without a store, else 0.
inline int vorniSessionStore(VorniSession* session, VorniDataStore** store) {
  *store = nullptr;
  if (session == nullptr) return kVorniBadArgument;
  if (session->store == nullptr) return kVorniNoStore;
  *store = session->store;
  return kVorniOK;
}

// Start of a list reader: `*out` becomes the shared empty list; 10 for a null `out` or
// session, 9 for a session without a store.
int vorniBeginList(VorniSession* session, char*** out, VorniDataStore** store);
// Start of a text reader: `*out` becomes null; statuses as above.
int vorniBeginText(VorniSession* session, char** out, VorniDataStore** store);
// The current time as the databases store it (seconds since 1970).
long vorniNow();
// The decimal value of a stored text (0 for a null or non-numeric text).
int vorniDecimal(const char* text);
