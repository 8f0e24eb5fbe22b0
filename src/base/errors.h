// Errors that end a run.
//
// Readers and option checks throw FatalError with the program's message (for
// example "fail\nError: ..."); main prints it and ends through the fatal stop
// (kill_Tindleharrow), exit status 1. The numerical foundation and the
// recessive imputation end the run with their own report and no stop text:
// they throw NumericalExit, which main prints to the named stream before
// exiting with status 1. Throwing instead of exiting keeps every routine
// testable and lets a caller decide to treat a failure per gene.
#pragma once

#include <functional>
#include <stdexcept>
#include <string>

class FatalError : public std::runtime_error {
public:
    // `message` is printed by the printing rule: exactly when it ends with
    // "\n", otherwise followed by a line break.
    explicit FatalError(const std::string& message) : std::runtime_error(message) {}
};

class NumericalExit : public std::runtime_error {
public:
    enum class Stream { Stdout, Stderr };
    enum class Kind { NrError, Gamma, RecessiveType };
    // What went wrong, for callers that treat some failures per gene: a
    // singular matrix (a row of zeros met by the LU decomposition) or anything else.
    enum class Cause { SingularMatrix, Other };
    // `text` is written as is (it carries its own line breaks).
    NumericalExit(Kind kind, Stream stream, const std::string& text, const std::string& detail,
                  Cause cause = Cause::Other)
        : std::runtime_error(text), kind_(kind), stream_(stream), cause_(cause), detail_(detail) {}
    // The Numerical Recipes style report that nrerror throws.
    static NumericalExit nrError(const std::string& error_text, Cause cause = Cause::Other);
    // The report of the LU decomposition meeting a row of zeros ("Sigmatrix
    // in ludcmp", cause SingularMatrix): what a factorisation's Singular
    // status stands for where the program stops or drops the gene.
    static NumericalExit singularMatrix();
    Kind kind() const { return kind_; }
    Stream stream() const { return stream_; }
    Cause cause() const { return cause_; }
    // For nrerror: the error text passed to it ("Sigmatrix in ludcmp", ...).
    const std::string& detail() const { return detail_; }

private:
    Kind kind_;
    Stream stream_;
    Cause cause_;
    std::string detail_;
};

// Numerical Recipes style fatal report: throws NumericalExit whose text is
// "Numerical Recipes run-time error...\n<text>\n...now exiting to system...\n"
// for standard error, with the given cause.
[[noreturn]] void nrerror(const std::string& error_text,
                          NumericalExit::Cause cause = NumericalExit::Cause::Other);

// The main of a tool: returns run(), or, when it throws FatalError, prints the
// message to standard error (ending in a line break, after what standard
// output holds) and returns 1.
int runReportingFatalError(const std::function<int()>& run);
