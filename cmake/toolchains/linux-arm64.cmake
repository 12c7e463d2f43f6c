# Cross build for Linux on 64-bit ARM with glibc, from a Debian or Ubuntu x64
# machine: g++-aarch64-linux-gnu, libbrotli-dev:arm64 (after
# `dpkg --add-architecture arm64`), and qemu-user with libc6:arm64 to run
# what the build itself runs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)
set(CMAKE_C_COMPILER aarch64-linux-gnu-gcc)
set(CMAKE_CXX_COMPILER aarch64-linux-gnu-g++)
# The arm64 loader and libraries live in the multiarch folders of /, where
# qemu finds them without -L.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64)
# pkg-config reads the arm64 packages' files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/aarch64-linux-gnu/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")
