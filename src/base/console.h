// Console output of the run: the printing rule, time stamps and the fatal stop.
#pragma once

#include <string>

// Prints `text` exactly when it ends with "\n", else followed by a line break.
void printMessage(const std::string& text);
// printf-style formatting into a string of any length.
std::string formatText(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The local time in asctime's fixed form, ending in its own newline.
std::string asctimeNow();
// Prints "\nTindleharrow was stopped due to error(s) listed above.\n" as a
// whole line and ends the process with exit status 1.
[[noreturn]] void kill_Tindleharrow();
