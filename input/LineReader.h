#pragma once

// LineReader: reads a byte source once, front to back, in large blocks, and
// hands out its lines. A line is every byte up to the next line end (not
// included) or the end of the input; it may be of any length and hold any
// byte, NUL included. NextSpan shows a line where it lies in the reader's
// buffer, without a copy; a line longer than kWholeLineLength is shown in
// spans, one after another, so that only the buffer is ever in memory.
//
// The line end is LF, unless the first 64 KB of the input hold a CR and no
// LF: then it is CR, as in the mailboxes of the classic Mac OS. The choice is
// made once, for the whole input. With LF line ends a CR stays a byte of its
// line (the caller trims a CR before the LF); with CR line ends an LF does.

#include <cstddef>

#include "input/ByteSource.h"
#include "kits/String.h"

// A line, or a span of a long line, in the reader's buffer: valid until the
// next call of the reader.
struct LineSpan {
	const char* bytes = nullptr;
	size_t length = 0;
	bool begins = true;  // the span is the start of its line
	bool ends = true;  // the line ends with the span
	// Whether the line end follows the span in the buffer (bytes[length]).
	bool endFollows = false;
	// The span is a run of whole lines (see NextLines), not one line.
	bool severalLines = false;
};

class LineReader {
public:
	explicit LineReader(ByteSource& source);
	~LineReader();
	LineReader(const LineReader&) = delete;
	LineReader& operator=(const LineReader&) = delete;

	// Shows the next line or span of a long line. Returns false at the end
	// of the input or on a read error; Status() then tells which (B_OK at
	// the end of the input).
	bool NextSpan(LineSpan& span);
	// Shows, where the next line starts with neither of two bytes, the run
	// of whole lines the buffer holds up to the next line that does (the
	// run's inner line ends included, its last one following it), so that a
	// caller looking for lines that start with them sees the others in one
	// go. Otherwise, and in a long line, shows what NextSpan shows.
	bool NextLines(LineSpan& span, char first, char second);
	status_t Status() const { return fStatus; }

	// Lines up to this long are shown whole.
	static constexpr size_t kWholeLineLength = 1024 * 1024;

	// The byte that ends a line: known once the first line has been read.
	char LineEnd() const { return fLineEnd; }

	// How much of the input's start decides between LF and CR.
	static constexpr size_t kLineEndWindow = 64 * 1024;

private:
	// Where the next of a byte lies in the buffer, from some offset on;
	// kept from call to call, so that no byte is searched twice.
	struct NextByte {
		char byte = 0;
		size_t at = 0;  // none of the byte lies before, back to the last search
		bool found = false;  // fBuffer[at] is the byte; else at is where to go on
	};

	bool ReadMore();
	bool MakeRoom();
	size_t Next(NextByte& next, size_t from);
	bool ShowLineByLine(LineSpan& span, char first, char second);
	void Show(LineSpan& span, size_t length, bool ends, bool endFollows);
	void ChooseLineEnd();

	ByteSource& fSource;
	char* fBuffer;
	size_t fStart = 0;
	size_t fEnd = 0;
	bool fAtEnd = false;
	bool fInLine = false;  // a span of the current line has been shown
	NextByte fNext[2];  // of NextLines' two bytes
	bool fLineEndChosen = false;
	char fLineEnd = '\n';
	status_t fStatus = B_OK;
};
