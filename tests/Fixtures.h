#pragma once

// Mailboxes that more than one test converts.

#include <string>

// Several senders, a saved news article, a name collision, a false alarm, a
// header line without colon, blank lines before the first envelope, CR LF
// input.
extern const std::string kMailbox;

// A one-message mailbox whose file is named "Jane Roe - Fri Mar  8 09:41:07 2002".
extern const std::string kOneMessage;
