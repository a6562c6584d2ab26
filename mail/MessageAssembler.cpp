#include "mail/MessageAssembler.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "mail/Address.h"
#include "mail/ReadState.h"
#include "mail/SubjectThread.h"
#include "mail/NameForms.h"
#include "kits/DateText.h"
#include "kits/ParseDate.h"
#include "separators/Envelope.h"
#include "text/Ascii.h"
#include "text/Utf8.h"

// Of an envelope line only this much of the sender is kept (an SMTP path is
// at most 256 bytes), and a longer date is none, so that a huge separator
// line is not held twice.
static const size_t kMaximumEnvelopePart = 1024;


MessageAssembler::MessageAssembler(MessageStart start, bool keepStatus, char lineEnd)
	:
	fKeepStatus(keepStatus),
	fScanner(fValues),
	fStart(start),
	fLineEnd(lineEnd)
{
}


void
MessageAssembler::Restart(MessageStart start, bool keepStatus, char lineEnd)
{
	fKeepStatus = keepStatus;
	fFolderStatus = nullptr;
	fFallbackTime = -1;
	for (BString& value : fValues)
		value.MakeEmptyKeeping(kReusedValueLength);
	fScanner.Restart();
	fStart = start;
	fLineEnd = lineEnd;
	fPartialLine.MakeEmptyKeeping(kReusedValueLength);
	fInLine = false;
	fStreamingLine = false;
	fEnvelopeSender.MakeEmptyKeeping(kReusedValueLength);
	fEnvelopeDate.MakeEmptyKeeping(kReusedValueLength);
	fEnvelopeLine.MakeEmptyKeeping(kReusedValueLength);
	fInHeader = true;
	fHeaderLength = 0;
	fHeldEmptyLines = 0;
	fSize = 0;
}


int64_t
StoredMessage::HeldBytes() const
{
	int64_t held = displayName.Capacity() + fileNameForm.Capacity() + thread.Capacity()
		+ dateText.Capacity();
	for (const BString& value : headers)
		held += value.Capacity();
	return held + static_cast<int64_t>(attributes.capacity() * sizeof(MailAttribute));
}


int64_t
MessageAssembler::HeldBytes() const
{
	int64_t held = fScanner.HeldBytes() + fPartialLine.Capacity() + fEnvelopeLine.Capacity()
		+ fEnvelopeSender.Capacity() + fEnvelopeDate.Capacity();
	for (const BString& value : fValues)
		held += value.Capacity();
	return held;
}


void
StoredMessage::Clear()
{
	size = 0;
	headerLength = 0;
	contentLength = 0;
	for (BString& value : headers)
		value.MakeEmptyKeeping(kReusedValueLength);
	displayName.MakeEmptyKeeping(kReusedValueLength);
	fileNameForm.MakeEmptyKeeping(kReusedValueLength);
	thread.MakeEmptyKeeping(kReusedValueLength);
	dateText.MakeEmptyKeeping(kReusedValueLength);
	when = 0;
	dateKnown = false;
	folderRecord = false;
	attributes.clear();
	headerCuts.clear();
}


// The sender's name: from the From header, else from the Sender header,
// else from the envelope's sender. "From - DATE" is the envelope that
// Mozilla's mail programs write for a message of no known sender.
static void
SenderName(const BString values[kStandardHeaderCount], const BString& envelopeSender,
	BString& name)
{
	if (!values[kFromSlot].IsEmpty())
		DisplayNameFromSender(values[kFromSlot], name);
	else if (!values[kSenderSlot].IsEmpty())
		DisplayNameFromSender(values[kSenderSlot], name);
	else if (envelopeSender == "-")
		name.MakeEmpty();
	else
		DisplayNameFromSender(envelopeSender, name);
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
MessageAssembler::ReadEnvelopeLine(const char* line, int64_t length)
{
	// The envelope is read as text, up to a NUL byte if there is one.
	fEnvelopeLine.SetTo(line, length);
	EnvelopeParts parts = ReadEnvelope(fEnvelopeLine.String());
	// A cut sender ends at a UTF-8 character boundary, so that the cut does
	// not make it read as Windows-1252.
	size_t senderLength = Utf8CutLength(parts.sender.data(), parts.sender.size(),
		kMaximumEnvelopePart);
	fEnvelopeSender.SetTo(parts.sender.data(), static_cast<int64_t>(senderLength));
	if (parts.date.size() <= kMaximumEnvelopePart)
		fEnvelopeDate.SetTo(parts.date.data(), static_cast<int64_t>(parts.date.size()));
}


// A line (its bytes before the line end) that is now part of the stored
// text goes through the header scan while the header section lasts. The
// envelope reader and the scan see it without its trailing control bytes;
// only a line of nothing ends the header section.
void
MessageAssembler::Release(const char* line, int64_t length)
{
	if (fSize == 0 && fStart == MessageStart::kSeparator)
		ReadEnvelopeLine(line, EndWithoutTrailingControls(line, line + length) - line);
	if (fInHeader) {
		if (length == 0) {
			fScanner.Finish();
			fInHeader = false;
			fHeaderLength = fSize + 2;
		} else
			fScanner.AddLine(line, EndWithoutTrailingControls(line, line + length) - line);
	}
	fSize += length + 2;
}


void
MessageAssembler::ReleaseHeldEmptyLines(BString& output)
{
	for (; fHeldEmptyLines > 0; fHeldEmptyLines--) {
		Release("", 0);
		output.Append("\r\n", 2);
	}
}


// Whether the line is one or more ">" before "From ": a body line that an
// mboxrd writer quoted.
static inline bool
IsQuotedFromLine(const char* line, int64_t length)
{
	int64_t quotes = 0;
	while (quotes < length && line[quotes] == '>')
		quotes++;
	return quotes > 0 && length - quotes >= 5 && memcmp(line + quotes, "From ", 5) == 0;
}


void
MessageAssembler::AddLine(const char* line, int64_t length, BString& output)
{
	if (length == 0) {
		fHeldEmptyLines++;
		return;
	}
	// The empty line that ends the header section may be among those held.
	ReleaseHeldEmptyLines(output);
	if (fUnquoteFrom && !fInHeader && IsQuotedFromLine(line, length)) {
		line++;
		length--;
	}
	Release(line, length);
	output.AppendCrLfLine(line, length);
}


// Where the bytes of a line end, given where its line end byte is: before
// the one CR that stands right before an LF line end. Every other byte,
// trailing tabs, spaces and control bytes too, is text.
static inline const char*
ContentEnd(const char* line, const char* lineEnd, char lineEndByte)
{
	return lineEndByte == '\n' && lineEnd > line && lineEnd[-1] == '\r' ? lineEnd - 1 : lineEnd;
}


// A line as read, up to its line end byte (not included).
void
MessageAssembler::AddLineAsRead(const char* line, int64_t length, BString& output)
{
	AddLine(line, ContentEnd(line, line + length, fLineEnd) - line, output);
}


// A part of a line whose end has not come yet. Up to kHeldLineLength of
// the line is held; beyond that its bytes go on as they come, all but a CR
// at the end of them, which waits to see whether the LF of the line end
// follows it.
void
MessageAssembler::AddLinePart(const char* bytes, int64_t length, BString& output)
{
	fInLine = true;
	if (!fStreamingLine) {
		// Only the line's start is held: the rest streams from the bytes
		// given, so a long line costs no copy of itself.
		int64_t taken = std::min(length, kHeldLineLength - fPartialLine.Length());
		fPartialLine.Append(bytes, taken);
		bytes += taken;
		length -= taken;
		if (fPartialLine.Length() < kHeldLineLength)
			return;
		int64_t final = fPartialLine.Length();
		if (fLineEnd == '\n' && fPartialLine[final - 1] == '\r')
			final--;
		// A quoted body line loses its first ">".
		int64_t unquoted = 0;
		StartStreamingLine(fPartialLine.String(), final, output);
		fStreamingLine = true;
		if (fUnquoteFrom && !fInHeader && IsQuotedFromLine(fPartialLine.String(), final))
			unquoted = 1;
		output.Append(fPartialLine.String() + unquoted, final - unquoted);
		fSize += final - unquoted;
		fPartialLine.SetTo(fPartialLine.String() + final, fPartialLine.Length() - final);
	}
	if (length == 0)
		return;
	// What is held is a CR at most, which the bytes that follow make text.
	int64_t final = length;
	if (fLineEnd == '\n' && bytes[length - 1] == '\r')
		final--;
	int64_t held = fPartialLine.Length();
	if (fInHeader)
		fScanner.AddLength(held + final);
	output.Append(fPartialLine.String(), held);
	output.Append(bytes, final);
	fSize += held + final;
	fPartialLine.SetTo(bytes + final, length - final);
}


// The start of a line that is handed on as it comes: the header scan sees
// its first bytes.
void
MessageAssembler::StartStreamingLine(const char* line, int64_t length, BString& output)
{
	ReleaseHeldEmptyLines(output);
	int64_t seen = std::min(length, kHeldLineLength);
	if (fSize == 0 && fStart == MessageStart::kSeparator)
		ReadEnvelopeLine(line, seen);
	if (fInHeader) {
		fScanner.AddLine(line, seen);
		fScanner.AddLength(length - seen);
	}
}


// The end of a line given in parts.
void
MessageAssembler::EndLine(BString& output)
{
	if (fStreamingLine) {
		// What is held is the CR of the line end, if anything.
		output.Append("\r\n", 2);
		fSize += 2;
	} else
		AddLineAsRead(fPartialLine.String(), fPartialLine.Length(), output);
	if (fPartialLine.Length() > kHeldLineLength)
		fPartialLine = BString();
	else
		fPartialLine.MakeEmpty();
	fStreamingLine = false;
	fInLine = false;
}


// The common case once the header section has ended: whole lines of body
// text. An empty one is held, and any other releases the empty lines held
// before it; no header scan or envelope is involved. Returns where the first line without its line
// end starts (end when there is none).
const char*
MessageAssembler::AddBodyLines(const char* bytes, const char* end, BString& output)
{
	// Room for the piece at once: each line grows by one byte at most (its
	// line end becomes CR LF), and lines are seldom shorter than 16 bytes.
	// The lines are written straight into the room, which grows when they
	// are shorter.
	int64_t remaining = end - bytes;
	output.Reserve(output.Length() + remaining + remaining / 16 + 2 * fHeldEmptyLines + 32);
	char* target = output.End();
	char* targetEnd = target + output.Room();
	// What is written before the room last grew, and so committed already.
	int64_t committed = 0;
	int64_t held = fHeldEmptyLines;
	// In locals: the writes through target might change members, for all
	// the compiler knows.
	const char lineEndByte = fLineEnd;
	const bool unquoteFrom = fUnquoteFrom;
	while (bytes < end) {
		const char* lineEnd = static_cast<const char*>(memchr(bytes, lineEndByte,
			static_cast<size_t>(end - bytes)));
		if (lineEnd == nullptr)
			break;
		const char* text = bytes;
		int64_t length = ContentEnd(bytes, lineEnd, lineEndByte) - bytes;
		if (length == 0) {
			held++;
			bytes = lineEnd + 1;
			continue;
		}
		if (unquoteFrom && *text == '>' && IsQuotedFromLine(text, length)) {
			text++;
			length--;
		}
		int64_t needed = 2 * held + length + 2;
		if (targetEnd - target < needed) {
			committed += target - output.End();
			output.Commit(target - output.End());
			remaining = end - bytes;
			output.Reserve(output.Length() + needed + remaining + remaining / 16 + 32);
			target = output.End();
			targetEnd = target + output.Room();
		}
		if (held > 0) {
			for (int64_t line = 0; line < held; line++) {
				target[0] = '\r';
				target[1] = '\n';
				target += 2;
			}
			held = 0;
		}
		memcpy(target, text, static_cast<size_t>(length));
		target[length] = '\r';
		target[length + 1] = '\n';
		target += length + 2;
		bytes = lineEnd + 1;
	}
	int64_t written = target - output.End();
	output.Commit(written);
	fSize += committed + written;
	fHeldEmptyLines = held;
	return bytes;
}


// Whole lines of the header section after its first line, with no empty
// line held: each goes through the header scan as it is appended. Returns
// at the first empty line, which the general way holds (the section ends
// once text follows it), or at a line without its line end.
const char*
MessageAssembler::AddHeaderLines(const char* bytes, const char* end, BString& output)
{
	while (bytes < end) {
		const char* lineEnd = static_cast<const char*>(memchr(bytes, fLineEnd,
			static_cast<size_t>(end - bytes)));
		if (lineEnd == nullptr)
			break;
		int64_t length = ContentEnd(bytes, lineEnd, fLineEnd) - bytes;
		if (length == 0)
			break;
		fScanner.AddLine(bytes, EndWithoutTrailingControls(bytes, bytes + length) - bytes);
		fSize += length + 2;
		output.AppendCrLfLine(bytes, length);
		bytes = lineEnd + 1;
	}
	return bytes;
}


void
MessageAssembler::AddText(const char* bytes, int64_t length, BString& output)
{
	const char* end = bytes + length;
	while (bytes < end) {
		if (!fInLine) {
			if (!fInHeader)
				bytes = AddBodyLines(bytes, end, output);
			else if (fSize > 0 && fHeldEmptyLines == 0)
				bytes = AddHeaderLines(bytes, end, output);
			if (bytes == end)
				return;
		}
		const char* lineEnd = static_cast<const char*>(memchr(bytes, fLineEnd,
			static_cast<size_t>(end - bytes)));
		if (lineEnd == nullptr) {
			AddLinePart(bytes, end - bytes, output);
			return;
		}
		if (fInLine) {
			AddLinePart(bytes, lineEnd - bytes, output);
			EndLine(output);
		} else
			AddLineAsRead(bytes, lineEnd - bytes, output);
		bytes = lineEnd + 1;
	}
}


void
MessageAssembler::Finish(BString& output, StoredMessage& message)
{
	// The last line of the input need not end in a line end.
	if (fInLine)
		EndLine(output);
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
	for (int slot = 0; slot < kStandardHeaderCount; slot++) {
		if (fScanner.CutFrom(slot) > 0)
			message.headerCuts.push_back({slot, fScanner.CutFrom(slot), fValues[slot].Length()});
	}
	SenderName(fValues, fEnvelopeSender, message.displayName);
	message.folderRecord = IsFolderRecord(fValues);
	DecodeHeaderValues(fValues);
	for (int slot = 0; slot < kStandardHeaderCount; slot++)
		message.headers[slot] = std::move(fValues[slot]);

	time_t when = MessageTime(message.headers[kDateSlot], fEnvelopeDate);
	if (when == -1)
		when = fFallbackTime;
	message.dateKnown = when != -1;
	message.when = message.dateKnown ? when : 0;
	DateText(message.when, message.dateText);
	FileNameForm(message.displayName, message.fileNameForm);
	ThreadOfSubject(message.headers[kSubjectSlot], message.thread);
	MakeMailAttributeList(message.attributes, message.headers, message.displayName,
		message.thread, message.when, message.headerLength, message.contentLength,
		!fKeepStatus ? "Read" : fFolderStatus != nullptr ? fFolderStatus
			: MailStatusFromHeaders(message.headers));
}
