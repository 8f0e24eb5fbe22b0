// Reader of the mapping file (gene ID, variant ID, optional frequency,
// optional external VT threshold flag) and its sort by gene ID.
#pragma once

#include <string>

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.mapFile()`, sorts the rows by gene
// ID, counts the genes and prints "successful". Throws FatalError with the
// program's message on a bad file.
Mapping readMapping(const Settings& settings);

// Stable sort of the rows by gene ID in byte order (strcmp), the frequency,
// flag, line and variant-index columns travelling with their rows: the order
// of an exchange sort that swaps neighbours only when the first gene ID is
// strictly greater.
// O(N log N).
void sortMappingByGene(Mapping& map);
// Number of runs of equal gene IDs in the sorted rows.
int countGenes(const Mapping& map);

// The mapping file's variants against the genotype file's IDs (each distinct
// variant ID counted once): a warning naming up to three missing ones, in
// file order, when some are missing; FatalError when none is there.
void checkMappedVariants(const Mapping& map, const GenoSummary& geno, const std::string& mapFile,
                         const std::string& genoFile);

// A mapping row naming an ID that several variants of a VCF/BCF file share
// (GenoSummary::sharedIDs) stands for all of them: it is replaced, in place,
// by one row per variant under the variant's CHROM:POS:REF:ALT name, with
// the row's frequency and flag.
void expandSharedIDs(Mapping& map, const GenoSummary& geno);
