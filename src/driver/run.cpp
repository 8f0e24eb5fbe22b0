#include "driver/run.h"

// Placeholder until the run sequence lands.
int runTindleharrow(int, char**) { return 0; }
