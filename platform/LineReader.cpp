#include "platform/LineReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

static const size_t kBlockSize = 256 * 1024;
static_assert(kBlockSize >= LineReader::kLineEndWindow,
	"the first block holds all of the bytes that choose the line end");


LineReader::LineReader(ByteSource& source)
	:
	fSource(source),
	fBuffer(static_cast<char*>(malloc(kBlockSize)))
{
	if (fBuffer == nullptr)
		throw std::bad_alloc();
}


LineReader::~LineReader()
{
	free(fBuffer);
}


// Reads the next block of the source after what the buffer holds. A source
// hands out a pipe's data as soon as it arrives, so the block may be short.
bool
LineReader::ReadMore()
{
	if (fAtEnd)
		return false;
	int64_t count = fSource.Read(fBuffer + fEnd, kBlockSize - fEnd);
	if (count > 0) {
		fEnd += static_cast<size_t>(count);
		return true;
	}
	fAtEnd = true;
	if (count < 0)
		fErrorNumber = static_cast<int>(-count);
	return false;
}


bool
LineReader::Fill()
{
	fStart = 0;
	fEnd = 0;
	return ReadMore();
}


// Called with the first block in the buffer. An LF there settles it at
// once; else the buffer takes in more until it holds the window or the whole
// input, and a CR in it makes CR the line end. A read error on the way is
// given out after the lines before it.
void
LineReader::ChooseLineEnd()
{
	fLineEndChosen = true;
	for (;;) {
		size_t window = fEnd < kLineEndWindow ? fEnd : kLineEndWindow;
		if (memchr(fBuffer, '\n', window) != nullptr)
			return;
		if (window == kLineEndWindow || !ReadMore()) {
			window = fEnd < kLineEndWindow ? fEnd : kLineEndWindow;
			if (memchr(fBuffer, '\r', window) != nullptr)
				fLineEnd = '\r';
			return;
		}
	}
}


bool
LineReader::AppendLine(BString& destination)
{
	if (fStart == fEnd && !Fill())
		return false;
	if (!fLineEndChosen)
		ChooseLineEnd();
	for (;;) {
		const char* start = fBuffer + fStart;
		const void* lineEnd = memchr(start, fLineEnd, fEnd - fStart);
		if (lineEnd != nullptr) {
			size_t length = static_cast<const char*>(lineEnd) - start;
			destination.Append(start, static_cast<int64_t>(length));
			fStart += length + 1;
			return true;
		}
		destination.Append(start, static_cast<int64_t>(fEnd - fStart));
		fStart = fEnd;
		if (!Fill()) {
			// The last line of an input need not end in a line end; a read
			// error inside a line loses the line with the rest of the run.
			return fErrorNumber == 0;
		}
	}
}
