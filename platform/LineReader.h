#pragma once

// LineReader: reads a stream once, front to back, in large blocks, and hands
// out its lines whole. A line is every byte up to the next LF (not included)
// or the end of the input; it may be of any length and hold any byte, NUL
// included. Only the block buffer and the caller's string are in memory.

#include <cstdio>

#include "platform/String.h"

class LineReader {
public:
	explicit LineReader(FILE* stream);
	~LineReader();
	LineReader(const LineReader&) = delete;
	LineReader& operator=(const LineReader&) = delete;

	// Appends the next line, without its LF, to destination. Returns false
	// at the end of the input or on a read error; ErrorNumber() then tells
	// which (0 at the end of the input).
	bool AppendLine(BString& destination);
	int ErrorNumber() const { return fErrorNumber; }

private:
	bool Fill();

	int fDescriptor;
	char* fBuffer;
	size_t fStart = 0;
	size_t fEnd = 0;
	bool fAtEnd = false;
	int fErrorNumber = 0;
};
