#include "Tarnwick/Source/Header/EndPointsList.h"

#include <iterator>

int createEndPointsList(std::vector<std::string>& endPoints) {
  // Every name lies below a top-level name reserved for examples and tests ("example",
  // "test"), which no one can register: a clean-up may never strip an entry that some real
  // service on the network depends on from a machine's hosts file.
  static const char* const kBuiltInEndPoints[] = {
      "[^,\\s]*activate\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*license\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*lcs\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*verify\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*entitle\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*register\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*accounts\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*signin\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*auth\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*api\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*sync\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*updates\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*download\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*loomset\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*skyvault\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*store\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*apps\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*desktop\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*manager\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*korvo-services\\.example[^,\\s]*",
      // Twice on purpose: see the header.
      "[^,\\s]*vornstat\\.example[^,\\s]*",
      "[^,\\s]*vornstat\\.example[^,\\s]*",
      "[^,\\s]*kvmetrics\\.example[^,\\s]*",
      "[^,\\s]*crash\\.korvo\\.example[^,\\s]*",
      "[^,\\s]*korvoid\\.example[^,\\s]*",
      "[^,\\s]*skyvault\\.example[^,\\s]*",
      "[^,\\s]*korvocdn\\.example[^,\\s]*",
      "[^,\\s]*kvhostline\\.example[^,\\s]*",
      "[^,\\s]*korvotrust\\.example[^,\\s]*",
      "[^,\\s]*crl\\.kvtrust\\.example[^,\\s]*",
      "[^,\\s]*ocsp\\.kvtrust\\.example[^,\\s]*",
      "[^,\\s]*loomset\\.example[^,\\s]*",
      "[^,\\s]*kvo\\.test[^,\\s]*",
  };
  endPoints.insert(endPoints.end(), std::begin(kBuiltInEndPoints), std::end(kBuiltInEndPoints));
  return 0;
}
