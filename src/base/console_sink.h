// Console text of the analysis: written to standard output, or collected in
// a buffer of the calling thread while a gene is analysed off the main
// thread, so that the lines can be printed later in gene order.
#pragma once

#include <string>
#include <string_view>

// Writes `text` as is: to the calling thread's capture buffer when one is
// set, else to standard output.
void consoleWrite(std::string_view text);

// While alive, the calling thread's console text goes to `buffer` (appended).
// Scopes nest; the previous target is restored on destruction.
class ConsoleCapture {
public:
    explicit ConsoleCapture(std::string& buffer);
    ~ConsoleCapture();
    ConsoleCapture(const ConsoleCapture&) = delete;
    ConsoleCapture& operator=(const ConsoleCapture&) = delete;

private:
    std::string* previous_;
};
