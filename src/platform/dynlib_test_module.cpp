// A tiny library the dynamic-library tests load.
extern "C" __attribute__((visibility("default"))) int VabixTestAnswer() { return 42; }
