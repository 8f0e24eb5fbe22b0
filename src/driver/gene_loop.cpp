#include "driver/gene_loop.h"

// Placeholder until the gene loop lands.
void createOutputFiles(const Settings&, const Study&) {}
void runGeneLoop(const Settings&, const Study&) {}
