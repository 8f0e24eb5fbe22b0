/*
 * Formats the end-of-run summary and duration texts, and keeps a progress display on standard
 * error. A ProgressLine in Terminal style redraws one line in place with carriage returns,
 * throttled to kMinInterval, and blanks it on erase. In Log style it writes whole lines at each
 * new tenth done, or when kLogMaxInterval has passed, after a quiet first kLogQuietStart seconds.
 * progressOnStandardError picks the style from whether standard error is a terminal.
 */
#include "output/run_report.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "base/console.h"

namespace {

constexpr const char* kRunSummaryTitle = "\nRUN SUMMARY:\n";
constexpr const char* kUnitsTested = "#%s tested = %d\n";
constexpr const char* kUnitsSkipped = "#%s skipped = %d\n";
constexpr const char* kUnitsWithoutPvalue = "#%s without a p-value = %d\n";
constexpr const char* kElapsed = "Elapsed time: %s\n";
constexpr const char* kFilesWritten = "Files written:\n";
constexpr const char* kFileWritten = "        -- %s\n";
constexpr const char* kProgress = "%s: %d of %d (%d %%), about %s left";
constexpr const char* kProgressLog = "%s: %d of %d (%d %%), %s elapsed, about %s left\n";

const char* unitName(bool variants) { return variants ? "Variants" : "Genes"; }

// Whole seconds, for an estimate.
std::string remainingText(double seconds) {
    // Under a minute the estimate rounds up, so 12.2 gives "13 s". Longer estimates round to whole
    // seconds first, so 125.4 gives "2 min 05 s".
    if (seconds < 60) return formatText("%d s", static_cast<int>(std::ceil(seconds)));
    return durationText(std::round(seconds));
}

// Whole minutes (or seconds under a minute, hours and minutes past an hour),
// for a log line.
std::string roughDurationText(double seconds) {
    // A negative value or NaN fails the comparison and becomes 0.
    if (!(seconds >= 0)) seconds = 0;
    // Values of 59.5 and above round to a minute, so 59.6 gives "1 min" rather than "60 s".
    if (seconds < 59.5) return formatText("%d s", static_cast<int>(std::lround(seconds)));
    const long minutes = std::lround(seconds / 60);
    // 3599 s rounds to 60 minutes, so it prints as "1 h 00 min".
    if (minutes < 60) return formatText("%ld min", minutes);
    return formatText("%ld h %02ld min", minutes / 60, minutes % 60);
}

}  // namespace

std::string durationText(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    if (seconds < 60) return formatText("%.1f s", seconds);
    // Past a minute the seconds are floored: 3723.9 gives "1 h 02 min 03 s".
    const long whole = std::lround(std::floor(seconds));
    const long h = whole / 3600, min = whole % 3600 / 60, s = whole % 60;
    if (h == 0) return formatText("%ld min %02ld s", min, s);
    return formatText("%ld h %02ld min %02ld s", h, min, s);
}

std::string runEndText(const RunCounts& counts, bool variants, double elapsedSeconds,
                       const std::vector<std::string>& filesWritten) {
    const char* unit = unitName(variants);
    std::string text = kRunSummaryTitle;
    text += formatText(kUnitsTested, unit, counts.tested);
    text += formatText(kUnitsSkipped, unit, counts.skipped);
    text += formatText(kUnitsWithoutPvalue, unit, counts.withoutPvalue);
    text += formatText(kElapsed, durationText(elapsedSeconds).c_str());
    text += kFilesWritten;
    for (const std::string& file : filesWritten) text += formatText(kFileWritten, file.c_str());
    return text;
}

ProgressLine::ProgressLine(std::FILE* out, int total, bool variants, double startSeconds,
                           bool sharedWithConsole)
    : out_(out), total_(total), variants_(variants), start_(startSeconds), shared_(sharedWithConsole) {}

std::unique_ptr<ProgressLine> ProgressLine::forLog(std::FILE* out, int total, bool variants, double startSeconds) {
    auto line = std::make_unique<ProgressLine>(out, total, variants, startSeconds, false);
    // The style is set after construction; a log line never shares the screen.
    line->style_ = Style::Log;
    return line;
}

void ProgressLine::update(int done, double now) {
    if (style_ == Style::Log) {
        updateLog(done, now);
        return;
    }
    // The throttle is checked before `done`, and only once something has been drawn.
    if (everDrawn_ && now - lastDraw_ < kMinInterval) return;
    if (done < 1) return;
    // Linear extrapolation: 120 of 5000 done after 8 s leaves 8/120*4880 ≈ 325 s, shown as "5 min
    // 25 s".
    const double left = (now - start_) / done * (total_ - done);
    // A total of 0 shows 100 %.
    const int percent = total_ > 0 ? static_cast<int>(100.0 * done / total_) : 100;
    std::string line = formatText(kProgress, unitName(variants_), done, total_, percent, remainingText(left).c_str());
    const std::size_t width = line.size();
    // Blanks over the rest of a longer previous line.
    if (drawn_ && width_ > width) line.append(width_ - width, ' ');
    // Flushing standard output first keeps console text already buffered ahead of the redrawn line
    // on a shared screen.
    if (shared_) std::fflush(stdout);
    std::fputc('\r', out_);
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    // The widest line since the last erase, so that erase blanks all of it.
    width_ = std::max(width, width_);
    drawn_ = true;
    everDrawn_ = true;
    lastDraw_ = now;
}

void ProgressLine::updateLog(int done, double now) {
    // Nothing is logged before the first unit or when there are no units.
    if (done < 1 || total_ < 1) return;
    const double elapsed = now - start_;
    if (elapsed < kLogQuietStart) return;
    // Whole tenths done: 2000 of 20000 gives 1. The 10LL keeps 10 * done from overflowing an int.
    const int tenths = static_cast<int>(10LL * done / total_);
    const bool anotherTenth = tenths > tenthsLogged_;
    // Counted from the last log line, or from the start when none has been written yet.
    const bool overdue = now - (everDrawn_ ? lastDraw_ : start_) >= kLogMaxInterval;
    if (!anotherTenth && !overdue) return;
    const double left = elapsed / done * (total_ - done);
    const int percent = static_cast<int>(100.0 * done / total_);
    const std::string line = formatText(kProgressLog, unitName(variants_), done, total_, percent,
                                        roughDurationText(elapsed).c_str(), roughDurationText(left).c_str());
    // Console text written before this line comes first where both streams
    // go to one file.
    std::fflush(stdout);
    std::fputs(line.c_str(), out_);
    std::fflush(out_);
    // Remembering the tenth stops a second line for the same tenth unless it is overdue.
    tenthsLogged_ = tenths;
    everDrawn_ = true;
    lastDraw_ = now;
}

void ProgressLine::erase() {
    // Log style never sets drawn_, so finish() writes nothing there.
    if (!drawn_) return;
    std::fputc('\r', out_);
    // Spaces as wide as the widest line, between two carriage returns, leave the cursor at column
    // 0 on a blank line.
    std::fputs(std::string(width_, ' ').c_str(), out_);
    std::fputc('\r', out_);
    std::fflush(out_);
    drawn_ = false;
    width_ = 0;
}

void ProgressLine::eraseForConsole() {
    if (shared_) erase();
}

void ProgressLine::finish() { erase(); }

double steadySeconds() {
    // The steady clock's epoch is arbitrary, so only differences of these values mean anything.
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::unique_ptr<ProgressLine> progressOnStandardError(int total, bool variants) {
    // When standard error is not a terminal, it gets log lines; on a terminal, the line is shared
    // when standard output is also a terminal.
    if (!::isatty(STDERR_FILENO)) return ProgressLine::forLog(stderr, total, variants, steadySeconds());
    return std::make_unique<ProgressLine>(stderr, total, variants, steadySeconds(), ::isatty(STDOUT_FILENO) != 0);
}
