/*
 * Compiles each host-name pattern once and, for patterns wrapped in "[^,\s]*" on both sides,
 * derives a case-folded literal that every match must contain. The constructor files each such
 * pattern under its literal's first folded byte and sets bits in a 65536-bit filter over folded
 * byte pairs. markCandidates and literalPositions scan text once, compare literals only where the
 * pair filter passes, and so let callers skip expressions that cannot match. foundIn and
 * removeFrom run the compiled expressions themselves. All state is set in the constructor and only
 * read afterwards.
 */
#include "Tarnwick/Source/Header/CompiledEndPoints.h"

#include <locale>
#include <optional>

namespace {

constexpr std::string_view kAnyHostCharacters = "[^,\\s]*";

// Folding by setting bit 5 maps every ASCII upper-case letter onto its lower-case one. It
// also merges some pairs of other bytes, which only makes the pre-check let more lines
// through, never fewer.
inline unsigned char fold(unsigned char byte) { return static_cast<unsigned char>(byte | 0x20); }

bool isLiteralHostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
         c == '_';
}

// The folded text that every match of `pattern` contains, when the pattern has the built-in
// form; nullopt otherwise.
std::optional<std::string> requiredFoldedLiteral(std::string_view pattern) {
  // The wrapper is 7 bytes, so a pattern needs more than 14 to keep a middle of at least one byte,
  // which the constructor's foldedLiteral[0] relies on.
  if (pattern.size() <= 2 * kAnyHostCharacters.size() || !pattern.starts_with(kAnyHostCharacters) ||
      !pattern.ends_with(kAnyHostCharacters)) {
    return std::nullopt;
  }
  const std::string_view middle = pattern.substr(
      kAnyHostCharacters.size(), pattern.size() - 2 * kAnyHostCharacters.size());
  std::string literal;
  for (std::size_t i = 0; i < middle.size(); ++i) {
    // An escaped dot becomes a plain '.', e.g. "korvo\.example" gives "korvo.example"; '.' already
    // has bit 5 set, so it equals its folded form. Any other escape or metacharacter rejects the
    // pattern.
    if (middle[i] == '\\' && i + 1 < middle.size() && middle[i + 1] == '.') {
      literal.push_back('.');
      ++i;
    } else if (isLiteralHostCharacter(middle[i])) {
      literal.push_back(static_cast<char>(fold(static_cast<unsigned char>(middle[i]))));
    } else {
      return std::nullopt;
    }
  }
  return literal;
}

// The caller must ensure `text` holds at least foldedLiteral.size() bytes; both callers check this
// first.
bool foldedEquals(const unsigned char* text, std::string_view foldedLiteral) {
  for (std::size_t i = 0; i < foldedLiteral.size(); ++i) {
    if (fold(text[i]) != static_cast<unsigned char>(foldedLiteral[i])) return false;
  }
  return true;
}

}  // namespace

CompiledEndPoints::CompiledEndPoints(const std::vector<std::string>& patterns) {
  patterns_.reserve(patterns.size());
  for (const std::string& text : patterns) {
    Pattern pattern;
    // The locale is set before assign so that the expression is compiled with it.
    pattern.expression.imbue(std::locale::classic());
    pattern.expression.assign(text, boost::regex::perl | boost::regex::icase);
    // Taken before push_back, so it is the index the pattern will have in patterns_.
    const auto index = static_cast<std::uint32_t>(patterns_.size());
    if (std::optional<std::string> literal = requiredFoldedLiteral(text)) {
      pattern.foldedLiteral = std::move(*literal);
      const auto first = static_cast<unsigned char>(pattern.foldedLiteral[0]);
      byFirstFoldedByte_[first].push_back(index);
      if (pattern.foldedLiteral.size() > 1) {
        allowPair(first, static_cast<unsigned char>(pattern.foldedLiteral[1]));
      } else {
        // A one-byte literal may be followed by any byte, the 0 used past the end of the text
        // included, so every pair starting with it must pass.
        for (unsigned second = 0; second < 256; ++second) allowPair(first, second);
      }
    } else {
      withoutLiteral_.push_back(index);
    }
    patterns_.push_back(std::move(pattern));
  }
}

void CompiledEndPoints::allowPair(unsigned char first, unsigned char second) {
  // For 'k' (0x6B) then 'o' (0x6F) the pair is 27503: word 429, bit 47.
  const unsigned pair = (unsigned{first} << 8) | second;
  pairFilter_[pair / 64] |= std::uint64_t{1} << (pair % 64);
}

void CompiledEndPoints::markCandidates(std::string_view text, std::vector<char>& candidates) const {
  candidates.assign(patterns_.size(), 0);
  for (const std::uint32_t index : withoutLiteral_) candidates[index] = 1;
  // When no pattern has a literal, all are already candidates and the scan is skipped.
  if (withoutLiteral_.size() == patterns_.size()) return;

  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  for (std::size_t position = 0; position < text.size(); ++position) {
    const unsigned char first = fold(bytes[position]);
    // Past the last byte the pair ends in 0, which no folded byte is: only literals of one
    // byte allow such a pair.
    const unsigned char second = position + 1 < text.size() ? fold(bytes[position + 1]) : 0;
    const unsigned pair = (unsigned{first} << 8) | second;
    if ((pairFilter_[pair / 64] & (std::uint64_t{1} << (pair % 64))) == 0) continue;
    for (const std::uint32_t index : byFirstFoldedByte_[first]) {
      const std::string& literal = patterns_[index].foldedLiteral;
      // Already-marked patterns are skipped; position < size, so the subtraction cannot wrap.
      if (candidates[index] || literal.size() > text.size() - position) continue;
      if (foldedEquals(bytes + position, literal)) candidates[index] = 1;
    }
  }
}

std::vector<std::size_t> CompiledEndPoints::literalPositions(std::string_view text) const {
  std::vector<std::size_t> positions;
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  for (std::size_t position = 0; position < size; ++position) {
    const unsigned char first = fold(bytes[position]);
    const unsigned char second = position + 1 < size ? fold(bytes[position + 1]) : 0;
    const unsigned pair = (unsigned{first} << 8) | second;
    if ((pairFilter_[pair / 64] & (std::uint64_t{1} << (pair % 64))) == 0) continue;
    for (const std::uint32_t index : byFirstFoldedByte_[first]) {
      const std::string& literal = patterns_[index].foldedLiteral;
      if (literal.size() <= size - position && foldedEquals(bytes + position, literal)) {
        positions.push_back(position);
        // One matching literal is enough to record the position, so each position appears once.
        break;
      }
    }
  }
  return positions;
}

bool CompiledEndPoints::foundIn(std::size_t index, const std::string& item) const {
  // A search: the pattern may match any part of the item.
  return boost::regex_search(item, patterns_[index].expression);
}

bool CompiledEndPoints::removeFrom(std::size_t index, std::string& text) const {
  const boost::regex& expression = patterns_[index].expression;
  // Searching first leaves `text` as it is, and reports false, when nothing matches.
  if (!boost::regex_search(text, expression)) return false;
  // With the greedy wrappers a match spans the whole run without commas or whitespace, e.g.
  // "x.api.korvo.example,b" becomes ",b".
  text = boost::regex_replace(text, expression, std::string());
  return true;
}
