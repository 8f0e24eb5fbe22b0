// The run's time stamps in console text, in asctime's fixed form
// "Www Mmm dd hh:mm:ss yyyy" (day of month padded with a blank), and the
// elapsed time of the run summary, for tests that compare console text
// across runs.
#pragma once

#include <cctype>
#include <string>

// Whether text[i..i+23] is a time stamp.
inline bool isTimestampAt(const std::string& text, std::size_t i) {
    static const char* const kShape = "Aaa Aaa _9 99:99:99 9999";  // A upper, a lower, 9 digit, _ blank or digit
    if (i + 24 > text.size()) return false;
    for (std::size_t k = 0; k < 24; ++k) {
        const unsigned char c = static_cast<unsigned char>(text[i + k]);
        switch (kShape[k]) {
        case 'A': if (!std::isupper(c)) return false; break;
        case 'a': if (!std::islower(c)) return false; break;
        case '9': if (!std::isdigit(c)) return false; break;
        case '_': if (c != ' ' && !std::isdigit(c)) return false; break;
        default: if (c != static_cast<unsigned char>(kShape[k])) return false; break;
        }
    }
    return true;
}

// `text` with every time stamp replaced by `mark`.
inline std::string maskTimestamps(const std::string& text, const std::string& mark) {
    std::string out;
    std::size_t i = 0;
    while (i < text.size()) {
        if (isTimestampAt(text, i)) {
            out += mark;
            i += 24;
        } else {
            out += text[i++];
        }
    }
    return out;
}

// Whether a line ends in a time stamp.
inline bool endsWithTimestamp(const std::string& line) {
    return line.size() >= 24 && isTimestampAt(line, line.size() - 24);
}

// The opening of the run summary's elapsed-time line.
inline constexpr const char* kElapsedTimeLine = "Elapsed time: ";

// `text` with the duration of every elapsed-time line (up to its line end)
// replaced by `mark`.
inline std::string maskElapsedTime(const std::string& text, const std::string& mark) {
    const std::string key = std::string("\n") + kElapsedTimeLine;
    std::string out;
    std::size_t from = 0;
    for (std::size_t at = text.find(key); at != std::string::npos; at = text.find(key, from)) {
        const std::size_t value = at + key.size();
        std::size_t end = text.find('\n', value);
        if (end == std::string::npos) end = text.size();
        out += text.substr(from, value - from) + mark;
        from = end;
    }
    return out + text.substr(from);
}

// Whether a line is the run summary's elapsed-time line.
inline bool isElapsedTimeLine(const std::string& line) { return line.rfind(kElapsedTimeLine, 0) == 0; }

// Whether a line is a progress line of a run whose standard error is not a
// terminal ("Genes: 2000 of 20000 (10 %), 3 min elapsed, about 27 min left"):
// written after the run's first minute, so whether a run shows one depends on
// how fast the machine is.
inline bool isProgressLogLine(const std::string& line) {
    const std::string tail = " left";
    return line.find(" elapsed, about ") != std::string::npos && line.size() > tail.size() &&
           line.compare(line.size() - tail.size(), tail.size(), tail) == 0;
}
