#include "driver/MessageEventQueue.h"

#include <algorithm>
#include <utility>

// Events a block holds before it is sent, so that a run of empty messages
// keeps its blocks small too.
static const size_t kBlockEvents = 1024;


MessageEventQueue::MessageEventQueue()
	:
	fFilling(std::make_unique<Block>())
{
}


MessageEventQueue::~MessageEventQueue() = default;


// Makes room in the block being filled for an event of length bytes,
// sending it first when it is full.
bool
MessageEventQueue::Room(size_t length)
{
	if (fStopSeen.load(std::memory_order_relaxed))
		return false;
	if (fFilling->events.size() < kBlockEvents
		&& (fFilling->bytes.Length() == 0
			|| fFilling->bytes.Length() + static_cast<int64_t>(length) <= kBlockBytes)) {
		return true;
	}
	return SendBlock();
}


bool
MessageEventQueue::AddBegin(MessageStart start, char lineEnd)
{
	if (!Room(0))
		return false;
	fFilling->events.push_back({Kind::kBegin, start, lineEnd, 0, 0});
	return true;
}


bool
MessageEventQueue::AddText(const char* bytes, size_t length)
{
	while (length > 0) {
		if (!Room(std::min(length, static_cast<size_t>(kBlockBytes))))
			return false;
		size_t offset = static_cast<size_t>(fFilling->bytes.Length());
		// Room leaves the block empty or with room for the part.
		size_t part = std::min(length, static_cast<size_t>(kBlockBytes) - offset);
		fFilling->bytes.Append(bytes, static_cast<int64_t>(part));
		// Text that follows text of the same block makes one event.
		std::vector<Event>& events = fFilling->events;
		if (!events.empty() && events.back().kind == Kind::kText
			&& events.back().offset + events.back().length == offset) {
			events.back().length += part;
		} else
			events.push_back({Kind::kText, MessageStart::kSeparator, '\n', offset, part});
		bytes += part;
		length -= part;
	}
	return true;
}


bool
MessageEventQueue::AddEnd(bool held)
{
	if (!Room(0))
		return false;
	fFilling->events.push_back({Kind::kEnd, MessageStart::kSeparator, '\n', 0, 0, held});
	return true;
}


bool
MessageEventQueue::AddNote(Kind kind, const BString& text)
{
	if (!Room(static_cast<size_t>(text.Length())))
		return false;
	size_t offset = static_cast<size_t>(fFilling->bytes.Length());
	fFilling->bytes.Append(text.String(), text.Length());
	fFilling->events.push_back({kind, MessageStart::kSeparator, '\n', offset,
		static_cast<size_t>(text.Length())});
	return true;
}


// Waits, with the lock held, until a block fits in the queue; false once
// the queue is stopped.
bool
MessageEventQueue::WaitForRoom(std::unique_lock<std::mutex>& lock)
{
	while (!fStopped && fQueued.size() >= kQueuedBlocks) {
		fReaderWaiting = true;
		fReaderWaits++;
		fRoom.wait(lock);
	}
	fReaderWaiting = false;
	return !fStopped;
}


// Puts block at the end of the queue, with the lock held.
void
MessageEventQueue::Push(std::unique_ptr<Block> block)
{
	fQueuedBytes += block->bytes.Length();
	fQueued.push_back(std::move(block));
	if (fTakerWaiting) {
		fTakerWaiting = false;
		fArrived.notify_one();
	}
}


// Queues the block being filled once there is room, and starts a new one
// (a spare one when there is one).
bool
MessageEventQueue::SendBlock()
{
	std::unique_ptr<Block> next;
	{
		std::unique_lock<std::mutex> lock(fLock);
		if (!WaitForRoom(lock))
			return false;
		Push(std::move(fFilling));
		if (!fSpare.empty()) {
			next = std::move(fSpare.back());
			fSpare.pop_back();
		}
	}
	if (next == nullptr)
		next = std::make_unique<Block>();
	fFilling = std::move(next);
	return true;
}


void
MessageEventQueue::ForwardFrom(MessageEventQueue& from,
	const std::function<void(Block&)>& mark)
{
	for (;;) {
		std::unique_ptr<Block> block = from.Take();
		if (block == nullptr)
			return;  // stopped
		mark(*block);
		bool last = block->last;
		if (!Forward(std::move(block))) {
			from.Stop();
			return;
		}
		if (last)
			return;
		if (std::unique_ptr<Block> spare = TakeSpare())
			from.Recycle(std::move(spare));
	}
}


// Puts a block taken from another queue into this one, as it is (the last
// one too), once there is room; false once this queue is stopped.
bool
MessageEventQueue::Forward(std::unique_ptr<Block> block)
{
	std::unique_lock<std::mutex> lock(fLock);
	if (!WaitForRoom(lock))
		return false;
	Push(std::move(block));
	return true;
}


// A block recycled here, or nullptr.
std::unique_ptr<MessageEventQueue::Block>
MessageEventQueue::TakeSpare()
{
	std::lock_guard<std::mutex> lock(fLock);
	if (fSpare.empty())
		return nullptr;
	std::unique_ptr<Block> block = std::move(fSpare.back());
	fSpare.pop_back();
	return block;
}


void
MessageEventQueue::Finish(status_t status)
{
	std::unique_lock<std::mutex> lock(fLock);
	if (fStopped)
		return;
	// The last block may wait beyond the limit: it is the last.
	fFilling->last = true;
	fFilling->status = status;
	Push(std::move(fFilling));
}


std::unique_ptr<MessageEventQueue::Block>
MessageEventQueue::Take()
{
	std::unique_lock<std::mutex> lock(fLock);
	while (!fStopped && fQueued.empty()) {
		fTakerWaiting = true;
		fArrived.wait(lock);
	}
	if (fStopped)
		return nullptr;
	std::unique_ptr<Block> block = std::move(fQueued.front());
	fQueued.pop_front();
	fQueuedBytes -= block->bytes.Length();
	if (fReaderWaiting) {
		fReaderWaiting = false;
		fRoom.notify_one();
	}
	return block;
}


void
MessageEventQueue::Recycle(std::unique_ptr<Block> block)
{
	block->events.clear();
	// A block's bytes are kept for the next one unless a long text grew them.
	block->bytes.MakeEmptyKeeping(2 * kBlockBytes);
	block->last = false;
	block->status = B_OK;
	std::lock_guard<std::mutex> lock(fLock);
	if (fSpare.size() < kQueuedBlocks)
		fSpare.push_back(std::move(block));
}


void
MessageEventQueue::Stop()
{
	std::lock_guard<std::mutex> lock(fLock);
	fStopped = true;
	fStopSeen.store(true, std::memory_order_relaxed);
	fRoom.notify_all();
	fArrived.notify_all();
}


int64_t
MessageEventQueue::ReaderWaits() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fReaderWaits;
}


int64_t
MessageEventQueue::QueuedBytes() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return fQueuedBytes;
}
