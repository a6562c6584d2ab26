#include "input/InputSource.h"

#include <cerrno>
#include <cstring>

#include "input/Decompressor.h"

// Enough for every magic number below.
static const size_t kHeadLength = 10;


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
	// A local file header, an empty archive, a spanned archive.
	if (StartsWith(head, length, "PK\x03\x04", 4) || StartsWith(head, length, "PK\x05\x06", 4)
		|| StartsWith(head, length, "PK\x07\x08", 4))
		return InputFormat::kZip;
	return InputFormat::kPlain;
}


bool
CanReadFormat(InputFormat format)
{
	switch (format) {
		case InputFormat::kPlain:
			return true;
		case InputFormat::kGzip:
#ifdef PARCELOR_HAVE_ZLIB
			return true;
#else
			return false;
#endif
		case InputFormat::kBzip2:
#ifdef PARCELOR_HAVE_BZIP2
			return true;
#else
			return false;
#endif
		case InputFormat::kXz:
#ifdef PARCELOR_HAVE_LZMA
			return true;
#else
			return false;
#endif
		case InputFormat::kZstd:
#ifdef PARCELOR_HAVE_ZSTD
			return true;
#else
			return false;
#endif
		case InputFormat::kZip:
			return false;
	}
	return false;
}


status_t
InputSource::Open(int descriptor, InputFormat& format)
{
	fFile = std::make_unique<DescriptorSource>(descriptor);
	fFile->Peek(kHeadLength);
	format = DetectInputFormat(fFile->Head(), fFile->HeadLength());
	if (!CanReadFormat(format))
		return StatusFromErrno(format == InputFormat::kZip ? EMEDIUMTYPE : ENOTSUP);
	switch (format) {
		case InputFormat::kGzip:
			fDecompressor = Decompressor::MakeGzip(*fFile);
			break;
		case InputFormat::kBzip2:
			fDecompressor = Decompressor::MakeBzip2(*fFile);
			break;
		case InputFormat::kXz:
			fDecompressor = Decompressor::MakeXz(*fFile);
			break;
		case InputFormat::kZstd:
			fDecompressor = Decompressor::MakeZstd(*fFile);
			break;
		case InputFormat::kPlain:
		case InputFormat::kZip:
			break;
	}
	return B_OK;
}


int64_t
InputSource::Read(char* buffer, size_t capacity)
{
	if (fDecompressor != nullptr)
		return fDecompressor->Read(buffer, capacity);
	if (fFile != nullptr)
		return fFile->Read(buffer, capacity);
	return StatusFromErrno(EBADF);
}
