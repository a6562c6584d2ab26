#include "update/EarlierFileCheck.h"

#include <cstring>

#include "mail/Headers.h"
#include "mail/MessageAssembler.h"
#include "text/Ascii.h"

// A message longer than this has handed pieces to its writer before it
// ends: the writer decides then.
static const int64_t kLongestChecked = 256 * 1024;


EarlierFileCheck::EarlierFileCheck(const ExistingMessages& existing, bool unquoteFrom)
	:
	fExisting(existing),
	fUnquoteFrom(unquoteFrom)
{
}


void
EarlierFileCheck::Begin(char lineEnd)
{
	fAnswerable = lineEnd == '\n' && !fUnquoteFrom;
	fInHeader = true;
	fLength = 0;
	fLine.clear();
	fIdentity = IdentityScanner();
	if (fAnswerable) {
		// A body is read for its digest only where a file of its
		// Message-ID may hold it.
		const ExistingMessages* existing = &fExisting;
		fIdentity.SetBodyWanted([existing](const MessageIdentity& identity) {
			return existing->Knows(identity);
		});
	}
}


// A line of the header section as the header scan sees it: without its line
// end (the LF and one CR before it) and its trailing control bytes. A line
// of nothing ends the section.
void
EarlierFileCheck::AddHeaderLine(const char* line, size_t size)
{
	if (size > 0 && line[size - 1] == '\r')
		size--;
	if (size == 0) {
		fInHeader = false;
		return;
	}
	if (size > static_cast<size_t>(MessageAssembler::kHeldLineLength)) {
		fAnswerable = false;
		return;
	}
	int64_t length = EndWithoutTrailingControls(line, line + size) - line;
	if (HeaderScanner::NotesLine(line, length)) {
		fAnswerable = false;
		return;
	}
	// A message with either header may be a mail server's folder record,
	// which the writer leaves out, with a note, when it comes first.
	FieldName field = ReadFieldName(line, length, FieldNameBlanks::kDropped);
	if (field.length > 0 && !IsWhiteSpace(line[0])) {
		int slot = StandardHeaderSlotOf(line, field.length);
		if (slot == kXImapSlot || slot == kXImapBaseSlot)
			fAnswerable = false;
	}
}


void
EarlierFileCheck::Add(const char* bytes, size_t size)
{
	if (!fAnswerable)
		return;
	fLength += static_cast<int64_t>(size);
	if (fLength > kLongestChecked) {
		fAnswerable = false;
		return;
	}
	fIdentity.Add(bytes, size);
	const char* end = bytes + size;
	while (fInHeader && fAnswerable && bytes < end) {
		const char* lineEnd = static_cast<const char*>(
			memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
		if (lineEnd == nullptr) {
			fLine.append(bytes, static_cast<size_t>(end - bytes));
			// Longer than the scan reads whole already.
			if (fLine.size() > static_cast<size_t>(MessageAssembler::kHeldLineLength) + 1)
				fAnswerable = false;
			return;
		}
		if (fLine.empty()) {
			AddHeaderLine(bytes, static_cast<size_t>(lineEnd - bytes));
		} else {
			fLine.append(bytes, static_cast<size_t>(lineEnd - bytes));
			AddHeaderLine(fLine.data(), fLine.size());
			fLine.clear();
		}
		bytes = lineEnd + 1;
	}
}


bool
EarlierFileCheck::Finish()
{
	if (!fAnswerable)
		return false;
	// A last line without its line end.
	if (fInHeader && !fLine.empty())
		AddHeaderLine(fLine.data(), fLine.size());
	if (!fAnswerable)
		return false;
	fIdentity.Finish();
	return fExisting.HoldsWithoutReading(fIdentity.Identity());
}
