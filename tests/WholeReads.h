#pragma once

// Whole-text conveniences over the program's line-by-line readers, for the
// tests and the fuzz targets: the program itself only ever reads line by
// line (or span by span) as the input comes.

#include <cstdint>

#include "input/LineReader.h"
#include "kits/String.h"
#include "mail/Headers.h"
#include "text/Ascii.h"

// Appends the next line, without its line end, to destination, however many
// spans it comes in. Returns false as LineReader::NextSpan does.
inline bool
AppendLine(LineReader& reader, BString& destination)
{
	LineSpan span;
	do {
		if (!reader.NextSpan(span))
			return false;
		destination.Append(span.bytes, static_cast<int64_t>(span.length));
	} while (!span.ends);
	return true;
}


// Scans the header section of text (lines joined by CR LF; the first line is
// the separator) into values, which must start out empty, with a
// HeaderScanner (each line without its trailing control bytes, as the
// assembler gives them), its notes appended to notes unless that is null. Returns
// the header length: the bytes up to and including the CR LF of the first
// empty line, or the whole text when there is none.
inline int64_t
ExtractHeaders(const BString& text, BString values[kStandardHeaderCount],
	BString* notes = nullptr)
{
	int64_t length = text.Length();
	int64_t cursor = 0;
	HeaderScanner scanner(values);
	scanner.SetNotes(notes);
	while (cursor < length) {
		// Lines are parted by CR LF; a bare CR is a byte of its line.
		int64_t lineEnd = text.FindFirst("\r\n", cursor);
		if (lineEnd < 0)
			lineEnd = length;
		if (lineEnd == cursor) {
			// The empty line that ends the header section belongs to it.
			cursor += 2;
			break;
		}
		const char* line = text.String() + cursor;
		scanner.AddLine(line, EndWithoutTrailingControls(line, line + (lineEnd - cursor)) - line);
		cursor = lineEnd < length ? lineEnd + 2 : length;
	}
	scanner.Finish();
	return cursor < length ? cursor : length;
}
