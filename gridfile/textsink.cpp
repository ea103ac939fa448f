/*
 * Appends the text in runs between newlines; the tail after the last newline, possibly empty,
 * follows unchanged.
 */
#include "textsink.h"

void StringSink::put(std::string_view text) {
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        bytes_.append(text.data() + start, nl - start);
        bytes_.append("\r\n", 2);
        start = nl + 1;
    }
    bytes_.append(text.data() + start, text.size() - start);
}
