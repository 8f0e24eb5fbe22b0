/*
 * Prints a gene's notices and appends its rows; NoticesOnStop prints the notices instead when its
 * scope unwinds through an exception raised after it was built.
 */
#include "analysis/gene_writing.h"

#include <exception>

#include "base/console_sink.h"
#include "output/gene_output.h"

void writeGene(const RunLayout& layout, const GeneResult& gene, GeneRows& rows) {
    if (!gene.notices.empty()) consoleWrite(noticesText(layout, gene));
    appendGeneRows(layout, gene, rows);
}

NoticesOnStop::NoticesOnStop(const RunLayout& layout, const GeneResult& gene)
    : layout_(layout), gene_(gene), exceptions_(std::uncaught_exceptions()) {}

NoticesOnStop::~NoticesOnStop() {
    // A count no higher than at construction means no new exception is unwinding this scope.
    if (std::uncaught_exceptions() <= exceptions_ || gene_.notices.empty()) return;
    // Throwing from a destructor during unwinding would terminate the program, so print failures
    // are swallowed.
    try {
        consoleWrite(noticesText(layout_, gene_));
    } catch (...) {
    }
}
