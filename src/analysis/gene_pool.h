// Genes analysed on a pool of worker threads. Each gene's console text and
// file rows are held back and written strictly in gene order, so a run with
// several threads writes exactly what a one-thread run writes; a stop met in
// a gene comes after everything of the genes before it and leaves no trace
// of the genes after it.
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

class GenePool {
public:
    // One gene's analysis, run on worker `worker` (0 .. threads-1, for
    // per-worker caches): appends the gene's rows, false when it leaves none.
    using Analysis = std::function<bool(int worker, GeneRows& rows)>;
    // Runs in the calling thread, in gene order: prints the gene's opening
    // lines and returns its analysis (empty when there is nothing to analyse).
    using Prepare = std::function<Analysis()>;

    GenePool(int threads, std::string outFile, std::string logFile, bool withLog);
    ~GenePool();
    GenePool(const GenePool&) = delete;
    GenePool& operator=(const GenePool&) = delete;

    int workers() const { return threads_; }
    // Prepares the next gene and analyses it (one thread) or queues it.
    void add(const Prepare& prepare);
    // Writes every queued gene; rethrows the stop of the first gene that met one.
    void finish();

private:
    struct Job {
        std::string console;
        GeneRows rows;
        Analysis analysis;
        bool written = false;
        bool done = false;
        std::exception_ptr error;
    };

    void work(int worker);
    // Waits for the oldest gene and writes it (or rethrows its stop).
    void commitFront();
    void commit(Job& job);

    int threads_;
    std::string outFile_, logFile_;
    bool withLog_;
    std::size_t window_;

    std::mutex mutex_;
    std::condition_variable workReady_, jobDone_;
    std::deque<std::shared_ptr<Job>> order_;    // genes not yet written, in gene order
    std::deque<std::shared_ptr<Job>> pending_;  // genes not yet taken by a worker
    bool stopping_ = false;
    std::vector<std::thread> pool_;
};
