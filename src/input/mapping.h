// Reader of the mapping file (gene ID, variant ID, optional frequency,
// optional external VT threshold flag) and its sort by gene ID.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.mapFile`, sorts the rows by gene
// ID, counts the genes and prints "successful". Throws FatalError with the
// program's message on a bad file.
Mapping readMapping(const Settings& settings);

// Stable sort of the rows by gene ID in byte order (strcmp), the frequency,
// flag and variant-index columns travelling with their rows: the order of an exchange sort
// that swaps neighbours only when the first gene ID is strictly greater.
// O(N log N).
void sortMappingByGene(Mapping& map);
// Number of runs of equal gene IDs in the sorted rows.
int countGenes(const Mapping& map);
