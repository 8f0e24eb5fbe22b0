// Which units a run analyses: with a burden the genes of the sorted mapping
// file, without one the variant lines of the genotype file. The gene list
// (-genes) and the part of a split run (-chunk K/N) narrow them; the choice
// is made once, before the loop, so that the parts of a split run together
// analyse exactly the units of one whole run, in the same order.
#pragma once

#include <string>
#include <vector>

#include "study/settings.h"
#include "study/study.h"

// The units [begin, end) of part `part` (1-based) of `parts` consecutive
// parts of `count` units: the parts as equal as possible, the first
// (count mod parts) parts one larger.
struct UnitRange {
    int begin = 0;
    int end = 0;
};
UnitRange chunkRange(int count, int part, int parts);

// The first word (up to a space, tab or carriage return) of every line of
// the gene list file that has one. Throws FatalError when it cannot be opened
// or a name holds a NUL byte.
std::vector<std::string> readGeneList(const std::string& path);

// One flag per unit, 1 for the units to analyse; empty when neither -genes
// (with a burden) nor -chunk is given, i.e. every unit is analysed. With
// -genes and a burden, prints the gene list stage with its warning on names
// missing from the mapping file, and throws FatalError when the list holds no
// name or no listed gene is in the mapping file. Without a burden the gene list is not used.
std::vector<char> selectUnits(const Settings& settings, const Study& study);
