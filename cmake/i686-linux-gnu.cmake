# A 32-bit x86 Linux build, where size_t is 32 bits: Debian's cross compiler
# (g++-i686-linux-gnu) with the i386 multiarch packages (libbrotli-dev:i386).
# Its programs run natively on an x86-64 machine.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(CMAKE_C_COMPILER i686-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER i686-linux-gnu-g++)
# SSE2, as every x86 processor that runs Node has: vector code in registers.
set(CMAKE_C_FLAGS_INIT "-msse2 -mfpmath=sse")
set(CMAKE_CXX_FLAGS_INIT "-msse2 -mfpmath=sse")
# pkg-config reads the i386 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} "/usr/lib/i386-linux-gnu/pkgconfig:/usr/share/pkgconfig")
