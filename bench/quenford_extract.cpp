// The launcher's extraction: the package unpacked from memory through the stand-in's checked
// writes, against the same archive read by minizip from a file, twice: through the same walk
// and writes (so only the memory stream differs), and as a plain unzip would do it (minizip's
// file reading, POSIX writes below the image's host folder, no name or link checks). Then an
// archive of 10,000 small entries in 1,000 folders five levels deep, the same three ways.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <minizip/unzip.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "bench/support/BenchmarkGoals.h"
#include "testing/ImageBuilder.h"
#include "tools/ZipWriter.h"
#include "wincleaner/Quenford/Unzipper.h"

namespace {

using testing_support::ImageBuilder;
using zipwriter::ZipMember;

constexpr const char* kPackageMembers[] = {"Pellow.exe",   "Morrel.exe",   "Kestle.exe",   "Wendle.exe",
                                           "Brackle.exe",  "Tarnwick.dll", "Ashcombe.dll", "Brindlow.xml",
                                           "en_US.txt",    "ja_JP.txt"};

std::string hostFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// The package as the build step makes it, from the members this build has.
std::vector<ZipMember> packageMembers() {
  std::vector<ZipMember> members;
  for (const char* name : kPackageMembers) {
    const std::string path = std::string(KORVO_WINDOWS_DIR) + "/" + name;
    if (::access(path.c_str(), R_OK) != 0) continue;
    members.push_back({name, hostFileBytes(path), 0, true, 9});
  }
  return members;
}

// 10,000 entries of 200 bytes in 1,000 folders, five levels deep (10 x 10 x 10 leaves).
std::vector<ZipMember> manyEntries() {
  std::vector<ZipMember> members;
  for (int entry = 0; entry < 10000; ++entry) {
    const int folder = entry / 10;
    const std::string path = "a" + std::to_string(folder / 100) + "/b" + std::to_string(folder / 10 % 10) + "/c" +
                             std::to_string(folder % 10) + "/d/e" + std::to_string(folder) + "/file" +
                             std::to_string(entry) + ".txt";
    members.push_back({path, std::string(200, static_cast<char>('a' + entry % 26)), 0, true, 6});
  }
  return members;
}

struct Archive {
  std::string bytes;
  std::string hostPath;  // the same bytes as a file
  size_t unpackedBytes = 0;
};

struct Setup {
  std::unique_ptr<ImageBuilder> image;
  Archive package;
  Archive many;
};

Archive makeArchive(ImageBuilder& image, const std::vector<ZipMember>& members, const std::string& machinePath) {
  Archive archive;
  archive.bytes = zipwriter::zipBytes(members);
  image.file(machinePath, archive.bytes);
  archive.hostPath = image.host(machinePath);
  for (const ZipMember& member : members) archive.unpackedBytes += member.bytes.size();
  return archive;
}

Setup& setup() {
  static Setup built = [] {
    Setup s;
    s.image = std::make_unique<ImageBuilder>(ImageBuilder::Os::Windows);
    s.package = makeArchive(*s.image, packageMembers(), "C:\\Archives\\package.zip");
    s.many = makeArchive(*s.image, manyEntries(), "C:\\Archives\\many.zip");
    return s;
  }();
  return built;
}

// The same walk and writes, with the archive read by minizip's own file functions.
class FileUnzipper : public quenford::CUnzipper {
 public:
  explicit FileUnzipper(const std::string& hostPath) { archive_ = unzOpen64(hostPath.c_str()); }
};

// What a plain unzip does: read each entry and write it with POSIX calls, folders made as
// needed; no name, link or attribute work.
bool plainUnzip(const std::string& archivePath, const std::string& hostFolder) {
  unzFile archive = unzOpen64(archivePath.c_str());
  if (archive == nullptr) return false;
  std::vector<char> chunk(65536);
  bool whole = unzGoToFirstFile(archive) == UNZ_OK;
  while (whole) {
    char name[260] = {};
    unz_file_info64 info{};
    if (unzGetCurrentFileInfo64(archive, &info, name, sizeof name, nullptr, 0, nullptr, 0) != UNZ_OK) break;
    const std::string path = hostFolder + "/" + name;
    for (size_t slash = path.find('/', hostFolder.size() + 1); slash != std::string::npos;
         slash = path.find('/', slash + 1)) {
      ::mkdir(path.substr(0, slash).c_str(), 0755);
    }
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || unzOpenCurrentFile(archive) != UNZ_OK) {
      whole = false;
      if (fd >= 0) ::close(fd);
      break;
    }
    int got = 0;
    while ((got = unzReadCurrentFile(archive, chunk.data(), static_cast<unsigned>(chunk.size()))) > 0) {
      if (::write(fd, chunk.data(), static_cast<size_t>(got)) != got) whole = false;
    }
    ::close(fd);
    if (got < 0 || unzCloseCurrentFile(archive) != UNZ_OK) whole = false;
    const int next = unzGoToNextFile(archive);
    if (next == UNZ_END_OF_LIST_OF_FILE) break;
    if (next != UNZ_OK) whole = false;
  }
  unzClose(archive);
  return whole;
}

enum class Way { Memory, FileSameWalk, PlainUnzip };

void extract(benchmark::State& state, const Archive& archive, Way way, const std::string& folder) {
  if (archive.bytes.empty()) {
    state.SkipWithError("no archive");
    return;
  }
  const std::wstring target(folder.begin(), folder.end());
  const std::string hostTarget = setup().image->host(folder);
  setup().image->folder(folder);
  for (auto _ : state) {
    bool whole = false;
    switch (way) {
      case Way::Memory: {
        quenford::CBufferUnzipper unzipper(archive.bytes.data(), archive.bytes.size());
        whole = unzipper.ExtractAllTo(target);
        break;
      }
      case Way::FileSameWalk: {
        FileUnzipper unzipper(archive.hostPath);
        whole = unzipper.ExtractAllTo(target);
        break;
      }
      case Way::PlainUnzip:
        whole = plainUnzip(archive.hostPath, hostTarget);
        break;
    }
    if (!whole) {
      state.SkipWithError("the extraction failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * archive.unpackedBytes));
  state.counters["archive_MB"] = static_cast<double>(archive.bytes.size()) / 1e6;
}

void BM_PackageFromMemory(benchmark::State& state) {
  extract(state, setup().package, Way::Memory, "C:\\Bench\\PackageMemory");
}
void BM_PackageFromFileSameWalk(benchmark::State& state) {
  extract(state, setup().package, Way::FileSameWalk, "C:\\Bench\\PackageFile");
}
void BM_PackagePlainUnzip(benchmark::State& state) {
  extract(state, setup().package, Way::PlainUnzip, "C:\\Bench\\PackagePlain");
}
void BM_ManyEntriesFromMemory(benchmark::State& state) {
  extract(state, setup().many, Way::Memory, "C:\\Bench\\ManyMemory");
}
void BM_ManyEntriesFromFileSameWalk(benchmark::State& state) {
  extract(state, setup().many, Way::FileSameWalk, "C:\\Bench\\ManyFile");
}
void BM_ManyEntriesPlainUnzip(benchmark::State& state) {
  extract(state, setup().many, Way::PlainUnzip, "C:\\Bench\\ManyPlain");
}

// The many entries unpacked from memory by the launcher against the plain unzip of the same
// archive, each into its own folder, timed in the same run (goal: within 2 times).
void BM_ManyEntriesAgainstPlainUnzip(benchmark::State& state) {
  const Archive& archive = setup().many;
  if (archive.bytes.empty()) {
    state.SkipWithError("no archive");
    return;
  }
  const std::string folder = "C:\\Bench\\ManyAgainstPlain";
  const std::string plainFolder = "C:\\Bench\\ManyAgainstPlainBaseline";
  setup().image->folder(folder).folder(plainFolder);
  const std::wstring target(folder.begin(), folder.end());
  const std::string hostPlain = setup().image->host(plainFolder);
  double extractSeconds = 0;
  double plainSeconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    quenford::CBufferUnzipper unzipper(archive.bytes.data(), archive.bytes.size());
    const bool whole = unzipper.ExtractAllTo(target);
    const auto extracted = std::chrono::steady_clock::now();
    const bool plainWhole = plainUnzip(archive.hostPath, hostPlain);
    const auto plainDone = std::chrono::steady_clock::now();
    if (!whole || !plainWhole) {
      state.SkipWithError("an extraction failed");
      break;
    }
    const double iteration = std::chrono::duration<double>(extracted - start).count();
    extractSeconds += iteration;
    plainSeconds += std::chrono::duration<double>(plainDone - extracted).count();
    state.SetIterationTime(iteration);
  }
  state.counters["extract_ms"] = 1000 * extractSeconds / static_cast<double>(state.iterations());
  state.counters["plain_ms"] = 1000 * plainSeconds / static_cast<double>(state.iterations());
  state.counters["ratio_to_plain"] = extractSeconds / plainSeconds;
}

BENCHMARK(BM_PackageFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackageFromFileSameWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PackagePlainUnzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEntriesFromMemory)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEntriesFromFileSameWalk)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEntriesPlainUnzip)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ManyEntriesAgainstPlainUnzip)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace

int main(int argc, char** argv) {
  return bench::runWithGoals(
      argc, argv,
      {bench::counterGoal("many entries: launcher time over plain unzip's (ratio_to_plain)",
                          "BM_ManyEntriesAgainstPlainUnzip", "ratio_to_plain", bench::Goal::Bound::AtMost, 2)});
}
