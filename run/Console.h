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
//    Notes that must wait for the output of earlier messages are kept by
//    their callers (see run/NoteSpool.h) and written here at their turn.
//  - Standard output is flushed before anything goes to standard error
//    (FlushBeforeStandardError(), which error reports and warnings call, and
//    notes on standard error), so that both streams into one file or
//    terminal read in the order they were written.
//  - With PaceOutput(), standard output is not flushed for every dot but
//    when WritePaced() finds it due: on a terminal at most once per 50 ms,
//    elsewhere once a second, and the first time at once unless something
//    was flushed before (so that an output that fails is found at the
//    first message). Where the caller asks for
//    it, and always on a terminal, output never waits longer: a thread of
//    the console flushes what has waited for the interval, so the dots of
//    finished messages show even while no input comes.
// Standard output is written from one thread at a time; the console's
// flusher takes the same lock. It is written through stdio, not
// kits/FileIO: stdio's buffer is what the pacing holds back.
// There is one console per process; the driver sets it up at the start of
// each run with Reset().

#include <cstddef>

#include "kits/Status.h"
#include "kits/String.h"

enum class NoteDestination {
	kStandardOutput,
	kStandardError,
	kDropped,
};

class Console {
public:
	// Back to notes on standard output, no failure seen and no pacing (the
	// flusher ends; what it had not written yet stays in the buffer).
	static void Reset();
	static void SetNoteDestination(NoteDestination destination);

	static void Note(const char* format, ...) __attribute__((format(printf, 1, 2)));
	// A note of size bytes, written as they are (they may hold NUL bytes).
	static void NoteBytes(const char* bytes, size_t size);
	// Whether notes are shown (on standard output or error) rather than
	// dropped, so that a caller need not keep notes that go nowhere.
	static bool ShowsNotes();

	static void Write(const char* bytes, size_t size);
	static void Print(const char* format, ...) __attribute__((format(printf, 1, 2)));
	// Sends what standard output holds on at once; returns OutputStatus().
	static status_t Flush();
	// Called before writing to standard error: flushes standard output, whose
	// failure is kept as in Flush().
	static void FlushBeforeStandardError();

	// Paces the flushes of standard output from now on, until Reset(): on a
	// terminal (then fully buffered) at most one write per 50 ms, elsewhere
	// one a second, beside the flushes asked for. flusher: a thread flushes
	// what has waited for the interval (always on a terminal); without it,
	// output waits for the next paced write or flush.
	static void PaceOutput(bool flusher);
	// Write() for progress, then a flush when due: with pacing, when nothing
	// was flushed yet, or once the interval has passed since the last flush;
	// without pacing, at once. Returns OutputStatus().
	static status_t WritePaced(const char* bytes, size_t size);
	// Flushes standard output when it holds more than what WritePaced()
	// wrote since the last flush (always without pacing); returns
	// OutputStatus(). What a message printed goes out before it is named,
	// while its dots keep their pace.
	static status_t FlushText();
	// B_OK, or the status of the first failed write or flush on standard output.
	static status_t OutputStatus();
};
