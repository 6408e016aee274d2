/*
 * nuvDb: the C interface through which the cleaners read and prune ztnuv.db, the database of
 * products installed by the newest installer generation ("<Application Support>/Korvo/vorn/
 * ztnuv.db" on macOS).
 *
 * A caller opens a session, receives an opaque handle, lists top-level products, reads meta
 * values and install folders, deletes products, and closes the session.
 *
 * Ownership: every text, array, record and count handed out belongs to the session and stays
 * readable until nuvDbCloseSession; the caller never frees or modifies any of it, and must not
 * use it after the close.
 *
 * Handles: a session is found by the address of its handle text, not by its contents. Pass back
 * exactly the pointer nuvDbCreateSession stored; a copy of the text at another address is not
 * a session (status 20). After a close, a later session may happen to receive the same
 * address; a caller that keeps using a closed handle may then reach that session.
 *
 * Statuses: every function returns an AshcombeStatus (nuvDbTypes.h): 0 on success, 1 for an
 * invalid argument, 20 for a handle that is not an open session, 10 when nothing was found,
 * otherwise a status mapped from SQLite's result. No exception leaves these functions.
 *
 * Threads: the interface has no locks. Calls of one process must come from one thread at a
 * time. Several sessions may be open at once, each with its own database connection.
 */
#pragma once

#include "installdb/nuv/nuvDbTypes.h"

/* The seven functions are the whole interface of the shared library that carries them. */
#define NUVDB_EXPORT __attribute__((visibility("default")))

/* Every function returns a status that says whether anything it hands out is valid. */
#ifdef __cplusplus
#define NUVDB_NODISCARD [[nodiscard]]
#else
#define NUVDB_NODISCARD __attribute__((warn_unused_result))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Opens a session on ztnuv.db. The folder "Korvo/vorn" below the machine-wide application
 * support folder is created when missing (also by a read-only open). Read-only fails with 22
 * when the database file is missing; read-write-create creates the file with the current
 * layout, and a file created this way is deleted again at the close when it then holds no
 * product. A version-1 file is upgraded (which a read-only session cannot do: 21). A file
 * whose layout is newer than this code knows is opened unchanged, or refused with 25 when it
 * declares itself incompatible. A symbolic link at the database path is refused (22).
 * On success stores the handle in *handle and returns 0. Without a place returns 1. On a
 * failed open returns its status (22, 21, 14, 23, 25, ...), creates no session and leaves
 * *handle untouched. */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbCreateSession(const char** handle, DBOpenMode mode);

/* Closes the session and frees its handle and everything it handed out. Returns 0, also when
 * the database close itself failed; 1 for an absent handle; 20 for a handle that is not an
 * open session (also for a second close with the same pointer). */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbCloseSession(const char* handle);

/* Reads a product's meta value by key number (ProductMetaInfoKey; other numbers read the
 * row with an empty key). Returns 1 when code, version or place is absent (before the handle
 * is looked at), then 20 for a handle that is not an open session, 1 for a family other than
 * 0 or 1, 10 when the product has no such row, or a mapped SQLite failure. With an open
 * session *value always receives a session-owned text: the value on 0, "" otherwise. In the
 * other cases *value is set to NULL (when the place exists). */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbGetProductMetaInfo(const char* handle, const char* productCode,
                                                         const char* productVersion, ZTProcessorFamily family,
                                                         ProductMetaInfoKey key, const char** value);

/* As nuvDbGetProductMetaInfo, with the key given as text; an absent key text is 1. */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbGetProductMetaInfoC(const char* handle, const char* productCode,
                             const char* productVersion, ZTProcessorFamily family, const char* key,
                             const char** value);

/* Lists the top-level products: those that no other product references and whose family is
 * "32Bit" or "64Bit", in the database's row order; `type` holds each product's Status.
 * Returns 20 for a handle that is not an open session (even when the places are absent),
 * then 1 when a place is absent. On 0 stores the array in *products and a pointer to its
 * count in *count; 10 when there is no top-level product; otherwise a mapped SQLite failure
 * (also when the references of a single product cannot be read).
 * On any failure both places (when present) are set to NULL. */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbGetAllTopLevelProducts(const char* handle, ZTProdRefStruct*** products,
                                                             int** count);

/* Finds the folder a product is installed in, from its install-folder alias or bookmark
 * (checked against its launch-path alias or bookmark), else from its "InstallDir" value.
 * Returns 1 when code, version or place is absent (before the handle is looked at), 20 for a
 * handle that is not an open session, 1 for a family other than 0 or 1. With an open session
 * *folder always receives a session-owned text: on 0 the folder; 10 when there is no usable
 * folder (in the trash, missing, launch path in the trash or missing, alias or bookmark data
 * that does not resolve, or no "InstallDir"), where the text is "" except that an
 * "InstallDir" naming nothing that exists stays in the place. A folder that is relative,
 * holds a ".." component, is the root or a protected system folder (a user's home, the
 * shared folders), or is reached through a symbolic link is never reported: 10 and "". A
 * failed meta read returns its status. */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbGetProductInstallDir(const char* handle, const char* productCode,
                              const char* productVersion, ZTProcessorFamily family,
                              const char** folder);

/* Deletes a product and, first, every product that only it references (recursively, each
 * under its "LatestInstalledVersion" when that is set, unless another product references that
 * version), then its packages, the product row of its "BaseVersion", and its own rows and
 * outgoing references. Rows of user_action_info are
 * kept. The deletion is one transaction: on failure nothing is deleted and the first failing
 * status is returned (21 on a read-only session, 14 when the database stays busy, ...).
 * Returns 20 for a handle that is not an open session, then 1 for an absent code or version
 * or a family other than 0 or 1; 0 on success (also when the product did not exist). */
NUVDB_NODISCARD NUVDB_EXPORT int nuvDbDeleteTopLevelProduct(const char* handle, const char* productCode,
                               const char* productVersion, ZTProcessorFamily family);

#ifdef __cplusplus
}
#endif
