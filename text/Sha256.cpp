#include "text/Sha256.h"

#include <atomic>
#include <cstring>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

namespace {

const uint32_t kRoundConstants[64] = {
	0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4,
	0xab1c5ed5, 0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe,
	0x9bdc06a7, 0xc19bf174, 0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f,
	0x4a7484aa, 0x5cb0a9dc, 0x76f988da, 0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7,
	0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967, 0x27b70a85, 0x2e1b2138, 0x4d2c6dfc,
	0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85, 0xa2bfe8a1, 0xa81a664b,
	0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070, 0x19a4c116,
	0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
	0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7,
	0xc67178f2,
};

inline uint32_t
RotateRight(uint32_t value, int count)
{
	return (value >> count) | (value << (32 - count));
}


// Compresses count blocks of 64 bytes into state, the eight words a to h.
using CompressFunction = void (*)(uint32_t* state, const uint8_t* blocks, size_t count);


void
CompressPortable(uint32_t* state, const uint8_t* blocks, size_t count)
{
	for (; count > 0; count--, blocks += 64) {
		uint32_t schedule[64];
		for (int i = 0; i < 16; i++) {
			schedule[i] = static_cast<uint32_t>(blocks[4 * i]) << 24
				| static_cast<uint32_t>(blocks[4 * i + 1]) << 16
				| static_cast<uint32_t>(blocks[4 * i + 2]) << 8 | blocks[4 * i + 3];
		}
		for (int i = 16; i < 64; i++) {
			uint32_t s0 = RotateRight(schedule[i - 15], 7) ^ RotateRight(schedule[i - 15], 18)
				^ (schedule[i - 15] >> 3);
			uint32_t s1 = RotateRight(schedule[i - 2], 17) ^ RotateRight(schedule[i - 2], 19)
				^ (schedule[i - 2] >> 10);
			schedule[i] = schedule[i - 16] + s0 + schedule[i - 7] + s1;
		}
		uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
		uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
		for (int i = 0; i < 64; i++) {
			uint32_t s1 = RotateRight(e, 6) ^ RotateRight(e, 11) ^ RotateRight(e, 25);
			uint32_t choice = (e & f) ^ (~e & g);
			uint32_t t1 = h + s1 + choice + kRoundConstants[i] + schedule[i];
			uint32_t s0 = RotateRight(a, 2) ^ RotateRight(a, 13) ^ RotateRight(a, 22);
			uint32_t majority = (a & b) ^ (a & c) ^ (b & c);
			uint32_t t2 = s0 + majority;
			h = g;
			g = f;
			f = e;
			e = d + t1;
			d = c;
			c = b;
			b = a;
			a = t1 + t2;
		}
		state[0] += a;
		state[1] += b;
		state[2] += c;
		state[3] += d;
		state[4] += e;
		state[5] += f;
		state[6] += g;
		state[7] += h;
	}
}


#if defined(__x86_64__)

// The SHA extensions of x86-64 (SHA256RNDS2, SHA256MSG1, SHA256MSG2), with
// the SSSE3 byte shuffle and alignment beside them. Only these functions are
// built for them; the rest of the program keeps the baseline instruction
// set, and they run only where the processor has them.
#define PARCELOR_SHA_TARGET __attribute__((target("sha,ssse3")))

bool
ProcessorHasShaInstructions()
{
	unsigned int eax, ebx, ecx, edx;
	if (__get_cpuid(1, &eax, &ebx, &ecx, &edx) == 0)
		return false;
	if ((ecx & bit_SSSE3) == 0)
		return false;
	if (__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx) == 0)
		return false;
	return (ebx & bit_SHA) != 0;
}


// Four message words of a block, from big-endian bytes; word i of the group
// is element i of the vector, as the instructions take them.
PARCELOR_SHA_TARGET inline __m128i
LoadWords(const uint8_t* bytes)
{
	const __m128i kSwapEachWord
		= _mm_set_epi8(12, 13, 14, 15, 8, 9, 10, 11, 4, 5, 6, 7, 0, 1, 2, 3);
	return _mm_shuffle_epi8(
		_mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes)), kSwapEachWord);
}


// The next four words of the schedule, W[t] to W[t + 3], from the sixteen
// before them in four groups (first holds W[t - 16] to W[t - 13]):
// SHA256MSG1 adds sigma0 of W[t - 15] to W[t - 16], the words W[t - 7] are
// cut out of the last two groups, and SHA256MSG2 adds sigma1 of W[t - 2],
// which for the upper two words are the ones it has just made.
PARCELOR_SHA_TARGET inline __m128i
NextWords(__m128i first, __m128i second, __m128i third, __m128i fourth)
{
	__m128i sum = _mm_add_epi32(
		_mm_sha256msg1_epu32(first, second), _mm_alignr_epi8(fourth, third, 4));
	return _mm_sha256msg2_epu32(sum, fourth);
}


// Four rounds with words. The state is held as the instructions want it:
// abef has a in its top element down to f in element 0, cdgh likewise c,
// d, g and h. SHA256RNDS2 runs two rounds on the two low sums of word and
// constant, and returns the new a, b, e and f; the new c, d, g and h are the
// a, b, e and f it was given.
PARCELOR_SHA_TARGET inline void
FourRounds(__m128i& abef, __m128i& cdgh, __m128i words, const uint32_t* constants)
{
	__m128i sums = _mm_add_epi32(
		words, _mm_loadu_si128(reinterpret_cast<const __m128i*>(constants)));
	__m128i next = _mm_sha256rnds2_epu32(cdgh, abef, sums);
	cdgh = abef;
	abef = next;
	// The upper two sums, moved down.
	next = _mm_sha256rnds2_epu32(cdgh, abef, _mm_shuffle_epi32(sums, 0x0e));
	cdgh = abef;
	abef = next;
}


PARCELOR_SHA_TARGET void
CompressWithShaInstructions(uint32_t* state, const uint8_t* blocks, size_t count)
{
	__m128i abef = _mm_set_epi32(static_cast<int>(state[0]), static_cast<int>(state[1]),
		static_cast<int>(state[4]), static_cast<int>(state[5]));
	__m128i cdgh = _mm_set_epi32(static_cast<int>(state[2]), static_cast<int>(state[3]),
		static_cast<int>(state[6]), static_cast<int>(state[7]));
	for (; count > 0; count--, blocks += 64) {
		__m128i abefBefore = abef;
		__m128i cdghBefore = cdgh;
		__m128i first = LoadWords(blocks);
		__m128i second = LoadWords(blocks + 16);
		__m128i third = LoadWords(blocks + 32);
		__m128i fourth = LoadWords(blocks + 48);
		FourRounds(abef, cdgh, first, kRoundConstants);
		FourRounds(abef, cdgh, second, kRoundConstants + 4);
		FourRounds(abef, cdgh, third, kRoundConstants + 8);
		FourRounds(abef, cdgh, fourth, kRoundConstants + 12);
		for (int round = 16; round < 64; round += 4) {
			__m128i next = NextWords(first, second, third, fourth);
			FourRounds(abef, cdgh, next, kRoundConstants + round);
			first = second;
			second = third;
			third = fourth;
			fourth = next;
		}
		abef = _mm_add_epi32(abef, abefBefore);
		cdgh = _mm_add_epi32(cdgh, cdghBefore);
	}
	uint32_t words[4];
	_mm_storeu_si128(reinterpret_cast<__m128i*>(words), abef);
	state[0] = words[3];
	state[1] = words[2];
	state[4] = words[1];
	state[5] = words[0];
	_mm_storeu_si128(reinterpret_cast<__m128i*>(words), cdgh);
	state[2] = words[3];
	state[3] = words[2];
	state[6] = words[1];
	state[7] = words[0];
}

#undef PARCELOR_SHA_TARGET

#endif  // __x86_64__


// Set by tests only; read on every Add, which the writer threads call.
std::atomic<bool> gPortableOnly{false};

}  // namespace


bool
Sha256HasProcessorInstructions()
{
#if defined(__x86_64__)
	// The processor is asked once, on the first use.
	static const bool kHasShaInstructions = ProcessorHasShaInstructions();
	return kHasShaInstructions;
#else
	return false;
#endif
}


void
Sha256UsePortableCode(bool portable)
{
	gPortableOnly.store(portable, std::memory_order_relaxed);
}


namespace {

CompressFunction
ChosenCompress()
{
#if defined(__x86_64__)
	if (Sha256HasProcessorInstructions() && !gPortableOnly.load(std::memory_order_relaxed))
		return CompressWithShaInstructions;
#endif
	return CompressPortable;
}

}  // namespace


Sha256::Sha256()
	:
	fState{0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c,
		0x1f83d9ab, 0x5be0cd19}
{
}


void
Sha256::Add(const void* bytes, size_t size)
{
	const uint8_t* data = static_cast<const uint8_t*>(bytes);
	fLength += size;
	if (fBlockLength > 0) {
		size_t taken = size < 64 - fBlockLength ? size : 64 - fBlockLength;
		memcpy(fBlock + fBlockLength, data, taken);
		fBlockLength += taken;
		data += taken;
		size -= taken;
		if (fBlockLength < 64)
			return;
		// The way is looked up only when a block is full: most calls of a
		// line at a time only copy.
		ChosenCompress()(fState, fBlock, 1);
		fBlockLength = 0;
	}
	if (size >= 64) {
		// The whole blocks in one call, read where they are.
		ChosenCompress()(fState, data, size / 64);
		data += size / 64 * 64;
		size %= 64;
	}
	memcpy(fBlock, data, size);
	fBlockLength = size;
}


Sha256::Digest
Sha256::Finish()
{
	uint64_t bits = fLength * 8;
	uint8_t padding[72] = {0x80};
	size_t padLength = fBlockLength < 56 ? 56 - fBlockLength : 120 - fBlockLength;
	for (int i = 0; i < 8; i++)
		padding[padLength + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
	Add(padding, padLength + 8);
	Digest digest;
	for (int i = 0; i < 8; i++) {
		digest[4 * i] = static_cast<uint8_t>(fState[i] >> 24);
		digest[4 * i + 1] = static_cast<uint8_t>(fState[i] >> 16);
		digest[4 * i + 2] = static_cast<uint8_t>(fState[i] >> 8);
		digest[4 * i + 3] = static_cast<uint8_t>(fState[i]);
	}
	return digest;
}
