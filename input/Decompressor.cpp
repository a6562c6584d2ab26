#include "input/Decompressor.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// The compressed input is read in blocks of this size.
static const size_t kInputBlockSize = 64 * 1024;


Decompressor::Decompressor(ByteSource& compressed)
	:
	fCompressed(compressed),
	fInput(static_cast<char*>(malloc(kInputBlockSize)))
{
	if (fInput == nullptr)
		throw std::bad_alloc();
}


Decompressor::~Decompressor()
{
	free(fInput);
}


int64_t
Decompressor::Read(char* buffer, size_t capacity)
{
	if (fError != B_OK)
		return fError;
	for (;;) {
		if (fInputStart == fInputEnd && !fInputEnded) {
			int64_t count = fCompressed.Read(fInput, kInputBlockSize);
			if (count < 0)
				return fError = static_cast<status_t>(count);
			fInputStart = 0;
			fInputEnd = static_cast<size_t>(count);
			fInputEnded = count == 0;
		}
		bool ended = fInputEnded && fInputStart == fInputEnd;
		size_t consumed = 0;
		size_t produced = 0;
		status_t error = Decode(fInput + fInputStart, fInputEnd - fInputStart, ended, consumed,
			buffer, capacity, produced);
		fInputStart += consumed;
		if (error != B_OK)
			fError = error;
		// What the step decoded before it met the error is handed out
		// first, so that the bytes before the damage do not depend on how
		// the input was cut into reads.
		if (produced > 0)
			return static_cast<int64_t>(produced);
		if (error != B_OK)
			return fError;
		if (consumed > 0)
			continue;
		// No step forward: the end, a cut-off stream, or (with input left,
		// which a library always takes) bytes it cannot go past.
		if (ended)
			return AtStreamEnd() ? 0 : fError = StatusFromErrno(EIO);
		return fError = StatusFromErrno(EBADMSG);
	}
}


// The formats whose library the build lacks.
#ifndef PARCELOR_HAVE_ZLIB
std::unique_ptr<Decompressor>
Decompressor::MakeGzip(ByteSource&)
{
	return nullptr;
}
#endif
#ifndef PARCELOR_HAVE_BZIP2
std::unique_ptr<Decompressor>
Decompressor::MakeBzip2(ByteSource&)
{
	return nullptr;
}
#endif
#ifndef PARCELOR_HAVE_LZMA
std::unique_ptr<Decompressor>
Decompressor::MakeXz(ByteSource&)
{
	return nullptr;
}
#endif
#ifndef PARCELOR_HAVE_ZSTD
std::unique_ptr<Decompressor>
Decompressor::MakeZstd(ByteSource&)
{
	return nullptr;
}
#endif
