/*
 * Exercises the Windows file layer over a machine image kept on the host file system. It covers
 * attributes kept in a store file under the image's .machine folder and keyed by FileIdentity,
 * Windows status codes, and share modes between handles and host descriptors. Host links act as
 * junctions, and FolderWalk acts on entries relative to a folder it holds. FilesTest gives each
 * test its own Windows image, while the attribute-store tests build one per case because each case
 * damages the store. Resource limits, blocking opens and a second holder of a descriptor are kept
 * in child processes, and faults and environment overrides are cleared within the test that sets
 * them.
 */
#include "platform/win/Files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/image/Faults.h"
#include "platform/image/MachineConfig.h"
#include "platform/image/MachineFs.h"
#include "platform/win/FileAttributes.h"
#include "platform/win/Text.h"
#include "platform/win/WinErrors.h"
#include "testing/ChildProcess.h"
#include "testing/ImageBuilder.h"
#include "testing/ScopedEnvironment.h"

namespace winplat {
namespace {

using testing_support::ImageBuilder;
using testing_support::ScopedEnvironment;

// A handle opened with this mode shares everything, so any conflict a second open meets comes from
// the first handle's own access or share mode.
constexpr uint32_t kShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

// Each test builds its own Windows image through the member initialiser before its body runs.
class FilesTest : public ::testing::Test {
 protected:
  ImageBuilder image{ImageBuilder::Os::Windows};

  // Passes 0 for the open flags, so these tests see the default link rules; kOpenNoLinks is passed
  // to FileHandle::open directly where it is tested.
  int openFile(std::wstring_view path, uint32_t access, uint32_t share, Disposition disposition,
               std::unique_ptr<FileHandle>* out, bool* existed = nullptr) {
    return FileHandle::open(path, access, share, disposition, 0, out, existed);
  }
};

// Attributes belong to the layer, not to host permissions, so the read-only bit refuses changes
// even where a host permission check would pass.
TEST_F(FilesTest, ReadOnlyIsEnforcedEvenForRoot) {
  image.file("C:\\Data\\ro.txt", "keep").file("C:\\Data\\other.txt", "other");
  // Set through RO.TXT and read back through c:\data\ro.txt: path look-ups ignore case.
  ASSERT_EQ(setAttributes(L"C:\\Data\\RO.TXT", FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"c:\\data\\ro.txt", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN);

  std::unique_ptr<FileHandle> handle;
  // Deleting, opening for write, being replaced by a move and being overwritten by a copy are all
  // refused.
  EXPECT_EQ(deleteFile(L"C:\\Data\\ro.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(openFile(L"C:\\Data\\ro.txt", GENERIC_WRITE, 0, Disposition::OpenExisting, &handle), ERROR_ACCESS_DENIED);
  // CreateAlways is refused even with read access alone, since it would empty the file.
  EXPECT_EQ(openFile(L"C:\\Data\\ro.txt", GENERIC_READ, 0, Disposition::CreateAlways, &handle), ERROR_ACCESS_DENIED);
  EXPECT_EQ(moveFile(L"C:\\Data\\other.txt", L"C:\\Data\\ro.txt", MOVEFILE_REPLACE_EXISTING), ERROR_ACCESS_DENIED);
  EXPECT_EQ(copyFile(L"C:\\Data\\other.txt", L"C:\\Data\\ro.txt", false), ERROR_ACCESS_DENIED);
  EXPECT_EQ(image.read("C:\\Data\\ro.txt"), "keep");
  // Reading is still allowed.
  EXPECT_EQ(openFile(L"C:\\Data\\ro.txt", GENERIC_READ, FILE_SHARE_READ, Disposition::OpenExisting, &handle), ERROR_SUCCESS);
  // Closed first, because its share mode lacks FILE_SHARE_DELETE, which the removal tests below
  // show a removal needs.
  handle.reset();

  // The attribute follows the file through a move, and goes with it.
  ASSERT_EQ(moveFile(L"C:\\Data\\ro.txt", L"C:\\Data\\moved.txt", 0), ERROR_SUCCESS);
  EXPECT_EQ(deleteFile(L"C:\\Data\\moved.txt"), ERROR_ACCESS_DENIED);
  // FILE_ATTRIBUTE_NORMAL clears the stored bits, and then the delete goes through.
  ASSERT_EQ(setAttributes(L"C:\\Data\\moved.txt", FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  EXPECT_EQ(deleteFile(L"C:\\Data\\moved.txt"), ERROR_SUCCESS);
  image.file("C:\\Data\\moved.txt", "new");
  ASSERT_EQ(getAttributes(L"C:\\Data\\moved.txt", &attributes), ERROR_SUCCESS);
  // A new file at the old name has a new identity, so the entry dropped with the deleted file does
  // not come back.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
}

// Store entries are keyed by FileIdentity, so an entry survives a delete only while another hard
// link keeps the same file alive.
TEST_F(FilesTest, StoredAttributesGoWithTheLastNameOfADeletedFile) {
  image.file("C:\\Data\\one.txt", "1").file("C:\\Data\\two.txt", "2");
  for (const wchar_t* path : {L"C:\\Data\\one.txt", L"C:\\Data\\two.txt"}) {
    ASSERT_EQ(setAttributes(path, FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  }
  // ::link gives two.txt a second host name that the layer did not make.
  ASSERT_EQ(::link(image.host("C:\\Data\\two.txt").c_str(), image.host("C:\\Data\\second name.txt").c_str()), 0);
  for (const wchar_t* path : {L"C:\\Data\\one.txt", L"C:\\Data\\two.txt"}) {
    EXPECT_EQ(deleteFile(path), ERROR_SUCCESS);
  }
  // The file with another name keeps its attributes there; the other's are forgotten.
  std::map<FileIdentity, uint32_t> stored;
  ASSERT_TRUE(allStoredAttributes(&stored));
  // Only one entry remains: one.txt's file is gone, while two.txt's file still exists under its
  // second name.
  EXPECT_EQ(stored.size(), 1u);
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Data\\second name.txt", &attributes), ERROR_SUCCESS);
  // The entry follows the identity, not the deleted name, so the surviving name still reads
  // HIDDEN.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_HIDDEN);
}

// A store file removed behind the layer's back is made anew at its name, by a look-up and
// by a change alike, and what it held is forgotten.
TEST_F(FilesTest, AStoreRemovedBehindTheLayersBackIsMadeAnew) {
  image.file("C:\\Data\\a.txt", "a").file("C:\\Data\\b.txt", "b");
  // The store's host path; the ::unlink calls below remove it without going through the layer.
  const std::string store = image.root() + "/.machine/file_attributes.tsv";
  const auto attributesOf = [](const wchar_t* path) {
    uint32_t attributes = 0;
    // Maps any failure to INVALID_FILE_ATTRIBUTES, so a failed look-up can never pass for a stored
    // value.
    return getAttributes(path, &attributes) == ERROR_SUCCESS ? attributes : INVALID_FILE_ATTRIBUTES;
  };
  ASSERT_EQ(setAttributes(L"C:\\Data\\a.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(::unlink(store.c_str()), 0);
  // A look-up after the loss starts from an empty store, so a.txt reads NORMAL instead of failing.
  EXPECT_EQ(attributesOf(L"C:\\Data\\a.txt"), FILE_ATTRIBUTE_NORMAL);

  ASSERT_EQ(setAttributes(L"C:\\Data\\a.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(::unlink(store.c_str()), 0);
  ASSERT_EQ(setAttributes(L"C:\\Data\\b.txt", FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  // A change after the loss also starts from an empty store: b.txt's entry is written, and a.txt's
  // old READONLY is not carried back.
  EXPECT_EQ(attributesOf(L"C:\\Data\\a.txt"), FILE_ATTRIBUTE_NORMAL);
  EXPECT_EQ(attributesOf(L"C:\\Data\\b.txt"), FILE_ATTRIBUTE_HIDDEN);

  ASSERT_EQ(setAttributes(L"C:\\Data\\a.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(::unlink(store.c_str()), 0);
  // The lost READONLY no longer guards a.txt, so the delete succeeds, and it leaves a store file
  // at its name.
  EXPECT_EQ(deleteFile(L"C:\\Data\\a.txt"), ERROR_SUCCESS);
  EXPECT_EQ(::access(store.c_str(), F_OK), 0);
}

TEST_F(FilesTest, DeleteGivesTheTargetsStatuses) {
  image.file("C:\\Data\\a.txt", "a").folder("C:\\Data\\sub").file("C:\\Data\\locked.db", "x");
  // The locked_files entry is written to the image's config, and reloadMachineConfig makes the
  // layer read it before the deletes.
  image.addConfig("locked_files", "path", "C:\\Data\\locked.db");
  machine::reloadMachineConfig();
  // A missing leaf gives FILE_NOT_FOUND, and a missing folder on the way gives PATH_NOT_FOUND.
  EXPECT_EQ(deleteFile(L"C:\\Data\\missing.txt"), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(deleteFile(L"C:\\Missing\\a.txt"), ERROR_PATH_NOT_FOUND);
  // deleteFile does not remove a folder.
  EXPECT_EQ(deleteFile(L"C:\\Data\\sub"), ERROR_ACCESS_DENIED);
  // The locked file matches without regard to case and is refused as in use, and it stays.
  EXPECT_EQ(deleteFile(L"C:\\Data\\LOCKED.db"), ERROR_SHARING_VIOLATION);
  EXPECT_TRUE(image.exists("C:\\Data\\locked.db"));

  std::unique_ptr<FileHandle> handle;
  ASSERT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, FILE_SHARE_READ, Disposition::OpenExisting, &handle), ERROR_SUCCESS);
  // A handle that shares only reads blocks the delete.
  EXPECT_EQ(deleteFile(L"C:\\Data\\a.txt"), ERROR_SHARING_VIOLATION);
  handle.reset();
  ASSERT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, kShareAll, Disposition::OpenExisting, &handle), ERROR_SUCCESS);
  // A handle that shares delete as well does not block it, and the file goes while that handle is
  // still open.
  EXPECT_EQ(deleteFile(L"C:\\Data\\A.TXT"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Data\\a.txt"));
}

// SQLite opens the file by its host path, outside FileHandle, and yet delete and move both see it
// as in use.
TEST_F(FilesTest, ADatabaseOpenInThisProcessIsInUse) {
  image.file("C:\\ProgramData\\Korvo\\ztnuv.db", "");
  std::optional<machine::ResolvedPath> resolved = machine::resolve("C:\\ProgramData\\Korvo\\ztnuv.db");
  ASSERT_TRUE(resolved);
  sqlite3* connection = nullptr;
  // hostPath of the resolved path is the host file behind the Windows path.
  ASSERT_EQ(sqlite3_open_v2(resolved->hostPath().c_str(), &connection, SQLITE_OPEN_READWRITE, nullptr), SQLITE_OK);
  // Running a statement makes the connection open and write the file.
  ASSERT_EQ(sqlite3_exec(connection, "CREATE TABLE t(x)", nullptr, nullptr, nullptr), SQLITE_OK);
  EXPECT_EQ(deleteFile(L"C:\\ProgramData\\Korvo\\ZTNUV.DB"), ERROR_SHARING_VIOLATION);
  EXPECT_EQ(moveFile(L"C:\\ProgramData\\Korvo\\ztnuv.db", L"C:\\ProgramData\\Korvo\\old.db", 0),
            ERROR_SHARING_VIOLATION);
  sqlite3_close(connection);
  // Once the connection is closed, nothing holds the file and the delete succeeds.
  EXPECT_EQ(deleteFile(L"C:\\ProgramData\\Korvo\\ztnuv.db"), ERROR_SUCCESS);
}

// A descriptor of this process that no handle owns (a library opening files itself) keeps its
// file from going when it reads or writes it; one that only names the file (O_PATH) does not,
// nor does one that another process holds.
TEST_F(FilesTest, ADescriptorOfThisProcessThatReadsOrWritesAFileKeepsIt) {
  // Each way a.txt can be removed: deleting it, moving it away, replacing it by a move, and
  // deleting it through a walk.
  struct Removal {
    const char* call;
    std::function<int()> run;
  };
  const Removal removals[] = {
      {"deleteFile", [] { return deleteFile(L"C:\\Data\\a.txt"); }},
      {"moveFile from", [] { return moveFile(L"C:\\Data\\a.txt", L"C:\\Data\\moved.txt", MOVEFILE_REPLACE_EXISTING); }},
      {"moveFile over", [] { return moveFile(L"C:\\Data\\b.txt", L"C:\\Data\\a.txt", MOVEFILE_REPLACE_EXISTING); }},
      {"FolderWalk::deleteFile",
       [] {
         FolderWalk walk;
         const int status = walk.start(L"C:\\Data");
         return status == ERROR_SUCCESS ? walk.deleteFile(L"a.txt") : status;
       }},
  };
  // The descriptor held on a.txt and the status that every removal must then return.
  struct Held {
    const char* descriptor;
    int flags;
    bool inAnotherProcess;
    int status;
  };
  // The O_PATH row and the other-process row do not count as in use, so every removal succeeds
  // there.
  for (const Held& held : {Held{"read-only", O_RDONLY, false, ERROR_SHARING_VIOLATION},
                           Held{"write-only", O_WRONLY, false, ERROR_SHARING_VIOLATION},
                           Held{"O_PATH", O_PATH, false, ERROR_SUCCESS},
                           Held{"read-only in another process", O_RDONLY, true, ERROR_SUCCESS}}) {
    for (const Removal& removal : removals) {
      SCOPED_TRACE(std::string(held.descriptor) + ", " + removal.call);
      // Both files are made again for each pass, since a successful removal takes a.txt.
      image.file("C:\\Data\\a.txt", "a").file("C:\\Data\\b.txt", "b");
      int fd = ::open(image.host("C:\\Data\\a.txt").c_str(), held.flags | O_CLOEXEC);
      ASSERT_GE(fd, 0);
      // The other process keeps the descriptor it inherits until this one closes the pipe.
      int pipe[2] = {-1, -1};
      pid_t holder = -1;
      if (held.inAnotherProcess) {
        // O_CLOEXEC matters only across exec; fork still hands the child both pipe ends and fd.
        ASSERT_EQ(::pipe2(pipe, O_CLOEXEC), 0);
        holder = ::fork();
        // The child blocks in read until the parent closes the write end. read then returns 0,
        // which becomes its exit status.
        if (holder == 0) {
          ::close(pipe[1]);
          char byte;
          ::_exit(static_cast<int>(::read(pipe[0], &byte, 1)));
        }
        ::close(pipe[0]);
        ::close(fd);
        // The parent drops its copy, so only the child's inherited descriptor holds the file.
        fd = -1;
      }
      EXPECT_EQ(removal.run(), held.status);
      // a.txt remains if the removal failed, and also after moveFile over, which puts b.txt at
      // that name even when it succeeds.
      EXPECT_EQ(image.exists("C:\\Data\\a.txt"), held.status != ERROR_SUCCESS || removal.call == std::string("moveFile over"));
      if (fd >= 0) ::close(fd);
      // Closing the write end releases the child, and waitpid reaps it before the next pass.
      if (holder > 0) {
        ::close(pipe[1]);
        ::waitpid(holder, nullptr, 0);
      }
    }
  }
}

// A path with a link on the way is looked at through the link, and the file it leads to stays.
TEST_F(FilesTest, DeleteThroughALinkOnTheWayKeepsTheFile) {
  image.file("C:\\Real\\a.txt", "a").file("C:\\Real\\ro.txt", "r").file("C:\\Real\\held.txt", "h");
  // C:\Data\junction leads to C:\Real, so each path below passes through a link.
  image.folder("C:\\Real\\Sub").link("C:\\Data\\junction", "C:\\Real");
  ASSERT_EQ(setAttributes(L"C:\\Real\\ro.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  std::unique_ptr<FileHandle> handle;
  // Opened without FILE_SHARE_DELETE, so held.txt is in use for removals.
  ASSERT_EQ(openFile(L"C:\\Real\\held.txt", GENERIC_READ, FILE_SHARE_READ, Disposition::OpenExisting, &handle),
            ERROR_SUCCESS);
  struct Case {
    const wchar_t* path;
    int status;
  };
  // Behind the link even a plain file is refused. A missing name, a missing folder and a file in
  // use give the same statuses the target would give.
  for (const Case& c : {Case{L"C:\\Data\\junction\\a.txt", ERROR_ACCESS_DENIED},
                        Case{L"C:\\Data\\junction\\missing.txt", ERROR_FILE_NOT_FOUND},
                        Case{L"C:\\Data\\junction\\Missing\\a.txt", ERROR_PATH_NOT_FOUND},
                        Case{L"C:\\Data\\junction\\Sub", ERROR_ACCESS_DENIED},
                        Case{L"C:\\Data\\junction\\ro.txt", ERROR_ACCESS_DENIED},
                        Case{L"C:\\Data\\junction\\held.txt", ERROR_SHARING_VIOLATION}}) {
    EXPECT_EQ(deleteFile(c.path), c.status) << c.path;
  }
  // Nothing behind the link was removed.
  for (const char* file : {"C:\\Real\\a.txt", "C:\\Real\\ro.txt", "C:\\Real\\held.txt"}) {
    EXPECT_TRUE(image.exists(file)) << file;
  }
}

TEST_F(FilesTest, ALinkPlaysAJunctionAndOnlyTheLinkGoes) {
  image.file("C:\\Real\\content.txt", "precious").link("C:\\Data\\junction", "C:\\Real");
  image.file("C:\\Real\\ro.txt", "ro").link("C:\\Data\\filelink", "C:\\Real\\ro.txt");
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Data\\junction", &attributes), ERROR_SUCCESS);
  // A link to a folder reads as a directory that is also a reparse point.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  ASSERT_EQ(getAttributes(L"C:\\Data\\junction\\content.txt", &attributes), ERROR_SUCCESS);
  // Through the link, entries read as their targets do.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);

  // deleteFile refuses the folder link, while removeDirectory removes the link alone and leaves
  // the target's content.
  EXPECT_EQ(deleteFile(L"C:\\Data\\junction"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(removeDirectory(L"C:\\Data\\junction"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Data\\junction"));
  EXPECT_EQ(image.read("C:\\Real\\content.txt"), "precious");

  // The read-only attribute of the target is not the link's, and the link goes by itself.
  ASSERT_EQ(setAttributes(L"C:\\Real\\ro.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  ASSERT_EQ(getAttributes(L"C:\\Data\\filelink", &attributes), ERROR_SUCCESS);
  // A link to a file reads as REPARSE_POINT only; the target's READONLY is not reported for it.
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_REPARSE_POINT);
  // The link has no READONLY of its own, so it can be deleted.
  EXPECT_EQ(deleteFile(L"C:\\Data\\filelink"), ERROR_SUCCESS);
  EXPECT_EQ(image.read("C:\\Real\\ro.txt"), "ro");
  // The target keeps its READONLY and is still refused.
  EXPECT_EQ(deleteFile(L"C:\\Real\\ro.txt"), ERROR_ACCESS_DENIED);
}

TEST_F(FilesTest, RemoveDirectoryRules) {
  image.file("C:\\Full\\a.txt", "a").folder("C:\\Empty").folder("C:\\ReadOnly");
  // A folder with content gives DIR_NOT_EMPTY, a file gives ERROR_DIRECTORY, and a missing folder
  // gives FILE_NOT_FOUND.
  EXPECT_EQ(removeDirectory(L"C:\\Full"), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(removeDirectory(L"C:\\Full\\a.txt"), ERROR_DIRECTORY);
  EXPECT_EQ(removeDirectory(L"C:\\Nothing"), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(setAttributes(L"C:\\ReadOnly", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  // READONLY refuses removing a folder as it does a file.
  EXPECT_EQ(removeDirectory(L"C:\\ReadOnly"), ERROR_ACCESS_DENIED);
  // Matches the folder without regard to case.
  EXPECT_EQ(removeDirectory(L"c:\\empty"), ERROR_SUCCESS);
  EXPECT_FALSE(image.exists("C:\\Empty"));
}

TEST_F(FilesTest, OpenDispositions) {
  image.file("C:\\Data\\a.txt", "hello");
  std::unique_ptr<FileHandle> handle;
  bool existed = true;
  // Each failing open leaves handle null: CreateNew on an existing file, OpenExisting on a missing
  // one, OpenAlways under a missing folder, and any open of a folder.
  EXPECT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_WRITE, 0, Disposition::CreateNew, &handle), ERROR_FILE_EXISTS);
  EXPECT_EQ(openFile(L"C:\\Data\\b.txt", GENERIC_READ, 0, Disposition::OpenExisting, &handle), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(openFile(L"C:\\Nope\\b.txt", GENERIC_WRITE, 0, Disposition::OpenAlways, &handle), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(openFile(L"C:\\Data", GENERIC_READ, 0, Disposition::OpenExisting, &handle), ERROR_ACCESS_DENIED);
  EXPECT_EQ(handle, nullptr);

  // existed started true, so the false here comes from the call: OpenAlways created b.txt.
  ASSERT_EQ(openFile(L"C:\\Data\\b.txt", GENERIC_WRITE, 0, Disposition::OpenAlways, &handle, &existed), ERROR_SUCCESS);
  EXPECT_FALSE(existed);
  handle.reset();
  // The path in upper case opens the existing a.txt, and OpenAlways keeps its content and reports
  // existed.
  ASSERT_EQ(openFile(L"C:\\DATA\\A.TXT", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, Disposition::OpenAlways, &handle,
                     &existed),
            ERROR_SUCCESS);
  EXPECT_TRUE(existed);
  uint64_t position = 0, size = 0;
  ASSERT_EQ(handle->seekToEnd(&position), ERROR_SUCCESS);
  // The end is just past the five bytes of "hello".
  EXPECT_EQ(position, 5u);
  ASSERT_EQ(handle->write(" world"), ERROR_SUCCESS);
  ASSERT_EQ(handle->size(&size), ERROR_SUCCESS);
  // 5 + 6 bytes of " world" = 11.
  EXPECT_EQ(size, 11u);
  ASSERT_EQ(handle->seek(0, SEEK_SET), ERROR_SUCCESS);
  char buffer[32];
  size_t got = 0;
  ASSERT_EQ(handle->read(buffer, sizeof buffer, &got), ERROR_SUCCESS);
  EXPECT_EQ(std::string(buffer, got), "hello world");
  EXPECT_EQ(handle->flush(), ERROR_SUCCESS);

  // Share modes between handles of this process, both ways.
  std::unique_ptr<FileHandle> second;
  // handle writes and shares only reads, so a second writer is refused even though it shares
  // everything itself.
  EXPECT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_WRITE, kShareAll, Disposition::OpenExisting, &second), ERROR_SHARING_VIOLATION);
  // A reader that does not share writes is refused too, because handle already writes.
  EXPECT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, FILE_SHARE_READ, Disposition::OpenExisting, &second), ERROR_SHARING_VIOLATION);
  // Only a reader that also shares writes fits beside handle.
  EXPECT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, Disposition::OpenExisting, &second),
            ERROR_SUCCESS);
  // A handle opened for reading alone cannot write.
  EXPECT_EQ(second->write("x"), ERROR_ACCESS_DENIED);
  second.reset();
  handle.reset();

  // TruncateExisting empties the file once the handle is closed.
  ASSERT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_WRITE, 0, Disposition::TruncateExisting, &handle), ERROR_SUCCESS);
  handle.reset();
  EXPECT_EQ(image.read("C:\\Data\\a.txt"), "");
  // TruncateExisting needs write access; asked with read alone, it is an invalid parameter.
  EXPECT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, 0, Disposition::TruncateExisting, &handle), ERROR_INVALID_PARAMETER);
}

// A pipe where a file is expected (a log in the user's temporary folder, a database) is
// refused at once, whichever way it is opened, instead of waiting for a peer.
TEST_F(FilesTest, APipeIsRefusedWithoutWaiting) {
  image.folder("C:\\Data");
  ASSERT_EQ(::mkfifo(image.host("C:\\Data\\pipe").c_str(), 0666), 0);
  struct Case {
    uint32_t access;
    Disposition disposition;
  };
  for (const Case& c : {Case{GENERIC_READ, Disposition::OpenExisting}, Case{GENERIC_WRITE, Disposition::OpenExisting},
                        Case{GENERIC_READ | GENERIC_WRITE, Disposition::OpenAlways}}) {
    SCOPED_TRACE(c.access);
    // Each open runs in a child whose exit status 0 means the open was refused with ACCESS_DENIED
    // and left no handle.
    const int status = inChild(
        [&] {
          std::unique_ptr<FileHandle> handle;
          return openFile(L"C:\\Data\\pipe", c.access, kShareAll, c.disposition, &handle) == ERROR_ACCESS_DENIED &&
                         handle == nullptr
                     ? 0
                     : 1;
        },
        5);
    EXPECT_EQ(status, 0);
  }
}

TEST_F(FilesTest, LastWriteTimeNeedsWriteAccess) {
  image.file("C:\\Data\\a.txt", "a");
  std::unique_ptr<FileHandle> reader, writer;
  const struct timespec when {1700000000, 0};
  ASSERT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_READ, kShareAll, Disposition::OpenExisting, &reader), ERROR_SUCCESS);
  // Setting a last-write time through a read-only handle is refused.
  EXPECT_EQ(reader->setTimes(std::nullopt, when), ERROR_ACCESS_DENIED);
  ASSERT_EQ(openFile(L"C:\\Data\\a.txt", GENERIC_WRITE, kShareAll, Disposition::OpenExisting, &writer), ERROR_SUCCESS);
  EXPECT_EQ(writer->setTimes(std::nullopt, when), ERROR_SUCCESS);
  std::vector<FindEntry> entries;
  ASSERT_EQ(listDirectory(L"C:\\Data", L"a.txt", &entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 1u);
  // The listing shows that the time set through the writer was stored.
  EXPECT_EQ(entries[0].lastWrite.tv_sec, when.tv_sec);
}

TEST_F(FilesTest, NoLinksRefusesLinksAndHardLinks) {
  image.file("C:\\Temp\\log.txt", "").file("C:\\Windows\\secret.txt", "s");
  // A symbolic link in the temporary folder that leads to a system file.
  image.link("C:\\Temp\\planted.txt", "C:\\Windows\\secret.txt");
  // A second hard link to the same file.
  ASSERT_EQ(::link(image.host("C:\\Windows\\secret.txt").c_str(), image.host("C:\\Temp\\hard.txt").c_str()), 0);
  std::unique_ptr<FileHandle> handle;
  // kOpenNoLinks refuses both names, so the system file is never opened for writing.
  for (const wchar_t* path : {L"C:\\Temp\\planted.txt", L"C:\\Temp\\hard.txt"}) {
    EXPECT_EQ(FileHandle::open(path, GENERIC_WRITE, FILE_SHARE_READ, Disposition::OpenAlways, kOpenNoLinks, &handle),
              ERROR_ACCESS_DENIED)
        << path;
  }
  EXPECT_EQ(image.read("C:\\Windows\\secret.txt"), "s");
  // A file with one name passes kOpenNoLinks.
  EXPECT_EQ(FileHandle::open(L"C:\\Temp\\log.txt", GENERIC_WRITE, 0, Disposition::OpenAlways, kOpenNoLinks, &handle),
            ERROR_SUCCESS);
  uint64_t links = 0;
  ASSERT_EQ(handle->linkCount(&links), ERROR_SUCCESS);
  EXPECT_EQ(links, 1u);
}

TEST_F(FilesTest, MoveAndCopy) {
  image.file("C:\\Data\\a.txt", "a").file("C:\\Data\\b.txt", "b").file("C:\\Data\\lower.txt", "l");
  // Without MOVEFILE_REPLACE_EXISTING, an existing target gives ALREADY_EXISTS.
  EXPECT_EQ(moveFile(L"C:\\Data\\a.txt", L"C:\\Data\\b.txt", 0), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(moveFile(L"C:\\Data\\none.txt", L"C:\\Data\\c.txt", 0), ERROR_FILE_NOT_FOUND);
  // With it, the target B.TXT matches b.txt without regard to case and is replaced by a's content.
  EXPECT_EQ(moveFile(L"C:\\Data\\a.txt", L"C:\\Data\\B.TXT", MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
            ERROR_SUCCESS);
  EXPECT_EQ(image.read("C:\\Data\\b.txt"), "a");
  EXPECT_FALSE(image.exists("C:\\Data\\a.txt"));
  // A change of case alone renames.
  ASSERT_EQ(moveFile(L"C:\\Data\\lower.txt", L"C:\\Data\\LOWER.txt", 0), ERROR_SUCCESS);
  std::vector<FindEntry> entries;
  ASSERT_EQ(listDirectory(L"C:\\Data", L"l*", &entries), ERROR_SUCCESS);
  ASSERT_EQ(entries.size(), 1u);
  // The listing shows the new case, so the name itself changed instead of the move being taken as
  // one onto itself.
  EXPECT_EQ(entries[0].name, L"LOWER.txt");

  // With true, an existing target fails the copy; LOWER.TXT matches LOWER.txt without regard to
  // case.
  EXPECT_EQ(copyFile(L"C:\\Data\\b.txt", L"C:\\Data\\LOWER.TXT", true), ERROR_FILE_EXISTS);
  EXPECT_EQ(copyFile(L"C:\\Data\\gone.txt", L"C:\\Data\\c.txt", false), ERROR_FILE_NOT_FOUND);
  ASSERT_EQ(setAttributes(L"C:\\Data\\b.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  // The target c.txt is new, so the same true flag lets the copy through.
  ASSERT_EQ(copyFile(L"C:\\Data\\b.txt", L"C:\\Data\\c.txt", true), ERROR_SUCCESS);
  EXPECT_EQ(image.read("C:\\Data\\c.txt"), "a");
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Data\\c.txt", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes & FILE_ATTRIBUTE_READONLY, FILE_ATTRIBUTE_READONLY);  // the copy keeps it

  // Over a file with attributes of its own, the copy has the source's alone.
  image.file("C:\\Data\\plain.txt", "p").file("C:\\Data\\hidden.txt", "h");
  ASSERT_EQ(setAttributes(L"C:\\Data\\hidden.txt", FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM), ERROR_SUCCESS);
  ASSERT_EQ(copyFile(L"C:\\Data\\plain.txt", L"C:\\Data\\hidden.txt", false), ERROR_SUCCESS);
  ASSERT_EQ(getAttributes(L"C:\\Data\\hidden.txt", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_NORMAL);
}

// A copy's attributes are part of the copy: when the source's cannot be looked up, nothing is
// copied, and when the copy's cannot be stored, the copy stays without them; either way the
// call returns the failure rather than a copy without its attributes as done.
TEST(FilesAttributeStoreTest, ACopyWhoseAttributesCannotBeLookedUpOrStoredFails) {
  struct Case {
    const char* name;
    std::function<int(ImageBuilder&)> copyUnderFault;
    bool copyMade;
  };
  const std::wstring source = L"C:\\Data\\source.txt";
  const std::wstring copy = L"C:\\Data\\copy.txt";
  const std::vector<Case> cases = {
      {"a store that cannot be read",
       [&](ImageBuilder& image) {
         // A folder put in place of the store makes every read of it fail.
         const std::string store = image.root() + "/.machine/file_attributes.tsv";
         std::filesystem::remove(store);
         std::filesystem::create_directory(store);
         return copyFile(source, copy, false);
       },
       false},
      {"a store that cannot be written",
       [&](ImageBuilder& image) {
         // The process may write no file past the store's present size, so the source's
         // entry stays readable and the copy's cannot be added.
         const off_t storeSize = std::filesystem::file_size(image.root() + "/.machine/file_attributes.tsv");
         // The limit is set in a child, so this process keeps writing freely.
         return inChild([&] {
           ::signal(SIGXFSZ, SIG_IGN);
           const struct rlimit limit {static_cast<rlim_t>(storeSize), static_cast<rlim_t>(storeSize)};
           // 100 is not the status the case expects, so a failed setrlimit fails the case rather
           // than passing it.
           if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return 100;
           return copyFile(source, copy, false);
         });
       },
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh image per case, since each fault damages the store.
    ImageBuilder image(ImageBuilder::Os::Windows);
    image.file("C:\\Data\\source.txt", "source");
    ASSERT_EQ(setAttributes(source, FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
    EXPECT_EQ(c.copyUnderFault(image), ERROR_ACCESS_DENIED);
    EXPECT_EQ(image.read("C:\\Data\\copy.txt"), c.copyMade ? std::optional<std::string>("source") : std::nullopt);
  }
}

// An entry whose attributes cannot be looked up is not known to be writable: with the store
// unreadable, a read-only file is neither deleted, replaced nor opened for writing, and no call
// reads it as a file without attributes, nor as one that is not there.
TEST(FilesAttributeStoreTest, AStoreThatCannotBeReadRefusesWhatTheAttributesGuard) {
  const std::wstring kept = L"C:\\Data\\kept.txt";
  struct Case {
    const char* name;
    // Each call returns its status, so that every path to the file is checked by the same
    // expectations.
    std::function<int()> call;
  };
  const std::vector<Case> cases = {
      {"deleteFile", [&] { return deleteFile(kept); }},
      {"FolderWalk::deleteFile",
       [&] {
         FolderWalk walk;
         const int started = walk.start(L"C:\\Data");
         return started != ERROR_SUCCESS ? started : walk.deleteFile(L"kept.txt");
       }},
      {"moveFile over it", [&] { return moveFile(L"C:\\Data\\other.txt", kept, MOVEFILE_REPLACE_EXISTING); }},
      {"open for writing",
       [&] {
         std::unique_ptr<FileHandle> handle;
         return FileHandle::open(kept, GENERIC_WRITE, 0, Disposition::OpenExisting, 0, &handle);
       }},
      {"getAttributes",
       [&] {
         uint32_t attributes = 0;
         return getAttributes(kept, &attributes);
       }},
      {"listDirectory",
       [&] {
         std::vector<FindEntry> entries;
         return listDirectory(L"C:\\Data", L"*", &entries);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ImageBuilder image(ImageBuilder::Os::Windows);
    image.file("C:\\Data\\kept.txt", "kept").file("C:\\Data\\other.txt", "other");
    ASSERT_EQ(setAttributes(kept, FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
    const std::string store = image.root() + "/.machine/file_attributes.tsv";
    std::filesystem::remove(store);
    // With a folder at the store's path, no look-up of kept.txt's attributes can succeed.
    std::filesystem::create_directory(store);
    const int status = c.call();
    EXPECT_NE(status, ERROR_SUCCESS);
    // Any failure will do except FILE_NOT_FOUND, which would report the file as missing.
    EXPECT_NE(status, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(image.read("C:\\Data\\kept.txt"), "kept");
  }
}

TEST_F(FilesTest, CreateDirectoryTreeMirrorsTheShellCall) {
  image.file("C:\\Data\\file", "x");
  // Every missing level is made in one call.
  EXPECT_EQ(createDirectoryTree(L"C:\\New\\Deep\\Tree"), ERROR_SUCCESS);
  EXPECT_TRUE(image.exists("C:\\New\\Deep\\Tree"));
  // An existing tree, matched without regard to case, gives ALREADY_EXISTS.
  EXPECT_EQ(createDirectoryTree(L"c:\\new\\deep"), ERROR_ALREADY_EXISTS);
  // Only paths with a drive are accepted; a relative or rooted path is BAD_PATHNAME.
  EXPECT_EQ(createDirectoryTree(L"relative\\x"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(createDirectoryTree(L"\\rooted"), ERROR_BAD_PATHNAME);
  EXPECT_EQ(createDirectoryTree(L"C:\\" + std::wstring(245, L'a')), ERROR_FILENAME_EXCED_RANGE);
  EXPECT_EQ(createDirectoryTree(L"C:\\" + std::wstring(244, L'a')), ERROR_SUCCESS);
  // A file at the path gives FILE_EXISTS, and a file on the way gives PATH_NOT_FOUND.
  EXPECT_EQ(createDirectoryTree(L"C:\\Data\\file"), ERROR_FILE_EXISTS);
  EXPECT_EQ(createDirectoryTree(L"C:\\Data\\file\\below"), ERROR_PATH_NOT_FOUND);

  // createDirectory makes a single level, so a missing parent gives PATH_NOT_FOUND.
  EXPECT_EQ(createDirectory(L"C:\\Data"), ERROR_ALREADY_EXISTS);
  EXPECT_EQ(createDirectory(L"C:\\Missing\\One"), ERROR_PATH_NOT_FOUND);
  EXPECT_EQ(createDirectory(L"C:\\Data\\One"), ERROR_SUCCESS);
}

TEST_F(FilesTest, ListingIsSortedWithoutRegardToCase) {
  image.file("C:\\Data\\b.txt", "bb").file("C:\\Data\\A.txt", "a").file("C:\\Data\\c.log", "").folder("C:\\Data\\Sub");
  image.file("C:\\Data\\_x", "");
  std::vector<FindEntry> entries;
  ASSERT_EQ(listDirectory(L"c:\\data", L"*", &entries), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  for (const FindEntry& entry : entries) names.push_back(entry.name);
  // "_" sorts after the letters when case is folded to lower case, before them in byte order.
  EXPECT_EQ(names, (std::vector<std::wstring>{L".", L"..", L"A.txt", L"b.txt", L"c.log", L"Sub", L"_x"}));
  // entries[3] is b.txt, whose content "bb" is two bytes.
  EXPECT_EQ(entries[3].size, 2u);
  // entries[5] is Sub, a plain folder.
  EXPECT_EQ(entries[5].attributes, FILE_ATTRIBUTE_DIRECTORY);

  // The pattern matches without regard to case: A.txt and b.txt.
  ASSERT_EQ(listDirectory(L"C:\\Data", L"*.TXT", &entries), ERROR_SUCCESS);
  EXPECT_EQ(entries.size(), 2u);
  // No match gives FILE_NOT_FOUND, and a missing folder gives PATH_NOT_FOUND.
  EXPECT_EQ(listDirectory(L"C:\\Data", L"*.none", &entries), ERROR_FILE_NOT_FOUND);
  EXPECT_EQ(listDirectory(L"C:\\Missing", L"*", &entries), ERROR_PATH_NOT_FOUND);
  ASSERT_EQ(listDirectory(L"C:\\", L"*", &entries), ERROR_SUCCESS);
  EXPECT_NE(entries.front().name, L".");  // a drive's root has no "." or ".."
}

// The walk's calls keep the rules of the path calls, and look every entry up where the walk
// stands: a link gets its own attributes and security, and is never entered.
TEST_F(FilesTest, AFolderWalkActsOnEntriesWhereItStands) {
  image.file("C:\\Tree\\ro.txt", "r").file("C:\\Tree\\Sub\\a.txt", "a").file("C:\\Outside\\x.txt", "x");
  // Link leads out of the tree, and Sub\Up leads back to its top, a loop that a walk following
  // links would enter.
  image.link("C:\\Tree\\Link", "C:\\Outside").link("C:\\Tree\\Sub\\Up", "C:\\Tree");
  ASSERT_EQ(setAttributes(L"C:\\Tree\\ro.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  struct Start {
    const wchar_t* path;
    int status;
  };
  // start refuses a missing name, a missing folder, a file, a link, and a path that passes through
  // a link.
  for (const Start& c : {Start{L"C:\\Tree\\Missing", ERROR_FILE_NOT_FOUND}, Start{L"C:\\Missing\\Tree", ERROR_PATH_NOT_FOUND},
                         Start{L"C:\\Tree\\ro.txt", ERROR_DIRECTORY}, Start{L"C:\\Tree\\Link", ERROR_ACCESS_DENIED},
                         Start{L"C:\\Tree\\Sub\\Up\\Sub", ERROR_ACCESS_DENIED}}) {
    FolderWalk walk;
    EXPECT_EQ(walk.start(c.path), c.status) << std::wstring(c.path).size();
  }
  FolderWalk walk;
  ASSERT_EQ(walk.start(L"c:\\tree"), ERROR_SUCCESS);
  // startName keeps the case on disk, Tree, not the c:\tree that was given.
  EXPECT_EQ(walk.startName(), L"Tree");
  std::vector<FindEntry> entries;
  ASSERT_EQ(walk.list(L"*", &entries), ERROR_SUCCESS);
  std::vector<std::wstring> names;
  for (const FindEntry& entry : entries) names.push_back(entry.name);
  // The walk's listing has no "." or ".." and keeps the case-folded order.
  EXPECT_EQ(names, (std::vector<std::wstring>{L"Link", L"ro.txt", L"Sub"}));
  EXPECT_EQ(entries[0].attributes, FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(walk.enter(L"Link"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(walk.enter(L"ro.txt"), ERROR_DIRECTORY);
  EXPECT_EQ(walk.deleteFile(L"ro.txt"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(walk.deleteFile(L"Link"), ERROR_ACCESS_DENIED);
  // Attributes and security set on Link are the link's own, as the unchanged C:\Outside below
  // shows.
  ASSERT_EQ(walk.setAttributes(L"Link", FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  const SecurityDescriptor descriptor{kSidAdministrators, kSidAdministrators, Acl{}, true};
  ASSERT_EQ(walk.setSecurity(L"Link", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, descriptor), ERROR_SUCCESS);
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Outside", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, FILE_ATTRIBUTE_DIRECTORY);
  SecurityDescriptor outside;
  ASSERT_EQ(getNamedSecurity(L"C:\\Outside", DACL_SECURITY_INFORMATION, &outside), ERROR_SUCCESS);
  // The target still has no DACL at all.
  EXPECT_FALSE(outside.dacl.has_value());

  ASSERT_EQ(walk.enter(L"Sub"), ERROR_SUCCESS);
  // depth counts the start folder as 1, so one enter gives 2.
  EXPECT_EQ(walk.depth(), 2u);
  // removeDirectory on the Up link removes only the link.
  EXPECT_EQ(walk.removeDirectory(L"Up"), ERROR_SUCCESS);
  EXPECT_EQ(walk.deleteFile(L"a.txt"), ERROR_SUCCESS);
  ASSERT_EQ(walk.leave(), ERROR_SUCCESS);
  EXPECT_EQ(walk.removeDirectory(L"Sub"), ERROR_SUCCESS);
  EXPECT_EQ(walk.removeDirectory(L"Link"), ERROR_SUCCESS);
  ASSERT_EQ(walk.leave(), ERROR_SUCCESS);
  // The second leave goes above the start folder, where startName refers to that folder; ro.txt
  // keeps it from being removed.
  EXPECT_EQ(walk.removeDirectory(walk.startName()), ERROR_DIR_NOT_EMPTY);
  EXPECT_EQ(image.read("C:\\Outside\\x.txt"), "x");
  EXPECT_TRUE(image.exists("C:\\Tree\\ro.txt"));
}

// A second name of a system file, planted in a tree that a walk repairs or deletes: the walk
// tells it apart and changes neither the attributes nor the security the two names share.
TEST_F(FilesTest, AFolderWalkChangesNothingThatAFileSharesWithAnotherName) {
  const uint32_t guarded = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_SYSTEM;
  image.file("C:\\Windows\\win.ini", "system").file("C:\\Tree\\own.txt", "own");
  ASSERT_EQ(setAttributes(L"C:\\Windows\\win.ini", guarded), ERROR_SUCCESS);
  // A hard link inside the tree to the guarded system file.
  ASSERT_EQ(::link(image.host("C:\\Windows\\win.ini").c_str(), image.host("C:\\Tree\\planted.dll").c_str()), 0);
  constexpr uint32_t kParts = OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  SecurityDescriptor before;
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\win.ini", kParts, &before), ERROR_SUCCESS);
  FolderWalk walk;
  ASSERT_EQ(walk.start(L"C:\\Tree"), ERROR_SUCCESS);
  EXPECT_TRUE(walk.hasOtherNames(L"planted.dll"));
  EXPECT_FALSE(walk.hasOtherNames(L"own.txt"));
  EXPECT_FALSE(walk.hasOtherNames(L"missing.txt"));
  // An empty name means the folder the walk stands in.
  EXPECT_FALSE(walk.hasOtherNames(L""));  // the folder itself
  const SecurityDescriptor opened{kSidAdministrators, kSidAdministrators,
                                  Acl{{AceType::Allow, kSidEveryone, GENERIC_ALL, 0}}, true};
  // Through the planted name, attribute and security changes are refused.
  EXPECT_EQ(walk.setAttributes(L"planted.dll", FILE_ATTRIBUTE_NORMAL), ERROR_ACCESS_DENIED);
  EXPECT_EQ(walk.setSecurity(L"planted.dll", kParts, opened), ERROR_ACCESS_DENIED);
  EXPECT_EQ(walk.deleteFile(L"planted.dll"), ERROR_ACCESS_DENIED);  // read-only, as its other name
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Windows\\win.ini", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, guarded);
  SecurityDescriptor after;
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\win.ini", kParts, &after), ERROR_SUCCESS);
  // The shared file's attributes, owner and DACL are as they were.
  EXPECT_EQ(after, before);
  // The walk's own files are changed as before.
  EXPECT_EQ(walk.setAttributes(L"own.txt", FILE_ATTRIBUTE_HIDDEN), ERROR_SUCCESS);
  EXPECT_EQ(walk.setSecurity(L"own.txt", DACL_SECURITY_INFORMATION, opened), ERROR_SUCCESS);
}

// The path calls keep the same rule as the walk's: by a second name, whatever the caller looked
// at before, neither attributes nor security change, and nothing is copied over it. The file's
// own name is as much one of its names as the planted one.
TEST_F(FilesTest, ThePathCallsChangeNothingThatAFileSharesWithAnotherName) {
  const uint32_t guarded = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
  image.file("C:\\Windows\\win.ini", "system").file("C:\\Temp\\copy source.txt", "source");
  ASSERT_EQ(setAttributes(L"C:\\Windows\\win.ini", guarded), ERROR_SUCCESS);
  ASSERT_EQ(::link(image.host("C:\\Windows\\win.ini").c_str(), image.host("C:\\Temp\\hosts_bkup").c_str()), 0);
  constexpr uint32_t kParts = OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
  SecurityDescriptor before;
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\win.ini", kParts, &before), ERROR_SUCCESS);
  const SecurityDescriptor opened{kSidAdministrators, kSidAdministrators,
                                  Acl{{AceType::Allow, kSidEveryone, GENERIC_ALL, 0}}, true};
  // Both names are refused, the file's original one included, as long as the file has two.
  for (const wchar_t* name : {L"C:\\Temp\\hosts_bkup", L"C:\\Windows\\win.ini"}) {
    // Converts the name so that the trace can print it.
    SCOPED_TRACE(winplat::wideToUtf8(name));
    EXPECT_EQ(setAttributes(name, FILE_ATTRIBUTE_NORMAL), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setNamedSecurity(name, DACL_SECURITY_INFORMATION, opened), ERROR_ACCESS_DENIED);
    EXPECT_EQ(setNamedSecurity(name, OWNER_SECURITY_INFORMATION, opened), ERROR_ACCESS_DENIED);
    // Copying over either name is refused too, so the content stays.
    EXPECT_EQ(copyFile(L"C:\\Temp\\copy source.txt", name, false), ERROR_ACCESS_DENIED);
  }
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Windows\\win.ini", &attributes), ERROR_SUCCESS);
  EXPECT_EQ(attributes, guarded);
  SecurityDescriptor after;
  ASSERT_EQ(getNamedSecurity(L"C:\\Windows\\win.ini", kParts, &after), ERROR_SUCCESS);
  EXPECT_EQ(after, before);
  EXPECT_EQ(image.read("C:\\Windows\\win.ini"), "system");

  // Once the planted name is gone, the file has one name again and is changed as any other.
  EXPECT_EQ(deleteFile(L"C:\\Temp\\hosts_bkup"), ERROR_SUCCESS);
  // With one name left, the same changes succeed.
  EXPECT_EQ(setAttributes(L"C:\\Windows\\win.ini", FILE_ATTRIBUTE_NORMAL), ERROR_SUCCESS);
  EXPECT_EQ(setNamedSecurity(L"C:\\Windows\\win.ini", DACL_SECURITY_INFORMATION, opened), ERROR_SUCCESS);
}

// What a walk makes lands in the very folder it holds, whatever takes that folder's name, with
// the rules of the path calls of the same name: nothing is made or written through a link.
TEST_F(FilesTest, AFolderWalkMakesEntriesInTheFolderItHolds) {
  image.folder("C:\\Parent").file("C:\\Outside\\x.txt", "x");
  FolderWalk walk;
  ASSERT_EQ(walk.start(L"C:\\Parent"), ERROR_SUCCESS);
  FileId made, seen;
  ASSERT_EQ(walk.createDirectory(L"Made", nullptr, &made), ERROR_SUCCESS);
  // The name matches Made without regard to case.
  EXPECT_EQ(walk.createDirectory(L"MADE"), ERROR_ALREADY_EXISTS);
  ASSERT_EQ(walk.enter(L"made"), ERROR_SUCCESS);
  ASSERT_EQ(walk.fileId(L"", &seen), ERROR_SUCCESS);
  // fileId of an empty name is the folder the walk stands in, and it matches the id
  // createDirectory returned.
  EXPECT_EQ(seen, made);

  // Renamed while held, and another folder put in its place.
  ASSERT_EQ(moveFile(L"C:\\Parent\\Made", L"C:\\Parent\\Moved", 0), ERROR_SUCCESS);
  image.folder("C:\\Parent\\Made");
  std::unique_ptr<FileHandle> file;
  ASSERT_EQ(walk.openFile(L"a.txt", GENERIC_WRITE, 0, Disposition::CreateAlways, &file), ERROR_SUCCESS);
  ASSERT_EQ(file->write("held"), ERROR_SUCCESS);
  FileId written;
  ASSERT_EQ(file->fileId(&written), ERROR_SUCCESS);
  file.reset();
  ASSERT_EQ(walk.createDirectory(L"Sub"), ERROR_SUCCESS);
  EXPECT_EQ(image.read("C:\\Parent\\Moved\\a.txt"), "held");
  EXPECT_TRUE(image.exists("C:\\Parent\\Moved\\Sub"));
  EXPECT_FALSE(image.exists("C:\\Parent\\Made\\a.txt"));
  EXPECT_FALSE(image.exists("C:\\Parent\\Made\\Sub"));
  ASSERT_EQ(walk.fileId(L"A.TXT", &seen), ERROR_SUCCESS);
  // The walk finds the written file by name without regard to case, and it is the same file.
  EXPECT_EQ(seen, written);

  image.link("C:\\Parent\\Moved\\link.txt", "C:\\Outside\\x.txt").link("C:\\Parent\\Moved\\Junction", "C:\\Outside");
  ASSERT_EQ(::link(image.host("C:\\Outside\\x.txt").c_str(), image.host("C:\\Parent\\Moved\\hard.txt").c_str()), 0);
  image.file("C:\\Parent\\Moved\\ro.txt", "r");
  ASSERT_EQ(setAttributes(L"C:\\Parent\\Moved\\ro.txt", FILE_ATTRIBUTE_READONLY), ERROR_SUCCESS);
  struct Case {
    const wchar_t* name;
    Disposition disposition;
    int status;
  };
  // A symbolic link, a hard link, a folder link and a real folder are all refused for writing, as
  // is a READONLY file; CreateNew and OpenExisting keep their usual statuses.
  const Case cases[] = {
      {L"link.txt", Disposition::CreateAlways, ERROR_ACCESS_DENIED}, {L"hard.txt", Disposition::OpenAlways, ERROR_ACCESS_DENIED},
      {L"Junction", Disposition::CreateAlways, ERROR_ACCESS_DENIED}, {L"Sub", Disposition::OpenAlways, ERROR_ACCESS_DENIED},
      {L"ro.txt", Disposition::CreateAlways, ERROR_ACCESS_DENIED},   {L"a.txt", Disposition::CreateNew, ERROR_FILE_EXISTS},
      {L"none.txt", Disposition::OpenExisting, ERROR_FILE_NOT_FOUND},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(walk.openFile(c.name, GENERIC_WRITE, 0, c.disposition, &file), c.status) << wideToUtf8(c.name);
  }
  // A name holding a backslash is invalid, so no name can reach through the folder link.
  EXPECT_EQ(walk.createDirectory(L"Junction\\Deeper"), ERROR_INVALID_PARAMETER);
  EXPECT_EQ(walk.enter(L"Junction"), ERROR_ACCESS_DENIED);
  EXPECT_EQ(image.read("C:\\Outside\\x.txt"), "x");
  EXPECT_FALSE(image.exists("C:\\Outside\\Deeper"));

  // failWritesUnder makes writes under C:\Parent fail, and the walk reports them as DISK_FULL.
  machine::failWritesUnder("C:\\Parent");
  EXPECT_EQ(walk.createDirectory(L"Full"), ERROR_DISK_FULL);
  EXPECT_EQ(walk.openFile(L"full", GENERIC_WRITE, 0, Disposition::CreateAlways, &file), ERROR_DISK_FULL);
  // Clears the fault so later writes in the process work.
  machine::clearFaults();
}

// A folder made with security attributes has them from its start, protected from what the
// folder above passes on; an owner the token may not set makes no folder.
TEST_F(FilesTest, AFolderWalkMakesAFolderWithItsSecurity) {
  image.folder("C:\\Parent");
  // Parent grants Everyone an ACE that passes to sub-folders and files, which the new folder must
  // not take.
  ASSERT_EQ(setNamedSecurity(L"C:\\Parent", DACL_SECURITY_INFORMATION,
                             SecurityDescriptor{{}, {}, Acl{{AceType::Allow, kSidEveryone, FILE_ALL_ACCESS,
                                                             SUB_CONTAINERS_AND_OBJECTS_INHERIT}},
                                                false}),
            ERROR_SUCCESS);
  const Acl own{{AceType::Allow, kSidAdministrators, FILE_ALL_ACCESS, SUB_CONTAINERS_AND_OBJECTS_INHERIT}};
  const SecurityDescriptor security{kSidAdministrators, {}, own, true};
  FolderWalk walk;
  ASSERT_EQ(walk.start(L"C:\\Parent"), ERROR_SUCCESS);
  ASSERT_EQ(walk.createDirectory(L"Own", &security), ERROR_SUCCESS);
  SecurityDescriptor read;
  ASSERT_EQ(getNamedSecurity(L"C:\\Parent\\Own", OWNER_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION, &read),
            ERROR_SUCCESS);
  // The read-back DACL is only own, with nothing taken from Parent.
  EXPECT_EQ(read, (SecurityDescriptor{kSidAdministrators, {}, own, true}));

  // From here the current token carries another SID, which cannot name Administrators as owner.
  ASSERT_EQ(setCurrentToken(Token{"S-1-5-21-1-2-3-1001", false}), ERROR_SUCCESS);
  // The invalid owner is reported and no folder is left behind.
  EXPECT_EQ(walk.createDirectory(L"NotOwn", &security), ERROR_INVALID_OWNER);
  EXPECT_FALSE(image.exists("C:\\Parent\\NotOwn"));
}

// A test's stand-in for another user: the renames it names happen once, right after the file
// it names was written and closed, and at no other close.
TEST_F(FilesTest, RenamesAfterClosingAWrittenFile) {
  image.file("C:\\Data\\w.txt", "w").file("C:\\Data\\a\\x.txt", "x").folder("C:\\Data\\Other");
  image.link("C:\\Staged\\link", "C:\\Data\\Other");
  // Fields are separated by |: the file whose close triggers, matched without regard to case, then
  // pairs of source and destination, a to moved and then Staged\link to a.
  const ScopedEnvironment renames(
      "MACHINE_RENAME_AFTER_CLOSING",
      "c:\\data\\W.TXT|C:\\Data\\a|C:\\Data\\moved|C:\\Staged\\link|C:\\Data\\a");
  std::unique_ptr<FileHandle> file;
  // A close after read-only access triggers nothing.
  ASSERT_EQ(openFile(L"C:\\Data\\w.txt", GENERIC_READ, kShareAll, Disposition::OpenExisting, &file), ERROR_SUCCESS);
  file.reset();
  // Closing a different written file triggers nothing.
  ASSERT_EQ(openFile(L"C:\\Data\\other.txt", GENERIC_WRITE, 0, Disposition::CreateNew, &file), ERROR_SUCCESS);
  file.reset();
  EXPECT_TRUE(image.exists("C:\\Data\\a\\x.txt"));
  ASSERT_EQ(openFile(L"C:\\Data\\w.txt", GENERIC_WRITE, 0, Disposition::OpenExisting, &file), ERROR_SUCCESS);
  // Opening for write alone moves nothing; the renames wait for the close.
  EXPECT_TRUE(image.exists("C:\\Data\\a\\x.txt"));
  file.reset();
  EXPECT_EQ(image.read("C:\\Data\\moved\\x.txt"), "x");
  uint32_t attributes = 0;
  ASSERT_EQ(getAttributes(L"C:\\Data\\a", &attributes), ERROR_SUCCESS);
  // C:\Data\a is now the link moved there from C:\Staged.
  EXPECT_NE(attributes & FILE_ATTRIBUTE_REPARSE_POINT, 0u);
  // Once: the next close of the same file moves nothing.
  ASSERT_EQ(moveFile(L"C:\\Data\\moved", L"C:\\Data\\again", 0), ERROR_SUCCESS);
  ASSERT_EQ(openFile(L"C:\\Data\\w.txt", GENERIC_WRITE, 0, Disposition::OpenExisting, &file), ERROR_SUCCESS);
  file.reset();
  EXPECT_TRUE(image.exists("C:\\Data\\again\\x.txt"));

  // After the trigger comes a single path with no destination.
  const ScopedEnvironment malformed("MACHINE_RENAME_AFTER_CLOSING", "C:\\Data\\w.txt|C:\\Data\\again");
  testing::internal::CaptureStderr();
  ASSERT_EQ(openFile(L"C:\\Data\\w.txt", GENERIC_WRITE, 0, Disposition::OpenExisting, &file), ERROR_SUCCESS);
  file.reset();
  // The malformed value is reported on stderr under the variable's name, and nothing is moved.
  EXPECT_NE(testing::internal::GetCapturedStderr().find("MACHINE_RENAME_AFTER_CLOSING: "), std::string::npos);
  EXPECT_TRUE(image.exists("C:\\Data\\again\\x.txt"));
}

TEST(FilesPatternTest, Wildcards) {
  struct Case {
    const wchar_t* name;
    const wchar_t* pattern;
    bool matches;
  };
  // *.txt matches a suffix without regard to case and does not match a.txt.bak, ? takes exactly
  // one character, and *.* also matches a name with no dot.
  const Case cases[] = {
      {L"a.txt", L"*.txt", true}, {L"a.TXT", L"*.txt", true}, {L"a.txt.bak", L"*.txt", false},
      {L"abc", L"a?c", true},     {L"ac", L"a?c", false},     {L"noext", L"*.*", true},
      {L"aXbXc", L"a*b*c", true}, {L"ab", L"a*b*c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(matchesPattern(c.name, c.pattern), c.matches) << c.name << " " << c.pattern;
}

}  // namespace
}  // namespace winplat
