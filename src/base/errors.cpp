#include "base/errors.h"

#include <cstdio>

void nrerror(const std::string& error_text, NumericalExit::Cause cause) {
    std::string text = "Numerical Recipes run-time error...\n";
    text.append(error_text);
    text.append("\n...now exiting to system...\n");
    throw NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr, text,
                        error_text, cause);
}

int runReportingFatalError(const std::function<int()>& run) {
    try {
        return run();
    } catch (const FatalError& error) {
        std::fflush(stdout);
        const std::string message = error.what();
        std::fputs(message.c_str(), stderr);
        if (message.empty() || message.back() != '\n') std::fputc('\n', stderr);
        return 1;
    }
}
