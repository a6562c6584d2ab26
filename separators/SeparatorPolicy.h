#pragma once

// SeparatorPolicy: which lines of a run the separator tests see, and which
// envelope test the run takes.
//
// A line is looked at only when it is whole, starts with "From " or
// "Article " (every test, and every "False alarm", wants one of them), is
// at most kMaximumSeparatorLength bytes long once trimmed and holds no NUL;
// it is copied, terminated, for the tests, which read text. The envelope
// test is chosen once, from the input's first line of text: lenient with
// --lenient, or when that line is an envelope that only the lenient
// grammar takes (the mailbox then comes from another writer, whose
// envelopes the strict test would merge into one message); strict
// otherwise and with --strict. Without --strict, a strict run still takes
// a line of the lenient grammar for an envelope when the line before it is
// empty (or it is the first line), as where two mailboxes of different
// writers were joined: every writer puts an empty line between messages,
// and requiring it keeps an envelope-like line inside a body from splitting
// it. A strict run counts the other false alarms that --lenient would have
// taken for envelopes, for the hint at its end.
//
// Notes are appended to the caller's buffer, for the caller to show in
// input order.

#include <cstddef>
#include <cstdint>

#include "kits/String.h"

// No envelope or article line is longer than this: a longer line is an
// ordinary one.
constexpr size_t kMaximumSeparatorLength = 64 * 1024;

// The length of the line without its trailing control bytes (0x00 to
// 0x1F), so that LF, CR LF and stray tabs all end the same way: the line the
// tests see (the stored text keeps them but the line end).
size_t TrimmedLength(const char* line, size_t length);

enum class EnvelopeChoice {
	kFromFirstLine,  // neither --strict nor --lenient
	kStrict,
	kLenient,
};

class SeparatorPolicy {
public:
	// Chooses the envelope test from the input's first line of text, trimmed
	// (null when the input holds none). Where that line makes the run
	// lenient, the note that says so is appended to notes.
	void Choose(EnvelopeChoice choice, const char* firstLine, size_t length, BString& notes);

	// Whether the line (a whole one, trimmed) is a separator; afterEmptyLine:
	// whether the line before it was empty (nothing before its line end), or
	// it is the input's first line. Its "False alarm" note, if any, is
	// appended to notes.
	bool IsSeparator(const char* line, size_t length, bool afterEmptyLine, BString& notes);

	bool Lenient() const { return fLenient; }
	// Of a strict run: the "False alarm" lines --lenient takes for envelopes
	// (those after an empty line open messages, unless --strict is given).
	int32_t LenientEnvelopeCount() const { return fLenientEnvelopeCount; }

private:
	bool IsMailSeparator(const char* line, bool afterEmptyLine, BString& notes);

	bool fLenient = false;
	// Strict, but a lenient envelope after an empty line opens a message.
	bool fAfterEmptyLineLeniently = false;
	int32_t fLenientEnvelopeCount = 0;
	// The line the tests read, kept for its buffer.
	BString fCandidateLine;
};
