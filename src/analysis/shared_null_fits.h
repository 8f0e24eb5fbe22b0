// Fits shared by the workers of a run, keyed by their sample's values: the
// secondary traits' null fits (the primary trait's null fits are its
// engine's, stats/primary_likelihood_engine.h, keyed by the subjects left
// out). Under trait-dependent sampling a fit is the costly part of a gene
// (an EM over every sequenced and non-sequenced subject). The first worker
// that needs the fit of a sample builds it, any other worker that needs the
// same sample meanwhile waits for it, and all of them share the result. The
// very first fit of a run, which every worker waits for, is built on all of
// the run's threads; later fits on the worker's own. A fit is the same
// whichever worker builds it and on how many threads, so sharing changes no
// number.
//
// The secondary-trait likelihood tests fit the primary trait with the gene's
// count as a design column (their null fit): the sample of such a fit holds
// that column, so a fit is shared wherever the count and the subjects agree
// (the tests and the summary statistics of a gene, traits whose subjects come
// in the same order).
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

#include "numeric/containers.h"
#include "stats/em_tds.h"

template <class Model>
class SharedNullFits {
public:
    using Fit = std::shared_ptr<const Model>;
    // threads: the run's threads, for the first fit. keep: how many samples
    // are kept at most (at least threads + 1, the default): the one most
    // units share and the most recently used, among them those of the units
    // in progress.
    explicit SharedNullFits(int threads, int keep = 0)
        : threads_(threads < 1 ? 1 : threads), keep_(keep > threads_ + 1 ? keep : threads_ + 1) {}

    // The fit of `sample`: a shared one when some worker built or is building
    // it, otherwise build(sample, threads) on this worker.
    Fit get(const TdsSample& sample, const std::function<Model(const TdsSample&, int threads)>& build) {
        std::promise<Fit> promise;
        std::shared_future<Fit> existing;
        int threads = 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++clock_;
            for (Entry& e : entries_)
                if (sameTdsSample(e.sample, sample)) {
                    existing = e.fit;
                    ++e.uses;
                    e.lastUse = clock_;
                    break;
                }
            if (!existing.valid()) {
                if (first_) {
                    threads = threads_;
                    first_ = false;
                }
                if (entries_.size() >= static_cast<std::size_t>(keep_)) evictOne();
                entries_.push_back(Entry{sample, promise.get_future().share(), 1, clock_});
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
        std::int64_t uses = 0;
        std::int64_t lastUse = 0;
    };
    // Drops the least recently used sample but one: the samples of a run
    // differ by the subjects a unit leaves out for a missing score, so the
    // one with the most subjects (of those, the one used most) is the one
    // most units share, and a run of samples met once each (variants with
    // missing genotypes) does not push it out.
    void evictOne() {
        std::size_t most = 0;
        for (std::size_t k = 1; k < entries_.size(); ++k) {
            const Entry& e = entries_[k];
            const Entry& m = entries_[most];
            if (e.sample.n1 > m.sample.n1 || (e.sample.n1 == m.sample.n1 && e.uses > m.uses)) most = k;
        }
        std::size_t oldest = entries_.size();
        for (std::size_t k = 0; k < entries_.size(); ++k)
            if (k != most && (oldest == entries_.size() || entries_[k].lastUse < entries_[oldest].lastUse)) oldest = k;
        entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(oldest));
    }

    int threads_;
    int keep_;
    bool first_ = true;
    std::int64_t clock_ = 0;
    std::mutex mutex_;
    std::vector<Entry> entries_;
};

// The primary fit with the burden or count column g (n1 entries) that the
// secondary-trait likelihood tests of `sample` start from
// (fitPrimaryWithBurden): the run's shared one, or one fitted here.
std::shared_ptr<const PrimaryFullFit> primaryFullFitFor(const TdsSample& sample, const DVector& g,
                                                        SharedNullFits<PrimaryFullFit>* shared);
