// The POSIX half of the test that links both builds of vesk into one binary. Its body sees
// only the POSIX headers, the test only the Windows ones.
#pragma once

namespace vesk_twins_test {

// The POSIX build's logging core.
const void* posixLoggingCore();

}  // namespace vesk_twins_test
