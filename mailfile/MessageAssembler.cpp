#include "mailfile/MessageAssembler.h"

#include <algorithm>
#include <utility>

#include "mailfile/Address.h"
#include "mailfile/ReadState.h"
#include "mailfile/UniqueName.h"
#include "platform/DateText.h"
#include "platform/ParseDate.h"
#include "separators/Envelope.h"

// A line at least this long, arriving when little text waits, is moved into
// the output instead of copied.
static const int64_t kMoveLength = 64 * 1024;

// Of an envelope line only this much of the sender is kept (an SMTP path is
// at most 256 bytes), and a longer date is none, so that a huge separator
// line is not held twice.
static const size_t kMaximumEnvelopePart = 1024;


MessageAssembler::MessageAssembler(MessageStart start, bool keepStatus)
	:
	fKeepStatus(keepStatus),
	fScanner(fValues),
	fStart(start)
{
}


// The sender's name: from the From header, else from the Sender header,
// else from the envelope's sender. "From - DATE" is the envelope that
// Mozilla's mail programs write for a message of no known sender.
static BString
SenderName(const BString values[kStandardHeaderCount], const BString& envelopeSender)
{
	if (!values[kFromSlot].IsEmpty())
		return DisplayNameFromSender(values[kFromSlot]);
	if (!values[kSenderSlot].IsEmpty())
		return DisplayNameFromSender(values[kSenderSlot]);
	if (envelopeSender == "-")
		return BString();
	return DisplayNameFromSender(envelopeSender);
}


// The time of the Date header; without one, or when the parser refuses it,
// the envelope's date; -1 when neither reads. A date without a zone is local
// time.
static time_t
MessageTime(const BString& date, const BString& envelopeDate)
{
	time_t when = parsedate(date.String(), -1);
	if (when == -1 && !envelopeDate.IsEmpty())
		when = parsedate(envelopeDate.String(), -1);
	return when;
}


// Keeps what the description needs of the envelope line that opens the
// message.
void
MessageAssembler::ReadEnvelopeLine(const char* line)
{
	EnvelopeParts parts = ReadEnvelope(line);
	// A cut sender ends at a UTF-8 character boundary, so that the cut does
	// not make it read as Windows-1252.
	size_t senderLength = std::min(parts.sender.size(), kMaximumEnvelopePart);
	while (senderLength < parts.sender.size() && senderLength > 0
		&& (static_cast<unsigned char>(parts.sender[senderLength]) & 0xC0) == 0x80)
		senderLength--;
	fEnvelopeSender.SetTo(parts.sender.data(), static_cast<int64_t>(senderLength));
	if (parts.date.size() <= kMaximumEnvelopePart)
		fEnvelopeDate.SetTo(parts.date.data(), static_cast<int64_t>(parts.date.size()));
}


// A line that is now part of the stored text goes through the header scan
// while the header section lasts.
void
MessageAssembler::Release(const char* line, int64_t length)
{
	if (fSize == 0 && fStart == MessageStart::kSeparator)
		ReadEnvelopeLine(line);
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
	// The display name comes from the values as written; the attributes
	// then hold every value as text.
	message.displayName = SenderName(fValues, fEnvelopeSender);
	DecodeHeaderValues(fValues);
	for (int slot = 0; slot < kStandardHeaderCount; slot++)
		message.headers[slot] = std::move(fValues[slot]);

	time_t when = MessageTime(message.headers[kDateSlot], fEnvelopeDate);
	message.dateKnown = when != -1;
	message.when = message.dateKnown ? when : 0;
	message.dateText = DateText(message.when);
	message.fileNameForm = FileNameForm(message.displayName);
	message.attributes = MailAttributeList(message.headers, message.displayName, message.when,
		message.headerLength, message.contentLength,
		fKeepStatus ? MailStatusFromHeaders(message.headers) : "Read");
}
