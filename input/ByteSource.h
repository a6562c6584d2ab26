#pragma once

// ByteSource: the bytes of an input, read once, front to back, in blocks
// that the caller's buffer holds. LineReader cuts them into lines; below it
// sit the input file itself and, for a compressed input, a decompressor that
// reads the file and hands out what it decodes.

#include <cstddef>
#include <cstdint>

#include "kits/Status.h"

class ByteSource {
public:
	virtual ~ByteSource() = default;

	// Reads up to capacity bytes (capacity > 0) into buffer. Returns how
	// many (at least one), 0 at the end of the input, or the status of the
	// failure (negative, see kits/Status.h) when the input cannot be read
	// further. After the end or a failure, the caller reads no more. The count
	// and the status share the result because the reader's hot loop calls it
	// once a block.
	virtual int64_t Read(char* buffer, size_t capacity) = 0;
};
