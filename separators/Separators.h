#pragma once

// The two tests that decide whether an input line opens a new message.
// Each takes one NUL-terminated line with its line end removed and leaves it
// unchanged. A line that starts with the keyword but breaks the rest of the
// pattern is a false alarm: the test appends one "False alarm" line to
// notes, for its caller to show, and answers false. Other lines answer
// false and append nothing.

#include "kits/String.h"

// "From sender Www Mmm d hh:mm:ss [ZZZ] yyyy [+hhmm]", the envelope line that
// opens each message of a Unix mailbox.
bool IsStartOfMailMessage(const char* line, BString& notes);

// The same test as IsStartOfMailMessage, without any note.
bool IsStrictEnvelope(const char* line);

// "Article number of group:", the line that opens each saved news article.
bool IsStartOfUsenetArticle(const char* line, BString& notes);
