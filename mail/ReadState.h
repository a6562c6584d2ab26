#pragma once

// The read state that a mail program kept in a mailbox, as the text of
// MAIL:status. mutt, Pine and other mbox readers write "Status:" (R: read,
// O: old) and "X-Status:" (A: answered); Thunderbird writes
// "X-Mozilla-Status:", four hex digits of flags (0x0001 read, 0x0002
// replied); Gmail's Takeout keeps it in "X-Gmail-Labels", a list of labels
// parted by commas (a label that holds one is in quotes) that holds
// "Unread" for a message not read, and "Opened" or nothing of the kind for
// one that was read.
//  - "Replied" when a header marks the message answered (an answered
//    message was read, so this wins over any mark of unread);
//  - else "New" when Gmail's labels hold "Unread";
//  - else "New" when another header tells the read state and none marks it
//    read (where two programs disagree, one that saw it read wins: Gmail's
//    labels without "Unread" are a mark of read);
//  - else "Read", as for every message without these headers.
// An X-Mozilla-Status that is no hex number is taken as absent.

#include "mail/Headers.h"
#include "kits/String.h"

const char* MailStatusFromHeaders(const BString headers[kStandardHeaderCount]);

// The same from the flags of a Maildir message's file name (what follows
// ":2,"): "Replied" with R (answered), else "Read" with S (seen), else
// "New".
const char* MailStatusFromMaildirFlags(const char* flags);
