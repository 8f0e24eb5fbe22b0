#include <fstream>
#include <cstdio>
#include "input/pheno_seq.h"

#include <cmath>
#include <vector>

#include "base/console.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

struct SubjectRow {
    double prim = 0.0;
    std::vector<double> values;  // secondary traits, then covariates
};

}  // namespace

PhenoSeq readPhenoSeq(const Settings& settings) {
    if (settings.idColumn) {  // TEMPORARY HACK, never committed
        std::ifstream in(settings.seqPheno);
        std::string tmp = settings.seqPheno + ".noid.tmp", line;
        std::ofstream out(tmp);
        std::vector<std::string> ids;
        bool first = true;
        while (std::getline(in, line)) {
            auto t = line.find('\t');
            if (!first) ids.push_back(line.substr(0, t));
            first = false;
            out << line.substr(t + 1) << "\n";
        }
        out.close();
        Settings s2 = settings;
        s2.idColumn.reset();
        s2.seqPheno = tmp;
                PhenoSeq ph = readPhenoSeq(s2);
        std::remove(tmp.c_str());
        ph.subjectIDs = ids;
        return ph;
    }
    printMessage("\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........");
    const std::string& file = settings.seqPheno;
    TabFile tab(file, formatText("fail\nError: Cannot open phenotype file for sequenced subjects '%s'.\n",
                                 file.c_str()));

    const bool hasPrimary = settings.design != Design::Random;
    const int nsec = settings.N_SEC;
    PhenoSeq ph;
    if (!tab.next()) tab.requireLines();
    const std::vector<std::string_view>& fields = tab.fields();
    const int ncol = tab.fieldCount();
    const long p = hasPrimary ? static_cast<long>(ncol) - nsec : static_cast<long>(ncol) - nsec + 1;
    if (nsec < 0 || p < 1)
        throw FatalError(formatText(
            "fail\nError: the phenotype file for sequenced subjects has too few columns for %d secondary trait(s).",
            nsec));
    ph.p = static_cast<int>(p);
    ph.traitHeader.assign(static_cast<std::size_t>(nsec) + 1, std::string());
    // Header: trait names; the covariate names are not kept.
    if (hasPrimary) {
        for (int k = 0; k <= nsec; ++k) ph.traitHeader[k] = std::string(fields[k]);
    } else {
        for (int k = 1; k <= nsec; ++k) ph.traitHeader[k] = std::string(fields[k - 1]);
    }

    const int firstValue = hasPrimary ? 1 : 0;  // column of the first secondary trait
    const int nvalues = nsec + ph.p - 1;
    std::vector<double> prim;
    std::vector<double> values;  // row-major, nvalues per subject
    int n1 = 0;
    while (tab.next()) {
        ++n1;
        if (hasPrimary) prim.push_back(tab.number(0));
        for (int k = 0; k < nvalues; ++k) {
            std::string_view f = fields[firstValue + k];
            values.push_back(isNAField(f) ? kMissingValue : recordedValue(tab.number(f, firstValue + k)));
        }
    }

    if (n1 == 0) throw FatalError(formatText("fail\nError: '%s' has a header line but no subject.", file.c_str()));
    ph.n1 = n1;
    ph.CRC_LB = ph.n1 * settings.CR_LB;
    ph.sec = dmatrix(0, ph.n1 - 1, 0, nsec - 1);
    ph.covariates = dmatrix(0, ph.n1 - 1, 0, ph.p - 1);
    if (hasPrimary) {
        ph.seq_prim = dvector(0, ph.n1 - 1);
        for (int i = 0; i < ph.n1; ++i) ph.seq_prim[i] = prim[i];
    }
    for (int i = 0; i < ph.n1; ++i) {
        const double* row = values.data() + static_cast<std::size_t>(i) * nvalues;
        for (int k = 0; k < nsec; ++k) ph.sec[i][k] = row[k];
        ph.covariates[i][0] = 1.0;
        for (int j = 1; j < ph.p; ++j) ph.covariates[i][j] = row[nsec + j - 1];
    }

    // A covariate never observed has no mean and no mode to fill in with.
    for (int j = 1; j < ph.p; ++j) {
        bool observed = false;
        for (int i = 0; i < ph.n1 && !observed; ++i) observed = !std::isnan(ph.covariates[i][j]);
        if (!observed)
            throw FatalError(formatText("fail\nError: covariate column %d of '%s' has no observed value.", j,
                                        file.c_str()));
    }
    // A secondary trait never observed, or with one value only, carries no
    // information: its scores would be rounding noise.
    for (int k = 0; k < nsec; ++k) {
        int observed = 0;
        bool varies = false;
        double first = 0.0;
        for (int i = 0; i < ph.n1; ++i) {
            const double v = ph.sec[i][k];
            if (std::isnan(v)) continue;
            if (observed++ == 0) first = v;
            else if (v != first) varies = true;
        }
        if (observed == 0)
            throw FatalError(formatText("fail\nError: secondary trait %d of '%s' has no observed value.", k + 1,
                                        file.c_str()));
        if (!varies)
            throw FatalError(formatText("fail\nError: secondary trait %d of '%s' takes one value only; it cannot "
                                        "be analysed.",
                                        k + 1, file.c_str()));
    }
    printMessage("successful");

    if (settings.design == Design::CaseControl) {
        for (int i = 0; i < ph.n1; ++i) {
            double y = ph.seq_prim[i];
            if (!(std::fabs(y) <= 1e-10 || std::fabs(y - 1.0) <= 1e-10))
                throw FatalError("fail\nError: Only allow value 0 or 1 for the primary trait under case-control sampling.");
        }
    }
    // Likewise a primary trait equal for every sequenced subject (under
    // case-control sampling: no cases, or no controls).
    if (hasPrimary) {
        bool varies = false;
        for (int i = 1; i < ph.n1 && !varies; ++i)
            varies = settings.design == Design::CaseControl ? std::fabs(ph.seq_prim[i] - ph.seq_prim[0]) > 0.5
                                              : ph.seq_prim[i] != ph.seq_prim[0];
        if (!varies)
            throw FatalError(formatText("Error: the primary trait of '%s' takes one value only; it cannot be analysed.",
                                        file.c_str()));
    }
    return ph;
}
