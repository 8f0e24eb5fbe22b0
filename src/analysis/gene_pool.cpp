/*
 * Prepares each gene in the calling thread and, with more than one worker, hands its analysis to
 * worker threads through pending_, while order_ keeps every gene in sequence. Workers capture the
 * console text into the job and mark it done under the mutex. The calling thread writes jobs only
 * from the front of order_, waiting on jobDone_ when the oldest is unfinished. The first job
 * holding an error stops the workers and is rethrown after the genes before it are written.
 */
#include "analysis/gene_pool.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "base/console.h"
#include "base/console_sink.h"
#include "base/errors.h"
#include "numeric/parallel_ranges.h"

ThreadPlan planThreads(int asked, int units, const char* unitName, unsigned machineThreads) {
    ThreadPlan plan;
    // The machine count is clamped to 1 .. 2^20, so 0 counts as one thread and 4 * machine stays
    // within int.
    const int machine = static_cast<int>(std::min<unsigned>(std::max(machineThreads, 1u), 1u << 20));
    const int machineBound = kThreadsPerMachineThread * machine;
    const int wanted = poolWorkers(asked);
    plan.fitThreads = std::min(wanted, machineBound);
    // Example: -threads 16, 3 genes, 8 machine threads gives bound 32, fitThreads 16, workers 3,
    // and a note naming the genes.
    plan.workers = std::max(1, std::min(plan.fitThreads, units));
    // Nothing to analyse: the run says so itself.
    if (plan.workers == wanted || units < 1) return plan;
    const std::string used = plan.workers == 1 ? "1 thread is used" : formatText("%d threads are used", plan.workers);
    // Fewer workers than fitThreads means the unit count was the limit; otherwise the machine
    // bound was, e.g. -threads 64 on 8 machine threads gives 32.
    if (plan.workers < plan.fitThreads)
        plan.note = formatText("Note: -threads %d is more than the %s to analyse (%d); %s.", wanted, unitName, units,
                               used.c_str());
    else
        plan.note = formatText("Note: -threads %d is more than %d per thread of this machine (%d); %s.", wanted,
                               kThreadsPerMachineThread, machine, used.c_str());
    return plan;
}

GenePool::GenePool(int threads, RunFiles& files, ProgressLine* progress)
    : threads_(poolWorkers(threads)),
      files_(files),
      progress_(progress),
      window_(4 * static_cast<std::size_t>(threads_)) {
    if (threads_ > 1) {
        for (int w = 0; w < threads_; ++w) {
            try {
                pool_.emplace_back(&GenePool::work, this, w);
            } catch (const std::system_error& e) {
                // Joins the workers already started before throwing, so none outlives the pool.
                stopWorkers();
                throw FatalError(threadStartError(w + 1, threads_, e));
            }
        }
    }
}

GenePool::~GenePool() { stopWorkers(); }

void GenePool::stopWorkers() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        // Queued genes are dropped unanalysed; a worker already inside an analysis finishes it
        // before join returns.
        pending_.clear();
    }
    workReady_.notify_all();
    for (std::thread& t : pool_) t.join();
    pool_.clear();
}

void GenePool::work(int worker) {
    for (;;) {
        std::shared_ptr<Job> job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            workReady_.wait(lock, [&] { return stopping_ || !pending_.empty(); });
            if (stopping_) return;
            job = pending_.front();
            pending_.pop_front();
        }
        {
            // Text printed during the analysis is held in the job and written later, in gene
            // order, by commitFront.
            ConsoleCapture capture(job->console);
            try {
                job->written = job->analysis(worker, job->rows);
            } catch (...) {
                job->error = std::current_exception();
            }
        }
        {
            // done is set under the mutex because commitFront and commitReady read it under the
            // same lock.
            std::lock_guard<std::mutex> lock(mutex_);
            job->done = true;
        }
        jobDone_.notify_all();
    }
}

void GenePool::commit(Job& job) {
    if (job.error) {
        // The rows as far as they were built still reach the files.
        if (!job.rows.results.empty()) {
            // A failure writing these partial rows is swallowed so the gene's own error is
            // rethrown; such a gene is never tallied.
            try {
                files_.commit(job.rows);
            } catch (...) {
            }
        }
        std::rethrow_exception(job.error);
    }
    if (job.written) files_.commit(job.rows);
    // Appended even when the test wrote no rows, so a skipped gene still has its summary
    // statistics.
    if (!job.rows.summary.empty()) files_.appendSummary(job.rows.summary);
    tally(job);
}

void GenePool::tally(const Job& job) {
    if (job.written) {
        ++counts_.tested;
        // A gene counts once as lacking a p-value, however many of its tests lack one.
        for (const TableTest& test : job.rows.tests) {
            if (!test.pvalue) {
                ++counts_.withoutPvalue;
                break;
            }
        }
    } else {
        ++counts_.skipped;
    }
    ++finished_;
    if (progress_) progress_->update(finished_, steadySeconds());
}

void GenePool::eraseProgressForConsole() {
    if (progress_) progress_->eraseForConsole();
}

void GenePool::add(const Prepare& prepare) {
    // Inline path: prepare prints straight to the console, so the progress line is erased first,
    // and an exception from prepare propagates at once.
    if (threads_ == 1) {
        Job job;
        eraseProgressForConsole();
        job.analysis = prepare();
        if (!job.analysis) {
            tally(job);
            return;
        }
        try {
            job.written = job.analysis(0, job.rows);
        } catch (...) {
            job.error = std::current_exception();
        }
        commit(job);
        return;
    }

    auto job = std::make_shared<Job>();
    try {
        ConsoleCapture capture(job->console);
        job->analysis = prepare();
    } catch (...) {
        job->error = std::current_exception();
    }
    const bool queued = !job->error && job->analysis;
    // A job needing no worker is done at once, so it never holds up commitReady.
    job->done = !queued;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(job);
        if (queued) pending_.push_back(job);
    }
    // Next, the oldest genes are written while more than window_ are unwritten; with 2 workers the
    // ninth unwritten gene makes add wait for the first.
    if (queued) workReady_.notify_one();
    if (job->error) finish();  // a stop while preparing: nothing after it is analysed

    while (order_.size() > window_) commitFront();
    commitReady();
}

void GenePool::commitReady() {
    // Write what is ready, so the console follows the analysis.
    for (;;) {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (order_.empty() || !order_.front()->done) break;
        }
        commitFront();
    }
}

void GenePool::commitFront() {
    std::shared_ptr<Job> job;
    {
        std::unique_lock<std::mutex> lock(mutex_);
        // Callers only reach this with order_ non-empty.
        jobDone_.wait(lock, [&] { return order_.front()->done; });
        job = order_.front();
        order_.pop_front();
        if (job->error) {
            // Genes after a stop leave no trace: stop taking new ones.
            stopping_ = true;
            pending_.clear();
        }
    }
    // Wakes idle workers so they see stopping_ and return.
    if (job->error) workReady_.notify_all();
    // commit rethrows only after this console text, so the stop follows everything of the genes
    // before it.
    if (!job->console.empty()) eraseProgressForConsole();
    consoleWrite(job->console);
    commit(*job);
}

void GenePool::skip() {
    if (threads_ == 1) {
        tally(Job{});
        return;
    }
    auto job = std::make_shared<Job>();
    job->done = true;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        order_.push_back(job);
    }
    while (order_.size() > window_) commitFront();
    commitReady();
}

// If a job rethrows, the jobs after it stay unwritten.
void GenePool::finish() {
    while (!order_.empty()) commitFront();
}
