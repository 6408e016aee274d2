#include "Tarnwick/Source/Header/EndPointsList.h"

#include <iterator>

int createEndPointsList(std::vector<std::string>& endPoints) {
  static const char* const kBuiltInEndPoints[] = {
      "[^,\\s]*activation\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*licensing\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*licensecheck\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*accounts\\.korvoid\\.net[^,\\s]*",
      "[^,\\s]*signin\\.korvoid\\.net[^,\\s]*",
      "[^,\\s]*api\\.skyvault\\.net[^,\\s]*",
      "[^,\\s]*sync\\.skyvault\\.net[^,\\s]*",
      "[^,\\s]*updates\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*downloads\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*verify\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*entitlement\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*registration\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*loomset\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*telemetry\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*crashreport\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*crl\\.korvotrust\\.net[^,\\s]*",
      "[^,\\s]*ocsp\\.korvotrust\\.net[^,\\s]*",
      "[^,\\s]*ca\\.korvotrust\\.net[^,\\s]*",
      "[^,\\s]*metrics\\.vornstat\\.net[^,\\s]*",
      "[^,\\s]*korvo\\.vornstat\\.net[^,\\s]*",
      "[^,\\s]*collect\\.vornstat\\.net[^,\\s]*",
      "[^,\\s]*collect\\.vornstat\\.net[^,\\s]*",
      "[^,\\s]*tags\\.vornstat\\.net[^,\\s]*",
      "[^,\\s]*korvo\\.io[^,\\s]*",
      "[^,\\s]*auth\\.korvo\\.io[^,\\s]*",
      "[^,\\s]*edge\\.kvhostline\\.net[^,\\s]*",
      "[^,\\s]*static\\.kvhostline\\.net[^,\\s]*",
      "[^,\\s]*korvocdn\\.net[^,\\s]*",
      "[^,\\s]*korvoexchange\\.com[^,\\s]*",
      "[^,\\s]*apps\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*store\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*desktop\\.korvo\\.com[^,\\s]*",
      "[^,\\s]*manager\\.korvo\\.com[^,\\s]*",
  };
  endPoints.insert(endPoints.end(), std::begin(kBuiltInEndPoints), std::end(kBuiltInEndPoints));
  return 0;
}
