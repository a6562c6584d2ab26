#include "input/InputSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <sys/stat.h>

#include "input/Decompressor.h"
#include "input/KeptHeadSource.h"
#include "input/ReadAheadSource.h"
#ifdef PARCELOR_HAVE_LIBARCHIVE
#include "input/ArchiveLibrary.h"
#include "input/ArchiveReader.h"
#endif

// Enough for every magic number below but tar's.
static const size_t kHeadLength = 10;
// A tar header's "ustar" stands at 257.
static const size_t kTarHeadLength = 263;


static bool
StartsWith(const char* head, size_t length, const char* magic, size_t magicLength)
{
	return length >= magicLength && memcmp(head, magic, magicLength) == 0;
}


InputFormat
DetectInputFormat(const char* head, size_t length)
{
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(head);
	// gzip with deflate, the one method gzip has.
	if (StartsWith(head, length, "\x1f\x8b\x08", 3))
		return InputFormat::kGzip;
	// "BZh", the block size, then the magic of a block or of the end of an
	// empty stream: text that happens to start with "BZh" is not taken.
	if (length >= 10 && StartsWith(head, length, "BZh", 3) && bytes[3] >= '1'
		&& bytes[3] <= '9'
		&& (memcmp(head + 4, "\x31\x41\x59\x26\x53\x59", 6) == 0
			|| memcmp(head + 4, "\x17\x72\x45\x38\x50\x90", 6) == 0))
		return InputFormat::kBzip2;
	if (StartsWith(head, length, "\xfd" "7zXZ\0", 6))
		return InputFormat::kXz;
	// A zstd frame, or a skippable frame (magic 0x184D2A50 to 0x184D2A5F,
	// little-endian) that zstd -d passes over.
	if (StartsWith(head, length, "\x28\xb5\x2f\xfd", 4)
		|| (length >= 4 && (bytes[0] & 0xf0) == 0x50 && bytes[1] == 0x2a && bytes[2] == 0x4d
			&& bytes[3] == 0x18))
		return InputFormat::kZstd;
	// An lz4 frame, or the legacy format of lz4 -l (magic 0x184C2102).
	if (StartsWith(head, length, "\x04\x22\x4d\x18", 4)
		|| StartsWith(head, length, "\x02\x21\x4c\x18", 4))
		return InputFormat::kLz4;
	// compress(1): the magic, then a flags byte of 9 to 16 bits a code.
	if (length >= 3 && StartsWith(head, length, "\x1f\x9d", 2) && (bytes[2] & 0x1f) >= 9
		&& (bytes[2] & 0x1f) <= 16 && (bytes[2] & 0x60) == 0)
		return InputFormat::kCompress;
	// "LZIP" and version 1.
	if (StartsWith(head, length, "LZIP\x01", 5))
		return InputFormat::kLzip;
	// A local file header, an empty archive, a spanned archive.
	if (StartsWith(head, length, "PK\x03\x04", 4) || StartsWith(head, length, "PK\x05\x06", 4)
		|| StartsWith(head, length, "PK\x07\x08", 4))
		return InputFormat::kZip;
	// A POSIX or GNU tar header ("ustar\0" or "ustar ").
	if (length >= kTarHeadLength && memcmp(head + 257, "ustar", 5) == 0
		&& (head[262] == '\0' || head[262] == ' '))
		return InputFormat::kTar;
	return InputFormat::kPlain;
}


// A little-endian number of count bytes.
static uint64_t
LittleEndian(const unsigned char* bytes, size_t count)
{
	uint64_t value = 0;
	for (size_t i = count; i > 0; i--)
		value = value << 8 | bytes[i - 1];
	return value;
}


// The window of the first zstd frame: the window descriptor's, or, for a
// single-segment frame, its content size.
static uint64_t
ZstdWindowSize(const unsigned char* bytes, size_t length)
{
	size_t at = 0;
	// Skippable frames: magic 0x184D2A5?, a 4-byte size, the data.
	while (length - at >= 8 && (bytes[at] & 0xf0) == 0x50 && bytes[at + 1] == 0x2a
		&& bytes[at + 2] == 0x4d && bytes[at + 3] == 0x18) {
		uint64_t size = LittleEndian(bytes + at + 4, 4);
		if (size > length - at - 8)
			return 0;
		at += 8 + static_cast<size_t>(size);
	}
	if (length - at < 6 || memcmp(bytes + at, "\x28\xb5\x2f\xfd", 4) != 0)
		return 0;
	unsigned char descriptor = bytes[at + 4];
	bool singleSegment = (descriptor & 0x20) != 0;
	if (!singleSegment) {
		unsigned char window = bytes[at + 5];
		uint64_t base = uint64_t(1) << (10 + (window >> 3));
		return base + base / 8 * (window & 7);
	}
	static const size_t kDictionaryIdSizes[] = {0, 1, 2, 4};
	static const size_t kContentSizeSizes[] = {1, 2, 4, 8};
	size_t field = at + 5 + kDictionaryIdSizes[descriptor & 3];
	size_t size = kContentSizeSizes[descriptor >> 6];
	if (length < field + size)
		return 0;
	uint64_t content = LittleEndian(bytes + field, size);
	return size == 2 ? content + 256 : content;
}


// A variable-length integer of xz (7 bits a byte, low first); false when
// it does not end within length.
static bool
ReadXzNumber(const unsigned char* bytes, size_t length, size_t& at, uint64_t& value)
{
	value = 0;
	for (int shift = 0; at < length && shift < 63; shift += 7) {
		unsigned char byte = bytes[at++];
		value |= static_cast<uint64_t>(byte & 0x7f) << shift;
		if ((byte & 0x80) == 0)
			return true;
	}
	return false;
}


// The LZMA2 dictionary of the first xz block: the stream header (12
// bytes), then the block header, whose filter flags end with LZMA2's (ID
// 0x21, one byte of properties).
static uint64_t
XzDictionarySize(const unsigned char* bytes, size_t length)
{
	if (length < 14 || memcmp(bytes, "\xfd" "7zXZ\0", 6) != 0 || bytes[12] == 0)
		return 0;
	size_t end = 12 + (static_cast<size_t>(bytes[12]) + 1) * 4;
	if (length < end)
		return 0;
	unsigned char flags = bytes[13];
	size_t at = 14;
	uint64_t ignored;
	if ((flags & 0x40) != 0 && !ReadXzNumber(bytes, end, at, ignored))
		return 0;
	if ((flags & 0x80) != 0 && !ReadXzNumber(bytes, end, at, ignored))
		return 0;
	int filters = (flags & 3) + 1;
	for (int filter = 0; filter < filters; filter++) {
		uint64_t id;
		uint64_t size;
		if (!ReadXzNumber(bytes, end, at, id) || !ReadXzNumber(bytes, end, at, size)
			|| size > end - at)
			return 0;
		if (id == 0x21 && size == 1) {
			unsigned char properties = bytes[at];
			if (properties > 40)
				return 0;
			if (properties == 40)
				return UINT32_MAX;
			return static_cast<uint64_t>(2 | (properties & 1)) << (properties / 2 + 11);
		}
		at += static_cast<size_t>(size);
	}
	return 0;
}


uint64_t
StreamWindowSize(InputFormat format, const char* head, size_t length)
{
	const unsigned char* bytes = reinterpret_cast<const unsigned char*>(head);
	switch (format) {
		case InputFormat::kZstd:
			return ZstdWindowSize(bytes, length);
		case InputFormat::kXz:
			return XzDictionarySize(bytes, length);
		default:
			return 0;
	}
}


bool
CanReadFormat(InputFormat format)
{
	switch (format) {
		case InputFormat::kPlain:
			return true;
		case InputFormat::kZip:
		case InputFormat::kTar:
			return false;
		default:
#ifdef PARCELOR_HAVE_LIBARCHIVE
			return LoadArchiveLibrary() != nullptr;
#else
			return false;
#endif
	}
}


// The refusal of a format this build cannot read.
static status_t
Refuse(InputFormat refused, InputFormat& format)
{
	format = refused;
	bool archive = refused == InputFormat::kZip || refused == InputFormat::kTar;
	return StatusFromErrno(archive ? EMEDIUMTYPE : ENOTSUP);
}


InputSource::InputSource() = default;


InputSource::~InputSource()
{
	// The thread stops before the layers it reads go.
	fReadAhead.reset();
}


// Puts the decoding of a compressed input on a thread of its own. Where the
// file can pause (a pipe), a read that waits can be ended, so that the run
// can stop while its input waits; a regular file never waits.
void
InputSource::ReadAhead()
{
	struct stat status;
	bool regular = fstat(fFile->Descriptor(), &status) == 0 && S_ISREG(status.st_mode);
	if (!regular && fFile->AllowCancel() != B_OK)
		return;
	fReadAhead = std::make_unique<ReadAheadSource>(*fData);
	if (!regular) {
		DescriptorSource* file = fFile.get();
		fReadAhead->SetCanceller([file] { file->Cancel(); });
		ReadAheadSource* readAhead = fReadAhead.get();
		fFile->SetWaitHandler([readAhead] { readAhead->InputWaits(); });
	}
	fData = fReadAhead.get();
}


void
InputSource::SetWaitHandler(std::function<void()> handler)
{
	if (fReadAhead != nullptr)
		fReadAhead->SetWaitHandler(std::move(handler));
	else
		fFile->SetWaitHandler(std::move(handler));
}


// Without libarchive: the magic numbers of the head tell what is refused.
status_t
InputSource::OpenPlainOnly(InputFormat& format)
{
	fFile->Peek(kHeadLength);
	// A tar header shows only further in; a pipe that sends a short mailbox
	// and waits is not held up for it.
	fFile->PeekWhileReady(kTarHeadLength);
	InputFormat shown = DetectInputFormat(fFile->Head(), fFile->HeadLength());
	if (!CanReadFormat(shown))
		return Refuse(shown, format);
	fData = fFile.get();
	return B_OK;
}


#ifdef PARCELOR_HAVE_LIBARCHIVE

namespace {

// The bytes of a string, then the end.
class StringSource : public ByteSource {
public:
	explicit StringSource(const std::string& bytes)
		:
		fBytes(bytes)
	{
	}

	int64_t Read(char* buffer, size_t capacity) override
	{
		size_t count = std::min(capacity, fBytes.size() - fPosition);
		memcpy(buffer, fBytes.data() + fPosition, count);
		fPosition += count;
		return static_cast<int64_t>(count);
	}

private:
	const std::string& fBytes;
	size_t fPosition = 0;
};


// Whether libarchive takes these bytes, the head of an input whose read
// failed while it looked, for a compressed stream: it then fails on them,
// cut off, or finds a filter.
bool
IsCompressedHead(const std::string& head)
{
	StringSource source(head);
	ArchiveReader reader(source, false);
	return reader.OpenFilters() < 0 || reader.FilterCount() > 0;
}

}  // namespace


// The decompressor of our own for the filter, over source, or null when
// libarchive decodes it.
static std::unique_ptr<Decompressor>
OwnDecompressor(ArchiveFilter filter, ByteSource& source)
{
	switch (filter) {
		case ArchiveFilter::kGzip:
			return Decompressor::MakeGzip(source);
		case ArchiveFilter::kBzip2:
			return Decompressor::MakeBzip2(source);
		case ArchiveFilter::kXz:
			return Decompressor::MakeXz(source);
		case ArchiveFilter::kZstd:
			return Decompressor::MakeZstd(source);
		default:
			return nullptr;
	}
}


// The filter that the magic number of head shows, of those with a
// decompressor of their own.
static ArchiveFilter
FilterOfHead(const std::string& head)
{
	switch (DetectInputFormat(head.data(), head.size())) {
		case InputFormat::kGzip:
			return ArchiveFilter::kGzip;
		case InputFormat::kBzip2:
			return ArchiveFilter::kBzip2;
		case InputFormat::kXz:
			return ArchiveFilter::kXz;
		case InputFormat::kZstd:
			return ArchiveFilter::kZstd;
		default:
			return ArchiveFilter::kOther;
	}
}


// Lets libarchive tell the filters and the format of source's bytes. A
// filter nearest the file that has a decompressor of its own (gzip, bzip2,
// xz, zstd) is decoded by that instead, and what it decodes is looked at
// again (a .tar.gz shows its tar there).
status_t
InputSource::Probe(ByteSource& source, bool outer, InputFormat& format)
{
	auto head = std::make_unique<KeptHeadSource>(source, outer ? fFile.get() : nullptr);
	// Plain text, as most inputs are, is told without loading libarchive:
	// no magic number of a format, and no NUL (a tar header has them, and
	// so has every lzma header) in the first 263 bytes, or as many as a pipe
	// has ready.
	// Read in blocks as libarchive reads them, so that the reads of the file,
	// and the pieces a decompressor is given, do not depend on the look.
	static const size_t kBlockSize = 64 * 1024;
	std::unique_ptr<char[]> scratch(new char[kBlockSize]);
	while (head->Kept().size() < kTarHeadLength) {
		int64_t count = head->Read(scratch.get(), kBlockSize);
		if (count <= 0)
			break;
	}
	scratch.reset();
	const std::string& kept = head->Kept();
	InputFormat shown = DetectInputFormat(kept.data(), kept.size());
	bool surelyPlain = shown == InputFormat::kPlain
		&& memchr(kept.data(), '\0', kept.size()) == nullptr;
	if (surelyPlain || LoadArchiveLibrary() == nullptr) {
		if (!CanReadFormat(shown))
			return Refuse(shown, format);
		head->Rewind();
		head->StopKeeping();
		fData = head.get();
		fLayers.push_back(std::move(head));
		return B_OK;
	}
	head->Rewind();
	std::unique_ptr<ArchiveReader> reader;
	status_t result = B_OK;
	std::unique_ptr<Decompressor> decompressor;
	bool plain = false;
	for (int look = 0; look < 2; look++) {
		reader = std::make_unique<ArchiveReader>(*head, true);
		reader->SetDecodedSource(!outer);
		result = reader->OpenFilters();
		// A filter that fails at once leaves no trace of itself: the input
		// is compressed unless the read failed under a head that is not.
		bool filterFailed = result < 0
			&& (!reader->SourceFailed() || IsCompressedHead(head->Kept()));
		// A filter that fails while libarchive looks past it (a small
		// stream whose checksum does not match) is told by its magic number
		// then, so that what it decodes before the damage is not lost.
		if (outer && result == B_OK)
			decompressor = OwnDecompressor(reader->OuterFilter(), *head);
		else if (outer && filterFailed)
			decompressor = OwnDecompressor(FilterOfHead(head->Kept()), *head);
		if (result == 0 && decompressor == nullptr)
			result = reader->NextEntry();
		plain = decompressor == nullptr && !filterFailed && reader->FilterCount() == 0 && (result <= 0
			|| reader->Format() == ArchiveFormat::kRaw
			|| reader->Format() == ArchiveFormat::kEmpty);
		if (look == 1 || !head->EndedEarly() || (plain && result >= 0))
			break;
		// Looked at again, waiting, now that it needs more bytes (or failed
		// on the early end).
		reader.reset();
		decompressor.reset();
		head->Rewind();
		head->WaitForTheSource();
	}
	if (decompressor != nullptr) {
		// A stream whose decoder would need more memory than a run takes
		// is refused before anything is made, by what its header asks.
		InputFormat filter = DetectInputFormat(head->Kept().data(), head->Kept().size());
		uint64_t window = StreamWindowSize(filter, head->Kept().data(), head->Kept().size());
		uint64_t limit = filter == InputFormat::kZstd ? kZstdWindowLimit : kXzDictionaryLimit;
		if (window > limit) {
			fRefusedWindow = window;
			format = filter;
			return StatusFromErrno(ENOMEM);
		}
		reader.reset();
		head->Rewind();
		head->StopKeeping();
		ByteSource& decoded = *decompressor;
		fLayers.push_back(std::move(head));
		fLayers.push_back(std::move(decompressor));
		fCompressed = true;
		return Probe(decoded, false, format);
	}
	shown = DetectInputFormat(head->Kept().data(), head->Kept().size());
	if (plain && (shown == InputFormat::kZip || shown == InputFormat::kTar)) {
		// An archive that libarchive could not start on: damaged, which its
		// first member says.
		if (!fArchivesAllowed)
			return Refuse(shown, format);
		head->StopKeeping();
		reader->Fail(StatusFromErrno(EBADMSG));
		fArchive = reader.get();
		fLayers.push_back(std::move(head));
		fLayers.push_back(std::move(reader));
		return B_OK;
	}
	if (plain) {
		// Plain bytes (or an error at once, which comes after them): read
		// without libarchive.
		reader.reset();
		head->Rewind();
		head->StopKeeping();
		fData = head.get();
		fLayers.push_back(std::move(head));
		return B_OK;
	}
	if (result > 0 && (reader->Format() == ArchiveFormat::kZip
			|| reader->Format() == ArchiveFormat::kTar)) {
		if (!fArchivesAllowed)
			return Refuse(reader->Format() == ArchiveFormat::kZip ? InputFormat::kZip
				: InputFormat::kTar, format);
		// A store: its first member is read already.
		head->StopKeeping();
		fArchive = reader.get();
		fMemberPending = true;
		fLayers.push_back(std::move(head));
		fLayers.push_back(std::move(reader));
		return B_OK;
	}
	// A compressed stream; an error in it is given by Read.
	head->StopKeeping();
	fCompressed = true;
	fData = reader.get();
	fLayers.push_back(std::move(head));
	fLayers.push_back(std::move(reader));
	return B_OK;
}

#endif


status_t
InputSource::Open(int descriptor, InputFormat& format)
{
	format = InputFormat::kPlain;
	fFile = std::make_unique<DescriptorSource>(descriptor);
#ifdef PARCELOR_HAVE_LIBARCHIVE
	// The head alone first, as a build without libarchive reads it, so that
	// the reads of the file do not depend on the build.
	fFile->Peek(kHeadLength);
	status_t status = Probe(*fFile, true, format);
	if (status == B_OK && fCompressed && fArchive == nullptr && fData != nullptr)
		ReadAhead();
	return status;
#else
	return OpenPlainOnly(format);
#endif
}


status_t
InputSource::Open(ByteSource& source, InputFormat& format)
{
	format = InputFormat::kPlain;
#ifdef PARCELOR_HAVE_LIBARCHIVE
	return Probe(source, true, format);
#else
	fData = &source;
	return B_OK;
#endif
}


#ifdef PARCELOR_HAVE_LIBARCHIVE
status_t
InputSource::NextMember()
{
	if (fArchive == nullptr)
		return 0;
	if (fMemberPending) {
		fMemberPending = false;
		return 1;
	}
	return fArchive->NextEntry();
}


const std::string&
InputSource::MemberPath() const
{
	return fArchive->EntryPath();
}


bool
InputSource::MemberIsFile() const
{
	return fArchive->EntryType() == ArchiveEntryType::kFile;
}


ByteSource&
InputSource::Member()
{
	return *fArchive;
}


status_t
InputSource::ArchiveFailure() const
{
	return fArchive != nullptr ? fArchive->Failure() : B_OK;
}
#endif


int64_t
InputSource::Read(char* buffer, size_t capacity)
{
	if (fData != nullptr)
		return fData->Read(buffer, capacity);
	return StatusFromErrno(EBADF);
}
