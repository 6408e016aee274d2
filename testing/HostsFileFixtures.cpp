/*
 * Builds deterministic ad-blocking hosts files and recovers sample hosts from regex patterns. A
 * fixed header is followed by entry lines whose hosts come from one seeded generator, with the
 * chosen matching hosts placed at even spacing. randomHost composes names from the word and
 * top-level-domain tables. When `varied` is set, variedLine wraps each host in one of several line
 * shapes and a line ending is drawn after it. Every draw comes from the one generator in a fixed
 * order, so adding or reordering a draw changes all later bytes for the same seed.
 */
#include "testing/HostsFileFixtures.h"

#include <cstdint>
#include <string_view>

namespace testing_support {
namespace {

// A small generator of our own, so that the bytes do not depend on a library's
// distributions.
class Generator {
 public:
  // The constant has high bits that no 32-bit seed can clear, so the state never starts at zero.
  // From zero, the shift-and-xor steps would only ever return zero.
  explicit Generator(unsigned seed) : state_(0x9E3779B97F4A7C15ull ^ seed) {}
  std::uint64_t next() {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    return state_;
  }
  // Uses a plain modulo, so `bound` must be nonzero.
  std::size_t below(std::size_t bound) { return static_cast<std::size_t>(next() % bound); }

 private:
  std::uint64_t state_;
};

constexpr std::string_view kWords[] = {
    "ads",     "track",  "pixel",   "banner", "metric",  "click",    "stat",   "beacon",
    "promo",   "cdn",    "serve",   "media",  "counter", "popup",    "affil",  "partner",
    "tag",     "sync",   "adserv",  "mobile", "img",     "static",   "delivery", "log",
    "traffic", "offer",  "widget",  "survey", "rtb",     "bid",      "exchange", "view",
};
constexpr std::string_view kTopLevelDomains[] = {"com", "net", "org", "info", "biz",
                                                 "io",  "co",  "xyz", "top",  "site"};

std::string randomHost(Generator& generator) {
  std::string host;
  // Builds one to three labels. Every label but the last ends in '.', the last ends in '-', and a
  // final word and top-level domain follow. With 2 labels this gives, for example,
  // "ads12.pixel-cdn.com".
  const std::size_t labels = 1 + generator.below(3);
  for (std::size_t label = 0; label < labels; ++label) {
    host += kWords[generator.below(std::size(kWords))];
    if (generator.below(2) == 0) host += std::to_string(generator.below(1000));
    host += label + 1 < labels ? "." : "-";
  }
  host += kWords[generator.below(std::size(kWords))];
  host += '.';
  host += kTopLevelDomains[generator.below(std::size(kTopLevelDomains))];
  return host;
}

std::string upperCased(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// One entry line with `host` in it, in one of the shapes real files mix.
std::string variedLine(Generator& generator, const std::string& host) {
  // Cases 0 to 5 each come up once in twelve draws; the plain line takes the remaining six.
  switch (generator.below(12)) {
    case 0:
      return "0.0.0.0 " + host + " # blocked since " + std::to_string(2000 + generator.below(30));
    case 1:
      return "0.0.0.0 " + host + " " + randomHost(generator);
    case 2:
      return "127.0.0.1\t" + randomHost(generator) + "," + host + ", " + randomHost(generator);
    case 3:
      return "0.0.0.0 " + upperCased(host);
    case 4:
      return "0.0.0.0  " + host + "\t";
    case 5:
      // A commented-out entry, so a matching host drawn here sits inside a comment.
      return "# 0.0.0.0 " + host;
    default:
      return "0.0.0.0 " + host;
  }
}

}  // namespace

std::string makeAdBlockingHostsFile(const AdBlockingHostsOptions& options) {
  Generator generator(options.seed);
  std::string file =
      "# Title: blocked hosts\n"
      "# Collected from several lists; entries point at a non-routable address.\n"
      "# Last modified: 2026-12-01\n"
      "#\n"
      "\n"
      "127.0.0.1 localhost\n"
      "127.0.0.1 localhost.localdomain\n"
      "255.255.255.255 broadcasthost\n"
      "::1 localhost\n"
      "\n";
  // Reserves about 36 bytes per entry line; longer lines only cost a reallocation.
  file.reserve(file.size() + options.entryLines * 36);

  const bool anyMatching = !options.matchingHosts.empty() && options.matchingLines > 0;
  const std::size_t spacing = anyMatching ? options.entryLines / options.matchingLines : 0;
  std::size_t matchingWritten = 0;
  for (std::size_t line = 0; line < options.entryLines; ++line) {
    const bool matching = anyMatching && spacing > 0 && line % spacing == spacing / 2 &&
                          matchingWritten < options.matchingLines;
    const std::string host =
        matching ? options.matchingHosts[matchingWritten++ % options.matchingHosts.size()]
                 : randomHost(generator);
    // The plain form makes none of the varied form's extra draws, so plain and varied files with
    // the same seed differ in their random hosts too.
    if (!options.varied) {
      file += "0.0.0.0 " + host + "\n";
      continue;
    }
    // About one line in fifty is preceded by a section comment and an empty line.
    if (generator.below(50) == 0) file += "# section " + std::to_string(line) + "\n\n";
    file += variedLine(generator, host);
    const std::size_t ending = generator.below(20);
    // Ends the line with CR LF once in 20 draws, a lone CR once in 20, and LF otherwise.
    file += ending == 0 ? "\r\n" : ending == 1 ? "\r" : "\n";
  }
  return file;
}

std::vector<std::string> hostNamesOfPatterns(const std::vector<std::string>& patterns) {
  // A pattern must begin and end with exactly this text and be longer than both copies together;
  // any other pattern is skipped.
  constexpr std::string_view kAround = "[^,\\s]*";
  std::vector<std::string> hosts;
  for (const std::string& pattern : patterns) {
    const std::string_view text(pattern);
    if (text.size() <= 2 * kAround.size() || !text.starts_with(kAround) ||
        !text.ends_with(kAround)) {
      continue;
    }
    std::string host;
    const std::string_view middle = text.substr(kAround.size(), text.size() - 2 * kAround.size());
    for (std::size_t i = 0; i < middle.size(); ++i) {
      // A backslash is dropped and the character after it kept, so "ads\.cdn\.com" gives
      // "ads.cdn.com". A backslash at the very end is kept.
      if (middle[i] == '\\' && i + 1 < middle.size()) ++i;
      host += middle[i];
    }
    hosts.push_back(std::move(host));
  }
  return hosts;
}

}  // namespace testing_support
