// The console at the end of a run, and the progress line kept up to date on
// standard error while the genes are analysed.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

// What became of the units (genes, or variants without a burden) of a run.
struct RunCounts {
    int tested = 0;         // a row in the results file
    int skipped = 0;        // no row: no usable variant (or threshold, weight, call rate)
    int withoutPvalue = 0;  // tested, and some test of the row has no p-value
};

// The block printed before the END line: the counts, the elapsed time and the
// files written. `variants`: the units are variants (no burden).
std::string runEndText(const RunCounts& counts, bool variants, double elapsedSeconds,
                       const std::vector<std::string>& filesWritten);
// "12.3 s", "4 min 05 s", "2 h 03 min 04 s".
std::string durationText(double seconds);

// The progress of the gene-by-gene phase. On a terminal: one line, "Genes:
// 120 of 5000 (2 %), about 3 min 20 s left", rewritten in place (carriage
// return) at most twice a second and erased at the end. In a log (standard
// error redirected, as in a batch job): a whole line each time another 10 %
// of the units is done, "Genes: 2000 of 20000 (10 %), 3 min elapsed, about
// 27 min left", and one at least every 10 minutes; a run's first minute
// writes none, so that short runs leave the log clean. Times are seconds on
// a steady clock, given by the caller.
class ProgressLine {
public:
    enum class Style { Terminal, Log };

    // `sharedWithConsole`: standard output writes to the same screen, so the
    // line is erased before console text is written (eraseForConsole).
    ProgressLine(std::FILE* out, int total, bool variants, double startSeconds, bool sharedWithConsole);
    // Whole lines for a log.
    static std::unique_ptr<ProgressLine> forLog(std::FILE* out, int total, bool variants, double startSeconds);
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // `done` units finished at time `now`: redraws unless the last drawing is
    // less than half a second old.
    void update(int done, double now);
    // Before console text: erases the line when it shares the screen with it.
    void eraseForConsole();
    // Erases the line for good.
    void finish();

    static constexpr double kMinInterval = 0.5;
    static constexpr double kLogQuietStart = 60;
    static constexpr double kLogMaxInterval = 600;

private:
    void erase();
    void updateLog(int done, double now);

    std::FILE* out_;
    int total_;
    bool variants_;
    double start_;
    bool shared_;
    Style style_ = Style::Terminal;
    int tenthsLogged_ = 0;  // tenths of the units done at the last log line
    bool drawn_ = false;
    bool everDrawn_ = false;
    double lastDraw_ = 0;
    std::size_t width_ = 0;  // characters of the line on screen
};

// Seconds on the steady clock.
double steadySeconds();
// The progress on standard error: a line on a terminal, else log lines.
std::unique_ptr<ProgressLine> progressOnStandardError(int total, bool variants);
