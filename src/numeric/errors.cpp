/*
 * Turns a numeric routine's error text into a thrown NumericalExit, with exit framing for standard
 * error.
 */
#include "numeric/errors.h"

void nrerror(const std::string& error_text) {
    throw NumericalExit(NumericalExit::Kind::NrError, NumericalExit::Stream::Stderr,
                        "Numerical Recipes run-time error...\n" + error_text +
                            "\n...now exiting to system...\n",
                        error_text);
}
