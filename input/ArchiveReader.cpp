#include "input/ArchiveReader.h"

#include "input/ArchiveLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <strings.h>

// The source is read in blocks of this size.
static const size_t kBlockSize = 64 * 1024;


struct ArchiveCallbacks {
	static la_ssize_t Read(struct archive*, void* self, const void** block)
	{
		return static_cast<la_ssize_t>(static_cast<ArchiveReader*>(self)->ReadBlock(block));
	}
};


ArchiveReader::ArchiveReader(ByteSource& source, bool withArchiveFormats)
	:
	fLibrary(LoadArchiveLibrary()),
	fSource(source),
	fWithArchiveFormats(withArchiveFormats)
{
}


ArchiveReader::~ArchiveReader()
{
	if (fArchive != nullptr)
		fLibrary->archive_read_free(fArchive);
	free(fBlock);
}


int64_t
ArchiveReader::ReadBlock(const void** block)
{
	if (fSourceError != B_OK || fSourceEnded) {
		*block = fBlock;
		return fSourceError != B_OK ? -1 : 0;
	}
	int64_t count = fSource.Read(fBlock, kBlockSize);
	if (count < 0) {
		// The status itself is kept here; libarchive needs an error of its
		// own to stop.
		fSourceError = static_cast<status_t>(count);
		fLibrary->archive_set_error(fArchive, EIO, "read error");
		return -1;
	}
	fSourceEnded = count == 0;
	*block = fBlock;
	return count;
}


status_t
ClassifyArchiveError(const char* message, bool sourceEnded)
{
	// What the filters say of a stream that the input ends inside. A
	// checksum that does not match at the very end is damage, not a cut.
	static const char* const kCutOff[] = {"truncat", "no progress is possible",
		"remaining data is less", "premature end", "unexpected end", "unexpected eof"};
	// A zstd window beyond what libarchive lets it take (--long=31).
	if (message != nullptr && strcasestr(message, "too much memory") != nullptr)
		return StatusFromErrno(ENOMEM);
	if (!sourceEnded)
		return StatusFromErrno(EBADMSG);
	if (message == nullptr || message[0] == '\0')
		return StatusFromErrno(EIO);
	for (const char* words : kCutOff) {
		if (strcasestr(message, words) != nullptr)
			return StatusFromErrno(EIO);
	}
	return StatusFromErrno(EBADMSG);
}


// The failure of the libarchive call, kept for later calls.
status_t
ArchiveReader::FailureOfLibrary()
{
	if (fSourceError != B_OK)
		fError = fSourceError;
	else if (fLibrary->archive_errno(fArchive) == ENOMEM)
		fError = StatusFromErrno(ENOMEM);
	else
		fError = ClassifyArchiveError(fLibrary->archive_error_string(fArchive), fSourceEnded);
	return fError;
}


status_t
ArchiveReader::OpenFilters()
{
	if (fLibrary == nullptr)
		return fError = StatusFromErrno(ENOTSUP);
	fBlock = static_cast<char*>(malloc(kBlockSize));
	fArchive = fLibrary->archive_read_new();
	if (fBlock == nullptr || fArchive == nullptr)
		throw std::bad_alloc();
	fLibrary->archive_read_support_filter_gzip(fArchive);
	fLibrary->archive_read_support_filter_bzip2(fArchive);
	fLibrary->archive_read_support_filter_xz(fArchive);
	fLibrary->archive_read_support_filter_lzma(fArchive);
	fLibrary->archive_read_support_filter_zstd(fArchive);
	fLibrary->archive_read_support_filter_lz4(fArchive);
	fLibrary->archive_read_support_filter_compress(fArchive);
	fLibrary->archive_read_support_filter_lzip(fArchive);
	if (fWithArchiveFormats) {
		fLibrary->archive_read_support_format_tar(fArchive);
		fLibrary->archive_read_support_format_zip_streamable(fArchive);
		fLibrary->archive_read_support_format_empty(fArchive);
	}
	fLibrary->archive_read_support_format_raw(fArchive);
	if (fLibrary->archive_read_open(fArchive, this, nullptr, ArchiveCallbacks::Read, nullptr)
		!= ARCHIVE_OK)
		return FailureOfLibrary();
	return B_OK;
}


int
ArchiveReader::FilterCount() const
{
	// libarchive counts the plain bytes of the source as a filter too.
	int count = fArchive != nullptr ? fLibrary->archive_filter_count(fArchive) : 0;
	return count > 0 ? count - 1 : 0;
}


ArchiveFilter
ArchiveReader::OuterFilter() const
{
	int count = FilterCount();
	if (count == 0)
		return ArchiveFilter::kNone;
	switch (fLibrary->archive_filter_code(fArchive, count - 1)) {
		case ARCHIVE_FILTER_GZIP:
			return ArchiveFilter::kGzip;
		case ARCHIVE_FILTER_BZIP2:
			return ArchiveFilter::kBzip2;
		case ARCHIVE_FILTER_XZ:
			return ArchiveFilter::kXz;
		case ARCHIVE_FILTER_ZSTD:
			return ArchiveFilter::kZstd;
		default:
			return ArchiveFilter::kOther;
	}
}


std::string
ArchiveReader::OuterFilterName() const
{
	int count = FilterCount();
	if (count == 0)
		return "";
	const char* name = fLibrary->archive_filter_name(fArchive, count - 1);
	return name != nullptr ? name : "";
}


status_t
ArchiveReader::NextEntry()
{
	if (fError != B_OK)
		return fError;
	struct archive_entry* entry = nullptr;
	int result = fLibrary->archive_read_next_header(fArchive, &entry);
	fHasEntry = false;
	if (result == ARCHIVE_EOF)
		return 0;
	if (result < ARCHIVE_WARN)
		return FailureOfLibrary();
	fHasEntry = true;
	switch (fLibrary->archive_format(fArchive) & ARCHIVE_FORMAT_BASE_MASK) {
		case ARCHIVE_FORMAT_TAR:
			fFormat = ArchiveFormat::kTar;
			break;
		case ARCHIVE_FORMAT_ZIP:
			fFormat = ArchiveFormat::kZip;
			break;
		case ARCHIVE_FORMAT_EMPTY:
			fFormat = ArchiveFormat::kEmpty;
			break;
		default:
			fFormat = ArchiveFormat::kRaw;
			break;
	}
	const char* path = fLibrary->archive_entry_pathname(entry);
	fEntryPath = path != nullptr ? path : "";
	switch (fLibrary->archive_entry_filetype(entry)) {
		case AE_IFREG:
			fEntryType = ArchiveEntryType::kFile;
			break;
		case AE_IFDIR:
			fEntryType = ArchiveEntryType::kDirectory;
			break;
		default:
			// A raw stream's one entry has no type of its own.
			fEntryType = fFormat == ArchiveFormat::kRaw ? ArchiveEntryType::kFile
				: ArchiveEntryType::kOther;
			break;
	}
	return 1;
}


int64_t
ArchiveReader::Read(char* buffer, size_t capacity)
{
	if (fError != B_OK)
		return fError;
	if (!fHasEntry)
		return 0;
	la_ssize_t count = fLibrary->archive_read_data(fArchive, buffer, capacity);
	if (count >= 0)
		return count;
	return FailureOfLibrary();
}
