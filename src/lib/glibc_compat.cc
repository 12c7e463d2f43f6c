// Linked only with the static C++ runtime (WOFF2_STATIC_RUNTIME) on Linux,
// so that the module needs nothing newer than glibc 2.17.

extern "C" {

// libstdc++ built against glibc 2.32 or later reads __libc_single_threaded
// to skip atomic operations while a process has one thread. This definition,
// which the runtime binds to instead of glibc's, says "more threads may run"
// at all times: the atomic operations are always used, which is always
// correct.
__attribute__((visibility("hidden"))) char __libc_single_threaded = 0;

// Brotli's encoder calls log2, whose glibc 2.29 version is the only one the
// module would need beyond 2.17; the link wraps log2 (-Wl,--wrap=log2) and
// the calls go to the version every glibc has, with the same results to
// within rounding for the sizes Brotli estimates.
#if defined(__x86_64__)
__asm__(".symver woff2_log2_compat,log2@GLIBC_2.2.5");
#elif defined(__aarch64__)
__asm__(".symver woff2_log2_compat,log2@GLIBC_2.17");
#endif
double woff2_log2_compat(double x);
__attribute__((visibility("hidden"))) double __wrap_log2(double x) { return woff2_log2_compat(x); }

}
