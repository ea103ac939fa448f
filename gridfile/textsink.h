// Where the scenery source goes. Every "\n" put into a sink is stored as
// CR LF, so the bytes are the same on every platform.
#pragma once

#include <string>
#include <string_view>

class TextSink {
public:
    virtual ~TextSink() = default;
    /// Appends `text`, each "\n" written as CR LF.
    virtual void put(std::string_view text) = 0;
    /// Appends `text` as it is: text whose line ends are CR LF already.
    virtual void putAsIs(std::string_view text) = 0;
};

/// A sink that collects the bytes in memory; the run stores them in one write.
class StringSink final : public TextSink {
public:
    const std::string& bytes() const { return bytes_; }
    /// Takes room for `bytes` bytes of text at once.
    void reserve(std::size_t bytes) { bytes_.reserve(bytes); }
    void put(std::string_view text) override;
    void putAsIs(std::string_view text) override { bytes_.append(text); }

private:
    std::string bytes_;
};
