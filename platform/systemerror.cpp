// The text of an error number, the same on every C library: the words of the
// GNU C library, which Linux users know from every other program. The C
// libraries of other systems word some of them otherwise (musl's "No error
// information", Windows' "Permission denied" for more than one case), so the
// numbers a file store meets are listed here; any other is worded by the
// system's own C library.
#include "systemerror.h"

#include <cerrno>
#include <cstring>
#include <iterator>
#include <mutex>

namespace platform {
namespace {

struct Worded {
    int number;
    const char* text;
};

// Each entry only where the system's <cerrno> names the number; the first of
// two names for one number (ENOTSUP, EOPNOTSUPP on Linux) is the one found.
constexpr Worded worded[] = {
#ifdef EPERM
    {EPERM, "Operation not permitted"},
#endif
#ifdef ENOENT
    {ENOENT, "No such file or directory"},
#endif
#ifdef ESRCH
    {ESRCH, "No such process"},
#endif
#ifdef EINTR
    {EINTR, "Interrupted system call"},
#endif
#ifdef EIO
    {EIO, "Input/output error"},
#endif
#ifdef ENXIO
    {ENXIO, "No such device or address"},
#endif
#ifdef E2BIG
    {E2BIG, "Argument list too long"},
#endif
#ifdef ENOEXEC
    {ENOEXEC, "Exec format error"},
#endif
#ifdef EBADF
    {EBADF, "Bad file descriptor"},
#endif
#ifdef ECHILD
    {ECHILD, "No child processes"},
#endif
#ifdef EAGAIN
    {EAGAIN, "Resource temporarily unavailable"},
#endif
#ifdef ENOMEM
    {ENOMEM, "Cannot allocate memory"},
#endif
#ifdef EACCES
    {EACCES, "Permission denied"},
#endif
#ifdef EFAULT
    {EFAULT, "Bad address"},
#endif
#ifdef EBUSY
    {EBUSY, "Device or resource busy"},
#endif
#ifdef EEXIST
    {EEXIST, "File exists"},
#endif
#ifdef EXDEV
    {EXDEV, "Invalid cross-device link"},
#endif
#ifdef ENODEV
    {ENODEV, "No such device"},
#endif
#ifdef ENOTDIR
    {ENOTDIR, "Not a directory"},
#endif
#ifdef EISDIR
    {EISDIR, "Is a directory"},
#endif
#ifdef EINVAL
    {EINVAL, "Invalid argument"},
#endif
#ifdef ENFILE
    {ENFILE, "Too many open files in system"},
#endif
#ifdef EMFILE
    {EMFILE, "Too many open files"},
#endif
#ifdef ENOTTY
    {ENOTTY, "Inappropriate ioctl for device"},
#endif
#ifdef ETXTBSY
    {ETXTBSY, "Text file busy"},
#endif
#ifdef EFBIG
    {EFBIG, "File too large"},
#endif
#ifdef ENOSPC
    {ENOSPC, "No space left on device"},
#endif
#ifdef ESPIPE
    {ESPIPE, "Illegal seek"},
#endif
#ifdef EROFS
    {EROFS, "Read-only file system"},
#endif
#ifdef EMLINK
    {EMLINK, "Too many links"},
#endif
#ifdef EPIPE
    {EPIPE, "Broken pipe"},
#endif
#ifdef EDOM
    {EDOM, "Numerical argument out of domain"},
#endif
#ifdef ERANGE
    {ERANGE, "Numerical result out of range"},
#endif
#ifdef EDEADLK
    {EDEADLK, "Resource deadlock avoided"},
#endif
#ifdef ENAMETOOLONG
    {ENAMETOOLONG, "File name too long"},
#endif
#ifdef ENOLCK
    {ENOLCK, "No locks available"},
#endif
#ifdef ENOSYS
    {ENOSYS, "Function not implemented"},
#endif
#ifdef ENOTEMPTY
    {ENOTEMPTY, "Directory not empty"},
#endif
#ifdef ELOOP
    {ELOOP, "Too many levels of symbolic links"},
#endif
#ifdef EOVERFLOW
    {EOVERFLOW, "Value too large for defined data type"},
#endif
#ifdef ENOTSUP
    {ENOTSUP, "Operation not supported"},
#endif
#ifdef EOPNOTSUPP
    {EOPNOTSUPP, "Operation not supported"},
#endif
#ifdef ETIMEDOUT
    {ETIMEDOUT, "Connection timed out"},
#endif
#ifdef ESTALE
    {ESTALE, "Stale file handle"},
#endif
#ifdef EDQUOT
    {EDQUOT, "Disk quota exceeded"},
#endif
#ifdef ECANCELED
    {ECANCELED, "Operation canceled"},
#endif
#ifdef EILSEQ
    {EILSEQ, "Invalid or incomplete multibyte or wide character"},
#endif
#ifdef ENOBUFS
    {ENOBUFS, "No buffer space available"},
#endif
#ifdef ECONNREFUSED
    {ECONNREFUSED, "Connection refused"},
#endif
#ifdef EHOSTUNREACH
    {EHOSTUNREACH, "No route to host"},
#endif
#ifdef ENETDOWN
    {ENETDOWN, "Network is down"},
#endif
#ifdef ENOLINK
    {ENOLINK, "Link has been severed"},
#endif
#ifdef ENOMEDIUM
    {ENOMEDIUM, "No medium found"},
#endif
};

/// The C library's own text for the error number `number` (strerror), as
/// one line without a closing period.
std::string errorNumberText(int number) {
    // strerror may share one buffer between threads for a number it does not know.
    static std::mutex shared;
    const std::lock_guard<std::mutex> lock(shared);
    std::string text = std::strerror(number);
    while (!text.empty() && (text.back() == '.' || text.back() == '\n')) text.pop_back();
    return text;
}

}  // namespace

std::string reasonText(SystemError error) {
    if (error.kind != SystemError::Kind::posix) return error.known() ? systemReasonText(error) : std::string();
    for (const Worded& entry : worded)
        if (entry.number == error.code) return entry.text;
    return errorNumberText(error.code);
}

}  // namespace platform
