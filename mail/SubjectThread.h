#pragma once

// The thread of a message, as Haiku's mail kit computes it for the mail it
// receives (its MAIL:thread attribute, by which the Mail application groups
// a conversation): the subject without the prefixes that replies and
// forwards add. Converted mail so joins the threads of mail that arrives
// later.
//
// From the subject (decoded, as MAIL:subject holds it), leading spaces go;
// then, as long as one is there, a leading run of prefixes goes with the
// spaces around it. A prefix is a word of two or three characters (ASCII
// letters, digits and "_", or characters outside ASCII), an optional count
// or tag in brackets, and a colon, spaces allowed before the bracket and the
// colon: "Re:", "RE:", "Fwd:", "Fw:", "AW:", "SV:", "Re[2]:", "Re [3] :". A
// word of four letters ("Info:") is no prefix. A "[list]" tag at the very
// start stays, and the prefixes after it go ("[list] Re: x" is "[list] x",
// one space after the tag); a trailing "(fwd)", in any case, goes. Last,
// white space goes at both ends. As in the mail kit, the words are not
// checked against a list, so "10:30 talk" is "30 talk" and "Re: 12:00" is
// "00": Haiku's thread of the same mail is the same.

#include "kits/String.h"

// The thread of subject into thread, whose memory it reuses; empty when
// nothing is left, or subject is empty.
void ThreadOfSubject(const BString& subject, BString& thread);
