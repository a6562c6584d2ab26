#pragma once

// MessageIdentity: what tells one message from another across runs, however
// its file is named and whatever a mail reader has rewritten in it since.
//
// A message with a Message-ID is known by it and by its body together: the
// first "<...>" token of its first Message-ID header, after unfolding,
// compared byte for byte, and the SHA-256 of the text after the header
// section, read as LineEndFreeDigest reads it (so that two posts that share
// one Message-ID stay two messages, while a copy with other line ends, or
// whose mail reader rewrote its headers, is the same). A message without
// one is known by the SHA-256 of its text, read the same way, with the
// status headers that mail programs rewrite left out (kStatusHeaderNames,
// matched exactly but for case, as header names are; their folded lines
// too). A header section that holds nothing but such headers (after the
// envelope line, when the text starts with one) is one a mail reader added
// to a message that had none: the empty line that ends it is left out as
// well. The same rule serves the messages of a run and the files of earlier
// runs, so both sides are read alike.
//
// Both digests read each line without its trailing control bytes (0x00 to
// 0x1F; spaces stay): earlier versions of this program removed them from
// every line they saved, so a message and the file such a version made of
// it are the same. Two messages that differ only in those bytes are then
// one message.
//
// The header section is the text up to the first empty line; a text that
// has none is header section to its end.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "text/Sha256.h"

// The headers that mail readers and delivery agents rewrite or add.
extern const char* const kStatusHeaderNames[];

// Removes the status header lines from a text fed to it in pieces of any
// size, handing on what is kept.
class StatusHeaderFilter {
public:
	// Called with each run of kept bytes.
	class Sink {
	public:
		virtual void Keep(const char* bytes, size_t size) = 0;
		// A line of the header section that is kept, for a reader of its
		// fields; bytes may come in several calls for one line.
		virtual void KeepHeaderLine(const char* bytes, size_t size, bool isMessageId)
		{
			(void)bytes;
			(void)size;
			(void)isMessageId;
		}

	protected:
		~Sink() = default;
	};

	// Feeds the next raw bytes.
	void Add(const char* bytes, size_t size, Sink& sink);
	// Ends the text: hands on what is still held.
	void Finish(Sink& sink);
	bool InHeaderSection() const { return fState != State::kBody; }
	// Raw bytes fed so far.
	int64_t RawLength() const { return fRawLength; }

private:
	enum class State { kLineStart, kCarriageReturn, kName, kKeepLine, kSkipLine, kBody };

	void EndName(char next, Sink& sink);
	void EndHeaderSection(const char* emptyLine, size_t size, Sink& sink);

	State fState = State::kLineStart;
	bool fSkippingField = false;  // the current field is a status header
	bool fMessageIdField = false;  // the current field is the first Message-ID
	bool fMessageIdSeen = false;
	// A line of the header section is kept that is not the envelope.
	bool fHeaderKept = false;
	int64_t fLinesStarted = 0;
	char fName[24];  // the start of a line, until it is known to be kept
	size_t fNameLength = 0;
	int64_t fRawLength = 0;
};

// The SHA-256 of a text read line by line, each line without its line end
// (LF, or CR LF) and its trailing control bytes (IsControlByte) and ended by
// one LF, and without the text's trailing empty lines (a line of nothing but
// control bytes is empty); a last line without a line end counts as one with
// it. The trailing control bytes of a line are held until the line ends or
// text follows them, up to kHeldControlsLimit bytes: each full run of that
// many counts as text, so that memory stays bounded.
class LineEndFreeDigest {
public:
	static constexpr size_t kHeldControlsLimit = 64 * 1024;

	void Add(const char* bytes, size_t size);
	Sha256::Digest Finish();

private:
	void AddContent(const char* bytes, size_t size);
	void HoldControls(const char* bytes, size_t size);
	void EndLine();

	Sha256 fDigest;
	bool fLineHasContent = false;
	// Control bytes at the end of the line so far.
	std::string fHeldControls;
	int64_t fEmptyLines = 0;  // held until text follows them
};

// What a message is known by (see above).
struct MessageIdentity {
	// The SHA-256 of the Message-ID token, or, without one, of the kept text.
	Sha256::Digest key{};
	// With a Message-ID: the LineEndFreeDigest of the body; zero without.
	Sha256::Digest body{};
	bool hasMessageId = false;

	bool operator==(const MessageIdentity&) const = default;
};

// The identity of one text, read in pieces.
class IdentityScanner : private StatusHeaderFilter::Sink {
public:
	void Add(const char* bytes, size_t size);
	// Ends the text.
	void Finish();

	// Leaves the body of a text with a Message-ID unread: its digest is
	// taken apart (LineEndFreeDigest, from HeaderLength on), where needed.
	void LeaveOutBody() { fReadsBody = false; }
	// Asks wanted, once the header section of a text with a Message-ID has
	// ended, whether its body is needed (with the identity's key known);
	// when not, it is left out as by LeaveOutBody, and no file can hold the
	// text but by its key.
	void SetBodyWanted(std::function<bool(const MessageIdentity&)> wanted)
	{
		fBodyWanted = std::move(wanted);
	}

	// Once the header section has ended (or the text): whether it holds a
	// Message-ID, and its raw length, its empty line included.
	bool HeaderSectionEnded() const { return fHeaderLength >= 0; }
	bool HasMessageId() const { return fIdentity.hasMessageId; }
	int64_t HeaderLength() const { return fHeaderLength; }

	// After Finish: the identity (without LeaveOutBody).
	const MessageIdentity& Identity() const { return fIdentity; }
	// After Finish: the Message-ID token ("<...>"), or "" when there is none.
	const std::string& Token() const { return fToken; }
	// After Finish: the length of the text less the status header lines.
	int64_t KeptLength() const { return fKeptLength; }

private:
	void Keep(const char* bytes, size_t size) override;
	void KeepHeaderLine(const char* bytes, size_t size, bool isMessageId) override;
	void NoteHeaderEnd();
	void EndHeaderSection();
	void StartHashing();

	StatusHeaderFilter fFilter;
	// The kept text, without a Message-ID.
	LineEndFreeDigest fDigest;
	// The body, with one.
	LineEndFreeDigest fBody;
	// The kept header section, hashed only once it is known to hold no
	// Message-ID (or once it grows past a bound).
	std::string fHeldHeader;
	bool fHashing = false;
	std::string fMessageIdField;  // unfolded, capped
	int64_t fKeptLength = 0;
	int64_t fHeaderLength = -1;
	bool fReadsBody = true;
	std::function<bool(const MessageIdentity&)> fBodyWanted;
	std::string fToken;
	MessageIdentity fIdentity;
};

// The first "<...>" token of an unfolded Message-ID field (name and colon
// included), or "" when it has none.
std::string MessageIdToken(const std::string& field);
