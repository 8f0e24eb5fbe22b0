// The run sequence of one analysis: banner, options, readers, summary,
// preprocessing, output files, gene loop, end. Returns the exit status.
#pragma once

int runTindleharrow(int argc, char** argv);
