#include "mail/MessageIdentity.h"

#include <algorithm>
#include <cstring>

#include "mail/Headers.h"
#include "text/Ascii.h"

const char* const kStatusHeaderNames[] = {
	"Status", "X-Status", "X-Mozilla-Status", "X-Mozilla-Status2", "X-Mozilla-Keys",
	"X-UID", "X-Keywords", "X-IMAP", "X-IMAPbase", "X-Gmail-Labels", "Content-Length", "Lines",
	nullptr,
};

// Longer than any name the filter looks for, so that a line whose start is
// this long is known to be kept.
static const size_t kLongestName = 18;
// A Message-ID field is read no further: a token is never this long.
static const size_t kMessageIdFieldLimit = 64 * 1024;
// A header section is held for hashing up to this size.
static const size_t kHeldHeaderLimit = 64 * 1024;


static bool
IsStatusHeaderName(const char* name, int64_t length)
{
	for (const char* const* status = kStatusHeaderNames; *status != nullptr; status++) {
		if (IsFieldNamed(name, length, *status))
			return true;
	}
	return false;
}


// The start of a line is known: ended by next, the byte after the name
// (':' for a field, LF for a line without one, or the byte that made it too
// long to be a name we look for).
void
StatusHeaderFilter::EndName(char next, Sink& sink)
{
	fName[fNameLength] = next;
	// The name keeps the blanks before its colon: the identity's own rule.
	FieldName name = ReadFieldName(fName, static_cast<int64_t>(fNameLength) + 1,
		FieldNameBlanks::kKept);
	bool field = name.length >= 0;
	if (field && IsStatusHeaderName(fName, name.length)) {
		fSkippingField = true;
		fState = State::kSkipLine;
		fNameLength = 0;
		return;
	}
	fMessageIdField = field && !fMessageIdSeen && IsFieldNamed(fName, name.length, "Message-ID");
	fMessageIdSeen = fMessageIdSeen || fMessageIdField;
	// The envelope line is no header of the message's own.
	bool envelope = fLinesStarted == 1 && fNameLength >= 5 && memcmp(fName, "From ", 5) == 0;
	fHeaderKept = fHeaderKept || !envelope;
	fNameLength++;
	sink.Keep(fName, fNameLength);
	sink.KeepHeaderLine(fName, fNameLength, fMessageIdField);
	fNameLength = 0;
	fState = next == '\n' ? State::kLineStart : State::kKeepLine;
}


// The empty line that ends the header section. One that ends a section
// of nothing but status headers (and the envelope) goes with them: a mail
// reader wrote it when it gave a message without headers some of its own.
void
StatusHeaderFilter::EndHeaderSection(const char* emptyLine, size_t size, Sink& sink)
{
	if (fHeaderKept)
		sink.Keep(emptyLine, size);
	fState = State::kBody;
}


void
StatusHeaderFilter::Add(const char* bytes, size_t size, Sink& sink)
{
	fRawLength += static_cast<int64_t>(size);
	const char* end = bytes + size;
	while (bytes < end) {
		switch (fState) {
			case State::kBody:
				sink.Keep(bytes, static_cast<size_t>(end - bytes));
				return;
			case State::kLineStart: {
				char byte = *bytes++;
				if (byte == '\n') {
					EndHeaderSection("\n", 1, sink);
				} else if (byte == '\r') {
					fState = State::kCarriageReturn;
				} else if (IsBlank(byte)) {
					// A folded line belongs to the field before it.
					fLinesStarted++;
					fState = fSkippingField ? State::kSkipLine : State::kKeepLine;
					if (!fSkippingField) {
						fHeaderKept = true;
						sink.Keep(bytes - 1, 1);
						sink.KeepHeaderLine(bytes - 1, 1, fMessageIdField);
					}
				} else {
					fLinesStarted++;
					fSkippingField = false;
					fMessageIdField = false;
					fName[0] = byte;
					fNameLength = 1;
					fState = State::kName;
				}
				break;
			}
			case State::kCarriageReturn:
				if (*bytes == '\n') {
					bytes++;
					EndHeaderSection("\r\n", 2, sink);
				} else {
					// A line that starts with CR is a line like any other.
					fLinesStarted++;
					fSkippingField = false;
					fMessageIdField = false;
					fName[0] = '\r';
					fNameLength = 1;
					fState = State::kName;
				}
				break;
			case State::kName: {
				char byte = *bytes++;
				if (byte == ':' || byte == '\n' || fNameLength >= kLongestName)
					EndName(byte, sink);
				else
					fName[fNameLength++] = byte;
				break;
			}
			case State::kKeepLine:
			case State::kSkipLine: {
				const char* lineEnd = static_cast<const char*>(
					memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
				const char* stop = lineEnd != nullptr ? lineEnd + 1 : end;
				if (fState == State::kKeepLine) {
					sink.Keep(bytes, static_cast<size_t>(stop - bytes));
					sink.KeepHeaderLine(bytes, static_cast<size_t>(stop - bytes),
						fMessageIdField);
				}
				if (lineEnd != nullptr)
					fState = State::kLineStart;
				bytes = stop;
				break;
			}
		}
	}
}


void
StatusHeaderFilter::Finish(Sink& sink)
{
	if (fState == State::kCarriageReturn)
		sink.Keep("\r", 1);
	else if (fState == State::kName)
		sink.Keep(fName, fNameLength);
	fNameLength = 0;
	fState = State::kBody;
}


std::string
MessageIdToken(const std::string& field)
{
	size_t colon = field.find(':');
	size_t open = colon == std::string::npos ? colon : field.find('<', colon);
	size_t close = open == std::string::npos ? open : field.find('>', open);
	if (close == std::string::npos)
		return std::string();
	return field.substr(open, close - open + 1);
}


void
LineEndFreeDigest::AddContent(const char* bytes, size_t size)
{
	if (!fLineHasContent) {
		// Empty lines count once text follows them.
		for (; fEmptyLines > 0; fEmptyLines--)
			fDigest.Add("\n", 1);
		fLineHasContent = true;
	}
	if (!fHeldControls.empty()) {
		// Text follows them: they were no trailing control bytes.
		fDigest.Add(fHeldControls.data(), fHeldControls.size());
		fHeldControls.clear();
	}
	fDigest.Add(bytes, size);
}


// Holds control bytes that may end the line; a full run of
// kHeldControlsLimit of them counts as text, wherever the pieces were cut.
void
LineEndFreeDigest::HoldControls(const char* bytes, size_t size)
{
	while (size > 0) {
		size_t taken = std::min(size, kHeldControlsLimit - fHeldControls.size());
		fHeldControls.append(bytes, taken);
		bytes += taken;
		size -= taken;
		if (fHeldControls.size() == kHeldControlsLimit) {
			std::string held;
			held.swap(fHeldControls);
			AddContent(held.data(), held.size());
			held.clear();
			// The buffer is kept for the next run.
			fHeldControls.swap(held);
		}
	}
}


void
LineEndFreeDigest::EndLine()
{
	fHeldControls.clear();
	if (fLineHasContent)
		fDigest.Add("\n", 1);
	else
		fEmptyLines++;
	fLineHasContent = false;
}


void
LineEndFreeDigest::Add(const char* bytes, size_t size)
{
	const char* end = bytes + size;
	// Lines that end in text and an LF, with no empty line or control byte
	// held before them, are digested as they are: a run of them in one go.
	// One that ends in text and a CR LF goes without its CR.
	const char* run = nullptr;
	while (bytes < end) {
		const char* lineEnd = static_cast<const char*>(
			memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
		const char* stop = lineEnd != nullptr ? lineEnd : end;
		// The CR of a CR LF is one of the trailing control bytes.
		const char* text = EndWithoutTrailingControls(bytes, stop);
		bool plain = lineEnd != nullptr && text > bytes && fEmptyLines == 0
			&& fHeldControls.empty();
		if (plain && text == stop) {
			if (run == nullptr)
				run = bytes;
			fLineHasContent = false;
			bytes = lineEnd + 1;
			continue;
		}
		if (run != nullptr) {
			fDigest.Add(run, static_cast<size_t>(bytes - run));
			run = nullptr;
		}
		if (plain && text + 1 == stop && *text == '\r') {
			fDigest.Add(bytes, static_cast<size_t>(text - bytes));
			fDigest.Add("\n", 1);
			fLineHasContent = false;
			bytes = lineEnd + 1;
			continue;
		}
		if (text > bytes)
			AddContent(bytes, static_cast<size_t>(text - bytes));
		if (stop > text)
			HoldControls(text, static_cast<size_t>(stop - text));
		if (lineEnd == nullptr)
			break;
		EndLine();
		bytes = lineEnd + 1;
	}
	if (run != nullptr)
		fDigest.Add(run, static_cast<size_t>(bytes - run));
}


Sha256::Digest
LineEndFreeDigest::Finish()
{
	if (fLineHasContent)
		EndLine();
	fHeldControls.clear();
	return fDigest.Finish();
}


void
IdentityScanner::Keep(const char* bytes, size_t size)
{
	fKeptLength += static_cast<int64_t>(size);
	if (fHeaderLength >= 0) {
		// The body: with a Message-ID, its digest is the rest of the identity.
		if (fIdentity.hasMessageId) {
			if (fReadsBody)
				fBody.Add(bytes, size);
		} else
			fDigest.Add(bytes, size);
		return;
	}
	if (fHashing) {
		fDigest.Add(bytes, size);
		return;
	}
	fHeldHeader.append(bytes, size);
	if (fHeldHeader.size() > kHeldHeaderLimit)
		StartHashing();
}


void
IdentityScanner::StartHashing()
{
	fHashing = true;
	fDigest.Add(fHeldHeader.data(), fHeldHeader.size());
	fHeldHeader = std::string();
}


void
IdentityScanner::KeepHeaderLine(const char* bytes, size_t size, bool isMessageId)
{
	if (!isMessageId)
		return;
	// Unfolding takes out the line ends.
	for (size_t i = 0; i < size && fMessageIdField.size() < kMessageIdFieldLimit; i++) {
		if (bytes[i] != '\r' && bytes[i] != '\n')
			fMessageIdField += bytes[i];
	}
}


// Once the header section has ended (or the text): whether it holds a
// Message-ID decides what the rest of the text is read for.
void
IdentityScanner::NoteHeaderEnd()
{
	if (fHeaderLength >= 0 || fFilter.InHeaderSection())
		return;
	EndHeaderSection();
}


void
IdentityScanner::EndHeaderSection()
{
	fHeaderLength = fFilter.RawLength();
	fToken = MessageIdToken(fMessageIdField);
	fIdentity.hasMessageId = !fToken.empty();
	if (!fIdentity.hasMessageId) {
		if (!fHashing)
			StartHashing();
		return;
	}
	fHeldHeader = std::string();
	Sha256 token;
	token.Add(fToken.data(), fToken.size());
	fIdentity.key = token.Finish();
	if (fBodyWanted && !fBodyWanted(fIdentity))
		fReadsBody = false;
}


void
IdentityScanner::Add(const char* bytes, size_t size)
{
	if (fHeaderLength >= 0 || size == 0) {
		fFilter.Add(bytes, size, *this);
		return;
	}
	// The end of the header section is found within this piece: feed up to
	// it first, so that the body after it is read as the identity needs.
	const char* end = bytes + size;
	while (bytes < end && fHeaderLength < 0) {
		const char* lineEnd = static_cast<const char*>(
			memchr(bytes, '\n', static_cast<size_t>(end - bytes)));
		const char* stop = lineEnd != nullptr ? lineEnd + 1 : end;
		fFilter.Add(bytes, static_cast<size_t>(stop - bytes), *this);
		bytes = stop;
		NoteHeaderEnd();
	}
	if (bytes < end)
		fFilter.Add(bytes, static_cast<size_t>(end - bytes), *this);
}


void
IdentityScanner::Finish()
{
	fFilter.Finish(*this);
	if (fHeaderLength < 0)
		EndHeaderSection();  // all of the text is header section
	if (fIdentity.hasMessageId) {
		if (fReadsBody)
			fIdentity.body = fBody.Finish();
	} else
		fIdentity.key = fDigest.Finish();
}
