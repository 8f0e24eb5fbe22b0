/*
 * Writes the run's console lines through consoleWrite, which a thread may capture, and builds
 * printf-style strings of any length. It also stamps the local time and ends the run after fatal
 * errors.
 */
#include "base/console.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "base/console_sink.h"

void printMessage(const std::string& text) {
    consoleWrite(text);
    // An empty text still gets a line break, so it prints as a blank line.
    if (text.empty() || text.back() != '\n') consoleWrite("\n");
}

std::string formatText(const char* format, ...) {
    std::va_list args;
    va_start(args, format);
    std::va_list copy;
    va_copy(copy, args);
    // A null buffer makes vsnprintf only measure the length. The measuring call uses a copy
    // because a va_list is used up once it is read.
    int length = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string text;
    // A length of zero, or a negative length on a format error, leaves the result empty.
    if (length > 0) {
        // One more byte holds the terminator that vsnprintf writes. The resize below then trims it
        // off.
        text.resize(static_cast<std::size_t>(length) + 1);
        std::vsnprintf(text.data(), text.size(), format, args);
        text.resize(static_cast<std::size_t>(length));
    }
    va_end(args);
    return text;
}

std::string asctimeNow() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // asctime's fixed form: "Wed Jun 30 21:49:08 1993\n" (day of month padded
    // with a blank to two characters).
    static const char* const kDays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                          "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // The day is printed with "%3d" straight after the month, so day 5 gives "Jun  5" and day 30
    // gives "Jun 30".
    return formatText("%.3s %.3s%3d %.2d:%.2d:%.2d %d\n", kDays[local.tm_wday], kMonths[local.tm_mon],
                      local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec, 1900 + local.tm_year);
}

void kill_Tindleharrow() {
    // Written with fputs, not consoleWrite, so a thread's capture buffer never holds the stop
    // text.
    std::fputs("\nTindleharrow was stopped due to error(s) listed above.\n\n", stdout);
    std::fflush(stdout);
    std::exit(1);
}
