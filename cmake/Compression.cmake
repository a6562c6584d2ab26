# Compressed input: each format is read through its library when the library
# is found, and each can be left out with its option. Without them the
# programs build with the compiler and libc alone, and an input in a format
# left out is refused with a command that decompresses it first.
#
#   PARCELOR_WITH_ZLIB   gzip (zlib, Debian zlib1g-dev)
#   PARCELOR_WITH_BZIP2  bzip2 (libbz2, Debian libbz2-dev)
#   PARCELOR_WITH_LZMA   xz (liblzma, Debian liblzma-dev)
#   PARCELOR_WITH_ZSTD   zstd (libzstd, Debian libzstd-dev)
option(PARCELOR_WITH_ZLIB "Read gzip-compressed input through zlib, when it is found" ON)
option(PARCELOR_WITH_BZIP2 "Read bzip2-compressed input through libbz2, when it is found" ON)
option(PARCELOR_WITH_LZMA "Read xz-compressed input through liblzma, when it is found" ON)
option(PARCELOR_WITH_ZSTD "Read zstd-compressed input through libzstd, when it is found" ON)

set(PARCELOR_COMPRESSED_FORMATS)

# Adds the decompressor source and the library for one format.
macro(parcelor_add_format name define source library)
  target_sources(parcelor_input PRIVATE ${CMAKE_SOURCE_DIR}/input/${source})
  target_link_libraries(parcelor_input PRIVATE ${library})
  target_compile_definitions(parcelor_input PRIVATE ${define}=1)
  list(APPEND PARCELOR_COMPRESSED_FORMATS ${name})
endmacro()

if(PARCELOR_WITH_ZLIB)
  find_package(ZLIB QUIET)
  if(ZLIB_FOUND)
    parcelor_add_format(gzip PARCELOR_HAVE_ZLIB GzipDecompressor.cpp ZLIB::ZLIB)
  endif()
endif()
if(PARCELOR_WITH_BZIP2)
  find_package(BZip2 QUIET)
  if(BZIP2_FOUND)
    parcelor_add_format(bzip2 PARCELOR_HAVE_BZIP2 Bzip2Decompressor.cpp BZip2::BZip2)
  endif()
endif()
if(PARCELOR_WITH_LZMA)
  find_package(LibLZMA QUIET)
  if(LIBLZMA_FOUND)
    parcelor_add_format(xz PARCELOR_HAVE_LZMA XzDecompressor.cpp LibLZMA::LibLZMA)
  endif()
endif()
if(PARCELOR_WITH_ZSTD)
  # CMake has no module for zstd: pkg-config when it is there, else a plain
  # search for the header and the library.
  find_package(PkgConfig QUIET)
  if(PKG_CONFIG_FOUND)
    pkg_check_modules(PARCELOR_ZSTD QUIET IMPORTED_TARGET libzstd)
  endif()
  if(PARCELOR_ZSTD_FOUND)
    parcelor_add_format(zstd PARCELOR_HAVE_ZSTD ZstdDecompressor.cpp PkgConfig::PARCELOR_ZSTD)
  else()
    find_path(PARCELOR_ZSTD_INCLUDE_DIR zstd.h)
    find_library(PARCELOR_ZSTD_LIBRARY zstd)
    if(PARCELOR_ZSTD_INCLUDE_DIR AND PARCELOR_ZSTD_LIBRARY)
      target_include_directories(parcelor_input PRIVATE ${PARCELOR_ZSTD_INCLUDE_DIR})
      parcelor_add_format(zstd PARCELOR_HAVE_ZSTD ZstdDecompressor.cpp ${PARCELOR_ZSTD_LIBRARY})
    endif()
  endif()
endif()

if(PARCELOR_COMPRESSED_FORMATS)
  list(JOIN PARCELOR_COMPRESSED_FORMATS ", " formats)
  message(STATUS "Compressed input: ${formats}")
else()
  message(STATUS "Compressed input: none (install zlib1g-dev, libbz2-dev, liblzma-dev or "
    "libzstd-dev and configure again to read gzip, bzip2, xz or zstd input)")
endif()
