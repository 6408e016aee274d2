// Regular-expression search with a small cache of compiled patterns: the host-file clean-up
// matches a few dozen patterns against every entry of a hosts file, and compiling one of its
// patterns costs some forty times more than searching a host name with it.
#include <boost/regex.hpp>

#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "utils/StringUtils.h"

namespace {

using CompiledPattern = std::shared_ptr<const boost::regex>;

// A compiled boost::regex may be searched by several threads at once; the cache hands out
// shared references, so that an entry evicted meanwhile stays alive for the threads using
// it. Patterns are looked up as they are passed, without building a key.
class CompiledPatternCache {
 public:
  CompiledPattern get(const std::string& pattern, bool caseSensitive) {
    Index& index = indexes_[caseSensitive ? 1 : 0];
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const auto found = index.find(std::string_view(pattern));
      if (found != index.end()) {
        recent_.splice(recent_.begin(), recent_, found->second);
        return found->second->compiled;
      }
    }
    // Compiled outside the lock. A pattern that does not compile throws here and is never
    // cached.
    const boost::regex::flag_type flags =
        caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase;
    auto compiled = std::make_shared<const boost::regex>(pattern, flags);

    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = index.find(std::string_view(pattern));
    if (found != index.end()) return found->second->compiled;  // another thread was faster
    recent_.push_front(Entry{pattern, caseSensitive, compiled});
    index.emplace(pattern, recent_.begin());
    if (recent_.size() > kCapacity) {
      const Entry& oldest = recent_.back();
      indexes_[oldest.caseSensitive ? 1 : 0].erase(oldest.pattern);
      recent_.pop_back();
    }
    return compiled;
  }

 private:
  static constexpr size_t kCapacity = 64;

  struct Entry {
    std::string pattern;
    bool caseSensitive;
    CompiledPattern compiled;
  };
  struct PatternHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>{}(text); }
  };
  using Index = std::unordered_map<std::string, std::list<Entry>::iterator, PatternHash, std::equal_to<>>;

  std::mutex mutex_;
  std::list<Entry> recent_;  // most recently used first
  Index indexes_[2];         // case-insensitive, case-sensitive
};

CompiledPatternCache& patternCache() {
  static CompiledPatternCache cache;
  return cache;
}

}  // namespace

bool StringUtils::MatchRegularExpression(const std::string& pattern, const std::string& text,
                                         bool caseSensitive) {
  // On macOS the native string is UTF-8 already: both texts are used as they are, without the
  // copies that NativeToUTF8 would make of them on every call.
  const CompiledPattern expression = patternCache().get(pattern, caseSensitive);
  return boost::regex_search(text, *expression);
}
