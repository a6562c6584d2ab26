#pragma once

// DescriptorSource: the bytes of an open file descriptor (a file, a pipe, a
// terminal), read with read(2) straight into the caller's buffer. Its head
// can be looked at before the first Read without being used up, so that the
// format of standard input can be told from its first bytes too: they are
// kept and handed out again by the first Read.

#include <cstddef>

#include "platform/ByteSource.h"

class DescriptorSource : public ByteSource {
public:
	// The descriptor stays open when the source goes; the caller closes it.
	explicit DescriptorSource(int descriptor);

	// Reads until the kept head holds count bytes (at most kMaxHeadLength)
	// or the input ends. A read error is kept too: Read reports it once the
	// head has been handed out.
	void Peek(size_t count);
	const char* Head() const { return fHead; }
	size_t HeadLength() const { return fHeadEnd - fHeadStart; }

	int64_t Read(char* buffer, size_t capacity) override;

	static constexpr size_t kMaxHeadLength = 16;

private:
	int64_t ReadDescriptor(char* buffer, size_t capacity);

	int fDescriptor;
	char fHead[kMaxHeadLength];
	size_t fHeadStart = 0;
	size_t fHeadEnd = 0;
	// The error a Peek met, negated, or 0; 1 when Peek met the end.
	int fPeekResult = 0;
};
