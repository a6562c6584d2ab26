# Compressed input and archives. libarchive (Debian libarchive-dev) tells
# what an input is and reads archives and every filter it decodes itself;
# gzip, bzip2, xz and zstd are decoded through their own libraries when
# they are found (zlib1g-dev, libbz2-dev, liblzma-dev, libzstd-dev), which
# check what they decode and keep the text before damage, and through
# libarchive otherwise. Without libarchive the programs build with the
# compiler and libc alone, read plain mailboxes only, and refuse a
# compressed input or an archive with a command that unpacks it first.
#
#   PARCELOR_WITH_LIBARCHIVE  libarchive, and with it the four below
#   PARCELOR_WITH_ZLIB        gzip through zlib
#   PARCELOR_WITH_BZIP2       bzip2 through libbz2
#   PARCELOR_WITH_LZMA        xz through liblzma
#   PARCELOR_WITH_ZSTD        zstd through libzstd
option(PARCELOR_WITH_LIBARCHIVE
  "Read compressed input and archives through libarchive, when it is found" ON)
option(PARCELOR_WITH_ZLIB "Decode gzip through zlib, when it is found" ON)
option(PARCELOR_WITH_BZIP2 "Decode bzip2 through libbz2, when it is found" ON)
option(PARCELOR_WITH_LZMA "Decode xz through liblzma, when it is found" ON)
option(PARCELOR_WITH_ZSTD "Decode zstd through libzstd, when it is found" ON)

set(PARCELOR_OWN_DECODERS)

# Adds the decompressor source and the library for one format.
macro(parcelor_add_format name define source library)
  target_sources(parcelor_input PRIVATE ${CMAKE_SOURCE_DIR}/input/${source})
  target_link_libraries(parcelor_input PRIVATE ${library})
  target_compile_definitions(parcelor_input PRIVATE ${define}=1)
  list(APPEND PARCELOR_OWN_DECODERS ${name})
endmacro()

if(PARCELOR_WITH_LIBARCHIVE)
  find_package(LibArchive QUIET)
endif()
if(LibArchive_FOUND)
  # libarchive is loaded when an input first needs it (input/ArchiveLibrary),
  # by the name its library file has on this system.
  target_sources(parcelor_input PRIVATE ${CMAKE_SOURCE_DIR}/input/ArchiveLibrary.cpp
    ${CMAKE_SOURCE_DIR}/input/ArchiveReader.cpp)
  target_include_directories(parcelor_input PRIVATE ${LibArchive_INCLUDE_DIRS})
  target_link_libraries(parcelor_input PRIVATE ${CMAKE_DL_LIBS})
  get_filename_component(PARCELOR_LIBARCHIVE_FILE "${LibArchive_LIBRARIES}" REALPATH)
  get_filename_component(PARCELOR_LIBARCHIVE_FILE "${PARCELOR_LIBARCHIVE_FILE}" NAME)
  string(REGEX MATCH "^libarchive\\.so\\.[0-9]+" PARCELOR_LIBARCHIVE_SONAME
    "${PARCELOR_LIBARCHIVE_FILE}")
  if(NOT PARCELOR_LIBARCHIVE_SONAME)
    set(PARCELOR_LIBARCHIVE_SONAME libarchive.so.13)
  endif()
  set_property(SOURCE ${CMAKE_SOURCE_DIR}/input/ArchiveLibrary.cpp APPEND PROPERTY
    COMPILE_DEFINITIONS PARCELOR_LIBARCHIVE_SONAME="${PARCELOR_LIBARCHIVE_SONAME}")
  # Public: InputSource.h reads archives only then.
  target_compile_definitions(parcelor_input PUBLIC PARCELOR_HAVE_LIBARCHIVE=1)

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
    # CMake has no module for zstd: pkg-config when it is there, else a
    # plain search for the header and the library.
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
        parcelor_add_format(zstd PARCELOR_HAVE_ZSTD ZstdDecompressor.cpp
          ${PARCELOR_ZSTD_LIBRARY})
      endif()
    endif()
  endif()

  if(PARCELOR_OWN_DECODERS)
    list(JOIN PARCELOR_OWN_DECODERS ", " decoders)
  else()
    set(decoders "none")
  endif()
  message(STATUS "Compressed input and archives: through libarchive ${LibArchive_VERSION} "
    "(tar, zip; gzip, bzip2, xz, lzma, zstd, lz4, compress, lzip; ${PARCELOR_LIBARCHIVE_SONAME}, "
    "loaded when needed), decoded by their own libraries: ${decoders}")
elseif(PARCELOR_WITH_LIBARCHIVE)
  message(STATUS "Compressed input and archives: none (install libarchive-dev and "
    "configure again to read compressed mailboxes and archives)")
else()
  message(STATUS "Compressed input and archives: none (PARCELOR_WITH_LIBARCHIVE is off)")
endif()
