# A Brotli package for the WebAssembly build: its decoder and encoder compiled
# from the source tree named by WOFF2_BROTLI_SOURCE_DIR, as the targets
# brotli::brotlidec and brotli::brotlienc that cmake/find_brotli.cmake looks
# for.
if(NOT WOFF2_BROTLI_SOURCE_DIR OR NOT EXISTS "${WOFF2_BROTLI_SOURCE_DIR}/c/dec/decode.c" OR
   NOT EXISTS "${WOFF2_BROTLI_SOURCE_DIR}/c/enc/encode.c")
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

file(GLOB _woff2_brotli_encoder_sources "${WOFF2_BROTLI_SOURCE_DIR}/c/enc/*.c")
add_library(woff2_brotli_wasm_enc STATIC ${_woff2_brotli_encoder_sources})
target_link_libraries(woff2_brotli_wasm_enc PUBLIC woff2_brotli_wasm)
# By default the encoder calls exit() when an allocation fails, which would
# import WASI's proc_exit; with this it reports the failure instead. The
# module's allocator for it never fails that way: it ends the call
# (src/wasm/wasm_api.cc).
target_compile_definitions(woff2_brotli_wasm_enc PRIVATE BROTLI_ENCODER_CLEANUP_ON_OOM)
# Without SIMD128: clang 14's vectorised code for the match finder chose
# other matches than a scalar build (quality 9 on small streams).
target_compile_options(woff2_brotli_wasm_enc PRIVATE -O2 -mno-simd128)
# Debian's clang 14 miscompiles the literal cost model at -O1 and above: its
# induction variable rewrite miscounts the histograms the model starts from,
# so qualities 10 and 11 chose other matches than a correct build (one dev
# font of over a thousand came out different from the native module's). This
# file, a linear pass per meta-block, is built unoptimised.
set_source_files_properties("${WOFF2_BROTLI_SOURCE_DIR}/c/enc/literal_cost.c" PROPERTIES COMPILE_OPTIONS -O0)
set_target_properties(woff2_brotli_wasm_enc PROPERTIES POSITION_INDEPENDENT_CODE OFF)
add_library(brotli::brotlienc ALIAS woff2_brotli_wasm_enc)
set(brotli_FOUND TRUE)
