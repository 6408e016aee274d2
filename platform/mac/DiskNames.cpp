#include "platform/mac/DiskNames.h"

#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>

namespace macplat {
namespace {

// The canonical decomposition of `text`; `text` itself when the decomposition cannot be had
// (the data is built into the library, so that does not happen in practice).
icu::UnicodeString decomposed(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfd = icu::Normalizer2::getNFDInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString result = nfd->normalize(text, status);
  return U_FAILURE(status) ? text : result;
}

// Appends the key of a run of valid code points: decomposed, the ignorable code points left
// out, case folded, and decomposed again, as folding can undo a decomposition.
void appendKeyOfRun(const icu::UnicodeString& run, std::string& out) {
  if (run.isEmpty()) return;
  const icu::UnicodeString whole = decomposed(run);
  icu::UnicodeString kept;
  for (int32_t i = 0; i < whole.length();) {
    const UChar32 c = whole.char32At(i);
    if (!u_hasBinaryProperty(c, UCHAR_DEFAULT_IGNORABLE_CODE_POINT)) kept.append(c);
    i += U16_LENGTH(c);
  }
  kept.foldCase(U_FOLD_CASE_DEFAULT);
  decomposed(kept).toUTF8String(out);
}

// The key of a name made only of ASCII: its letters in lower case. The full road gives the
// same: no ASCII character decomposes or is ignorable, and the only ones that case folding
// changes are "A" to "Z". Most names the cleaner judges are such names, and ICU's road costs
// a conversion to UTF-16 and three passes for each.
bool isAscii(std::string_view name) {
  return std::all_of(name.begin(), name.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

std::string asciiKey(std::string_view name) {
  std::string key(name);
  for (char& c : key) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return key;
}

}  // namespace

std::string diskNameKey(std::string_view name) {
  if (isAscii(name)) return asciiKey(name);
  std::string key;
  icu::UnicodeString run;
  const auto* bytes = reinterpret_cast<const uint8_t*>(name.data());
  const int32_t length = static_cast<int32_t>(name.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c = 0;
    U8_NEXT(bytes, i, length, c);
    if (c >= 0) {
      run.append(c);
      continue;
    }
    appendKeyOfRun(run, key);
    run.remove();
    for (int32_t k = start; k < i; ++k) {
      key += '\xFF';
      key += static_cast<char>(bytes[k]);
    }
  }
  appendKeyOfRun(run, key);
  return key;
}

bool sameDiskName(std::string_view a, std::string_view b) { return diskNameKey(a) == diskNameKey(b); }

}  // namespace macplat
