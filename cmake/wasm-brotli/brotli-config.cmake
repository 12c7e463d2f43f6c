# A Brotli package for the WebAssembly build: its decoder compiled from the
# source tree named by WOFF2_BROTLI_SOURCE_DIR, as the target brotli::brotlidec
# that cmake/find_brotli.cmake looks for.
if(NOT WOFF2_BROTLI_SOURCE_DIR OR NOT EXISTS "${WOFF2_BROTLI_SOURCE_DIR}/c/dec/decode.c")
  message(FATAL_ERROR "woff2-sfnt: set WOFF2_BROTLI_SOURCE_DIR to a Brotli source tree "
                      "(`apt-get source brotli` on Debian)")
endif()
enable_language(C)
file(GLOB _woff2_brotli_sources
  "${WOFF2_BROTLI_SOURCE_DIR}/c/common/*.c" "${WOFF2_BROTLI_SOURCE_DIR}/c/dec/*.c")
add_library(woff2_brotli_wasm STATIC ${_woff2_brotli_sources})
target_include_directories(woff2_brotli_wasm PUBLIC "${WOFF2_BROTLI_SOURCE_DIR}/c/include")
# -O2: under V8 the decoder ran 2-5% faster built so than at -O3.
target_compile_options(woff2_brotli_wasm PRIVATE -O2)
set_target_properties(woff2_brotli_wasm PROPERTIES POSITION_INDEPENDENT_CODE OFF)
add_library(brotli::brotlidec ALIAS woff2_brotli_wasm)
set(brotli_FOUND TRUE)
