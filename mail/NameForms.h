#pragma once

// The names a message file may take: the file-name form of the sender and
// the numbered candidates that the name search tries.

#include "kits/String.h"

// The display name made safe as one file name for any shell or terminal:
// "/", "\\", "<", ">", NUL, every other control byte, DEL, the C1 control
// characters (U+0080 to U+009F) and the UTF-8 bidirectional
// embedding, override and isolate characters (U+202A to U+202E, U+2066 to
// U+2069) become "-", a tab becomes a space; a leading "-" or "." becomes
// "_", so that no name reads as an option or hides itself.
BString FileNameForm(const BString& displayName);
// The same form into form, whose memory it reuses.
void FileNameForm(const BString& displayName, BString& form);

// The longest prefix of name that is at most maximumBytes long and does not
// end inside a UTF-8 character.
BString CutAtCharacterBoundary(const BString& name, int64_t maximumBytes);

// The path tried at attempt (1 for the first): prefix + "name - date", or
// from the second attempt on prefix + "name - date - N" with N = attempt - 1.
// The name is cut so that the file name fits the file system's limit.
BString CandidatePath(const char* prefix, const BString& fileNameForm,
	const BString& dateText, int attempt);
