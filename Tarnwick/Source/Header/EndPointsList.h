// The built-in host-name patterns: the service host names of the maker that a hosts file must
// not redirect.
#pragma once

#include <string>
#include <vector>

// Appends the 33 built-in patterns to `endPoints`, in their fixed order, and returns 0.
// Each is "[^,\s]*", a host-name fragment with its dots escaped, and "[^,\s]*": greedy on
// both sides, a match covers the whole run of characters other than commas and whitespace
// that holds the fragment, so whole host names are matched and removed. Entries 21 and 22
// are the same text, so its matches count twice (peers compare counts with that in them).
int createEndPointsList(std::vector<std::string>& endPoints);
