#include "platform/LineReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unistd.h>

static const size_t kBlockSize = 256 * 1024;


LineReader::LineReader(FILE* stream)
	:
	fDescriptor(fileno(stream)),
	fBuffer(static_cast<char*>(malloc(kBlockSize)))
{
	if (fBuffer == nullptr)
		throw std::bad_alloc();
}


LineReader::~LineReader()
{
	free(fBuffer);
}


bool
LineReader::Fill()
{
	// read() rather than stdio, so that a pipe's data is handled as soon as
	// it arrives and the blocks go straight into our buffer.
	fStart = 0;
	fEnd = 0;
	for (;;) {
		ssize_t count = read(fDescriptor, fBuffer, kBlockSize);
		if (count > 0) {
			fEnd = static_cast<size_t>(count);
			return true;
		}
		if (count < 0 && errno == EINTR)
			continue;
		fAtEnd = true;
		if (count < 0)
			fErrorNumber = errno != 0 ? errno : EIO;
		return false;
	}
}


bool
LineReader::AppendLine(BString& destination)
{
	if (fStart == fEnd && (fAtEnd || !Fill()))
		return false;
	for (;;) {
		const char* start = fBuffer + fStart;
		const void* newline = memchr(start, '\n', fEnd - fStart);
		if (newline != nullptr) {
			size_t length = static_cast<const char*>(newline) - start;
			destination.Append(start, static_cast<int64_t>(length));
			fStart += length + 1;
			return true;
		}
		destination.Append(start, static_cast<int64_t>(fEnd - fStart));
		fStart = fEnd;
		if (!Fill()) {
			// The last line of an input need not end in LF; a read error
			// inside a line loses the line with the rest of the run.
			return fErrorNumber == 0;
		}
	}
}
