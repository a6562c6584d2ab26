#pragma once

// MessageEventQueue: carries what the reading of a mailbox finds (messages
// beginning and ending, their bytes, notes and console text) from the
// thread that reads the input to the thread that names the files, in the
// order it was found.
//
// The reading thread adds events to the block it fills; a full block goes
// into the queue, and the naming thread takes blocks out in order. At most
// kQueuedBlocks blocks wait in the queue: the reading thread then waits for
// room, so that what is read ahead stays within a few hundred KB whatever
// the input and however slow the file work. Each side wakes the other only
// when the other waits, so a run of many short messages makes a hand-over
// per block, not per message.
//
// Either side may stop: Stop() (the naming thread, after a failure) makes
// every later Add of the reading thread return false, and
// Finish() (the reading thread, at its end) ends the queue after the blocks
// sent before it.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "kits/String.h"
#include "mail/MessageAssembler.h"

class MessageEventQueue {
public:
	enum class Kind : uint8_t {
		kBegin,  // a message begins (start, lineEnd)
		kText,  // bytes of the current message, as read
		kEnd,  // the current message ends (held)
		kMessageNote,  // a note about the current message
		kConsoleNote,  // a note of the run, in order with the messages' output
		kPrint,  // progress text of the run
	};
	struct Event {
		Kind kind;
		MessageStart start;
		char lineEnd;
		// Where its bytes lie in the block's bytes.
		size_t offset;
		size_t length;
		// kEnd: an earlier run's file holds the message (EarlierFileCheck).
		bool held = false;
	};
	struct Block {
		std::vector<Event> events;
		BString bytes;
		// The last block: the reading ended with this status.
		bool last = false;
		status_t status = B_OK;
	};

	// Bytes a block holds before it is sent, and blocks that wait at most.
	static constexpr int64_t kBlockBytes = 64 * 1024;
	static constexpr size_t kQueuedBlocks = 4;

	MessageEventQueue();
	~MessageEventQueue();
	MessageEventQueue(const MessageEventQueue&) = delete;
	MessageEventQueue& operator=(const MessageEventQueue&) = delete;

	// Reading thread. Each returns false once the naming thread stopped.
	bool AddBegin(MessageStart start, char lineEnd);
	// Bytes of any length: what does not fit goes on in later blocks.
	bool AddText(const char* bytes, size_t length);
	bool AddEnd(bool held = false);
	bool AddNote(Kind kind, const BString& text);
	// Sends the last block, with the status the reading ended with.
	void Finish(status_t status);
	// A thread between two queues: takes the blocks of from in order, lets
	// mark change their events, and puts each into this queue as it is,
	// waiting for room, until the last one. Returns once that is forwarded,
	// once from is stopped, or once this queue is (it then stops from, so
	// that its reader ends too). The blocks recycled here go back to from.
	void ForwardFrom(MessageEventQueue& from, const std::function<void(Block&)>& mark);

	// Naming thread: the next block, waiting for one; nullptr after
	// Stop(). Once done with it, it goes back with Recycle.
	std::unique_ptr<Block> Take();
	void Recycle(std::unique_ptr<Block> block);
	// No block is taken any more, and the reading thread stops at its next
	// Add or Send.
	void Stop();

	// How many times the reading thread has waited for room, and the bytes
	// in blocks sent and not yet taken, for tests.
	int64_t ReaderWaits() const;
	int64_t QueuedBytes() const;

private:
	bool Room(size_t length);
	bool WaitForRoom(std::unique_lock<std::mutex>& lock);
	void Push(std::unique_ptr<Block> block);
	bool Forward(std::unique_ptr<Block> block);
	std::unique_ptr<Block> TakeSpare();
	bool SendBlock();

	std::unique_ptr<Block> fFilling;
	mutable std::mutex fLock;
	std::condition_variable fRoom;
	std::condition_variable fArrived;
	std::deque<std::unique_ptr<Block>> fQueued;
	std::vector<std::unique_ptr<Block>> fSpare;
	bool fReaderWaiting = false;
	bool fTakerWaiting = false;
	bool fStopped = false;
	// fStopped, for the reading thread to look at without the lock.
	std::atomic<bool> fStopSeen{false};
	int64_t fReaderWaits = 0;
	int64_t fQueuedBytes = 0;
};
