// A core that does nothing: what the engine tests load in place of the
// application core.
#include "orvel_engine.h"

extern "C" __attribute__((visibility("default"))) int orvel_core_main(OrvelEngineRef, int,
                                                                      const char**) {
  return 0;
}
