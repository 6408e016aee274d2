// Zero-terminated copies of texts that the nuvDb interface hands out.
#pragma once

// Stores in *place a newly allocated (malloc) zero-terminated copy of `text` and returns
// true. False, with *place set to null, when `text` is null or memory runs out; a null place
// gives false.
[[nodiscard]] bool nuvCopyString(const char* text, char** place);
