// A gene's result handed to the writers by the runners: its console notices
// printed and its rows appended to the record the run's files append; and,
// when the run stops while a gene is analysed, the notices met so far
// printed before the stop's message, in the order they arose.
#pragma once

#include "output/output_files.h"
#include "study/gene_result.h"
#include "study/run_layout.h"

// The gene's notices printed and its rows and table records appended to `rows`.
void writeGene(const RunLayout& layout, const GeneResult& gene, GeneRows& rows);

// While alive over a gene's analysis: when the scope is left by an
// exception (the run stops), prints the gene's notices so far.
class NoticesOnStop {
public:
    NoticesOnStop(const RunLayout& layout, const GeneResult& gene);
    ~NoticesOnStop();
    NoticesOnStop(const NoticesOnStop&) = delete;
    NoticesOnStop& operator=(const NoticesOnStop&) = delete;

private:
    const RunLayout& layout_;
    const GeneResult& gene_;
    int exceptions_;
};
