# Stands in for vcpkg's Brotli package configuration: the same imported
# targets, over this machine's Brotli libraries, found without pkg-config.
# CI configures a build with this folder on CMAKE_PREFIX_PATH and pkg-config
# disabled, to show that the build finds Brotli through CMake alone.
if(TARGET unofficial::brotli::brotlidec)
  return()
endif()
find_path(STUB_BROTLI_INCLUDE_DIR brotli/decode.h REQUIRED)
foreach(part common dec enc)
  find_library(STUB_BROTLI_${part} NAMES libbrotli${part}.a brotli${part} REQUIRED)
  add_library(unofficial::brotli::brotli${part} UNKNOWN IMPORTED)
  set_target_properties(unofficial::brotli::brotli${part} PROPERTIES
    IMPORTED_LOCATION "${STUB_BROTLI_${part}}"
    INTERFACE_INCLUDE_DIRECTORIES "${STUB_BROTLI_INCLUDE_DIR}")
endforeach()
foreach(part dec enc)
  set_property(TARGET unofficial::brotli::brotli${part} APPEND PROPERTY
    INTERFACE_LINK_LIBRARIES unofficial::brotli::brotlicommon)
endforeach()
set(unofficial-brotli_FOUND TRUE)
