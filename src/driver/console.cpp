/*
 * Writes messages to standard output, ending each with a newline when missing, formats the local
 * time in asctime's layout, and stops the program with exit status 1 after a closing notice.
 */
#include "driver/console.h"

#include <cstdio>
#include <cstdlib>
#include <ctime>

void printMessage(const std::string& text) {
    std::fputs(text.c_str(), stdout);
    if (text.empty() || text.back() != '\n') std::fputc('\n', stdout);
}

std::string asctimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char buf[64];
    // asctime's fixed form: "Wed Jun 30 21:49:08 1993\n".
    std::strftime(buf, sizeof buf, "%a %b %e %H:%M:%S %Y\n", &local);
    return buf;
}

void kill_Tindleharrow() {
    std::fputs("\nTindleharrow was stopped due to error(s) listed above.\n\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}
