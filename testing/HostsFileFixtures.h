// Hosts files for tests and benchmarks of the host-file library, in the style of the public
// ad-blocking hosts files that real machines carry: a header of comments, the localhost
// entries, then one "0.0.0.0 <host>" line per blocked host, hundreds of thousands of them.
//
// Generation is deterministic: the same options give the same bytes on every machine.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace testing_support {

struct AdBlockingHostsOptions {
  // Lines after the header.
  std::size_t entryLines = 200000;
  // Host names that the patterns under test match; `matchingLines` entry lines, spread
  // evenly through the file, name them in turn.
  std::vector<std::string> matchingHosts;
  std::size_t matchingLines = 50;
  // With `varied`, the entry lines also carry what real files mix in: section comments,
  // trailing comments, several names per line, comma lists, CR LF and lone CR line ends,
  // upper-case names, tabs, empty lines and a matching name inside a comment.
  bool varied = false;
  unsigned seed = 1;
};

std::string makeAdBlockingHostsFile(const AdBlockingHostsOptions& options);

// The host names inside patterns of the form "[^,\s]*<fragment with escaped dots>[^,\s]*",
// as a host that each pattern matches; patterns of another form are skipped.
std::vector<std::string> hostNamesOfPatterns(const std::vector<std::string>& patterns);

}  // namespace testing_support
