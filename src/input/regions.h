// The regions file (-regions): genes given as stretches of a chromosome
// instead of lists of variants. No header; one line per region: gene ID,
// chromosome, start, end (1-based, inclusive), tab-separated. A gene may be
// given on several lines (its exons, say); its variants are those of all of
// them.
#pragma once

#include "study/settings.h"
#include "study/study.h"

// Prints the stage heading, reads `settings.regionsFile` and gives the genes
// as a two-column mapping (frequencies observed in the genotypes): one row per
// variant of the summary that lies in a region of the gene, naming the
// variant by its index; a gene whose regions hold no variant keeps one row
// naming none, so that it is reported as skipped. Rows are sorted by gene ID
// as the mapping file's are. Throws FatalError with the program's message on
// a bad file (a header line or BED's column order told the columns) and when
// no region holds a variant; warns of genes with regions on contigs that hold
// no variant.
Mapping readRegions(const Settings& settings, const GenoSummary& geno);
