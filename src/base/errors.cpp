/*
 * Builds the Numerical Recipes style report that nrerror throws. It also runs a tool's main,
 * turning a thrown FatalError into a message on standard error and status 1.
 */
#include "base/errors.h"

#include <cstdio>

NumericalExit NumericalExit::nrError(const std::string& error_text, Cause cause) {
    std::string text = "Numerical Recipes run-time error...\n";
    text.append(error_text);
    text.append("\n...now exiting to system...\n");
    return NumericalExit(Kind::NrError, Stream::Stderr, text, error_text, cause);
}

NumericalExit NumericalExit::singularMatrix() { return nrError("Sigmatrix in ludcmp", Cause::SingularMatrix); }

void nrerror(const std::string& error_text, NumericalExit::Cause cause) {
    throw NumericalExit::nrError(error_text, cause);
}

int runReportingFatalError(const std::function<int()>& run) {
    try {
        // Only FatalError is caught here; a NumericalExit or any other exception passes on to the
        // caller.
        return run();
    } catch (const FatalError& error) {
        // Flushing first makes the message appear after everything already sent to standard
        // output.
        std::fflush(stdout);
        const std::string message = error.what();
        std::fputs(message.c_str(), stderr);
        if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
        return 1;
    }
}
