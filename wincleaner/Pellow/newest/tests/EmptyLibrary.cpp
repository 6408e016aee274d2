// A shared library that exports none of the session functions, playing an Ashcombe.dll of the
// wrong build.
extern "C" __attribute__((visibility("default"))) int notASessionFunction() { return 0; }
