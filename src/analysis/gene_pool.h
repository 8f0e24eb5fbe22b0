// Genes analysed on a pool of worker threads. Each gene's console text and
// file rows are held back and written strictly in gene order, so a run with
// several threads writes exactly what a one-thread run writes; a stop met in
// a gene comes after everything of the genes before it and leaves no trace
// of the genes after it. The pool also counts what became of the genes and
// keeps the progress line (when there is one) up to date, in gene order.
#pragma once

#include <condition_variable>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "output/output_files.h"
#include "output/run_files.h"
#include "output/run_report.h"

// The number of workers of a pool asked for `threads` threads.
inline int poolWorkers(int threads) { return threads < 1 ? 1 : threads; }

// At most this many threads per thread of the machine: more only wait.
constexpr int kThreadsPerMachineThread = 4;

// The threads of a run asked for `asked` (-threads) with `units` genes (or
// variants: `unitName`) to analyse on a machine of `machineThreads` threads
// (0: unknown, counted as 1).
struct ThreadPlan {
    int workers = 1;     // of the gene pool: at most one per unit and the machine's bound
    int fitThreads = 1;  // of the run's first null fit: the machine's bound only
    std::string note;    // why fewer than asked are used; empty when none are dropped
};
ThreadPlan planThreads(int asked, int units, const char* unitName, unsigned machineThreads);

class GenePool {
public:
    // One gene's analysis, run on worker `worker` (0 .. threads-1, for
    // per-worker caches): appends the gene's rows, false when it leaves none.
    using Analysis = std::function<bool(int worker, GeneRows& rows)>;
    // Runs in the calling thread, in gene order: prints the gene's opening
    // lines and returns its analysis (empty when there is nothing to analyse).
    using Prepare = std::function<Analysis()>;

    // The rows go to `files` (each gene's summary rows, GeneRows::summary,
    // too, in gene order); `progress` may be null (standard error is not a
    // terminal). A worker thread the system cannot start stops the run
    // (FatalError) once those started have stopped.
    GenePool(int threads, RunFiles& files, ProgressLine* progress);
    ~GenePool();
    GenePool(const GenePool&) = delete;
    GenePool& operator=(const GenePool&) = delete;

    int workers() const { return threads_; }
    // Prepares the next gene and analyses it (one thread) or queues it.
    void add(const Prepare& prepare);
    // A unit of the run that is not analysed at all (a variant below the
    // call-rate bound): counted as skipped, in its place among the genes.
    void skip();
    // Writes every queued gene; rethrows the stop of the first gene that met one.
    void finish();
    // What became of the genes written so far.
    const RunCounts& counts() const { return counts_; }

private:
    struct Job {
        std::string console;
        GeneRows rows;
        Analysis analysis;
        bool written = false;
        bool done = false;
        bool skipped = false;  // nothing to analyse, or skip()
        std::exception_ptr error;
    };

    void work(int worker);
    // Ends the workers' loops and joins them.
    void stopWorkers();
    // Waits for the oldest gene and writes it (or rethrows its stop).
    void commitFront();
    // Writes the genes at the front that are finished.
    void commitReady();
    void commit(Job& job);
    // Counts a unit that is finished (written or not) and updates the progress line.
    void tally(const Job& job);
    void eraseProgressForConsole();

    int threads_;
    RunFiles& files_;
    ProgressLine* progress_;
    RunCounts counts_;
    int finished_ = 0;
    std::size_t window_;

    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_;
    std::deque<std::shared_ptr<Job>> order_;    // genes not yet written, in gene order
    std::deque<std::shared_ptr<Job>> pending_;  // genes not yet taken by a worker
    bool stopping_ = false;
    std::vector<std::thread> pool_;
};
