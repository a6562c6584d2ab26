#include "input/InputSource.h"

#include <cerrno>
#include <cstring>

#include "input/Decompressor.h"
#include "run/ErrorReport.h"
#include "text/Escaping.h"
#include "text/ShellWord.h"
#include "kits/String.h"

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


// The message for an input this build cannot read: what it is, and a
// command that feeds it in decompressed.
static BString
UnreadableInputMessage(InputFormat format, const char* pathName, const char* pipeCommand)
{
	bool standardInput = strcmp(pathName, "-") == 0;
	BString shown = standardInput ? BString("standard input")
		: FormatString("\"%s\"", EscapedText(pathName).c_str());
	BString path(ShellWord(pathName).c_str());
	if (format == InputFormat::kZip) {
		// unzip cannot read a pipe, so for standard input the file is named.
		return FormatString("%s is a zip archive: unpack it first, e.g. unzip -p %s | %s",
			shown.String(), standardInput ? "ARCHIVE.zip" : path.String(), pipeCommand);
	}
	const char* name = "gzip";
	const char* tool = "zcat";
	if (format == InputFormat::kBzip2) {
		name = "bzip2";
		tool = "bzcat";
	} else if (format == InputFormat::kXz) {
		name = "xz";
		tool = "xzcat";
	} else if (format == InputFormat::kZstd) {
		name = "zstd";
		tool = "zstdcat";
	}
	BString example = standardInput ? FormatString("... | %s | %s", tool, pipeCommand)
		: FormatString("%s %s | %s", tool, path.String(), pipeCommand);
	return FormatString("%s is compressed with %s, which this build of Parcelor cannot "
		"read: decompress it first, e.g. %s", shown.String(), name, example.String());
}


status_t
InputSource::Open(int descriptor, const char* pathName, const char* pipeCommand)
{
	fFile = std::make_unique<DescriptorSource>(descriptor);
	fFile->Peek(kHeadLength);
	InputFormat format = DetectInputFormat(fFile->Head(), fFile->HeadLength());
	if (!CanReadFormat(format)) {
		PrintErrorMessage(UnreadableInputMessage(format, pathName, pipeCommand).String(),
			0, nullptr);
		return StatusFromErrno(format == InputFormat::kZip ? EMEDIUMTYPE : ENOTSUP);
	}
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
