# Cross build of the WebAssembly module with clang, wasi-libc and libc++ for
# wasm32 (Debian: clang lld wasi-libc libc++-dev-wasm32 libc++abi-14-dev-wasm32
# libclang-rt-dev-wasm32). Brotli's decoder and encoder are compiled from
# Brotli's sources: pass -DWOFF2_BROTLI_SOURCE_DIR=<brotli source tree>.
# scripts/build-wasm.sh runs the whole build.
set(CMAKE_SYSTEM_NAME Generic)
set(CMAKE_SYSTEM_PROCESSOR wasm32)
set(CMAKE_C_COMPILER clang)
set(CMAKE_CXX_COMPILER clang++)
set(CMAKE_C_COMPILER_TARGET wasm32-wasi)
set(CMAKE_CXX_COMPILER_TARGET wasm32-wasi)

# Debian's libc++abi for wasm32 has no exception support; a failed
# allocation ends the call instead (src/wasm/wasm_api.cc). SIMD128 lets the
# generic point kernel's vector code and the checksum use 128-bit lanes; bulk
# memory turns memcpy and memset into single instructions. Every engine with
# SIMD128 has the other features too. Brotli's decoder uses its 64-bit bit
# reader, since wasm32 has 64-bit integers.
set(WOFF2_WASM_FEATURES "-msimd128 -mbulk-memory -msign-ext -mmutable-globals")
set(CMAKE_C_FLAGS_INIT "${WOFF2_WASM_FEATURES} -DBROTLI_BUILD_64_BIT")
set(CMAKE_CXX_FLAGS_INIT "${WOFF2_WASM_FEATURES} -fno-exceptions")

# Brotli comes from the package configuration beside this file, never from
# the build machine's own libraries.
list(APPEND CMAKE_PREFIX_PATH "${CMAKE_CURRENT_LIST_DIR}/../wasm-brotli")
set(CMAKE_DISABLE_FIND_PACKAGE_PkgConfig ON)
set(CMAKE_DISABLE_FIND_PACKAGE_unofficial-brotli ON)
