#include "run/Console.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <system_error>
#include <thread>
#include <unistd.h>

using Clock = std::chrono::steady_clock;

static const Clock::duration kTerminalInterval = std::chrono::milliseconds(50);
static const Clock::duration kInterval = std::chrono::seconds(1);

static NoteDestination sNoteDestination = NoteDestination::kStandardOutput;

// Guards standard output and what follows; the flusher thread takes it too.
static std::mutex sLock;
// Set under the lock, read without it.
static std::atomic<status_t> sOutputStatus = B_OK;
static bool sPaced = false;
static bool sFlusherWanted = false;
static bool sFullyBuffered = false;  // a terminal, switched to full buffering
static Clock::duration sInterval = kInterval;
static bool sFlushed = false;  // since pacing began
static Clock::time_point sLastFlush;
static bool sPending = false;  // written since the last flush
static bool sTextPending = false;  // and more than progress (WritePaced)
static Clock::time_point sPendingSince;
static bool sStopping = false;
static std::condition_variable sWake;
static std::thread sFlusher;


// Keeps the first failure of standard output. stdio reports a failed write
// only through the stream's error flag, set once the buffer could not go out.
static void
KeepOutputFailure(bool failed)
{
	if (sOutputStatus.load(std::memory_order_relaxed) == B_OK && (failed || ferror(stdout)))
		sOutputStatus.store(StatusFromCurrentErrno(EIO), std::memory_order_relaxed);
}


// FlushLocked, FlushWhenDue's loop and MarkPending run with sLock held.
static void
FlushLocked()
{
	errno = 0;
	KeepOutputFailure(fflush(stdout) != 0);
	sPending = false;
	sTextPending = false;
	sFlushed = true;
	sLastFlush = Clock::now();
}


// Flushes what has waited for the interval, whatever the ordering thread
// is waiting for. With nothing pending it looks again an interval later, so
// that output need not wake it: what is written after it looked waits at
// most the interval for the next look, which then waits for its due time.
static void
FlushWhenDue()
{
	std::unique_lock<std::mutex> lock(sLock);
	while (!sStopping) {
		if (!sPending) {
			sWake.wait_for(lock, sInterval);
			continue;
		}
		Clock::time_point due = sPendingSince + sInterval;
		if (Clock::now() >= due)
			FlushLocked();
		else
			sWake.wait_until(lock, due);
	}
}


// Notes that standard output holds something the paced flushes must send;
// text: more than progress.
static void
MarkPending(bool text = true)
{
	if (text)
		sTextPending = true;
	if (!sPaced || sPending)
		return;
	sPending = true;
	sPendingSince = Clock::now();
	if (sFlusher.joinable())
		return;
	if (!sFlusherWanted)
		return;
	sStopping = false;
	try {
		sFlusher = std::thread(FlushWhenDue);
	} catch (const std::system_error&) {
		// Without a thread to spare (a low limit on threads or memory), the
		// output is flushed as it was before pacing: every dot at once.
		sPaced = false;
		sPending = false;
	}
}


static void
StopPacing()
{
	std::thread flusher;
	{
		std::lock_guard<std::mutex> lock(sLock);
		sPaced = false;
		sPending = false;
		sStopping = true;
		flusher = std::move(sFlusher);
		if (sFullyBuffered) {
			errno = 0;
			KeepOutputFailure(fflush(stdout) != 0);
			setvbuf(stdout, nullptr, _IOLBF, 0);
			sFullyBuffered = false;
		}
	}
	sWake.notify_one();
	if (flusher.joinable())
		flusher.join();
}


// Ends the flusher of a run that did not reach Reset() (an exception on
// the way out of main()) before the process exits.
static struct FlusherStop {
	~FlusherStop() { StopPacing(); }
} sFlusherStop;


void
Console::Reset()
{
	StopPacing();
	sNoteDestination = NoteDestination::kStandardOutput;
	std::lock_guard<std::mutex> lock(sLock);
	sOutputStatus.store(B_OK, std::memory_order_relaxed);
	clearerr(stdout);
}


void
Console::PaceOutput(bool flusher)
{
	std::lock_guard<std::mutex> lock(sLock);
	sPaced = true;
	sFlusherWanted = flusher;
	sFlushed = false;
	sPending = false;
	sInterval = kInterval;
	if (isatty(STDOUT_FILENO)) {
		// Line buffering would write each note line by itself.
		errno = 0;
		KeepOutputFailure(fflush(stdout) != 0);
		setvbuf(stdout, nullptr, _IOFBF, 0);
		sFullyBuffered = true;
		sInterval = kTerminalInterval;
		sFlusherWanted = true;
	}
}


void
Console::SetNoteDestination(NoteDestination destination)
{
	sNoteDestination = destination;
}


static FILE*
NoteStream()
{
	switch (sNoteDestination) {
		case NoteDestination::kStandardOutput:
			return stdout;
		case NoteDestination::kStandardError:
			return stderr;
		case NoteDestination::kDropped:
			break;
	}
	return nullptr;
}


bool
Console::ShowsNotes()
{
	return NoteStream() != nullptr;
}


void
Console::Note(const char* format, ...)
{
	FILE* stream = NoteStream();
	if (stream == nullptr)
		return;
	va_list arguments;
	va_start(arguments, format);
	std::lock_guard<std::mutex> lock(sLock);
	if (stream == stderr)
		FlushLocked();
	errno = 0;
	int written = vfprintf(stream, format, arguments);
	va_end(arguments);
	if (stream == stdout) {
		KeepOutputFailure(written < 0);
		MarkPending();
	}
}


void
Console::NoteBytes(const char* bytes, size_t size)
{
	FILE* stream = NoteStream();
	if (stream == nullptr)
		return;
	if (size == 0)
		return;
	std::lock_guard<std::mutex> lock(sLock);
	if (stream == stderr)
		FlushLocked();
	errno = 0;
	size_t written = fwrite(bytes, 1, size, stream);
	if (stream == stdout) {
		KeepOutputFailure(written != size);
		MarkPending();
	}
}


void
Console::Write(const char* bytes, size_t size)
{
	std::lock_guard<std::mutex> lock(sLock);
	errno = 0;
	KeepOutputFailure(fwrite(bytes, 1, size, stdout) != size);
	MarkPending();
}


void
Console::Print(const char* format, ...)
{
	std::lock_guard<std::mutex> lock(sLock);
	errno = 0;
	va_list arguments;
	va_start(arguments, format);
	int written = vfprintf(stdout, format, arguments);
	va_end(arguments);
	KeepOutputFailure(written < 0);
	MarkPending();
}


status_t
Console::Flush()
{
	std::lock_guard<std::mutex> lock(sLock);
	FlushLocked();
	return sOutputStatus;
}


void
Console::FlushBeforeStandardError()
{
	std::lock_guard<std::mutex> lock(sLock);
	FlushLocked();
}


static void
FlushIfDueLocked()
{
	if (!sPaced || !sFlushed || Clock::now() - sLastFlush >= sInterval)
		FlushLocked();
}


status_t
Console::FlushText()
{
	std::lock_guard<std::mutex> lock(sLock);
	if (sTextPending || !sPaced)
		FlushLocked();
	return sOutputStatus;
}


status_t
Console::WritePaced(const char* bytes, size_t size)
{
	std::lock_guard<std::mutex> lock(sLock);
	errno = 0;
	KeepOutputFailure(fwrite(bytes, 1, size, stdout) != size);
	MarkPending(false);
	FlushIfDueLocked();
	return sOutputStatus;
}


status_t
Console::OutputStatus()
{
	return sOutputStatus.load(std::memory_order_relaxed);
}
