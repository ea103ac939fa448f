#include "textsink.h"

namespace {

/// Appends `text` to `out` with each "\n" written as CR LF.
void appendWithCrLf(std::string& out, std::string_view text) {
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        out.append(text.data() + start, nl - start);
        out.append("\r\n", 2);
        start = nl + 1;
    }
    out.append(text.data() + start, text.size() - start);
}

}  // namespace

void TextSink::put(std::string_view text) {
    std::string bytes;
    bytes.reserve(text.size() + text.size() / 8);
    appendWithCrLf(bytes, text);
    putBytes(bytes.data(), bytes.size());
}

void StringSink::put(std::string_view text) { appendWithCrLf(bytes_, text); }

void FileSink::putBytes(const char* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, stream_) != size) failed_ = true;
}
