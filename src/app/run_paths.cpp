/*
 * Builds, from the settings, the lists of files a run reads and writes and hands them to
 * checkOutputPaths with the same rules each time. runInputs lists the inputs the run will read
 * plus those the user named by option even when unused. runOutputs lists the results, log, -table
 * and -meta files. checkRunPaths runs before any input is read. checkDetailPaths repeats the whole
 * check with the detail files added, once the trait names are known.
 */
#include "app/run_paths.h"

#include "base/errors.h"
#include "output/output_files.h"

namespace {

// Pairs the path with a description naming its option, used in the check's messages.
InputName input(const std::string& path, const char* option) {
    return {path, std::string("the input file of ") + option};
}

// The first rule is always on; the second is on exactly when -chunk was given.
OutputRules runRules(const Settings& settings) { return {true, settings.chunk.has_value()}; }

// "the primary trait", "secondary trait 2"
std::string traitName(const Settings& settings, std::size_t trait) {
    // With no secondary traits the only detail file belongs to the primary trait at index 0.
    // Otherwise the index is the secondary trait's number: N_SEC 2 and trait 2 give "secondary
    // trait 2".
    return settings.N_SEC == 0 ? std::string("the primary trait") : "secondary trait " + std::to_string(trait);
}

}  // namespace

std::vector<InputName> runInputs(const Settings& s) {
    std::vector<InputName> inputs = {input(s.seqPheno(), "-pfile_seq")};
    if (s.useNonseq() || s.nonseqPhenoOption) inputs.push_back(input(s.nonseqPheno(), "-pfile_nonseq"));
    if (s.whichCovOption) inputs.push_back(input(s.whichCov(), "-cov"));
    // The -gfile file is listed when no -vcf replaces it, or when -gfile was given explicitly
    // alongside -vcf.
    if (!s.vcfFile || s.scoreFileOption) inputs.push_back(input(s.scoreFile(), "-gfile"));
    if (s.vcfFile) inputs.push_back(input(*s.vcfFile, "-vcf"));
    // The mapping file is listed when a burden run reads it (no -regions), or when -mfile was
    // named even though unused.
    if ((s.burden() && !s.regionsFile) || s.mapFileOption) inputs.push_back(input(s.mapFile(), "-mfile"));
    if (s.regionsFile) inputs.push_back(input(*s.regionsFile, "-regions"));
    // The weight file is listed when the chosen test reads weight columns, or when -wfile was
    // named.
    if (s.test().columns == ColumnKind::WeightColumns || s.wfileOption) inputs.push_back(input(s.wfile(), "-wfile"));
    if (s.geneListFile) inputs.push_back(input(*s.geneListFile, "-genes"));
    return inputs;
}

std::vector<OutputName> runOutputs(const Settings& s) {
    std::vector<OutputName> outputs = {{s.outFile(), "-ofile"}};
    // Only the tests that are not multi-score write the log file.
    if (!s.multiScore()) outputs.push_back({s.logFile(), "-msglog"});
    if (s.tableFile) outputs.push_back({*s.tableFile, "-table"});
    if (s.summaryFile) outputs.push_back({*s.summaryFile, "-meta"});
    return outputs;
}

void checkRunPaths(const Settings& settings) { checkOutputPaths(runInputs(settings), runOutputs(settings), runRules(settings)); }

void checkDetailPaths(const Settings& settings, const std::vector<std::string>& traitHeader) {
    // Only multi-score tests write detail files, so the others have nothing to add.
    if (!settings.multiScore()) return;
    // Without secondary traits, column 0 (the primary trait) gets the detail file. With them, only
    // columns 1 to the header's end do. A three-name header with N_SEC 2 gives traits 1 and 2.
    const std::size_t first = settings.N_SEC == 0 ? 0 : 1;
    std::vector<OutputName> outputs = runOutputs(settings);
    std::vector<std::pair<std::size_t, std::string>> details;  // trait, file
    for (std::size_t t = first; t < traitHeader.size(); ++t) {
        const std::string name = detailFileName(settings.outFile(), traitHeader[t]);
        // An empty trait name would make the detail name equal the results file, per the message.
        if (traitHeader[t].empty())
            throw FatalError("Error: " + traitName(settings, t) + " of '" + settings.seqPheno() +
                             "' has no name; its detail file would be the results file '" + settings.outFile() +
                             "' itself.");
        // Each new name is compared with all earlier ones, so the first clash is reported with the
        // earlier trait's index first.
        for (const auto& [other, otherName] : details)
            if (otherName == name)
                throw FatalError("Error: secondary traits " + std::to_string(other) + " and " + std::to_string(t) +
                                 " of '" + settings.seqPheno() + "' would share the detail file '" + name +
                                 "'; give them names of their own.");
        details.emplace_back(t, name);
        outputs.push_back({name, "the detail file of " + traitName(settings, t)});
    }
    // The full check runs again with the detail files appended. Detail files are thus checked
    // against every input and against the other outputs, not only against one another.
    checkOutputPaths(runInputs(settings), outputs, runRules(settings));
}
