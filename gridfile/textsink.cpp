#include "textsink.h"

void TextSink::put(std::string_view text) {
    static const char crlf[] = "\r\n";
    std::size_t start = 0;
    for (std::size_t nl = text.find('\n'); nl != std::string_view::npos; nl = text.find('\n', start)) {
        if (nl > start) putBytes(text.data() + start, nl - start);
        putBytes(crlf, 2);
        start = nl + 1;
    }
    if (start < text.size()) putBytes(text.data() + start, text.size() - start);
}

void FileSink::putBytes(const char* bytes, std::size_t size) {
    if (std::fwrite(bytes, 1, size, stream_) != size) failed_ = true;
}
