#include "app/run.h"
#include "numeric/heap_tuning.h"

// Calls keepLargeBlocksOnHeap before any other work, then returns the run's result as the exit
// status.
int main(int argc, char** argv) {
    keepLargeBlocksOnHeap();
    return runTindleharrow(argc, argv);
}
