// The top-level products of the newest generation's database (ztnuv.db), read through one
// read-only session that is closed before the list is handed out, so that an engine may
// change the database while the caller walks the list.
//
// Main thread only, like the engines that use it.
#pragma once

#include <string>
#include <vector>

#include "installdb/nuv/nuvDbTypes.h"

namespace krvt {

struct NewestProduct {
  std::string code;
  std::string version;
  ZTProcessorFamily family = ZTProcessorFamily_None;
  int nameStatus = 0;  // of reading the name (meta value 7); 0 when it was read
  std::string name;    // "" unless nameStatus is 0
};

struct NewestProducts {
  int openStatus = 0;   // of opening the session; nothing else was read unless it is 0
  int listStatus = 0;   // of listing the products
  bool listed = false;  // the listing succeeded and gave a list (possibly empty)
  std::vector<NewestProduct> products;
};

// Opens ztnuv.db read-only, lists its top-level products with their names, and closes it.
[[nodiscard]] NewestProducts readNewestProducts();

}  // namespace krvt
