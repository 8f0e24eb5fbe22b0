#include "base/console_sink.h"

#include <cstdio>

namespace {

// The capture target of this thread; null writes to standard output.
thread_local std::string* t_consoleBuffer = nullptr;

}  // namespace

void consoleWrite(std::string_view text) {
    if (t_consoleBuffer) {
        t_consoleBuffer->append(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
}

ConsoleCapture::ConsoleCapture(std::string& buffer) : previous_(t_consoleBuffer) {
    t_consoleBuffer = &buffer;
}

ConsoleCapture::~ConsoleCapture() { t_consoleBuffer = previous_; }
