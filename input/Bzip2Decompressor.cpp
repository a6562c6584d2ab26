// bzip2 through libbz2. A file may hold several streams one after another
// (as pbzip2 writes them); each is decoded to its end and checked.

#include <bzlib.h>
#include <cerrno>
#include <climits>
#include <new>

#include "input/Decompressor.h"

namespace {

class Bzip2Decompressor : public Decompressor {
public:
	using Decompressor::Decompressor;

	~Bzip2Decompressor() override
	{
		if (fInStream)
			BZ2_bzDecompressEnd(&fStream);
	}

protected:
	status_t Decode(const char* input, size_t inputLength, bool inputEnded, size_t& consumed,
		char* output, size_t outputLength, size_t& produced) override
	{
		(void)inputEnded;
		if (!fInStream) {
			if (inputLength == 0)
				return B_OK;
			fStream = {};
			int result = BZ2_bzDecompressInit(&fStream, 0, 0);
			if (result == BZ_MEM_ERROR)
				return StatusFromErrno(ENOMEM);
			if (result != BZ_OK)
				return StatusFromErrno(EIO);
			fInStream = true;
		}
		unsigned int inputCount = inputLength > UINT_MAX ? UINT_MAX
			: static_cast<unsigned int>(inputLength);
		unsigned int outputCount = outputLength > UINT_MAX ? UINT_MAX
			: static_cast<unsigned int>(outputLength);
		fStream.next_in = const_cast<char*>(input);
		fStream.avail_in = inputCount;
		fStream.next_out = output;
		fStream.avail_out = outputCount;
		int result = BZ2_bzDecompress(&fStream);
		consumed = inputCount - fStream.avail_in;
		produced = outputCount - fStream.avail_out;
		switch (result) {
			case BZ_OK:
				return B_OK;
			case BZ_STREAM_END:
				BZ2_bzDecompressEnd(&fStream);
				fInStream = false;
				return B_OK;
			case BZ_MEM_ERROR:
				return StatusFromErrno(ENOMEM);
			default:
				// BZ_DATA_ERROR (a bad block or checksum) and
				// BZ_DATA_ERROR_MAGIC (a stream that is not bzip2).
				return StatusFromErrno(EBADMSG);
		}
	}

	bool AtStreamEnd() const override
	{
		return !fInStream;
	}

private:
	bz_stream fStream = {};
	bool fInStream = false;
};

}  // namespace


std::unique_ptr<Decompressor>
Decompressor::MakeBzip2(ByteSource& compressed)
{
	return std::make_unique<Bzip2Decompressor>(compressed);
}
