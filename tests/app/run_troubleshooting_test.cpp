// Whole runs on damaged copies of a small study: each kind of bad input of
// the README's troubleshooting table ends in the result it names, or in its
// clear error with exit status 1.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <functional>
#include <string>

#include "support/temp_files.h"

namespace {

// Each case copies this folder, so one case's damage never carries into the next case or into the
// intact baseline.
const std::string kStudy = std::string(TINDLE_FIXTURES) + "/app/trouble";
const std::string kStop = "\nTindleharrow was stopped due to error(s) listed above.\n\n";
// T1 tests of the secondary trait by the likelihood score test under TDS.
const std::string kArgs = "-nsec 1 -burden T1";

// Besides the console, it keeps the results and log files read from their default names. Cases
// that pass -ofile /dev/full still compare only the console.
struct RunOutcome {
    int status = -1;
    std::string out, err, results, log;
};

// The standard streams are written into the study folder itself. results and log are read after
// every run, so a failing run shows whatever those default names hold.
RunOutcome runIn(const ScratchDir& dir, const std::string& args) {
    const std::string command = "cd '" + dir.path().string() + "' && '" + std::string(TINDLE_BINARY) + "' " + args +
                                " > stdout.txt 2> stderr.txt";
    const int raw = std::system(command.c_str());
    RunOutcome r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = readWholeFile(dir.file("stdout.txt"));
    r.err = readWholeFile(dir.file("stderr.txt"));
    r.results = readWholeFile(dir.file("output.txt"));
    r.log = readWholeFile(dir.file("log.out"));
    return r;
}

// Rewrites every line of a file of the study folder.
void editLines(const ScratchDir& dir, const std::string& name, const std::function<std::string(int, std::string)>& edit) {
    const std::string text = readWholeFile(dir.file(name));
    std::string out;
    std::size_t start = 0;
    for (int lineNo = 1; start < text.size(); ++lineNo) {
        std::size_t nl = text.find('\n', start);
        out += edit(lineNo, text.substr(start, nl - start)) + "\n";
        start = nl + 1;
    }
    dir.write(name, out);
}

// Field `col` (0-based) of a tab-separated line replaced by `value`.
std::string setField(const std::string& line, int col, const std::string& value) {
    std::size_t begin = 0;
    // Each step moves begin just past the next tab, so col steps land at the start of field col.
    for (int k = 0; k < col; ++k) begin = line.find('\t', begin) + 1;
    std::size_t end = line.find('\t', begin);
    return line.substr(0, begin) + value + (end == std::string::npos ? "" : line.substr(end));
}

// It returns the rest of the first line containing id followed by a tab, without the ID and that
// tab. That is the variant's genotype columns, in subject order.
std::string genotypesOf(const ScratchDir& dir, const std::string& id) {
    const std::string text = readWholeFile(dir.file("geno.txt"));
    std::size_t at = text.find(id + "\t");
    return text.substr(at + id.size() + 1, text.find('\n', at) - at - id.size() - 1);
}

// The check each case ends in: an error with exit status 1, results and log equal to the intact
// run or to a run on a repaired copy, given result and log rows, or just a finished run.
enum class Expect { Error, SameAsIntact, SameAsFixed, Rows, Completes };

struct Case {
    const char* name;
    std::function<void(const ScratchDir&)> damage;
    Expect expect;
    std::string text;  // Error: the message line(s); Rows: results rows and log rows
    std::function<void(const ScratchDir&)> fix = nullptr;  // SameAsFixed: the input the run must equal
    // Most cases run the intact run's arguments. The others add or replace options to reach their
    // input or setting.
    std::string args = kArgs;
    std::string console = "";  // text the console must show besides
};

}  // namespace

TEST(Troubleshooting, EachKindOfBadInputEndsAsDocumented) {
    ScratchDir intactDir;
    intactDir.copyFrom(kStudy);
    // The baseline that every SameAsIntact case must reproduce and that every SameAsFixed case
    // must differ from.
    const RunOutcome intact = runIn(intactDir, kArgs);
    ASSERT_EQ(intact.status, 0) << intact.out;
    // Genes A and B are tested, gene C has no usable variant.
    ASSERT_NE(intact.results.find("\nGENE_A\t"), std::string::npos);
    ASSERT_NE(intact.results.find("\nGENE_B\t"), std::string::npos);
    EXPECT_EQ(intact.results.find("GENE_C"), std::string::npos);
    EXPECT_NE(intact.out.find("||---- GENE GENE_C ----||\n*********** Skip ***********\n"), std::string::npos);

    // Adding "\r" before the '\n' that editLines appends turns each line end into "\r\n".
    const auto crlf = [](int, std::string line) { return line + "\r"; };
    // It turns a per-file edit into a damage step that applies it to each of the four input files.
    const auto allFiles = [](const std::function<void(const ScratchDir&, const std::string&)>& f) {
        return [f](const ScratchDir& d) {
            for (const char* name : {"pheno_seq.txt", "pheno_nonseq.txt", "geno.txt", "mapping.txt"}) f(d, name);
        };
    };
    const Case cases[] = {
        {"ragged line",
         [](const ScratchDir& d) {
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 3 ? l.substr(0, l.rfind('\t')) : l; });
         },
         Expect::Error, "fail\nError: line 3 of 'pheno_seq.txt' has 3 fields, but its first line has 4.\n"},
        {"non-numeric field",
         [](const ScratchDir& d) {
             // setField counts from 0, so field 3 is the column the message numbers 4.
             editLines(d, "geno.txt", [](int n, std::string l) { return n == 2 ? setField(l, 3, "l") : l; });
         },
         Expect::Error, "fail\nError: line 2, column 4 of 'geno.txt': 'l' is not a number.\n"},
        {"decimal comma",
         [](const ScratchDir& d) {
             // A decimal comma in field 2, which the message reports as column 3.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 2 ? setField(l, 2, "51,2") : l; });
         },
         Expect::Error, "fail\nError: line 2, column 3 of 'pheno_seq.txt': '51,2' is not a number.\n"},
        {"empty file", [](const ScratchDir& d) { d.write("mapping.txt", ""); }, Expect::Error,
         "\nMAPPING FILE..........\nfail\nError: 'mapping.txt' is empty.\n"},
        {"Windows line ends", allFiles([crlf](const ScratchDir& d, const std::string& f) { editLines(d, f, crlf); }),
         Expect::SameAsIntact, ""},
        {"missing final newline", allFiles([](const ScratchDir& d, const std::string& f) {
             // It drops each file's last character, which is its final newline.
             std::string text = readWholeFile(d.file(f));
             d.write(f, text.substr(0, text.size() - 1));
         }),
         Expect::SameAsIntact, ""},
        {"trailing tab on every line",
         [](const ScratchDir& d) { editLines(d, "pheno_seq.txt", [](int, std::string l) { return l + "\t"; }); },
         Expect::Error, "fail\nError: line 2, column 5 of 'pheno_seq.txt': '' is not a number.\n"},
        {"trailing tab on one line",
         [](const ScratchDir& d) {
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 5 ? l + "\t" : l; });
         },
         Expect::Error, "fail\nError: line 5 of 'pheno_seq.txt' has 5 fields, but its first line has 4.\n"},
        {"trailing tab in the genotype file",
         [](const ScratchDir& d) { editLines(d, "geno.txt", [](int, std::string l) { return l + "\t"; }); },
         Expect::Error,
         "fail\nError: subject number not match in genetic variable file and phenotype file for sequenced subjects.\n"},
        // A repeated ID: the first line of the ID that passes the filters is the variant.
        {"duplicate variant ID, later line",
         [](const ScratchDir& d) {
             // The appended row comes after the original v1, so the original wins and the results
             // match the intact run.
             d.write("geno.txt", readWholeFile(d.file("geno.txt")) + "v1\t1\t1\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0\n");
         },
         Expect::SameAsIntact, ""},
        {"duplicate variant ID, earlier line",
         [](const ScratchDir& d) {
             // The prepended row now comes first. The repair puts this row in place of the file's
             // first line, so equal outputs show that the damaged file's later v1 row was not
             // used.
             d.write("geno.txt", "v1\t1\t1\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0\n" + readWholeFile(d.file("geno.txt")));
         },
         Expect::SameAsFixed, "",
         [](const ScratchDir& d) {
             editLines(d, "geno.txt", [](int n, std::string l) {
                 return n == 1 ? std::string("v1\t1\t1\t0\t0\t1\t0\t0\t0\t0\t0\t0\t0") : l;
             });
         }},
        // Gene B's only variant is common by its mapping frequency: T1 gives it weight 0.
        {"gene without a rare variant",
         [](const ScratchDir& d) {
             editLines(d, "mapping.txt", [](int n, std::string l) { return n == 2 ? setField(l, 2, "0.02") : l; });
         },
         Expect::SameAsFixed, "",
         [](const ScratchDir& d) {
             // The repair moves v3 to gene C instead, leaving B with no variant at all. Equal
             // outputs mean the weight-0 variant is handled as if B had none.
             editLines(d, "mapping.txt", [](int n, std::string l) { return n == 2 ? std::string("GENE_C\tv3\t0.3") : l; });
         }},
        {"constant secondary trait",
         [](const ScratchDir& d) {
             // Every data line gets the same secondary value, while the header line is left as it
             // is.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n > 1 ? setField(l, 1, "0.5") : l; });
         },
         Expect::Error, "fail\nError: secondary trait 1 of 'pheno_seq.txt' takes one value only; it cannot be analysed.\n"},
        {"constant primary trait",
         [](const ScratchDir& d) {
             // These arguments have no -nsec, so the primary trait is the one tested. The file
             // still loads ("successful") before the constant value is refused.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n > 1 ? setField(l, 0, "1.5") : l; });
         },
         Expect::Error, "successful\nError: the primary trait of 'pheno_seq.txt' takes one value only; it cannot be analysed.\n",
         nullptr, "-burden T1 -method LS"},
        {"secondary trait missing for every subject",
         [](const ScratchDir& d) {
             // NA in the secondary column of every subject.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n > 1 ? setField(l, 1, "NA") : l; });
         },
         Expect::Error, "fail\nError: secondary trait 1 of 'pheno_seq.txt' has no observed value.\n"},
        // The covariate "sex" replaced by gene B's burden score.
        {"covariate collinear with the score",
         [](const ScratchDir& d) {
             std::string v3 = genotypesOf(d, "v3");
             editLines(d, "pheno_seq.txt", [&v3](int n, std::string l) {
                 if (n == 1) return l;
                 std::size_t at = 0;
                 for (int k = 1; k < n - 1; ++k) at = v3.find('\t', at) + 1;
                 return setField(l, 3, v3.substr(at, v3.find('\t', at) - at));
             });
         },
         Expect::Rows, "GENE_B\tNA\tNA\tNA\tNA\tNA\n|GENE_B\t3\tSingular_covariates,\n"},
        {"full disk", [](const ScratchDir&) {}, Expect::Error, "\nError: cannot write '/dev/full'.\n", nullptr,
         kArgs + " -ofile /dev/full"},
        {"mapping names variants the genotype file lacks",
         [](const ScratchDir& d) {
             // Two IDs that geno.txt lacks are added. The results stay as intact, and the console
             // warns, naming the first missing ID.
             d.write("mapping.txt", readWholeFile(d.file("mapping.txt")) + "GENE_B\tchr1:5\t0.01\nGENE_A\tv9\t0.002\n");
         },
         Expect::SameAsIntact, "", nullptr, kArgs,
         "\nMAPPING FILE..........\nsuccessful\n"
         "Warning: 2 variant(s) named in 'mapping.txt' are not in 'geno.txt' (first: chr1:5, v9).\n\nDATA SUMMARY:"},
        // Mapping IDs written "chr1:..." against genotype IDs "1:...".
        {"no mapping variant in the genotype file",
         [](const ScratchDir& d) {
             // Every mapping ID is given a "chr1:" prefix, so no variant matches the genotype file
             // and the run stops after the mapping file loads.
             d.write("mapping.txt", "GENE_A\tchr1:v1\t0.005\nGENE_B\tchr1:v3\t0.004\nGENE_A\tchr1:v2\t0.006\n"
                                    "GENE_C\tchr1:v4\t0.3\nGENE_C\tchr1:v5\t0.001\n");
         },
         Expect::Error, "\nMAPPING FILE..........\nsuccessful\nError: none of the variants named in 'mapping.txt' is in 'geno.txt'.\n"},
        // Where nothing may be missing, -999 is missing as NA is.
        {"primary trait -999",
         [](const ScratchDir& d) {
             // -999 as the primary trait of one sequenced subject.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 3 ? setField(l, 0, "-999") : l; });
         },
         Expect::Error, "fail\nError: line 3, column 1 of 'pheno_seq.txt': the primary trait is missing; every subject needs one.\n"},
        {"non-sequenced primary trait NA",
         [](const ScratchDir& d) {
             editLines(d, "pheno_nonseq.txt", [](int n, std::string l) { return n == 2 ? std::string("NA") : l; });
         },
         Expect::Error, "fail\nError: line 2, column 1 of 'pheno_nonseq.txt': the primary trait is missing; every subject needs one.\n"},
        {"mapping frequency -999",
         [](const ScratchDir& d) {
             editLines(d, "mapping.txt", [](int n, std::string l) { return n == 2 ? setField(l, 2, "-999") : l; });
         },
         Expect::Error, "fail\nError: line 2, column 3 of 'mapping.txt': the frequency is missing; every row of a mapping file with a frequency column needs one.\n"},
        // Values out of range stop where they stand.
        {"genotype outside [0, 2]",
         [](const ScratchDir& d) {
             // Field 9 counted from 0 is the message's column 10. A value far outside [0, 2] must
             // stop the run at that field.
             editLines(d, "geno.txt", [](int n, std::string l) { return n == 1 ? setField(l, 9, "1e308") : l; });
         },
         Expect::Error, "fail\nError: line 1, column 10 of 'geno.txt': the genotype '1e308' is outside [0, 2].\n"},
        {"covariate too large for the fits",
         [](const ScratchDir& d) {
             // 1e308 in a covariate field is refused for being outside the range the message
             // states.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 2 ? setField(l, 2, "1e308") : l; });
         },
         Expect::Error, "fail\nError: line 2, column 3 of 'pheno_seq.txt': '1e308' is out of range; a trait or covariate must lie between -1e50 and 1e50.\n"},
        {"empty field", [](const ScratchDir& d) {
             // An empty field gets a second line in the message that points to NA.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) { return n == 4 ? setField(l, 1, "") : l; });
         },
         Expect::Error, "fail\nError: line 4, column 2 of 'pheno_seq.txt': '' is not a number.\nThe field is empty; write NA for a missing value.\n"},
        {"-rounding 0", [](const ScratchDir&) {}, Expect::Error,
         "\nError: option '-rounding' needs a positive integer, not '0'.\n", nullptr, kArgs + " -rounding 0"},
        // Files written with spaces instead of tabs, and an empty gene list.
        {"space-separated mapping file",
         [](const ScratchDir& d) {
             editLines(d, "mapping.txt", [](int, std::string l) {
                 std::replace(l.begin(), l.end(), '\t', ' ');
                 return l;
             });
         },
         Expect::Error, "fail\nError: line 1 of 'mapping.txt' has no tab but spaces; fields must be separated by tabs.\n"},
        {"space-separated phenotype file",
         [](const ScratchDir& d) {
             // The same change in the phenotype file, refused at its first line.
             editLines(d, "pheno_seq.txt", [](int, std::string l) {
                 std::replace(l.begin(), l.end(), '\t', ' ');
                 return l;
             });
         },
         Expect::Error, "fail\nError: line 1 of 'pheno_seq.txt' has no tab but spaces; fields must be separated by tabs.\n"},
        {"empty gene list", [](const ScratchDir& d) { d.write("genes.txt", ""); }, Expect::Error,
         "\nGENE LIST FILE..........\nfail\nError: 'genes.txt' is empty.\n", nullptr, kArgs + " -genes genes.txt"},
        // A two-valued column taken as the primary trait under TDS (the
        // columns reordered so that "sex" comes first) is warned of; so is
        // -id with a text genotype file, whose columns follow by position.
        {"two-valued primary trait",
         [](const ScratchDir& d) {
             editLines(d, "pheno_seq.txt", [](int n, std::string l) {
                 const std::size_t last = l.rfind('\t');
                 const std::string sex = n == 10 ? std::string("1") : l.substr(last + 1);
                 return sex + "\t" + l.substr(0, last);
             });
         },
         Expect::Completes, "", nullptr, kArgs,
         "\nPHENOTYPE FILE FOR SEQUENCED SUBJECTS..........\nsuccessful\nWarning: the primary trait 'sex' (column 1 of "
         "'pheno_seq.txt') takes only 2 distinct values; under trait-dependent sampling it is the quantitative trait "
         "the subjects were selected on. Name that column with -primary.\n"},
        {"-id with a text genotype file",
         [](const ScratchDir& d) {
             // A new first column "iid" gives each subject an ID, S2, S3 and so on by line number.
             // The results must match the intact run because text genotypes are matched by
             // position.
             editLines(d, "pheno_seq.txt", [](int n, std::string l) {
                 return (n == 1 ? std::string("iid") : "S" + std::to_string(n)) + "\t" + l;
             });
         },
         Expect::SameAsIntact, "", nullptr, kArgs + " -id iid",
         "\nGENOTYPE FILE ..........\nsuccessful\nNote: the text genotype file 'geno.txt' carries no subject IDs: its "
         "columns are matched to the subjects of 'pheno_seq.txt' by position (the first genotype column is the first "
         "subject line), not by -id.\n"},
    };

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchDir dir;
        dir.copyFrom(kStudy);
        c.damage(dir);
        const RunOutcome r = runIn(dir, c.args);
        // Every outcome, errors included, is written to standard output only.
        EXPECT_EQ(r.err, "");
        if (!c.console.empty()) {
            EXPECT_NE(r.out.find(c.console), std::string::npos) << r.out;
        }
        switch (c.expect) {
        case Expect::Error:
            EXPECT_EQ(r.status, 1);
            EXPECT_NE(r.out.find(c.text), std::string::npos) << r.out;
            // The stop text must be the very last output, after the expected message.
            EXPECT_TRUE(r.out.size() >= kStop.size() && r.out.substr(r.out.size() - kStop.size()) == kStop) << r.out;
            break;
        case Expect::SameAsIntact:
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(r.results, intact.results);
            EXPECT_EQ(r.log, intact.log);
            break;
        // A second copy is repaired with the case's fix and run with the same arguments. The
        // damaged run must match it and differ from the intact run, so the damage really changed
        // something.
        case Expect::SameAsFixed: {
            ScratchDir fixedDir;
            fixedDir.copyFrom(kStudy);
            c.fix(fixedDir);
            const RunOutcome fixed = runIn(fixedDir, c.args);
            EXPECT_EQ(r.status, 0) << r.out;
            EXPECT_EQ(fixed.status, 0) << fixed.out;
            EXPECT_EQ(r.results, fixed.results);
            EXPECT_EQ(r.log, fixed.log);
            EXPECT_NE(r.results, intact.results);
            break;
        }
        case Expect::Rows: {
            EXPECT_EQ(r.status, 0) << r.out;
            // Each half is searched with a newline in front of it, so it must start a line of its
            // file.
            const std::size_t bar = c.text.find('|');
            EXPECT_NE(r.results.find("\n" + c.text.substr(0, bar)), std::string::npos) << r.results;
            EXPECT_NE(r.log.find("\n" + c.text.substr(bar + 1)), std::string::npos) << r.log;
            // The other gene is still tested.
            EXPECT_NE(r.results.find("\nGENE_A\t"), std::string::npos);
            break;
        }
        case Expect::Completes:
            // Only a finished run is required here; the warning comes from the console text
            // checked above.
            EXPECT_EQ(r.status, 0) << r.out;
            break;
        }
    }
}
