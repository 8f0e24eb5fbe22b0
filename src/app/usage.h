// The usage text (-help, --help, -h) and the version line (-version), each
// printed alone in place of a run.
#pragma once

#include <string>
#include <vector>

enum class InfoRequest { None, Help, Version };

// Walks the arguments as the option parser does (the value of an option that
// takes one is never read as an option) and reports the first -help, --help,
// -h or -version.
InfoRequest findInfoRequest(const std::vector<std::string>& args);
// Every option with its value and default, grouped, and example command lines.
const std::string& usageText();
// "Tindleharrow v3.0"
const std::string& versionText();
