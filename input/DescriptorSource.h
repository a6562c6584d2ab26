#pragma once

// DescriptorSource: the bytes of an open file descriptor (a file, a pipe, a
// terminal), read with read(2) straight into the caller's buffer. Its head
// can be looked at before the first Read without being used up, so that the
// format of standard input can be told from its first bytes too: they are
// kept and handed out again by the first Read.

#include <cstddef>
#include <functional>

#include <utility>

#include "input/ByteSource.h"

class DescriptorSource : public ByteSource {
public:
	// The descriptor stays open when the source goes; the caller closes it.
	explicit DescriptorSource(int descriptor);
	~DescriptorSource() override;
	DescriptorSource(const DescriptorSource&) = delete;
	DescriptorSource& operator=(const DescriptorSource&) = delete;

	// Reads until the kept head holds count bytes (at most kMaxHeadLength)
	// or the input ends. A read error is kept too: Read reports it once the
	// head has been handed out.
	void Peek(size_t count);
	// The same, but stops where a read would wait.
	void PeekWhileReady(size_t count);
	const char* Head() const { return fHead; }
	size_t HeadLength() const { return fHeadEnd - fHeadStart; }

	int64_t Read(char* buffer, size_t capacity) override;

	int Descriptor() const { return fDescriptor; }

	// Sets what is called, on the reading thread, before a read that would
	// wait: when poll finds nothing to read yet (a pipe or terminal whose
	// writer pauses). A regular file never waits; it needs none.
	void SetWaitHandler(std::function<void()> handler) { fWaitHandler = std::move(handler); }

	// Lets Cancel end a read that waits: for a source read on another
	// thread than the one that stops it. Returns B_OK or the status of the
	// failure (no descriptor to be had).
	status_t AllowCancel();
	// Makes a read that waits, and every later one that would, give the
	// status of ECANCELED. Safe on any thread, after AllowCancel.
	void Cancel();

	// Whether a read would wait now: nothing kept, and poll finds nothing
	// to read yet.
	bool WouldWait() const;

	static constexpr size_t kMaxHeadLength = 512;

private:
	bool PollWouldWait() const;
	void PeekUpTo(size_t count, bool whileReady);

	int fDescriptor;
	// An eventfd that Cancel makes readable, or -1.
	int fCancelDescriptor = -1;
	std::function<void()> fWaitHandler;
	char fHead[kMaxHeadLength];
	size_t fHeadStart = 0;
	size_t fHeadEnd = 0;
	// The failure a Peek met, or B_OK; and whether it met the end.
	status_t fPeekStatus = B_OK;
	bool fPeekEnded = false;
};
