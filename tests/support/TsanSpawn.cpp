// Linked into the test programs of the thread sanitizer's build only.
//
// QProcess starts a child with clone(CLONE_VM | CLONE_VFORK): the child runs
// in the parent's memory until it execs. The sanitizer's clone wrapper does
// its after-fork bookkeeping in the child, that is in the parent's own state:
// from then on the parent counts as a forked child, its main thread's locks
// and unlocks go unseen, and every value that thread shares under a mutex
// with another thread is reported as a race (and a thread started later
// dies unless die_after_fork=0). Here such a clone becomes a plain fork,
// whose bookkeeping stays in the child's copy; QProcess reads the start of
// the program from its pipe either way.
#if defined(__SANITIZE_THREAD__)
#include <dlfcn.h>
#include <sched.h>
#include <sys/types.h>

#include <cstdarg>

extern "C" int clone(int (*fn)(void*), void* stack, int flags, void* arg, ...) noexcept {
    va_list more;
    va_start(more, arg);
    pid_t* parentTid = va_arg(more, pid_t*);
    void* tls = va_arg(more, void*);
    pid_t* childTid = va_arg(more, pid_t*);
    va_end(more);
    using Clone = int (*)(int (*)(void*), void*, int, void*, ...);
    // The sanitizer's wrapper, which calls the C library's.
    static const auto next = reinterpret_cast<Clone>(dlsym(RTLD_NEXT, "clone"));
    constexpr int kSharedUntilExec = CLONE_VM | CLONE_VFORK;
    if ((flags & kSharedUntilExec) == kSharedUntilExec && !(flags & CLONE_THREAD)) flags &= ~kSharedUntilExec;
    return next(fn, stack, flags, arg, parentTid, tls, childTid);
}
#endif
