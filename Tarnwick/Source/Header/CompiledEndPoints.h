// The host-name patterns of one task, compiled once and reused for every line of the hosts
// file: ad-blocking hosts files run to hundreds of thousands of lines, and compiling every
// pattern anew for every comma item of every line takes minutes there.
//
// Patterns are Boost.Regex expressions in Perl syntax, compiled case-insensitive in the
// classic locale, so that the hosts text is matched byte by byte with ASCII case folding
// whatever locale the loading process has set.
//
// A pattern of the built-in form ("[^,\s]*", letters, digits, "-", "_" and escaped dots,
// "[^,\s]*") can only match where its literal middle occurs: such patterns get a literal
// pre-check, and the expression runs only on lines that hold the literal. Any other pattern
// always runs. The pre-check only ever skips work whose result is known, so results are those
// of running every expression on every line.
//
// Immutable after construction; safe for concurrent use.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/regex.hpp>

class CompiledEndPoints {
 public:
  // Compiles every pattern, in order. Throws boost::regex_error for a pattern that does not
  // compile.
  explicit CompiledEndPoints(const std::vector<std::string>& patterns);
  CompiledEndPoints(const CompiledEndPoints&) = delete;
  CompiledEndPoints& operator=(const CompiledEndPoints&) = delete;

  std::size_t size() const { return patterns_.size(); }

  // Sizes `candidates` to size() and sets entry i to 1 when pattern i may match somewhere
  // in `text`, to 0 when it certainly matches nowhere in it (nor in any part of it).
  void markCandidates(std::string_view text, std::vector<char>& candidates) const;

  // True when some pattern has no literal pre-check, and so may match any text.
  bool hasPatternWithoutLiteral() const { return !withoutLiteral_.empty(); }

  // The positions in `text`, in order, at which some pattern's literal begins (folded).
  // A pattern with a literal matches only in a part of `text` that holds one of them.
  std::vector<std::size_t> literalPositions(std::string_view text) const;

  // True when pattern `index` is found anywhere in `item` (a search, not a whole match).
  // Throws std::runtime_error when the match is too complex to finish.
  bool foundIn(std::size_t index, const std::string& item) const;

  // Replaces every match of pattern `index` in `text` with nothing; true when `text`
  // changed. Throws std::runtime_error when the match is too complex to finish.
  bool removeFrom(std::size_t index, std::string& text) const;

 private:
  struct Pattern {
    boost::regex expression;
    // The pre-check literal with every byte folded (byte | 0x20); empty: no pre-check.
    std::string foldedLiteral;
  };

  // Sets the filter bit of the folded byte pair (first, second).
  void allowPair(unsigned char first, unsigned char second);

  std::vector<Pattern> patterns_;
  std::vector<std::uint32_t> withoutLiteral_;
  // Patterns with a literal, by the folded first byte of their literal.
  std::array<std::vector<std::uint32_t>, 256> byFirstFoldedByte_;
  // One bit per pair of folded bytes with which some literal begins (a literal of one byte
  // begins every pair that starts with it). Most positions of a line fail this test, which
  // keeps the scan to one lookup per byte.
  std::array<std::uint64_t, 65536 / 64> pairFilter_{};
};
