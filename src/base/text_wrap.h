// Help texts composed at run time (lists of tests read from the test
// registry) laid out in lines as the hand-written help is.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct WrapLayout {
    std::size_t column;  // where the text starts: `lead` is padded to it, further lines indented to it
    std::size_t width;   // the longest line
};

// The words of `text` in lines of at most `layout.width` characters (a longer
// word stands on a line of its own), the first after `lead`, each line ending
// in a newline; a line also ends where `text` has a newline.
std::string wrapWords(std::string_view lead, std::string_view text, WrapLayout layout);

// The items joined by `separator`, the last two by `last`: "A, B or C" with
// ", " and " or ".
std::string joinItems(const std::vector<std::string>& items, std::string_view separator, std::string_view last);
