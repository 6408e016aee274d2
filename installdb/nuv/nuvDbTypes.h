/*
 * Status values, enumerations and records of the nuvDb interface over ztnuv.db, the database
 * in which the newest installer generation records its installed products.
 *
 * Plain C: the same header serves the application that links the interface in-process and a
 * program that loads it as a shared library. Every record and text handed out through these
 * types belongs to the session that produced it (see nuvDb.h); a caller never frees them.
 */
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Callers may pass any 32-bit value where these enumerations are taken (a family of 5, a key
 * of 9); C++ gives them a fixed underlying type so that every such value is a valid one. */
#ifdef __cplusplus
#define NUVDB_ENUM(name) enum name : int32_t
#else
#define NUVDB_ENUM(name) enum name
#endif

/* Result of every nuvDb function and of the communicator behind it. SQLite result codes are
 * folded into these values by a fixed table (NUVWrapper::NUVDBCommunicator::
 * mapSqliteErrorToAshcombeStatus). The numbering is its own: it is not the data store's. */
typedef NUVDB_ENUM(AshcombeStatus) {
  AshcombeStatus_Success = 0,            /* SQLite OK, ROW, DONE */
  AshcombeStatus_InvalidArgument = 1,    /* absent text or place, family other than 0 or 1 */
  AshcombeStatus_CloseFailed = 3,        /* closing the database failed */
  AshcombeStatus_OutOfMemory = 5,        /* SQLite NOMEM */
  AshcombeStatus_IOError = 6,            /* SQLite IOERR, FULL */
  AshcombeStatus_Corrupt = 7,            /* SQLite CORRUPT */
  AshcombeStatus_Constraint = 8,         /* SQLite CONSTRAINT */
  AshcombeStatus_NotFound = 10,          /* no row, no install folder; SQLite NOTFOUND, EMPTY */
  AshcombeStatus_AccessDenied = 11,      /* SQLite PERM, AUTH */
  AshcombeStatus_SqliteError = 12,       /* every SQLite failure not listed here */
  AshcombeStatus_Busy = 14,              /* SQLite BUSY */
  AshcombeStatus_NoSuchSession = 20,     /* the handle is not an open session */
  AshcombeStatus_ReadOnly = 21,          /* SQLite READONLY */
  AshcombeStatus_CannotOpen = 22,        /* SQLite CANTOPEN */
  AshcombeStatus_NotADatabase = 23,      /* SQLite NOTADB */
  AshcombeStatus_Mismatch = 24,          /* SQLite MISMATCH */
  AshcombeStatus_Format = 25             /* SQLite FORMAT; also a layout newer than this code */
} AshcombeStatus;

/* How a session opens ztnuv.db. Any value other than 0 opens read-write and creates a
 * missing file. */
typedef NUVDB_ENUM(DBOpenMode) {
  DBOpenMode_ReadOnly = 0,
  DBOpenMode_ReadWriteCreate = 1
} DBOpenMode;

/* Processor family of a product, stored as the text "32Bit" or "64Bit". Functions that take
 * a family refuse every value but 0 and 1 with AshcombeStatus_InvalidArgument. */
typedef NUVDB_ENUM(ZTProcessorFamily) {
  ZTProcessorFamily_32Bit = 0,
  ZTProcessorFamily_64Bit = 1,
  ZTProcessorFamily_None = 2 /* any other stored text */
} ZTProcessorFamily;

/* Product meta values readable by number; each stands for the Key text of a row of
 * product_installation_meta_info. Any other value stands for the empty key text. */
typedef NUVDB_ENUM(ProductMetaInfoKey) {
  ProductMetaInfoKey_AppLaunch = 0,               /* "AppLaunch" */
  ProductMetaInfoKey_InstallLang = 1,             /* "InstallLang" */
  ProductMetaInfoKey_LatestInstalledVersion = 2,  /* "LatestInstalledVersion" */
  ProductMetaInfoKey_BaseVersion = 3,             /* "BaseVersion" */
  ProductMetaInfoKey_Platform = 4,                /* "Platform" */
  ProductMetaInfoKey_ConflictingProcesses = 5,    /* "ConflictingProcesses" */
  ProductMetaInfoKey_ConflictingProcessesXML = 6, /* "ConflictingProcessesXML" */
  ProductMetaInfoKey_ProductName = 7,             /* "Name" */
  ProductMetaInfoKey_BuildVersion = 8             /* "BuildVersion" */
} ProductMetaInfoKey;

/* A reference to a product. In lists of top-level products `type` is the product's Status
 * text; in reference lists it is the reference's Type text. NULL cells read as "". */
typedef struct ZTProdRefStruct {
  const char* p_quvCode;
  const char* p_prodVersion;
  ZTProcessorFamily procFamily;
  const char* type;
} ZTProdRefStruct;

/* A package of a product. */
typedef struct ZTPackageStruct {
  const char* p_packageName;
  const char* p_packageVersion;
} ZTPackageStruct;

/* A product with its packages: `p_packages` holds `numPackages` pointers. */
typedef struct ZTProdStruct {
  const char* p_quvCode;
  const char* p_prodVersion;
  ZTProcessorFamily procFamily;
  ZTPackageStruct** p_packages;
  int32_t numPackages;
} ZTProdStruct;

#ifdef __cplusplus
}
#endif
