# Cross build for 64-bit Windows with MinGW-w64's GCC in its POSIX threads
# flavour (g++-mingw-w64-x86-64-posix on Debian), run under wine64 where the
# build runs what it made. Brotli comes from a MinGW build of its own whose
# prefix is passed as WOFF2_MINGW_BROTLI (scripts/mingw-brotli.sh makes one).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR AMD64)
set(CMAKE_C_COMPILER x86_64-w64-mingw32-gcc-posix)
set(CMAKE_CXX_COMPILER x86_64-w64-mingw32-g++-posix)
set(CMAKE_RC_COMPILER x86_64-w64-mingw32-windres)
set(CMAKE_DLLTOOL x86_64-w64-mingw32-dlltool)
find_program(WOFF2_WINE NAMES wine64 wine PATHS /usr/lib/wine)
set(CMAKE_CROSSCOMPILING_EMULATOR ${WOFF2_WINE})

# Libraries and headers from the MinGW sysroot and the Brotli prefix only,
# never from the build machine's own folders.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES WOFF2_MINGW_BROTLI)
set(CMAKE_FIND_ROOT_PATH /usr/x86_64-w64-mingw32 ${WOFF2_MINGW_BROTLI})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} ${WOFF2_MINGW_BROTLI}/lib/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
