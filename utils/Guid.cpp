/*
 * Fills a GUID string through the shared random version-4 generator.
 */
#include "utils/GuidText.h"
#include "utils/StringUtils.h"

bool StringUtils::GUIDString(std::string& out) { return veskutils_text::randomGuidText(out); }
