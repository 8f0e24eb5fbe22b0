// Run settings from the command line: parsing, the checks that combine the
// options (with their warnings), and the echo of the settings in force.
#pragma once

#include <string>
#include <vector>

#include "study/settings.h"

// Prints the options heading, walks `args` (the arguments after the program
// name), applies the model and design checks and prints the echo. A bad
// option or value throws FatalError with the program's message; warnings are
// printed on the way.
Settings loadOptions(const std::vector<std::string>& args);

// The parsing step alone (no printing): the option table applied in order.
// Throws FatalError on an unknown option or a bad or missing value.
Settings parseOptions(const std::vector<std::string>& args);
// True for the options that consume the next argument as their value.
bool optionTakesValue(const std::string& option);
// Model, weight-file, column-name and design checks, printing their
// warnings; sets the secondary traits in force (N_SEC) and drops a model
// option that MB or customized cannot use.
void checkOptions(Settings& settings);
// The "FROM USER:" and "FROM DEFAULTS:" blocks with the cross-option
// warnings between them.
void echoOptions(const Settings& settings);
