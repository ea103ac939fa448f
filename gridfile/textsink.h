// Where the scenery source goes. Every "\n" put into a sink is stored as
// CR LF, so the bytes are the same on every platform.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

class TextSink {
public:
    virtual ~TextSink() = default;
    /// Appends `text`, each "\n" written as CR LF.
    virtual void put(std::string_view text);

protected:
    /// Stores `size` bytes exactly as given.
    virtual void putBytes(const char* bytes, std::size_t size) = 0;
};

/// A sink over a stream opened in binary mode; the caller owns and closes the stream.
class FileSink final : public TextSink {
public:
    explicit FileSink(std::FILE* stream) : stream_(stream) {}
    /// True once any write to the stream has failed.
    bool failed() const { return failed_; }

protected:
    void putBytes(const char* bytes, std::size_t size) override;

private:
    std::FILE* stream_;
    bool failed_ = false;
};

/// A sink that collects the bytes in memory.
class StringSink final : public TextSink {
public:
    const std::string& bytes() const { return bytes_; }
    void put(std::string_view text) override;

protected:
    void putBytes(const char* bytes, std::size_t size) override { bytes_.append(bytes, size); }

private:
    std::string bytes_;
};
