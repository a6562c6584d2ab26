#pragma once

// ReadAheadSource: reads another source on a thread of its own, ahead of
// the caller, into a few blocks, so that decoding a compressed input runs
// beside the reading of its lines. Memory stays bounded: the thread reads
// into a free block only, and a block is free again once the caller has
// taken all of its bytes. What the source gives (bytes, its end, or the
// status of a failure) reaches the caller in the order the source gave it,
// the failure exactly after the bytes before it.
//
// The thread starts at the first Read. The source is read on that thread
// only, from then on, and must not be used by anyone else until this one
// goes. Should the thread not start, the source is read on the caller's.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "input/ByteSource.h"
#include "kits/Status.h"

class ReadAheadSource : public ByteSource {
public:
	// As large as the line reader's reads, and enough of them that a
	// block is being filled while the caller takes one.
	static constexpr size_t kBlockSize = 256 * 1024;
	static constexpr size_t kBlockCount = 3;

	// Throws std::bad_alloc when the blocks cannot be had.
	explicit ReadAheadSource(ByteSource& source, size_t blockSize = kBlockSize,
		size_t blockCount = kBlockCount);
	// Stops the thread: a read of the source that waits is first ended
	// through the canceller, if one is set, then the thread is joined.
	~ReadAheadSource() override;
	ReadAheadSource(const ReadAheadSource&) = delete;
	ReadAheadSource& operator=(const ReadAheadSource&) = delete;

	int64_t Read(char* buffer, size_t capacity) override;

	// What is called on the caller's thread, within Read, when nothing has
	// been read ahead and the source waits for its own input (a pipe whose
	// writer pauses): once each time InputWaits was called. For before the
	// first Read.
	void SetWaitHandler(std::function<void()> handler) { fWaitHandler = std::move(handler); }
	// Called by the source, on the thread that reads it, before a read of
	// its own input that would wait.
	void InputWaits();
	// What makes a read of the source that waits end (with a failure), so
	// that the thread can be stopped while the source's input pauses. It is
	// called on the caller's thread, while the source is read on the other.
	// For before the first Read.
	void SetCanceller(std::function<void()> canceller) { fCanceller = std::move(canceller); }

	// Waits until the thread reads no more for now: every block is filled,
	// or the source has ended or failed. For tests, which count the reads.
	void WaitUntilIdle();

private:
	struct Block {
		std::unique_ptr<char[]> bytes;
		// What the source's Read gave: a count, 0 at its end, or a status.
		int64_t result = 0;
		size_t taken = 0;
	};

	void Start();
	void ReadAhead();

	ByteSource& fSource;
	const size_t fBlockSize;
	std::function<void()> fWaitHandler;
	std::function<void()> fCanceller;
	std::thread fThread;
	bool fStarted = false;
	// The thread could not start: the caller reads the source itself.
	bool fDirect = false;

	std::mutex fLock;
	std::condition_variable fChanged;
	std::vector<Block> fBlocks;
	// The oldest filled block, and how many are filled from it on (the
	// others are free). Under fLock; the caller alone moves fHead.
	size_t fHead = 0;
	size_t fFilled = 0;
	// The source has ended or failed: its last block holds which.
	bool fFinished = false;
	bool fStopping = false;
	// How many times the source's input waited, and how many of those
	// the wait handler has been called for.
	uint64_t fInputWaits = 0;
	uint64_t fWaitsHandled = 0;
	// The source's input waits now (no block was filled since it did).
	bool fWaiting = false;
};
