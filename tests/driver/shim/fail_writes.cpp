// Preloaded into the program by the fault-injection test: every write into a file whose path
// holds the text of TIVRA_FAIL_WRITES fails with ENOSPC, as on a full disk.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/types.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Wraps the C library's writing calls so that chosen ones report a full disk. Each wrapper first
// asks this check, which turns the descriptor into a path through /proc and searches it for the
// pattern as plain text. A match sets errno and returns -1 with nothing written; otherwise the
// arguments go unchanged to the real function.
bool failing(int fd) {
    const char* pattern = std::getenv("TIVRA_FAIL_WRITES");
    if (pattern == nullptr || *pattern == '\0') return false;
    char link[64], target[4096];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    // readlink adds no terminator, so one byte is kept free for it.
    const ssize_t n = ::readlink(link, target, sizeof target - 1);
    // An unresolvable descriptor, such as a closed one, goes to the real call, which reports its
    // own error.
    if (n <= 0) return false;
    target[n] = '\0';
    return std::strstr(target, pattern) != nullptr;
}

template <class F>
F next(const char* name) {
    // RTLD_NEXT searches past this library; finding the wrapper itself would recurse without end.
    return reinterpret_cast<F>(::dlsym(RTLD_NEXT, name));
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* buf, size_t n) {
    static auto real = next<ssize_t (*)(int, const void*, size_t)>("write");
    if (failing(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, n);
}

ssize_t writev(int fd, const struct iovec* iov, int count) {
    static auto real = next<ssize_t (*)(int, const struct iovec*, int)>("writev");
    if (failing(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, iov, count);
}

ssize_t pwrite(int fd, const void* buf, size_t n, off_t at) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite");
    if (failing(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, n, at);
}

ssize_t pwrite64(int fd, const void* buf, size_t n, off_t at) {
    static auto real = next<ssize_t (*)(int, const void*, size_t, off_t)>("pwrite64");
    if (failing(fd)) {
        errno = ENOSPC;
        return -1;
    }
    return real(fd, buf, n, at);
}

ssize_t copy_file_range(int in, loff_t* inAt, int out, loff_t* outAt, size_t n, unsigned flags) {
    static auto real = next<ssize_t (*)(int, loff_t*, int, loff_t*, size_t, unsigned)>("copy_file_range");
    // Only the destination counts: reading from a matching file still works.
    if (failing(out)) {
        errno = ENOSPC;
        return -1;
    }
    return real(in, inAt, out, outAt, n, flags);
}

}  // extern "C"
