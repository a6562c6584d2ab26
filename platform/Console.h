#pragma once

// Console: the run's standard output and its notes.
//  - Progress (dots, counts) and listed paths are written to standard output
//    through Write() and Flush(). The first failed write or flush is kept:
//    OutputStatus() then returns its status, so that the driver stops the
//    run at its next step and reports it.
//  - Notes about suspicious input ("False alarm", "Odd, line with no
//    colon", "Had to increment") go through Note(), to standard output (the
//    default), to standard error, or nowhere, as SetNoteDestination() says.
//    A note on standard output counts as a write there.
//  - Notes can be held: while a hold buffer is set, notes are appended to it
//    instead of written, so that the notes of one message can wait for the
//    output of the messages before it.
// Error reports and warnings on standard error do not pass through here.
// There is one console per process; the driver sets it up at the start of
// each run with Reset().

#include <cstddef>

#include "platform/Status.h"
#include "platform/String.h"

enum class NoteDestination {
	kStandardOutput,
	kStandardError,
	kDropped,
};

class Console {
public:
	// Back to notes on standard output and no failure seen.
	static void Reset();
	static void SetNoteDestination(NoteDestination destination);

	static void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
	// A note of size bytes, written as they are (they may hold NUL bytes).
	static void NoteBytes(const char* bytes, size_t size);
	// Sets the buffer that the calling thread's notes go to from now on, or
	// null to write them (each thread has its own).
	// Dropped notes are not held. Returns the buffer set before.
	static BString* HoldNotes(BString* buffer);

	static void Write(const char* bytes, size_t size);
	static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
	// Sends what standard output holds on at once; returns OutputStatus().
	static status_t Flush();
	// B_OK, or the status of the first failed write or flush on standard output.
	static status_t OutputStatus();
};
