#include "input/pheno_seq.h"

#include <cmath>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "base/console.h"
#include "input/tab_file.h"
#include "input/text_fields.h"
#include "base/errors.h"

namespace {

// Which 0-based columns of the file hold what. Columns in no role are not read.
struct ColumnRoles {
    std::optional<int> id;
    std::optional<int> primary;  // TDS and CC only
    std::vector<int> secondary;  // in trait order
    std::vector<int> covariates; // in covariate order
};

std::string tooFewColumnsMessage(int nsec) {
    return formatText("fail\nError: the phenotype file for sequenced subjects has too few columns for %d secondary "
                      "trait(s).",
                      nsec);
}

// Looks columns up by header name and hands each out once: a column taken
// twice (the same name listed twice, given to two roles, or the ID column
// given a role) stops the run.
class HeaderNames {
public:
    HeaderNames(const std::vector<std::string_view>& header, const std::string& file)
        : header_(header), file_(file), taken_(header.size(), false) {
        byName_.reserve(header.size());
        for (std::size_t c = 0; c < header.size(); ++c) {
            auto [at, inserted] = byName_.emplace(header[c], static_cast<int>(c));
            // A name on two columns does not say which one is meant.
            if (!inserted) at->second = kAmbiguous;
        }
    }

    int column(const std::string& name) const {
        auto at = byName_.find(name);
        if (at == byName_.end())
            throw FatalError(formatText("fail\nError: '%s' has no column named '%s'.", file_.c_str(), name.c_str()));
        if (at->second == kAmbiguous)
            throw FatalError(formatText("fail\nError: '%s' has more than one column named '%s'.", file_.c_str(),
                                        name.c_str()));
        return at->second;
    }

    // Marks `column` as used; throws when it already is.
    int take(int column) {
        if (taken_[static_cast<std::size_t>(column)])
            throw FatalError(formatText("fail\nError: column '%s' is named twice.",
                                        std::string(header_[static_cast<std::size_t>(column)]).c_str()));
        taken_[static_cast<std::size_t>(column)] = true;
        return column;
    }
    int takeNamed(const std::string& name) { return take(column(name)); }
    bool taken(int column) const { return taken_[static_cast<std::size_t>(column)]; }

private:
    static constexpr int kAmbiguous = -1;
    const std::vector<std::string_view>& header_;
    const std::string& file_;
    std::unordered_map<std::string_view, int> byName_;
    std::vector<bool> taken_;
};

// The roles of the columns: by header name once any role is named; otherwise
// by position (primary, N_SEC secondary traits, covariates), the ID column
// taken out.
ColumnRoles assignRoles(const Settings& settings, const std::vector<std::string_view>& header,
                        const std::string& file) {
    const bool hasPrimary = settings.design != Design::Random;
    const int nsec = settings.N_SEC;
    const int ncol = static_cast<int>(header.size());
    HeaderNames names(header, file);
    ColumnRoles roles;
    if (settings.idColumn) roles.id = names.takeNamed(*settings.idColumn);

    if (!settings.columnsByName()) {
        std::vector<int> rest;
        for (int c = 0; c < ncol; ++c)
            if (c != roles.id) rest.push_back(c);
        const long covariates = static_cast<long>(rest.size()) - nsec - (hasPrimary ? 1 : 0);
        if (nsec < 0 || covariates < 0) throw FatalError(tooFewColumnsMessage(nsec));
        auto next = rest.begin();
        if (hasPrimary) roles.primary = *next++;
        roles.secondary.assign(next, next + nsec);
        roles.covariates.assign(next + nsec, rest.end());
        return roles;
    }

    const std::vector<std::string> none;
    const std::vector<std::string>& secondary = settings.secondaryColumns ? *settings.secondaryColumns : none;
    // The option checks make N_SEC the number of secondary traits named.
    if (nsec != static_cast<int>(secondary.size()))
        throw FatalError(formatText("fail\nError: -nsec %d disagrees with the %d secondary trait(s) named with -secondary.",
                                    nsec, static_cast<int>(secondary.size())));
    if (hasPrimary) {
        if (settings.primaryColumn) {
            roles.primary = names.takeNamed(*settings.primaryColumn);
        } else {
            // Without -primary the primary trait stays the first column (the
            // first but the ID column).
            const int first = roles.id == 0 ? 1 : 0;
            if (first >= ncol) throw FatalError(tooFewColumnsMessage(nsec));
            roles.primary = names.take(first);
        }
    }
    for (const std::string& name : secondary) roles.secondary.push_back(names.takeNamed(name));
    if (settings.covariateColumns)
        for (const std::string& name : *settings.covariateColumns) roles.covariates.push_back(names.takeNamed(name));
    return roles;
}

// assignRoles, except that a header that is one field of words separated by
// spaces stops as a file not separated by tabs rather than as one column.
ColumnRoles rolesOfHeader(const Settings& settings, const std::vector<std::string_view>& header,
                          const std::string& file) {
    try {
        return assignRoles(settings, header, file);
    } catch (const FatalError&) {
        if (header.size() == 1 && spaceSeparated(header[0])) throw FatalError(spaceSeparatedMessage(1, file));
        throw;
    }
}

// A trait or covariate value beyond kLargestMagnitude stops the run (a
// missing value, NaN, passes).
void checkMagnitude(double value, const TabFile& tab, std::string_view field, int column) {
    if (std::fabs(value) > kLargestMagnitude)
        throw FatalError(tooLargeMessage(tab.lineNumber(), column + 1, tab.path(), field));
}

}  // namespace

PhenoSeq readPhenoSeq(const Settings& settings) {
    printMessage("\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........");
    const std::string& file = settings.seqPheno();
    TabFile tab(file, formatText("fail\nError: Cannot open phenotype file for sequenced subjects '%s'.\n",
                                 file.c_str()),
                FirstLine::Header);

    const bool hasPrimary = settings.design != Design::Random;
    const int nsec = settings.N_SEC;
    PhenoSeq ph;
    if (!tab.next()) tab.requireLines();
    const std::vector<std::string_view>& fields = tab.fields();
    const ColumnRoles roles = rolesOfHeader(settings, fields, file);
    ph.p = static_cast<int>(roles.covariates.size()) + 1;
    ph.traitHeader.assign(static_cast<std::size_t>(nsec) + 1, std::string());
    if (roles.primary) ph.traitHeader[0] = std::string(fields[static_cast<std::size_t>(*roles.primary)]);
    for (int k = 0; k < nsec; ++k) ph.traitHeader[k + 1] = std::string(fields[static_cast<std::size_t>(roles.secondary[k])]);
    for (int c : roles.covariates) ph.covariateNames.emplace_back(fields[static_cast<std::size_t>(c)]);

    // Secondary traits, then covariates: the columns read as values.
    std::vector<int> valueColumns = roles.secondary;
    valueColumns.insert(valueColumns.end(), roles.covariates.begin(), roles.covariates.end());
    const int nvalues = static_cast<int>(valueColumns.size());
    std::vector<double> prim;
    std::vector<double> values;  // row-major, nvalues per subject
    // Line of each subject ID, to find a second subject with the same ID.
    std::unordered_map<std::string, int> idLine;
    int n1 = 0;
    while (tab.next()) {
        ++n1;
        if (roles.id) {
            std::string id(fields[static_cast<std::size_t>(*roles.id)]);
            auto [at, inserted] = idLine.emplace(id, tab.lineNumber());
            if (!inserted)
                throw FatalError(formatText("fail\nError: subject ID '%s' is on lines %d and %d of '%s'.", id.c_str(),
                                            at->second, tab.lineNumber(), file.c_str()));
            ph.subjectIDs.push_back(std::move(id));
        }
        if (roles.primary) {
            const std::string_view f = fields[static_cast<std::size_t>(*roles.primary)];
            if (isMissingEntry(f)) throw FatalError(primaryMissingMessage(tab.lineNumber(), *roles.primary + 1, file));
            const double y = tab.number(f, *roles.primary);
            checkMagnitude(y, tab, f, *roles.primary);
            prim.push_back(y);
        }
        for (int column : valueColumns) {
            std::string_view f = fields[static_cast<std::size_t>(column)];
            const double v = tab.value(f, column);
            checkMagnitude(v, tab, f, column);
            values.push_back(v);
        }
    }

    if (n1 == 0) throw FatalError(formatText("fail\nError: '%s' has a header line but no subject.", file.c_str()));
    ph.n1 = n1;
    ph.CRC_LB = ph.n1 * settings.callRateLowerBound();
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
    // Under trait-dependent sampling the primary trait is the quantitative
    // trait the subjects were selected on; two values (a 0/1 column, sex)
    // mean that another column took its place.
    if (settings.design == Design::TDS) {
        bool third = false;
        const double first = ph.seq_prim[0];
        std::optional<double> second;
        for (int i = 1; i < ph.n1 && !third; ++i) {
            const double y = ph.seq_prim[i];
            if (y == first) continue;
            if (!second) second = y;
            else third = y != *second;
        }
        if (!third)
            printMessage(formatText("Warning: the primary trait '%s' (column %d of '%s') takes only 2 distinct values; "
                                    "under trait-dependent sampling it is the quantitative trait the subjects were "
                                    "selected on. Name that column with -primary.\n",
                                    ph.traitHeader[0].c_str(), *roles.primary + 1, file.c_str()));
    }
    return ph;
}
