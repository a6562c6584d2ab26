#include "mailfile/MessageAssembler.h"

#include <utility>

#include "mailfile/ReadState.h"
#include "mailfile/UniqueName.h"
#include "platform/DateText.h"
#include "platform/ParseDate.h"

// A line at least this long, arriving when little text waits, is moved into
// the output instead of copied.
static const int64_t kMoveLength = 64 * 1024;


MessageAssembler::MessageAssembler(bool keepStatus)
	:
	fKeepStatus(keepStatus),
	fScanner(fValues)
{
}


// A line that is now part of the stored text goes through the header scan
// while the header section lasts.
void
MessageAssembler::Release(const char* line, int64_t length)
{
	if (fInHeader) {
		if (length == 0) {
			fScanner.Finish();
			fInHeader = false;
			fHeaderLength = fSize + 2;
		} else
			fScanner.AddLine(line, length);
	}
	fSize += length + 2;
}


void
MessageAssembler::AddLine(BString& line, BString& output)
{
	if (line.IsEmpty()) {
		fHeldEmptyLines++;
		return;
	}
	for (; fHeldEmptyLines > 0; fHeldEmptyLines--) {
		Release("", 0);
		output.Append("\r\n", 2);
	}
	Release(line.String(), line.Length());
	if (line.Length() >= kMoveLength && line.Length() > output.Length()) {
		line.Prepend(output.String(), output.Length());
		line.Append("\r\n", 2);
		std::swap(line, output);
	} else {
		output.Append(line);
		output.Append("\r\n", 2);
	}
	line.MakeEmpty();
}


void
MessageAssembler::Finish(BString& output, StoredMessage& message)
{
	// Trailing empty lines go; a message of nothing else is one line end.
	fHeldEmptyLines = 0;
	if (fSize == 0) {
		output.Append("\r\n", 2);
		Release("", 0);
	}
	if (fInHeader) {
		fScanner.Finish();
		fInHeader = false;
		fHeaderLength = fSize;
	}

	message.size = fSize;
	message.headerLength = fHeaderLength;
	message.contentLength = fSize - fHeaderLength;
	// The display name comes from the From value as written; the attributes
	// then hold every value as text.
	message.displayName = DisplayNameFromSender(fValues[kFromSlot]);
	DecodeHeaderValues(fValues);
	for (int slot = 0; slot < kStandardHeaderCount; slot++)
		message.headers[slot] = std::move(fValues[slot]);

	time_t when = parsedate(message.headers[kDateSlot].String(), -1);
	message.dateKnown = when != -1;
	message.when = message.dateKnown ? when : 0;
	message.dateText = DateText(message.when);
	message.fileNameForm = FileNameForm(message.displayName);
	message.attributes = MailAttributeList(message.headers, message.displayName, message.when,
		message.headerLength, message.contentLength,
		fKeepStatus ? MailStatusFromHeaders(message.headers) : "Read");
}
