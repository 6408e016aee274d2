/*
 * Opens one read-only session on ztnuv.db, lists the top-level products, reads each product's name
 * through that same session, and closes the session before returning plain copies, so the caller
 * keeps no handle into the database.
 */
#include "macapp/support/NewestProducts.h"

#include "installdb/nuv/nuvDb.h"
#include "macapp/support/FailedCloseLog.h"

namespace krvt {

NewestProducts readNewestProducts() {
  NewestProducts result;
  const char* handle = nullptr;
  result.openStatus = nuvDbCreateSession(&handle, DBOpenMode_ReadOnly);
  // On a failed open, listed stays false, products stays empty, and there is no session to close.
  if (result.openStatus != AshcombeStatus_Success) return result;
  ZTProdRefStruct** products = nullptr;
  int* count = nullptr;
  result.listStatus = nuvDbGetAllTopLevelProducts(handle, &products, &count);
  // Both out-pointers must also be set, since the loop dereferences count and the products array.
  result.listed = result.listStatus == AshcombeStatus_Success && count != nullptr && products != nullptr;
  for (int i = 0; result.listed && i < *count; ++i) {
    const ZTProdRefStruct& reference = *products[i];
    NewestProduct product{reference.p_quvCode, reference.p_prodVersion, reference.procFamily, 0, {}};
    const char* name = nullptr;
    product.nameStatus = nuvDbGetProductMetaInfo(handle, reference.p_quvCode, reference.p_prodVersion,
                                                 reference.procFamily, ProductMetaInfoKey_ProductName, &name);
    if (product.nameStatus == AshcombeStatus_Success && name != nullptr) {
      product.name = name;
    } else if (product.nameStatus == AshcombeStatus_Success) {
      product.nameStatus = AshcombeStatus_NotFound;
    }
    result.products.push_back(std::move(product));
  }
  // A read-only session: its close loses nothing, and the report logs a failure.
  static_cast<void>(closeNewestSession(handle, logFailedClose("ztnuv.db")));
  return result;
}

}  // namespace krvt
