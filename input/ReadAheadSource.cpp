#include "input/ReadAheadSource.h"

#include <cstring>
#include <new>
#include <system_error>
#include <utility>


ReadAheadSource::ReadAheadSource(ByteSource& source, size_t blockSize, size_t blockCount)
	:
	fSource(source),
	fBlockSize(blockSize),
	fBlocks(blockCount)
{
	for (Block& block : fBlocks)
		block.bytes.reset(new char[blockSize]);
}


ReadAheadSource::~ReadAheadSource()
{
	if (!fThread.joinable())
		return;
	bool finished;
	{
		std::lock_guard<std::mutex> lock(fLock);
		fStopping = true;
		finished = fFinished;
	}
	fChanged.notify_all();
	if (!finished && fCanceller)
		fCanceller();
	fThread.join();
}


void
ReadAheadSource::Start()
{
	fStarted = true;
	try {
		fThread = std::thread([this] { ReadAhead(); });
	} catch (const std::system_error&) {
		// No thread to be had (a process limit): the source is read here.
		fDirect = true;
	}
}


// The thread: fills each free block with one Read of the source, in order,
// until the source ends or fails, or the reader goes.
void
ReadAheadSource::ReadAhead()
{
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		fChanged.wait(lock, [this] { return fStopping || fFilled < fBlocks.size(); });
		if (fStopping)
			return;
		// A free block is the caller's no more until it is filled.
		Block& block = fBlocks[(fHead + fFilled) % fBlocks.size()];
		lock.unlock();
		int64_t result = fSource.Read(block.bytes.get(), fBlockSize);
		lock.lock();
		block.result = result;
		block.taken = 0;
		fFilled++;
		fWaiting = false;
		fFinished = result <= 0;
		fChanged.notify_all();
		if (fFinished)
			return;
	}
}


void
ReadAheadSource::InputWaits()
{
	if (fDirect) {
		// On the caller's thread.
		if (fWaitHandler)
			fWaitHandler();
		return;
	}
	{
		std::lock_guard<std::mutex> lock(fLock);
		fInputWaits++;
		fWaiting = true;
	}
	fChanged.notify_all();
}


void
ReadAheadSource::WaitUntilIdle()
{
	std::unique_lock<std::mutex> lock(fLock);
	fChanged.wait(lock, [this] {
		return !fStarted || fDirect || fFinished || fFilled == fBlocks.size();
	});
}


int64_t
ReadAheadSource::Read(char* buffer, size_t capacity)
{
	if (!fStarted)
		Start();
	if (fDirect)
		return fSource.Read(buffer, capacity);
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		if (fFilled > 0)
			break;
		if (fWaiting && fInputWaits != fWaitsHandled && fWaitHandler) {
			// The handler may take time (it waits for the writers): the
			// thread reads on meanwhile.
			fWaitsHandled = fInputWaits;
			lock.unlock();
			fWaitHandler();
			lock.lock();
			continue;
		}
		fChanged.wait(lock);
	}
	Block& block = fBlocks[fHead];
	if (block.result <= 0) {
		// The end or the failure: kept, and given again on a later Read.
		return block.result;
	}
	lock.unlock();
	// A filled block is the caller's alone until it is handed back.
	size_t count = static_cast<size_t>(block.result) - block.taken;
	if (count > capacity)
		count = capacity;
	memcpy(buffer, block.bytes.get() + block.taken, count);
	block.taken += count;
	if (block.taken == static_cast<size_t>(block.result)) {
		lock.lock();
		fHead = (fHead + 1) % fBlocks.size();
		fFilled--;
		lock.unlock();
		fChanged.notify_all();
	}
	return static_cast<int64_t>(count);
}
