// Null fits shared by the workers of a run. The null fit of the primary trait
// depends on the analysis sample only, not on the gene, and under
// trait-dependent sampling it is the costly part of the start (an EM over
// every sequenced and non-sequenced subject). The first worker that needs the
// fit of a sample builds it, any other worker that needs the same sample
// meanwhile waits for it, and all of them share the result. The very first
// fit of a run, which every worker waits for, is built on all of the run's
// threads; later fits (samples that differ by missing scores) on the worker's
// own. A fit is the same whichever worker builds it and on how many threads,
// so sharing changes no number.
#pragma once

#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "stats/em_tds.h"

template <class Model>
class SharedNullFits {
public:
    using Fit = std::shared_ptr<const Model>;
    // threads: the run's threads, for the first fit.
    explicit SharedNullFits(int threads) : threads_(threads < 1 ? 1 : threads) {}

    // The fit of `sample`: a shared one when some worker built or is building
    // it, otherwise build(sample, threads) on this worker.
    Fit get(const TdsSample& sample, const std::function<Model(const TdsSample&, int threads)>& build) {
        std::promise<Fit> promise;
        std::shared_future<Fit> existing;
        int threads = 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            for (const Entry& e : entries_)
                if (sameTdsSample(e.sample, sample)) {
                    existing = e.fit;
                    break;
                }
            if (!existing.valid()) {
                if (first_) {
                    threads = threads_;
                    first_ = false;
                }
                // A few recent samples are kept: the one most genes share and
                // those of the genes in progress.
                if (entries_.size() > static_cast<std::size_t>(threads_)) entries_.erase(entries_.begin());
                entries_.push_back(Entry{sample, promise.get_future().share()});
            }
        }
        if (existing.valid()) return existing.get();
        try {
            Fit fit = std::make_shared<const Model>(build(sample, threads));
            promise.set_value(fit);
            return fit;
        } catch (...) {
            promise.set_exception(std::current_exception());
            throw;
        }
    }

private:
    struct Entry {
        TdsSample sample;
        std::shared_future<Fit> fit;
    };
    int threads_;
    bool first_ = true;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};
