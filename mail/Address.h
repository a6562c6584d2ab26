#pragma once

// The sender's name in an address header value (From, Sender), as mail
// readers show it.
//
// The value is read as RFC 5322 writes addresses: quoted strings ("..." with
// "\" escapes), comments ("(...)", nested, with "\" escapes), angle addresses
// ("<...>") and group syntax ("name: members;"). The name is, in this order:
//  1. the phrase before the first angle address, or a group's name: quoted
//     strings unquoted, comments dropped, white space collapsed into single
//     spaces, surrounding white space, quotes and apostrophes removed;
//  2. without a phrase ("addr (Name)", "<addr> (Name)"), the text of the
//     first comment, trimmed the same way;
//  3. the address of a bare "<address>";
//  4. when the value does not read so (an unbalanced quote, parenthesis or
//     angle bracket, or text after the angle address other than comments
//     before the next ","), or none of the above gives a name, the simple
//     reading: the comment in parentheses if there is one, else the text
//     outside the angle brackets, trimmed; else the address of a bare
//     "<address>"; else the whole value.
// The lexing reads the value as written, so an encoded word can add no
// quote, parenthesis or bracket; the name is decoded afterwards (encoded
// words inside quotes too, as mail readers do). A value that is not valid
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
