// Regular-expression search with a small cache of compiled patterns: the host-file clean-up
// matches a few dozen patterns against every entry of a hosts file, and compiling a pattern
// costs far more than searching a short line with it.
#include <boost/regex.hpp>

#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <utility>

#include "utils/StringUtils.h"

namespace {

// A compiled boost::regex may be shared by threads that search with it; the cache hands out
// shared references so that an entry evicted meanwhile stays alive for its users.
class CompiledPatternCache {
 public:
  std::shared_ptr<const boost::regex> get(const std::string& pattern, bool caseSensitive) {
    std::string key;
    key.reserve(pattern.size() + 1);
    key.push_back(caseSensitive ? 'S' : 'I');
    key += pattern;
    {
      std::lock_guard<std::mutex> guard(mutex_);
      const auto found = index_.find(key);
      if (found != index_.end()) {
        order_.splice(order_.begin(), order_, found->second);
        return found->second->second;
      }
    }
    // Compiled outside the lock; a pattern that does not compile throws here and is never
    // cached.
    const boost::regex::flag_type flags =
        caseSensitive ? boost::regex::perl : boost::regex::perl | boost::regex::icase;
    auto compiled = std::make_shared<const boost::regex>(pattern, flags);

    std::lock_guard<std::mutex> guard(mutex_);
    const auto found = index_.find(key);
    if (found != index_.end()) return found->second->second;
    order_.emplace_front(key, compiled);
    index_.emplace(std::move(key), order_.begin());
    if (order_.size() > kCapacity) {
      index_.erase(order_.back().first);
      order_.pop_back();
    }
    return compiled;
  }

 private:
  static constexpr size_t kCapacity = 64;
  using Entry = std::pair<std::string, std::shared_ptr<const boost::regex>>;

  std::mutex mutex_;
  std::list<Entry> order_;  // most recently used first
  std::unordered_map<std::string, std::list<Entry>::iterator> index_;
};

CompiledPatternCache& patternCache() {
  static CompiledPatternCache cache;
  return cache;
}

}  // namespace

bool StringUtils::MatchRegularExpression(const std::string& pattern, const std::string& text,
                                         bool caseSensitive) {
  const std::string utf8Pattern = NativeToUTF8(pattern);
  const std::string utf8Text = NativeToUTF8(text);
  const std::shared_ptr<const boost::regex> expression =
      patternCache().get(utf8Pattern, caseSensitive);
  return boost::regex_search(utf8Text, *expression);
}
