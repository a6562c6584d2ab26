#pragma once

// The sender's name in an address header value (From, Sender), as mail
// readers show it.
//
// The value is read as RFC 5322 writes addresses: quoted strings ("..." with
// "\" escapes), comments ("(...)", nested, with "\" escapes), angle addresses
// ("<...>") and group syntax ("name: members;"; a ":" without a ";" after
// it opens no group and is text of the phrase). Only the first mailbox of
// the value is read, as mail readers and Python's email.utils.parseaddr
// read it: it ends after its angle address and the white space and
// comments that follow it, or at a "," after an address ("a@x, b@x"); the
// rest is not read. A "," after words alone ("Doe, John <j@x>") is taken as
// part of the name, which is what its writers mean. The name is, in this
// order:
//  1. the first mailbox's phrase before its angle address, or a group's
//     name: quoted strings unquoted, comments dropped, white space collapsed
//     into single spaces, surrounding white space, quotes and apostrophes
//     removed;
//  2. without a phrase ("addr (Name)", "<addr> (Name)"), the text of the
//     first comment, trimmed the same way;
//  3. the address of a bare "<address>";
//  4. when the value does not read so (an unbalanced quote, parenthesis or
//     angle bracket in the first mailbox), or none of the above gives a
//     name, the simple reading of the first mailbox (of the whole value when
//     it does not read): the comment in parentheses if there is one, else the
//     text outside the angle brackets, trimmed; else the address of a bare
//     "<address>"; else the whole text.
// The lexing reads the value as written, so an encoded word can add no
// quote, parenthesis or bracket; the name is decoded afterwards (encoded
// words inside quotes too, as mail readers do) and trimmed of white space,
// quotes and apostrophes at its ends once more. A value that is not valid
// UTF-8 is read as Windows-1252 first (mail/HeaderText.h).

#include "kits/String.h"

// The display name from an address header value; "" for "".
BString DisplayNameFromSender(const BString& from);
// The same name into name, whose memory it reuses.
void DisplayNameFromSender(const BString& from, BString& name);

// The same name, always read by the lexer. DisplayNameFromSender reads the
// common forms ("Name <addr>", "addr (Name)", a bare address) in a quicker
// pass that must give what this gives.
BString DisplayNameByLexer(const BString& from);
