#pragma once

// ArchiveLibrary: libarchive, loaded the first time an input needs it
// (dlopen), not when Parcelor starts. libarchive brings libxml2 and ICU,
// whose pages the loader touches at start, about 2 MB of resident memory:
// plain input, which most runs read, does without them. Built only with
// libarchive (PARCELOR_HAVE_LIBARCHIVE); its headers give the functions'
// types.

#include <archive.h>
#include <archive_entry.h>

// The functions of libarchive that the run calls.
#define PARCELOR_ARCHIVE_FUNCTIONS(X) \
	X(archive_entry_filetype) \
	X(archive_entry_pathname) \
	X(archive_entry_pathname_utf8) \
	X(archive_errno) \
	X(archive_error_string) \
	X(archive_filter_code) \
	X(archive_filter_count) \
	X(archive_filter_name) \
	X(archive_format) \
	X(archive_read_data) \
	X(archive_read_free) \
	X(archive_read_new) \
	X(archive_read_next_header) \
	X(archive_read_open) \
	X(archive_read_support_filter_bzip2) \
	X(archive_read_support_filter_compress) \
	X(archive_read_support_filter_gzip) \
	X(archive_read_support_filter_lz4) \
	X(archive_read_support_filter_lzip) \
	X(archive_read_support_filter_lzma) \
	X(archive_read_support_filter_xz) \
	X(archive_read_support_filter_zstd) \
	X(archive_read_support_format_empty) \
	X(archive_read_support_format_raw) \
	X(archive_read_support_format_tar) \
	X(archive_read_support_format_zip_streamable) \
	X(archive_set_error)

struct ArchiveLibrary {
#define PARCELOR_ARCHIVE_MEMBER(name) decltype(&::name) name = nullptr;
	PARCELOR_ARCHIVE_FUNCTIONS(PARCELOR_ARCHIVE_MEMBER)
#undef PARCELOR_ARCHIVE_MEMBER
};

// The library, loaded on the first call (thread-safe), or null when it
// cannot be loaded or lacks a function: the run then reads plain input
// only, as a build without libarchive does.
const ArchiveLibrary* LoadArchiveLibrary();
