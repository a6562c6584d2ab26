#pragma once

// LineReader: reads a byte source once, front to back, in large blocks, and
// hands out its lines whole. A line is every byte up to the next line end
// (not included) or the end of the input; it may be of any length and hold
// any byte, NUL included. Only the block buffer and the caller's string are
// in memory.
//
// The line end is LF, unless the first 64 KB of the input hold a CR and no
// LF: then it is CR, as in the mailboxes of the classic Mac OS. The choice is
// made once, for the whole input. With LF line ends a CR stays a byte of its
// line (the caller trims a CR before the LF); with CR line ends an LF does.

#include <cstddef>

#include "platform/ByteSource.h"
#include "platform/String.h"

class LineReader {
public:
	explicit LineReader(ByteSource& source);
	~LineReader();
	LineReader(const LineReader&) = delete;
	LineReader& operator=(const LineReader&) = delete;

	// Appends the next line, without its line end, to destination. Returns
	// false at the end of the input or on a read error; ErrorNumber() then
	// tells which (0 at the end of the input).
	bool AppendLine(BString& destination);
	int ErrorNumber() const { return fErrorNumber; }

	// The byte that ends a line: known once the first line has been read.
	char LineEnd() const { return fLineEnd; }

	// How much of the input's start decides between LF and CR.
	static constexpr size_t kLineEndWindow = 64 * 1024;

private:
	bool Fill();
	bool ReadMore();
	void ChooseLineEnd();

	ByteSource& fSource;
	char* fBuffer;
	size_t fStart = 0;
	size_t fEnd = 0;
	bool fAtEnd = false;
	bool fLineEndChosen = false;
	char fLineEnd = '\n';
	int fErrorNumber = 0;
};
