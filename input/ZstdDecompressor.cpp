// zstd through libzstd. Frames follow one another (zstd -d reads them all),
// skippable frames are passed over, and each frame's checksum, when it has
// one, is checked. The window is limited to the library's default (128 MiB
// at most); a frame that asks for more, as zstd --long=31 writes, is
// refused with ENOMEM rather than given unbounded memory.

#include <cerrno>
#include <new>
#include <zstd.h>
#include <zstd_errors.h>

#include "input/Decompressor.h"

namespace {

class ZstdDecompressor : public Decompressor {
public:
	explicit ZstdDecompressor(ByteSource& compressed)
		:
		Decompressor(compressed),
		fStream(ZSTD_createDStream())
	{
		if (fStream == nullptr)
			throw std::bad_alloc();
	}

	~ZstdDecompressor() override
	{
		ZSTD_freeDStream(fStream);
	}

protected:
	status_t Decode(const char* input, size_t inputLength, bool inputEnded, size_t& consumed,
		char* output, size_t outputLength, size_t& produced) override
	{
		(void)inputEnded;
		// No more than the library asks for: a call that fails hands out
		// nothing of what it decoded, so the last block of a frame must not
		// come in one call with a checksum that does not match.
		size_t length = inputLength < fInputWanted ? inputLength : fInputWanted;
		ZSTD_inBuffer in = {input, length, 0};
		ZSTD_outBuffer out = {output, outputLength, 0};
		size_t result = ZSTD_decompressStream(fStream, &out, &in);
		consumed = in.pos;
		produced = out.pos;
		if (!ZSTD_isError(result))
			fInputWanted = result > 0 ? result : kFrameStartLength;
		if (ZSTD_isError(result)) {
			switch (ZSTD_getErrorCode(result)) {
				case ZSTD_error_memory_allocation:
				case ZSTD_error_frameParameter_windowTooLarge:
					return StatusFromErrno(ENOMEM);
				default:
					return StatusFromErrno(EBADMSG);
			}
		}
		// 0: a frame has ended and everything it holds has been handed out.
		// A call that did nothing (no input left) leaves that as it was.
		if (consumed > 0 || produced > 0)
			fAtFrameEnd = result == 0;
		return B_OK;
	}

	bool AtStreamEnd() const override
	{
		return fAtFrameEnd;
	}

private:
	// The magic number and the frame header's first byte; the library
	// then asks for the rest.
	static constexpr size_t kFrameStartLength = 5;

	ZSTD_DStream* fStream;
	size_t fInputWanted = kFrameStartLength;
	bool fAtFrameEnd = true;
};

}  // namespace


std::unique_ptr<Decompressor>
Decompressor::MakeZstd(ByteSource& compressed)
{
	return std::make_unique<ZstdDecompressor>(compressed);
}
