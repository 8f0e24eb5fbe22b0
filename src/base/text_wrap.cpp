/*
 * Joins lists into prose and wraps words into indented lines, for help text composed at run time.
 */
#include "base/text_wrap.h"

#include <algorithm>

std::string joinItems(const std::vector<std::string>& items, std::string_view separator, std::string_view last) {
    std::string text;
    for (std::size_t k = 0; k < items.size(); ++k) {
        // For {A, B, C} this gives "A", then ", B", then " or C"; one item stands alone and none
        // gives an empty string.
        if (k > 0) text += k + 1 == items.size() ? last : separator;
        text += items[k];
    }
    return text;
}

std::string wrapWords(std::string_view lead, std::string_view text, WrapLayout layout) {
    std::string out(lead);
    // A lead shorter than the column is padded to it; a longer lead is kept and the text follows
    // it directly.
    out.resize(std::max(layout.column, out.size()), ' ');
    std::size_t lineStart = 0, at = 0;
    bool lineEmpty = true;
    const auto newLine = [&] {
        out += '\n';
        lineStart = out.size();
        out.append(layout.column, ' ');
        lineEmpty = true;
    };
    while (at < text.size()) {
        const std::size_t end = std::min(text.find_first_of(" \n", at), text.size());
        const std::string_view word = text.substr(at, end - at);
        // The length counts from lineStart, so the indent counts toward the width. An empty line
        // always takes the word, however long.
        if (!lineEmpty && out.size() - lineStart + 1 + word.size() > layout.width)
            newLine();
        else if (!lineEmpty)
            out += ' ';
        out += word;
        lineEmpty = false;
        if (end < text.size() && text[end] == '\n') newLine();
        // Skipping one character passes the space or newline that ended the word.
        at = end + 1;
    }
    return out + '\n';
}
