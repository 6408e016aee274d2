// A loadable module for the test that dlopen works on a host path handed out by the image.
extern "C" __attribute__((visibility("default"))) int machineImageProbe() { return 42; }
