// Links the image layer's tests into a run that resolves every path by the component walk
// alone, as on a kernel without openat2.
#include "platform/image/Resolver.h"

namespace {

const bool walkOnly = (machine::useKernelResolution(false), true);

}  // namespace
