// Linked only with the static C++ runtime (WOFF2_STATIC_RUNTIME) on Linux,
// so that the module needs nothing newer than glibc 2.17.

extern "C" {

// libstdc++ built against glibc 2.32 or later reads __libc_single_threaded
// to skip atomic operations while a process has one thread. This definition,
// which the runtime binds to instead of glibc's, says "more threads may run"
// at all times: the atomic operations are always used, which is always
// correct.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

}
