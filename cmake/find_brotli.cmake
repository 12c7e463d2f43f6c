# Finds the Brotli libraries, first through a CMake package configuration
# (vcpkg's unofficial-brotli, or a package that names itself brotli, as
# Conan's does), else through pkg-config, preferring static archives so that
# the module carries its own decoder. A missing piece stops the configure
# step with one message naming what to install.
#
#   woff2_find_brotli(<out-var> <dec|enc>)
# sets <out-var> to the libraries to link for Brotli's decoder or encoder.

set(WOFF2_BROTLI_PACKAGES
  "libbrotli-dev on Debian and Ubuntu, brotli-devel on Fedora, brotli-dev on Alpine, `brew install brotli` on macOS, `vcpkg install brotli` with vcpkg")

find_package(unofficial-brotli CONFIG QUIET)
if(TARGET unofficial::brotli::brotlidec)
  set(_woff2_brotli_namespace unofficial::brotli)
else()
  find_package(brotli CONFIG QUIET)
  if(TARGET brotli::brotlidec)
    set(_woff2_brotli_namespace brotli)
  endif()
endif()

if(_woff2_brotli_namespace)
  message(STATUS "Brotli: CMake package configuration (${_woff2_brotli_namespace}::)")
else()
  find_package(PkgConfig QUIET)
  if(NOT PKG_CONFIG_FOUND)
    message(FATAL_ERROR
      "woff2-sfnt: pkg-config is not installed, and no CMake package configuration of Brotli was found.\n"
      "Install pkg-config (pkg-config on Debian and Ubuntu, pkgconf-pkg-config on Fedora, pkgconf on Alpine, "
      "`brew install pkg-config` on macOS) and the Brotli development files (${WOFF2_BROTLI_PACKAGES}).")
  endif()
  message(STATUS "Brotli: pkg-config")
endif()

function(woff2_find_brotli out part)
  if(_woff2_brotli_namespace)
    set(${out} ${_woff2_brotli_namespace}::brotli${part} PARENT_SCOPE)
    return()
  endif()
  # Found once; later calls (the tests, the fuzzers) reuse the target.
  if(TARGET woff2_brotli${part})
    set(${out} woff2_brotli${part} PARENT_SCOPE)
    return()
  endif()
  string(TOUPPER "BROTLI${part}" prefix)
  pkg_check_modules(${prefix} QUIET libbrotli${part})
  if(NOT ${prefix}_FOUND)
    message(FATAL_ERROR
      "woff2-sfnt: the Brotli development files are not installed (pkg-config finds no libbrotli${part}).\n"
      "Install ${WOFF2_BROTLI_PACKAGES}.")
  endif()
  find_library(${prefix}_STATIC NAMES libbrotli${part}.a libbrotli${part}-static.a
               HINTS ${${prefix}_LIBRARY_DIRS})
  find_library(BROTLICOMMON_STATIC NAMES libbrotlicommon.a libbrotlicommon-static.a
               HINTS ${${prefix}_LIBRARY_DIRS})
  if(${prefix}_STATIC AND BROTLICOMMON_STATIC)
    set(libs ${${prefix}_STATIC} ${BROTLICOMMON_STATIC})
  else()
    set(libs ${${prefix}_LINK_LIBRARIES})
  endif()
  # An interface target carries the include directories along with the libraries.
  add_library(woff2_brotli${part} INTERFACE)
  target_include_directories(woff2_brotli${part} INTERFACE ${${prefix}_INCLUDE_DIRS})
  target_link_libraries(woff2_brotli${part} INTERFACE ${libs})
  set(${out} woff2_brotli${part} PARENT_SCOPE)
endfunction()
