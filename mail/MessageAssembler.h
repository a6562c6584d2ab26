#pragma once

// The pure step of saving a message: its bytes, as they are read, become
// what is to be stored, with nothing touched on any file system. It runs on
// the writer that makes the message's file, so it may be given bytes in
// pieces of any size, cut anywhere.
//
// The stored text is the message's lines, each ended by CR LF, without its
// trailing empty lines. The assembler hands the text out in pieces as soon
// as they are final (only empty lines are held back, until a line with text
// follows them), so that a message of any size streams through; it scans
// the header section as it passes (the notes of that scan go to the buffer
// SetNotes() gave, for the caller to show), and once the message ends it
// describes the rest: the header values, the lengths, the display name and
// its file-name form, the date, and the attributes in the order they are
// written. A message opened by an envelope line takes its name and date
// from that line when its headers give none.

#include <cstdint>
#include <ctime>
#include <vector>

#include "mail/Attributes.h"
#include "mail/Headers.h"
#include "kits/String.h"

// How a message begins: with the separator line that opened it (an envelope
// line or a saved article's line), or with text before the first separator.
enum class MessageStart { kSeparator, kTextBeforeSeparator };

// What a message is stored as, besides its text. The attributes refer to
// the header values and display name, so it is moved, never copied.
struct StoredMessage {
	StoredMessage() = default;
	StoredMessage(const StoredMessage&) = delete;
	StoredMessage& operator=(const StoredMessage&) = delete;
	StoredMessage(StoredMessage&&) = default;
	StoredMessage& operator=(StoredMessage&&) = default;
	// Empties it for the next message, keeping the memory of small values.
	void Clear();
	// The memory its texts hold.
	int64_t HeldBytes() const;

	int64_t size = 0;  // bytes of the stored text
	int64_t headerLength = 0;  // up to and including the empty line that ends it
	int64_t contentLength = 0;
	BString headers[kStandardHeaderCount];  // decoded, but the Date as written
	// From the From header, else the Sender header, else the envelope's sender.
	BString displayName;
	BString fileNameForm;
	BString thread;  // MAIL:thread, from the decoded Subject
	BString dateText;  // ctime form, local time
	// From the Date header, else the envelope's date; 0 when neither reads.
	time_t when = 0;
	bool dateKnown = false;
	// Its headers are those of a mail server's folder record (IsFolderRecord),
	// which is no message when it comes first.
	bool folderRecord = false;
	std::vector<MailAttribute> attributes;
	std::vector<HeaderCut> headerCuts;
};

class MessageAssembler {
public:
	// A line is held whole up to this length (a header value's most, with
	// room for its field name); of a longer one the header scan sees this
	// much, and the rest is handed on as it comes.
	static constexpr int64_t kHeldLineLength = kWholeHeaderValueLength + 1024;

	// start: whether the first line given is the separator line that
	// opened the message. keepStatus: MAIL:status tells the read state the
	// mailbox kept (mail/ReadState.h) instead of "Read". lineEnd: the
	// byte that ends the lines given to AddText.
	explicit MessageAssembler(MessageStart start, bool keepStatus = false,
		char lineEnd = '\n');
	MessageAssembler(const MessageAssembler&) = delete;
	// Starts over for the next message, as if constructed anew, but keeping
	// the memory of small buffers.
	void Restart(MessageStart start, bool keepStatus = false, char lineEnd = '\n');
	// The memory its buffers hold: the header values, the line not yet
	// ended, the envelope.
	int64_t HeldBytes() const;
	MessageAssembler& operator=(const MessageAssembler&) = delete;

	// For a message that is a file of its own (in a Maildir or MH folder):
	// the read state its folder keeps for it, for keepStatus (null: from its
	// headers), and the time to give it when neither its Date header nor an
	// envelope reads (-1: none). Until the next Restart.
	void SetFolderFacts(const char* status, time_t fallbackTime)
	{
		fFolderStatus = status;
		fFallbackTime = fallbackTime;
	}

	// Where the notes of the header scan ("Odd, line with no colon") are
	// appended from now on, Restart() or not; null (the default) drops them.
	void SetNotes(BString* notes) { fScanner.SetNotes(notes); }

	// Whether a body line of one or more ">" before "From " loses one ">",
	// undoing the quoting of mboxrd writers, from now on, Restart() or not.
	void UnquoteFromLines(bool unquote) { fUnquoteFrom = unquote; }

	// Takes the next bytes of the message as read: lines, each ended by the
	// line end byte, the last of which may go on in the next call. A line's
	// bytes are all kept but its line end: the LF and one CR right before
	// it, or the CR of a mailbox with CR line ends (a last line without its
	// line end loses a CR at its end too), so that LF and CR LF end alike;
	// trailing tabs, spaces and other control bytes stay. The header scan
	// and the envelope reader see a line without its trailing control bytes
	// (0x00 to 0x1F), but only a line of nothing ends the header section or
	// counts among the trailing empty lines. Appends to output the text that
	// is final now. A line longer than 1 MB is handed on as it comes: only
	// its first 64 KB go to the header scan (a longer header value is cut
	// there, see StoredMessage::headerCuts).
	void AddText(const char* bytes, int64_t length, BString& output);

	// Takes the next line of the message, without its line end, and appends
	// to output the text that is final now. Not to be mixed with AddText
	// within a message.
	void AddLine(const char* line, int64_t length, BString& output);

	// Ends the message: appends the rest of the text to output and describes
	// the message.
	void Finish(BString& output, StoredMessage& message);

	// The bytes of text handed out so far.
	int64_t Size() const { return fSize; }

private:
	const char* AddHeaderLines(const char* bytes, const char* end, BString& output);
	const char* AddBodyLines(const char* bytes, const char* end, BString& output);
	void AddLineAsRead(const char* line, int64_t length, BString& output);
	void ReleaseHeldEmptyLines(BString& output);
	void AddLinePart(const char* bytes, int64_t length, BString& output);
	void StartStreamingLine(const char* line, int64_t length, BString& output);
	void EndLine(BString& output);
	void Release(const char* line, int64_t length);
	void ReadEnvelopeLine(const char* line, int64_t length);

	bool fKeepStatus;
	const char* fFolderStatus = nullptr;
	time_t fFallbackTime = -1;
	bool fUnquoteFrom = false;
	BString fValues[kStandardHeaderCount];
	HeaderScanner fScanner;
	MessageStart fStart;
	char fLineEnd;
	// The start of a line that AddText was given without its line end.
	BString fPartialLine;
	bool fInLine = false;
	bool fStreamingLine = false;  // the partial line is handed on as it comes
	// Of the envelope line that opened the message, if one did.
	BString fEnvelopeLine;  // its text, terminated for the envelope reader
	BString fEnvelopeSender;
	BString fEnvelopeDate;
	bool fInHeader = true;
	int64_t fHeaderLength = 0;
	int64_t fHeldEmptyLines = 0;
	int64_t fSize = 0;
};
