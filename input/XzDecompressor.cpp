// xz through liblzma. The decoder reads concatenated streams and the
// padding between them, as xz -d does, and checks each stream's check.

#include <cerrno>
#include <cstdint>
#include <lzma.h>
#include <new>

#include "input/Decompressor.h"
#include "input/InputSource.h"

namespace {

// Beside the dictionary, the decoder's state.
constexpr uint64_t kDecoderStateRoom = 1 << 20;

class XzDecompressor : public Decompressor {
public:
	explicit XzDecompressor(ByteSource& compressed)
		:
		Decompressor(compressed)
	{
		// A stream needs what its dictionary needs (64 MiB for xz -9), up to
		// the limit a run takes, with room for the decoder's own state; one
		// that asks for more, or memory that runs out, is reported as
		// ENOMEM. The first stream's dictionary is checked before the run
		// makes anything (StreamWindowSize).
		if (lzma_stream_decoder(&fStream, kXzDictionaryLimit + kDecoderStateRoom,
				LZMA_CONCATENATED) != LZMA_OK)
			throw std::bad_alloc();
	}

	~XzDecompressor() override
	{
		lzma_end(&fStream);
	}

protected:
	status_t Decode(const char* input, size_t inputLength, bool inputEnded, size_t& consumed,
		char* output, size_t outputLength, size_t& produced) override
	{
		if (fFinished)
			return B_OK;
		fStream.next_in = reinterpret_cast<const uint8_t*>(input);
		fStream.avail_in = inputLength;
		fStream.next_out = reinterpret_cast<uint8_t*>(output);
		fStream.avail_out = outputLength;
		// With concatenated streams the decoder knows the last one only
		// when it is told that the input has ended.
		lzma_ret result = lzma_code(&fStream, inputEnded ? LZMA_FINISH : LZMA_RUN);
		consumed = inputLength - fStream.avail_in;
		produced = outputLength - fStream.avail_out;
		switch (result) {
			case LZMA_OK:
			case LZMA_BUF_ERROR:
				// LZMA_BUF_ERROR: no step was possible; the caller tells a
				// cut-off stream from the end.
				return B_OK;
			case LZMA_STREAM_END:
				fFinished = true;
				return B_OK;
			case LZMA_MEM_ERROR:
			case LZMA_MEMLIMIT_ERROR:
				return StatusFromErrno(ENOMEM);
			default:
				// LZMA_FORMAT_ERROR, LZMA_OPTIONS_ERROR, LZMA_DATA_ERROR.
				return StatusFromErrno(EBADMSG);
		}
	}

	bool AtStreamEnd() const override
	{
		return fFinished;
	}

private:
	lzma_stream fStream = LZMA_STREAM_INIT;
	bool fFinished = false;
};

}  // namespace


std::unique_ptr<Decompressor>
Decompressor::MakeXz(ByteSource& compressed)
{
	return std::make_unique<XzDecompressor>(compressed);
}
