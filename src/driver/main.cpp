/*
 * Hands the command line to runTindleharrow and returns its exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) { return runTindleharrow(argc, argv); }
