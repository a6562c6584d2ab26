#include "input/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>

// The most one read asks for; the buffer holds a whole line up to
// kWholeLineLength and its line end.
static const size_t kBlockSize = 256 * 1024;
static const size_t kCapacity = LineReader::kWholeLineLength + 1;
static_assert(kBlockSize >= LineReader::kLineEndWindow,
	"the first block holds all of the bytes that choose the line end");


LineReader::LineReader(ByteSource& source)
	:
	fSource(source),
	fBuffer(static_cast<char*>(malloc(kCapacity)))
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
	size_t room = kCapacity - fEnd;
	int64_t count = fSource.Read(fBuffer + fEnd, room < kBlockSize ? room : kBlockSize);
	if (count > 0) {
		fEnd += static_cast<size_t>(count);
		return true;
	}
	fAtEnd = true;
	if (count < 0)
		fStatus = static_cast<status_t>(count);
	return false;
}


// Moves the bytes not shown yet to the front of the buffer and reads more
// after them. Returns false at the end of the input or on a read error.
bool
LineReader::MakeRoom()
{
	if (fStart > 0) {
		memmove(fBuffer, fBuffer + fStart, fEnd - fStart);
		for (NextByte& next : fNext) {
			if (next.at >= fStart)
				next.at -= fStart;
			else {
				next.at = 0;
				next.found = false;
			}
		}
		fEnd -= fStart;
		fStart = 0;
	}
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


// Shows length bytes from fStart as the next span, and steps past them and
// the line end that follows, if one does.
void
LineReader::Show(LineSpan& span, size_t length, bool ends, bool endFollows)
{
	span.bytes = fBuffer + fStart;
	span.length = length;
	span.begins = !fInLine;
	span.ends = ends;
	span.endFollows = endFollows;
	span.severalLines = false;
	fInLine = !ends;
	fStart += length + (endFollows ? 1 : 0);
}


bool
LineReader::NextSpan(LineSpan& span)
{
	if (!fLineEndChosen) {
		if (!ReadMore())
			return false;
		ChooseLineEnd();
	}
	// The bytes from fStart to fStart + searched hold no line end.
	size_t searched = 0;
	for (;;) {
		const char* from = fBuffer + fStart + searched;
		const void* found = memchr(from, fLineEnd, fEnd - fStart - searched);
		if (found != nullptr) {
			Show(span, static_cast<size_t>(static_cast<const char*>(found) - (fBuffer + fStart)),
				true, true);
			return true;
		}
		searched = fEnd - fStart;
		if (searched >= kCapacity) {
			// A long line: this much of it goes on, the rest follows.
			Show(span, searched, false, false);
			return true;
		}
		if (!MakeRoom()) {
			// The last line of an input need not end in a line end; a read
			// error inside a line loses the line with the rest of the run.
			if (fStatus != B_OK || (searched == 0 && !fInLine))
				return false;
			Show(span, searched, true, false);
			return true;
		}
	}
}


// The offset of the next of the byte at or after from, or fEnd if the
// buffer holds none. Calls come with from never going back.
size_t
LineReader::Next(NextByte& next, size_t from)
{
	if (next.at >= from) {
		if (next.found || next.at >= fEnd)
			return next.at;
		from = next.at;
	}
	const void* found = memchr(fBuffer + from, next.byte, fEnd - from);
	next.found = found != nullptr;
	next.at = next.found ? static_cast<size_t>(static_cast<const char*>(found) - fBuffer) : fEnd;
	return next.at;
}


// Shows the whole lines from fStart on, up to the one that starts with
// first or second, or to the last line end in the buffer, found by stepping
// from line end to line end. False when the buffer holds no line end.
bool
LineReader::ShowLineByLine(LineSpan& span, char first, char second)
{
	const char* start = fBuffer + fStart;
	const char* end = fBuffer + fEnd;
	const char* lineEnd = static_cast<const char*>(memchr(start, fLineEnd,
		static_cast<size_t>(end - start)));
	if (lineEnd == nullptr)
		return false;
	for (;;) {
		const char* next = lineEnd + 1;
		if (next == end || *next == first || *next == second)
			break;
		const char* nextEnd = static_cast<const char*>(memchr(next, fLineEnd,
			static_cast<size_t>(end - next)));
		if (nextEnd == nullptr)
			break;
		lineEnd = nextEnd;
	}
	Show(span, static_cast<size_t>(lineEnd - start), true, true);
	span.severalLines = true;
	return true;
}


// In most text few bytes are the two looked for, so they are searched for
// instead of each line end: a run ends before the first of them that
// follows a line end, or else with the last line end in the buffer. Where
// they are common (in base64, one byte in 32), stepping from line end to
// line end costs less: after a few of them inside lines, the run is found
// that way.
bool
LineReader::NextLines(LineSpan& span, char first, char second)
{
	if (!fLineEndChosen || fInLine || fStart == fEnd || fBuffer[fStart] == first
		|| fBuffer[fStart] == second)
		return NextSpan(span);
	if (fNext[0].byte != first || fNext[1].byte != second) {
		fNext[0] = NextByte{first};
		fNext[1] = NextByte{second};
	}
	const int kMostInsideLines = 4;
	size_t from = fStart + 1;
	for (int insideLines = 0; insideLines < kMostInsideLines; insideLines++) {
		size_t candidate = std::min(Next(fNext[0], from), Next(fNext[1], from));
		if (candidate >= fEnd) {
			const void* lastEnd = memrchr(fBuffer + fStart, fLineEnd, fEnd - fStart);
			if (lastEnd == nullptr)
				return NextSpan(span);
			Show(span, static_cast<size_t>(static_cast<const char*>(lastEnd)
				- (fBuffer + fStart)), true, true);
			span.severalLines = true;
			return true;
		}
		if (fBuffer[candidate - 1] == fLineEnd) {
			Show(span, candidate - 1 - fStart, true, true);
			span.severalLines = true;
			return true;
		}
		from = candidate + 1;
	}
	return ShowLineByLine(span, first, second) || NextSpan(span);
}
