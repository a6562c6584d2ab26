#pragma once

// Reading one stored message: the header values it keeps and the size of
// its header section.

#include <cstdint>
#include <cstring>

#include "kits/String.h"
#include "text/Ascii.h"

// The order in which text attributes are cut where the file system's
// attribute space is short (mailfile/AttributeFitting.h): the recipient
// lists first, the short values (display name, MIME version, priority)
// only when nothing else is left to cut.
enum AttributeCutRank {
	kNeverCut = -1,
	kToCut = 0,
	kCcCut = 1,
	kSubjectCut = 2,
	kFromCut = 3,
	kReplyCut = 4,
	kShortValueCut = 5,
};

// The headers whose values are kept, one row each, in slot order: the slot,
// the header's name (matched ignoring ASCII case), and the string attribute
// its value is written to (nullptr for a header read for another attribute:
// the date, the read state, the display name) with that attribute's place
// in the write order of the attribute list (mail/Attributes.cpp holds the
// places of the attributes that come from no one header), its cut rank and
// whether it holds an address list, cut after a comma. Where several
// headers fill one attribute, the later write wins. The slots, their names,
// the field lookup of the header scan and the attribute list all come from
// these rows: adding a header attribute is one row.
//
//  slot                  header name          attribute        place  cut rank         list
#define PARCELOR_STANDARD_HEADERS(ROW) \
	ROW(kDateSlot,            "Date",              nullptr,         -1, kNeverCut,      false) \
	ROW(kMimeVersionSlot,     "MIME-Version",      "MAIL:mime",      2, kShortValueCut, false) \
	ROW(kFromSlot,            "From",              "MAIL:from",      7, kFromCut,       true) \
	ROW(kToSlot,              "To",                "MAIL:to",        9, kToCut,         true) \
	ROW(kCcSlot,              "Cc",                "MAIL:cc",       12, kCcCut,         true) \
	ROW(kReplyToSlot,         "Reply-To",          "MAIL:reply",    10, kReplyCut,      true) \
	ROW(kSubjectSlot,         "Subject",           "MAIL:subject",  11, kSubjectCut,    false) \
	ROW(kPrioritySlot,        "Priority",          "MAIL:priority", 15, kShortValueCut, false) \
	ROW(kXPrioritySlot,       "X-Priority",        "MAIL:priority", 13, kShortValueCut, false) \
	ROW(kXMSMailPrioritySlot, "X-MSMail-Priority", "MAIL:priority", 14, kShortValueCut, false) \
	/* The read state that mail programs keep in a mailbox (--keep-status). */ \
	ROW(kStatusSlot,          "Status",            nullptr,         -1, kNeverCut,      false) \
	ROW(kXStatusSlot,         "X-Status",          nullptr,         -1, kNeverCut,      false) \
	ROW(kXMozillaStatusSlot,  "X-Mozilla-Status",  nullptr,         -1, kNeverCut,      false) \
	/* For the display name when there is no From. */ \
	ROW(kSenderSlot,          "Sender",            nullptr,         -1, kNeverCut,      false) \
	/* Gmail's labels, its read state among them (--keep-status). */ \
	ROW(kXGmailLabelsSlot,    "X-Gmail-Labels",    nullptr,         -1, kNeverCut,      false) \
	/* Of the folder record a mail server keeps first in a mailbox. */ \
	ROW(kXImapSlot,           "X-IMAP",            nullptr,         -1, kNeverCut,      false) \
	ROW(kXImapBaseSlot,       "X-IMAPbase",        nullptr,         -1, kNeverCut,      false)

enum StandardHeaderSlot {
#define PARCELOR_HEADER_SLOT(slot, name, attribute, place, cutRank, addressList) slot,
	PARCELOR_STANDARD_HEADERS(PARCELOR_HEADER_SLOT)
#undef PARCELOR_HEADER_SLOT
};

#define PARCELOR_HEADER_COUNT(slot, name, attribute, place, cutRank, addressList) +1
constexpr int kStandardHeaderCount = 0 PARCELOR_STANDARD_HEADERS(PARCELOR_HEADER_COUNT);
#undef PARCELOR_HEADER_COUNT

// A row of PARCELOR_STANDARD_HEADERS, by slot.
struct StandardHeader {
	const char* name;
	const char* attribute;
	int place;
	AttributeCutRank cutRank;
	bool addressList;
};

inline constexpr StandardHeader kStandardHeaders[kStandardHeaderCount] = {
#define PARCELOR_HEADER_ROW(slot, name, attribute, place, cutRank, addressList) \
	{name, attribute, place, cutRank, addressList},
	PARCELOR_STANDARD_HEADERS(PARCELOR_HEADER_ROW)
#undef PARCELOR_HEADER_ROW
};

// The header names whose values are kept, by slot.
extern const char* const g_StandardHeaders[kStandardHeaderCount];

// The field name of a header line: the bytes before its first colon, of
// which the header scan drops the blanks (spaces and tabs) at the end and
// the message identity (mail/MessageIdentity.h) keeps them, as the files of
// earlier runs were told apart by that rule. The line is length bytes.
enum class FieldNameBlanks { kDropped, kKept };
struct FieldName {
	int64_t length = -1;  // of the name; -1 when the line has no colon
	int64_t colon = -1;  // where the colon is
};
inline FieldName
ReadFieldName(const char* line, int64_t length, FieldNameBlanks blanks)
{
	FieldName field;
	const char* colon = static_cast<const char*>(memchr(line, ':', static_cast<size_t>(length)));
	if (colon == nullptr)
		return field;
	field.colon = colon - line;
	field.length = field.colon;
	if (blanks == FieldNameBlanks::kDropped) {
		while (field.length > 0 && IsBlank(line[field.length - 1]))
			field.length--;
	}
	return field;
}

// Whether the field name of length bytes is known, ignoring ASCII case.
bool IsFieldNamed(const char* name, int64_t length, const char* known);

// The slot of the standard header whose name is exactly the field name,
// ignoring ASCII case, or -1.
int StandardHeaderSlotOf(const char* name, int64_t length);

// A header value is kept whole up to kMaximumHeaderValueLength; a longer one
// keeps its first kMaximumHeaderValueLength bytes (cut at a UTF-8 character
// boundary): no attribute holds more, and a message's values are held in
// bounded memory, however long its fields.
constexpr int64_t kMaximumHeaderValueLength = 64 * 1024;
constexpr int64_t kWholeHeaderValueLength = kMaximumHeaderValueLength;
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
// line end and its trailing control bytes, up to but not including the
// empty line that ends it (the first line is the separator); Finish() then
// fills the slot of the last field. A field's name is the text before the
// line's first colon without trailing blanks; it fills the slot of that
// exact name, ignoring ASCII case. Continuation lines (first byte white
// space) are joined to the field above them without their CR LF; one of
// nothing but white space (or nothing at all, once trimmed) adds nothing.
// The complete value, leading white space skipped, fills the slot unless it
// is empty, and the later of two fields wins. A line without a colon gets an "Odd, line with no colon" note,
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
	// Whether AddLine would note the line: one that is no continuation and
	// has no field name.
	static bool NotesLine(const char* line, int64_t length);
	// The line given last goes on for length more bytes, not given (the
	// start of a longer line is enough for its value's first bytes).
	void AddLength(int64_t length);
	void Finish();
	// Starts over for the next message, keeping the memory of a small value.
	void Restart();

	// The length of the slot's value before it was cut, or 0 when it was not.
	int64_t CutFrom(int slot) const { return fCutFrom[slot]; }
	// The memory held for the field being read.
	int64_t HeldBytes() const { return fValue.Capacity(); }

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

// Whether the header values (as written) are those of the folder record
// that UW IMAP and Pine keep as the first message of a mailbox: the Subject
// "DON'T DELETE THIS MESSAGE -- FOLDER INTERNAL DATA" and an X-IMAP or
// X-IMAPbase header. It holds the folder's state, not mail.
bool IsFolderRecord(const BString values[kStandardHeaderCount]);

// Makes every value but the Date UTF-8 text (mail/HeaderText.h): read
// as Windows-1252 when it is not valid UTF-8, its encoded words decoded.
void DecodeHeaderValues(BString values[kStandardHeaderCount]);
