#pragma once

// Sha256: the SHA-256 digest of a byte stream (FIPS 180-4), fed in pieces of
// any size. Used to tell messages apart by their text where they carry no
// Message-ID; the programs link nothing but libc and the C++ library, so it
// is written here. On an x86-64 processor with the SHA extensions the blocks
// are compressed with those instructions, else with portable code; which one
// is chosen once, on the first use.

#include <array>
#include <cstddef>
#include <cstdint>

class Sha256 {
public:
	using Digest = std::array<uint8_t, 32>;

	Sha256();
	void Add(const void* bytes, size_t size);
	// The digest of everything added; the object is spent afterwards.
	Digest Finish();

private:
	uint32_t fState[8];
	uint8_t fBlock[64];
	size_t fBlockLength = 0;
	uint64_t fLength = 0;  // bytes added
};

// For tests, so that both ways of compressing are checked on one machine:
// whether this processor has the SHA instructions that Sha256 uses, and a
// switch that makes every Sha256 use the portable code (true) or go back to
// the choice of the processor (false). Nothing else calls them.
bool Sha256HasProcessorInstructions();
void Sha256UsePortableCode(bool portable);
