// gzip through zlib. Each member is inflated to its end, checked against its
// CRC and length, and the next member, if any, follows at once, as gzip -d
// reads them.

#include <cerrno>
#include <climits>
#include <new>
#include <zlib.h>

#include "input/Decompressor.h"

namespace {

class GzipDecompressor : public Decompressor {
public:
	explicit GzipDecompressor(ByteSource& compressed)
		:
		Decompressor(compressed)
	{
		// 16 + 15: a gzip wrapper, and the largest window a stream may use.
		if (inflateInit2(&fStream, 16 + MAX_WBITS) != Z_OK)
			throw std::bad_alloc();
	}

	~GzipDecompressor() override
	{
		inflateEnd(&fStream);
	}

protected:
	status_t Decode(const char* input, size_t inputLength, bool inputEnded, size_t& consumed,
		char* output, size_t outputLength, size_t& produced) override
	{
		if (!fInMember) {
			if (inputLength == 0)
				return B_OK;
			inflateReset(&fStream);
			fInMember = true;
		}
		(void)inputEnded;
		uInt inputCount = inputLength > UINT_MAX ? UINT_MAX : static_cast<uInt>(inputLength);
		uInt outputCount = outputLength > UINT_MAX ? UINT_MAX
			: static_cast<uInt>(outputLength);
		fStream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input));
		fStream.avail_in = inputCount;
		fStream.next_out = reinterpret_cast<Bytef*>(output);
		fStream.avail_out = outputCount;
		int result = inflate(&fStream, Z_NO_FLUSH);
		consumed = inputCount - fStream.avail_in;
		produced = outputCount - fStream.avail_out;
		switch (result) {
			case Z_OK:
			case Z_BUF_ERROR:
				// Z_BUF_ERROR: no step was possible; the caller tells a
				// cut-off member from the end.
				return B_OK;
			case Z_STREAM_END:
				fInMember = false;
				return B_OK;
			case Z_MEM_ERROR:
				return StatusFromErrno(ENOMEM);
			default:
				// Z_DATA_ERROR (bad data, a wrong CRC or length, a member
				// that is not gzip) and Z_NEED_DICT.
				return StatusFromErrno(EBADMSG);
		}
	}

	bool AtStreamEnd() const override
	{
		return !fInMember;
	}

private:
	z_stream fStream = {};
	bool fInMember = false;
};

}  // namespace


std::unique_ptr<Decompressor>
Decompressor::MakeGzip(ByteSource& compressed)
{
	return std::make_unique<GzipDecompressor>(compressed);
}
