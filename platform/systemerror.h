// Why a call of the system failed, as a value: the error number that POSIX
// gives (errno) or the code that Windows gives (GetLastError), and the
// system's own text for it, which messages end with.
#pragma once

#include <string>

namespace platform {

/// The system's reason for a failed call; none when it gave no reason.
struct SystemError {
    /// Which numbering `code` is in.
    enum class Kind : unsigned char {
        none,     ///< no reason known
        posix,    ///< an error number of <cerrno> (errno)
        windows,  ///< a Windows error code (GetLastError)
    };
    Kind kind = Kind::none;
    int code = 0;

    /// The error number `code` of <cerrno>; none for 0.
    static constexpr SystemError posix(int code) { return {code == 0 ? Kind::none : Kind::posix, code}; }
    /// The Windows error code `code`; none for 0 (ERROR_SUCCESS).
    static constexpr SystemError windows(unsigned long code) {
        return {code == 0 ? Kind::none : Kind::windows, static_cast<int>(code)};
    }
    /// True when a reason is known.
    constexpr bool known() const { return kind != Kind::none; }
    /// True when this is the error number `number` of <cerrno>.
    constexpr bool is(int number) const { return kind == Kind::posix && code == number; }
    bool operator==(const SystemError& other) const = default;
};

/// What the system's last failed call on this thread gave: errno on POSIX,
/// GetLastError() on Windows.
SystemError lastSystemError();

/// The system's text for `error`, as one line without a closing period,
/// such as "No such file or directory"; empty when no reason is known. An
/// error number reads as the GNU C library words it on every system, so
/// that a message is the same wherever the program runs; a Windows code
/// reads as Windows words it (FormatMessageA).
std::string reasonText(SystemError error);

/// The text the system itself gives for the Windows code `error`
/// (FormatMessageA), as one line without a closing period; "error <code>"
/// on POSIX. reasonText words the error numbers of <cerrno> itself.
std::string systemReasonText(SystemError error);

/// How a call of the system ended: done, or failed for a reason.
class SystemResult {
public:
    /// Done.
    constexpr SystemResult() = default;
    /// Failed for `error` (which may be unknown).
    static constexpr SystemResult failed(SystemError error) { return SystemResult(error, true); }
    /// Done when `done`, else failed for `error`.
    static constexpr SystemResult of(bool done, SystemError error) { return done ? SystemResult() : failed(error); }
    /// Done when `done`, else failed for the system's last error on this
    /// thread: for the result of a call made just before.
    static SystemResult ofLast(bool done) { return done ? SystemResult() : failed(lastSystemError()); }

    /// True when the call was done.
    constexpr explicit operator bool() const { return !failed_; }
    /// Why it failed; none when it was done or gave no reason.
    constexpr SystemError error() const { return error_; }

private:
    constexpr SystemResult(SystemError error, bool failed) : error_(error), failed_(failed) {}
    SystemError error_{};
    bool failed_ = false;
};

}  // namespace platform
