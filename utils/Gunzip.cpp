#include <zlib.h>

#include <climits>
#include <new>
#include <string>

#include "utils/StringUtils.h"

namespace {

constexpr int kGzipOnlyWindowBits = 31;  // 15-bit window, gzip wrapper required

// The two bytes that open every gzip member.
bool memberStartsAt(const std::string& data, size_t offset) {
  return data.size() - offset >= 2 && static_cast<unsigned char>(data[offset]) == 0x1f &&
         static_cast<unsigned char>(data[offset + 1]) == 0x8b;
}

class Inflater {
 public:
  Inflater() = default;
  Inflater(const Inflater&) = delete;
  Inflater& operator=(const Inflater&) = delete;
  ~Inflater() {
    if (initialised_) inflateEnd(&stream_);
  }

  bool init() {
    initialised_ = inflateInit2(&stream_, kGzipOnlyWindowBits) == Z_OK;
    return initialised_;
  }

  // Inflates every member; true only when the last one reached its end of stream. Data that
  // stops before the end of a member (a truncated download, a cut copy) is a failure, not a
  // shorter result; bytes after the last member are ignored.
  bool inflateAll(const std::string& in, std::string& out) {
    const auto* start = reinterpret_cast<const Bytef*>(in.data());
    const Bytef* next = start;
    size_t remaining = in.size();
    size_t produced = 0;
    // Start at the input's size and double: growing by a fixed step is quadratic for data
    // that inflates far beyond its size.
    out.resize(in.size());
    for (;;) {
      if (stream_.avail_in == 0 && remaining > 0) {
        stream_.next_in = const_cast<Bytef*>(next);
        stream_.avail_in = static_cast<uInt>(remaining < UINT_MAX ? remaining : UINT_MAX);
        next += stream_.avail_in;
        remaining -= stream_.avail_in;
      }
      if (produced == out.size()) out.resize(out.size() * 2);
      const size_t room = out.size() - produced;
      stream_.next_out = reinterpret_cast<Bytef*>(out.data() + produced);
      stream_.avail_out = static_cast<uInt>(room < UINT_MAX ? room : UINT_MAX);
      const uInt before = stream_.avail_out;
      const int status = inflate(&stream_, Z_SYNC_FLUSH);
      produced += before - stream_.avail_out;
      if (status == Z_STREAM_END) {
        // A gzip file may hold several members, one after the other. Anything else after the
        // end of a member (the zero padding of a tape block or a download, a trailer of
        // another tool) is not data: the content inflated so far is the result.
        const size_t consumed = static_cast<size_t>(next - start) - stream_.avail_in;
        if (!memberStartsAt(in, consumed)) break;
        if (inflateReset(&stream_) != Z_OK) return false;
        continue;
      }
      if (status == Z_BUF_ERROR) {
        // No progress possible: go on only when the output is full (it grows above) or more
        // input is waiting; otherwise the input ended inside a member.
        const bool outputFull = stream_.avail_out == 0;
        const bool moreInput = stream_.avail_in == 0 && remaining > 0;
        if (!outputFull && !moreInput) return false;
        continue;
      }
      if (status != Z_OK) return false;
      if (stream_.avail_in == 0 && remaining == 0 && stream_.avail_out != 0) return false;
    }
    out.resize(produced);
    return true;
  }

 private:
  z_stream stream_{};
  bool initialised_ = false;
};

}  // namespace

bool StringUtils::GunzipString(const std::string& in, std::string& out) {
  if (in.empty()) {
    out = in;
    return true;
  }
  out.clear();
  try {
    Inflater inflater;
    std::string inflated;
    if (!inflater.init() || !inflater.inflateAll(in, inflated)) return false;
    out = std::move(inflated);
    return true;
  } catch (const std::bad_alloc&) {
    // Data that inflates beyond the memory at hand.
    out.clear();
    return false;
  }
}
