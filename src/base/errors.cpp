#include "base/errors.h"

void nrerror(const std::string& error_text, NumericalExit::Cause cause) {
    std::string text = "Numerical Recipes run-time error...\n";
    text.append(error_text);
    text.append("\n...now exiting to system...\n");
    throw NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr, text,
                        error_text, cause);
}
