# Compressed input and archives: read through libarchive (Debian
# libarchive-dev), with zlib (Debian zlib1g-dev) for gzip, whose CRC and
# length libarchive's own reader does not check. Both are looked for when
# PARCELOR_WITH_LIBARCHIVE is on (the default), and used when both are
# found. Without them the programs build with the compiler and libc alone,
# read plain mailboxes only, and refuse a compressed input or an archive
# with a command that unpacks it first.
option(PARCELOR_WITH_LIBARCHIVE
  "Read compressed input and archives through libarchive and zlib, when they are found" ON)

set(PARCELOR_HAVE_LIBARCHIVE OFF)
if(PARCELOR_WITH_LIBARCHIVE)
  find_package(LibArchive QUIET)
  find_package(ZLIB QUIET)
  if(LibArchive_FOUND AND ZLIB_FOUND)
    set(PARCELOR_HAVE_LIBARCHIVE ON)
    target_sources(parcelor_input PRIVATE
      ${CMAKE_SOURCE_DIR}/input/ArchiveReader.cpp
      ${CMAKE_SOURCE_DIR}/input/GzipDecompressor.cpp)
    target_link_libraries(parcelor_input PRIVATE LibArchive::LibArchive ZLIB::ZLIB)
    target_compile_definitions(parcelor_input PRIVATE PARCELOR_HAVE_LIBARCHIVE=1
      PARCELOR_HAVE_ZLIB=1)
  endif()
endif()

if(PARCELOR_HAVE_LIBARCHIVE)
  message(STATUS "Compressed input and archives: through libarchive ${LibArchive_VERSION} "
    "(gzip, bzip2, xz, lzma, zstd, lz4, compress, lzip; tar, zip)")
elseif(PARCELOR_WITH_LIBARCHIVE)
  message(STATUS "Compressed input and archives: none (install libarchive-dev and "
    "zlib1g-dev and configure again to read compressed mailboxes and archives)")
else()
  message(STATUS "Compressed input and archives: none (PARCELOR_WITH_LIBARCHIVE is off)")
endif()
