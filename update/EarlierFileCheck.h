#pragma once

// EarlierFileCheck: tells, from a message's bytes as read, whether a file of
// an earlier run holds it, before the message is assembled, so that with
// --update a message saved already costs its reading, its digest and a
// lookup, and no writer's work.
//
// A message's identity reads each line without its line end and its
// trailing control bytes (mail/MessageIdentity.h), and the stored text of a
// mailbox with LF line ends is its bytes with CR LF line ends: the identity
// of the bytes as read is that of the stored text. So the check answers
// only for such a mailbox, read without unquoting ">From " lines, and only
// "yes" where ExistingMessages::HoldsWithoutReading does. It answers "no"
// as well for a message whose header scan would note something (a line
// without a field name), so that its notes still come out where the
// message's file would have been named, and for a header line longer than
// the scan reads whole, and for one with an X-IMAP or X-IMAPbase header
// (the first message of a mailbox with one may be a mail server's folder
// record, which is left out with a note). "No" tells nothing: the writer
// then decides, as for any message.

#include <cstddef>
#include <cstdint>
#include <string>

#include "mail/MessageIdentity.h"
#include "update/ExistingMessages.h"

class EarlierFileCheck {
public:
	// unquoteFrom: whether the run unquotes ">From " lines.
	EarlierFileCheck(const ExistingMessages& existing, bool unquoteFrom);

	// A message begins; lineEnd is the byte that ends the input's lines.
	void Begin(char lineEnd);
	// The next bytes of the message as read.
	void Add(const char* bytes, size_t size);
	// The message has ended: whether an earlier file holds it.
	bool Finish();

private:
	void AddHeaderLine(const char* line, size_t size);

	const ExistingMessages& fExisting;
	bool fUnquoteFrom;
	IdentityScanner fIdentity;
	// Still answerable: an LF mailbox, nothing unquoted, no noted line.
	bool fAnswerable = false;
	bool fInHeader = false;
	int64_t fLength = 0;
	// The start of a header line whose end has not come yet.
	std::string fLine;
};
