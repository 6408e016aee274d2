// Unpacking a zip archive that lies in memory (a resource of the launcher's own executable)
// into a folder, through minizip, without a temporary copy of the archive.
//
// `CUnzipper` walks the open archive and writes each file entry below the target folder;
// `CBufferUnzipper` opens the archive from a memory block through the I/O functions below.
// Entry names come from the archive and are checked before anything is written: a name that
// could leave the target folder fails the whole extraction. Every sub-folder and file is made
// by its name in the folder that holds it, reached from the target folder held open
// (winplat::FolderWalk), never through a path again: a link (junction) below the folder is
// never written through, and a target folder renamed and replaced meanwhile never receives a
// file. An extraction counts as complete only when the archive's directory was walked to its
// end and every member arrived whole, with its CRC checked.
//
// Thread safety: one object is used by one thread at a time.
#pragma once

#include <minizip/unzip.h>

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/Files.h"

namespace quenford {

// What the walk reads for the current entry.
struct EntryInfo {
  std::string name;  // UTF-8 as stored, every "/" turned into "\"
  std::string comment;
  unsigned long versionMadeBy = 0;
  unsigned long versionNeeded = 0;
  unsigned long flags = 0;
  unsigned long compressionMethod = 0;
  uint16_t dosDate = 0;
  uint16_t dosTime = 0;
  unsigned long crc = 0;
  uint64_t compressedSize = 0;
  uint64_t uncompressedSize = 0;
  unsigned long internalAttributes = 0;
  unsigned long externalAttributes = 0;
  bool isDirectory = false;
};

// True when an entry name (already with "\" separators) stays below the target folder: not
// empty, no leading separator, no colon (drive letter or stream), no ".." component, no zero
// byte.
bool entryNameIsSafe(std::string_view name);

class CUnzipper {
 public:
  CUnzipper() = default;
  virtual ~CUnzipper();
  CUnzipper(const CUnzipper&) = delete;
  CUnzipper& operator=(const CUnzipper&) = delete;

  // Unpacks every file entry below `folder` (created with its parents when missing), through a
  // walk started there (a link on the way to it fails). True only when the archive has
  // entries, each was written whole and the walk reached the end of the directory. On failure
  // the entries already written stay.
  bool ExtractAllTo(const std::wstring& folder);
  // The same below the folder `walk` is in, whose path is `folder` (for the target's path
  // limit only). The walk is back in that folder afterwards, unless a folder it went through
  // was moved meanwhile (the extraction then fails).
  bool ExtractAllTo(winplat::FolderWalk& walk, const std::wstring& folder);
  // Fills *info for the current entry; false when no archive is open or minizip fails.
  bool ReadEntryInfo(EntryInfo* info);
  // Unpacks the current entry below the folder where the extraction's walk started (the
  // folder `walk` was in at the start of ExtractAllTo, whose path is `folder`); a folder entry
  // succeeds without writing. The walk is left in the folder that holds the entry's file.
  bool ExtractEntry(winplat::FolderWalk& walk, const std::wstring& folder);
  // True when `folder` is a folder afterwards (created with its missing parents). An existing
  // link on the way is never created through: it fails.
  bool MakeFolderTree(const std::wstring& folder);
  // The files the last extraction wrote, by entry name ("\" between folders), each with the
  // identity of the file written.
  const std::map<std::wstring, winplat::FileId>& writtenFiles() const { return written_; }

 protected:
  unzFile archive_ = nullptr;

 private:
  // Moves the walk from where it is (the folders of `below_` under the start) to the start's
  // sub-folder path `folders`, making each missing one. False when a folder cannot be made or
  // entered (a link or a file there) or the way back up was moved.
  bool walkTo(winplat::FolderWalk& walk, const std::vector<std::wstring>& folders);

  // The folders the walk went into below where the extraction started: entries of one folder
  // follow each other in an archive, so the walk stays there from one to the next.
  std::vector<std::wstring> below_;
  std::map<std::wstring, winplat::FileId> written_;
};

// The memory stream minizip reads from: the caller's bytes, which must outlive the object.
struct BufferStream {
  const unsigned char* buffer = nullptr;
  uint64_t size = 0;
  uint64_t position = 0;
};

class CBufferUnzipper : public CUnzipper {
 public:
  CBufferUnzipper(const void* buffer, uint64_t size);
  // Opens the archive in `buffer` (closing one that is open). False when there is no buffer
  // or minizip cannot read it as a zip archive.
  bool AttachBuffer(const void* buffer, uint64_t size);

 private:
  BufferStream stream_;
};

// minizip's I/O table over a BufferStream carried in the table's `opaque` field. The stream is
// read-only: BufferWrite writes nothing and returns 0. BufferSeek clamps the position to
// 0 .. size and always reports success.
voidpf BufferOpen(voidpf opaque, const char* filename, int mode);
uLong BufferRead(voidpf opaque, voidpf stream, void* buffer, uLong size);
uLong BufferWrite(voidpf opaque, voidpf stream, const void* buffer, uLong size);
long BufferTell(voidpf opaque, voidpf stream);
long BufferSeek(voidpf opaque, voidpf stream, uLong offset, int origin);
int BufferClose(voidpf opaque, voidpf stream);
int BufferError(voidpf opaque, voidpf stream);

}  // namespace quenford
