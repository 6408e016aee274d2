// Helpers of the nuvDb functions: finding a session by its handle, and copying a text into a
// session's pool.
#pragma once

#include "installdb/nuv/ZTNUVDBSession.h"

// The session of this handle address, or null (also for a null handle).
[[nodiscard]] NUVWrapper::ZTNUVDBSession* getZTNUVSession(const char* handle);

// Stores in *place a zero-terminated copy of `text` owned by the session's pool (freed when
// the session closes). False, with *place set to null, when an argument is null or memory
// runs out.
[[nodiscard]] bool copyStringAndAddToMemPool(NUVWrapper::ZTNUVDBSession* session, const char* text,
                                             const char** place);
