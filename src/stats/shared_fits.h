// Fits shared by the workers of a run, one per analysis sample. A null fit
// depends on the sample only, not on the gene, and under trait-dependent
// sampling it is the costly part of the start (an EM over every sequenced and
// non-sequenced subject). The samples of an engine are its frame's subjects
// less those a unit leaves out (a missing score), so a sample is named by
// the frame positions it leaves out: two units share a fit exactly when they
// leave out the same subjects, and nothing is compared value by value.
//
// The first worker that needs the fit of a sample builds it, any other worker
// that needs the same sample meanwhile waits for it, and all of them share
// the result. The very first fit, which every worker waits for, is built on
// all of the run's threads; later fits (samples that differ by missing
// scores) on the worker's own. A fit is the same whichever worker builds it
// and on how many threads, so sharing changes no number.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <vector>

// The subjects of a frame a sample leaves out: their frame positions,
// ascending; empty for the whole frame.
struct SampleKey {
    std::vector<int> leftOut;
    friend bool operator==(const SampleKey&, const SampleKey&) = default;
};
// Whether sample a has more subjects than sample b.
inline bool moreSubjects(const SampleKey& a, const SampleKey& b) { return a.leftOut.size() < b.leftOut.size(); }

// A store keyed by samples: Key has == (the same sample) and moreSubjects
// (which sample most units share).
template <class Fit, class Key = SampleKey>
class SharedFits {
public:
    using Shared = std::shared_ptr<const Fit>;
    // threads: the run's threads, for the first fit. keep: how many samples
    // are kept at most (at least threads + 1, the default): the one with the
    // most subjects and the most recently used, among them those of the
    // units in progress.
    explicit SharedFits(int threads, int keep = 0)
        : threads_(threads < 1 ? 1 : threads), keep_(keep > threads_ + 1 ? keep : threads_ + 1) {}
    SharedFits(const SharedFits&) = delete;
    SharedFits& operator=(const SharedFits&) = delete;

    // The fit of `key`: a shared one when some worker built or is building
    // it, otherwise build(threads) on this worker.
    Shared get(const Key& key, const std::function<Fit(int threads)>& build) {
        std::promise<Shared> promise;
        std::shared_future<Shared> existing;
        int threads = 1;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            ++clock_;
            for (Entry& e : entries_)
                if (e.key == key) {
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
                entries_.push_back(Entry{key, promise.get_future().share(), 1, clock_});
            }
        }
        if (existing.valid()) return existing.get();
        try {
            Shared fit = std::make_shared<const Fit>(build(threads));
            promise.set_value(fit);
            return fit;
        } catch (...) {
            promise.set_exception(std::current_exception());
            throw;
        }
    }

private:
    struct Entry {
        Key key;
        std::shared_future<Shared> fit;
        std::int64_t uses = 0;
        std::int64_t lastUse = 0;
    };
    // Drops the least recently used sample but one: the one with the most
    // subjects (fewest left out; of those, the one used most) is the one most
    // units share, and a run of samples met once each (variants with missing
    // genotypes) does not push it out.
    void evictOne() {
        std::size_t most = 0;
        for (std::size_t k = 1; k < entries_.size(); ++k) {
            const Entry& e = entries_[k];
            const Entry& m = entries_[most];
            if (moreSubjects(e.key, m.key) || (!moreSubjects(m.key, e.key) && e.uses > m.uses)) most = k;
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
