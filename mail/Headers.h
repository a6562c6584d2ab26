#pragma once

// Reading one stored message: the header values it keeps and the size of
// its header section.

#include <cstdint>

#include "kits/String.h"

constexpr int kStandardHeaderCount = 14;

// The header names whose values are kept, by slot.
extern const char* const g_StandardHeaders[kStandardHeaderCount];

enum StandardHeaderSlot {
	kDateSlot = 0,
	kMimeVersionSlot = 1,
	kFromSlot = 2,
	kToSlot = 3,
	kCcSlot = 4,
	kReplyToSlot = 5,
	kSubjectSlot = 6,
	kPrioritySlot = 7,
	kXPrioritySlot = 8,
	kXMSMailPrioritySlot = 9,
	// The read state that mail programs keep in a mailbox (--keep-status).
	kStatusSlot = 10,
	kXStatusSlot = 11,
	kXMozillaStatusSlot = 12,
	kSenderSlot = 13,  // for the display name when there is no From
};

// A header value is kept whole up to kWholeHeaderValueLength; a longer one
// keeps its first kMaximumHeaderValueLength bytes (cut at a UTF-8 character
// boundary): no attribute holds more, and a field of any length is read in
// bounded memory.
constexpr int64_t kWholeHeaderValueLength = 1024 * 1024;
constexpr int64_t kMaximumHeaderValueLength = 64 * 1024;
// A buffer of a value up to this size is kept for the next message.
constexpr int64_t kReusedValueLength = 4096;

// A header value that was cut to its first kMaximumHeaderValueLength bytes:
// the message's file holds all of it, its attribute the start.
struct HeaderCut {
	int slot;
	int64_t fullLength;
	int64_t keptLength;
};

// Scans a header section, line by line as a message is read, into the slots
// of the standard headers: each line of the section is given without its
// CR LF, up to but not including the empty line that ends it (the first line
// is the separator); Finish() then fills the slot of the last field. A
// field's name is the text before the line's first colon without trailing
// blanks; it fills the slot of that exact name, ignoring ASCII case.
// Continuation lines (first byte white space) are joined to the field above
// them without their CR LF; the complete value, leading white space
// skipped, fills the slot unless it is empty, and the later of two fields
// wins. A line without a colon gets an "Odd, line with no colon" note,
// appended to the buffer SetNotes() gave (none while it is null), for the
// caller to show. The values are kept as written, into the array given,
// which must start out empty and outlive the scanner.
// A value longer than kWholeHeaderValueLength is cut; CutFrom() tells the
// length it had.
class HeaderScanner {
public:
	explicit HeaderScanner(BString values[kStandardHeaderCount]) : fValues(values) {}

	// Where the scan's notes are appended from now on; null drops them.
	void SetNotes(BString* notes) { fNotes = notes; }

	void AddLine(const char* line, int64_t length);
	// The line given last goes on for length more bytes, not given (the
	// start of a longer line is enough for its value's first bytes).
	void AddLength(int64_t length);
	void Finish();
	// Starts over for the next message, keeping the memory of a small value.
	void Restart();

	// The length of the slot's value before it was cut, or 0 when it was not.
	int64_t CutFrom(int slot) const { return fCutFrom[slot]; }

private:
	void CloseField();
	void OpenField(const char* line, int64_t length);
	void Keep(const char* bytes, int64_t length);
	void CutValue();

	BString* fValues;
	BString* fNotes = nullptr;
	// The field being read: its slot and its value so far, first line and
	// continuation lines joined, without the white space before it (of
	// fLeading bytes), and the length of all of it.
	int fSlot = -1;
	BString fValue;
	int64_t fLeading = 0;
	int64_t fValueLength = 0;
	bool fValueCut = false;
	int64_t fCutFrom[kStandardHeaderCount] = {};
};

// Makes every value but the Date UTF-8 text (mail/HeaderText.h): read
// as Windows-1252 when it is not valid UTF-8, its encoded words decoded.
void DecodeHeaderValues(BString values[kStandardHeaderCount]);

// isspace() of the default locale: 0x09 to 0x0D and 0x20.
inline bool
IsWhiteSpace(char byte)
{
	return byte == ' ' || (byte >= '\t' && byte <= '\r');
}
