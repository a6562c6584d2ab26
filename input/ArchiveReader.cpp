#include "input/ArchiveReader.h"

#include "input/ArchiveLibrary.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <memory>
#include <new>
#include <strings.h>

// The source is read in blocks of this size.
static const size_t kBlockSize = 64 * 1024;


// Names in an archive are UTF-8 (a zip's names with its UTF-8 flag, a pax
// path): libarchive converts them to the characters of the current locale,
// and gives none at all when the C locale, which the run keeps, cannot hold
// them. While libarchive reads a header, the calling thread's locale is
// C.UTF-8 (the process's stays as it is), so that the names come as UTF-8.
class Utf8Names {
public:
	Utf8Names()
	{
		static const locale_t utf8 = newlocale(LC_ALL_MASK, "C.UTF-8", static_cast<locale_t>(0));
		if (utf8 != static_cast<locale_t>(0))
			fPrevious = uselocale(utf8);
	}
	~Utf8Names()
	{
		if (fPrevious != static_cast<locale_t>(0))
			uselocale(fPrevious);
	}
	Utf8Names(const Utf8Names&) = delete;
	Utf8Names& operator=(const Utf8Names&) = delete;

private:
	locale_t fPrevious = static_cast<locale_t>(0);
};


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


// Reads the rest of the source, so that a decoder of our own under the
// archive (gzip, bzip2, xz, zstd) checks what it checks at the end of its
// stream: libarchive stops at the archive's end marker. (A filter that
// libarchive decodes itself, lz4 or compress, is not read to its end.)
status_t
ArchiveReader::ReadToTheEnd()
{
	std::unique_ptr<char[]> buffer;
	while (fSourceError == B_OK && !fSourceEnded) {
		if (buffer == nullptr)
			buffer.reset(new char[kBlockSize]);
		int64_t count = fSource.Read(buffer.get(), kBlockSize);
		if (count < 0)
			fSourceError = static_cast<status_t>(count);
		fSourceEnded = count == 0;
	}
	if (fSourceError != B_OK)
		fError = fSourceError;
	return fError;
}


// The next header as libarchive reads it; after the last one, the rest of
// the source is read (a failure there is kept in fError).
int
ArchiveReader::ReadHeader(struct archive_entry** entry)
{
	int result;
	{
		Utf8Names names;
		result = fLibrary->archive_read_next_header(fArchive, entry);
	}
	// Not while the format is told (the source keeps what is read then),
	// nor for a source that checks nothing (/dev/zero is an empty tar).
	if (result == ARCHIVE_EOF && fWithArchiveFormats && fDecodedSource && fEntrySeen)
		ReadToTheEnd();
	return result;
}


status_t
ArchiveReader::NextEntry()
{
	if (fError != B_OK)
		return fError;
	struct archive_entry* entry = nullptr;
	int result;
	if (fHeaderPending) {
		fHeaderPending = false;
		entry = fPendingEntry;
		result = fPendingResult;
	} else
		result = ReadHeader(&entry);
	fHasEntry = false;
	if (result == ARCHIVE_EOF)
		return fError != B_OK ? fError : 0;
	// A header that libarchive could not take (ARCHIVE_RETRY: a tar header
	// whose checksum does not match) is damage, and so is a warning, but
	// for a name that could not be converted (its bytes are taken then).
	if (result < ARCHIVE_OK) {
		const char* message = fLibrary->archive_error_string(fArchive);
		bool nameOnly = result == ARCHIVE_WARN && message != nullptr
			&& strcasestr(message, "convert") != nullptr;
		if (!nameOnly)
			return FailureOfLibrary();
	}
	fHasEntry = true;
	fEntrySeen = true;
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
	// The name as UTF-8 (a zip's UTF-8 name, a pax path), which the C
	// locale cannot convert to its own characters; else its bytes as held.
	{
		Utf8Names names;
		const char* path = fLibrary->archive_entry_pathname_utf8(entry);
		if (path == nullptr)
			path = fLibrary->archive_entry_pathname(entry);
		fEntryPath = path != nullptr ? path : "";
	}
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
	if (fHeaderPending)
		return 0;
	la_ssize_t count = fLibrary->archive_read_data(fArchive, buffer, capacity);
	if (count < 0)
		return FailureOfLibrary();
	if (count > 0 || (fFormat != ArchiveFormat::kTar && fFormat != ArchiveFormat::kZip))
		return count;
	// The member's end: whether it was the last is known from the next
	// header, which is kept for NextEntry.
	fPendingResult = ReadHeader(&fPendingEntry);
	fHeaderPending = true;
	if (fError != B_OK)
		return fError;
	return 0;
}
