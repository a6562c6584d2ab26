#pragma once

// Decompressor: a ByteSource that reads compressed bytes from another source
// and hands out what they decode to. The one format read this way is gzip,
// through zlib (GzipDecompressor.cpp, built with libarchive, which reads the
// other formats): libarchive's own gzip reader checks neither a member's CRC
// nor its length, so damaged gzip would pass unnoticed. Memory stays
// bounded: one block of compressed input here, and the window of gzip; the
// decoded bytes go straight into the reader's buffer.
//
// A stream that decodes to its end is read in full, and so are the streams
// that follow it (concatenated gzip members). Damaged input is an error of the read: the status of EBADMSG for
// bytes the format refuses or a checksum that does not match, of EIO for an
// input that ends inside a stream (a cut-off download), of ENOMEM when the
// library cannot get the memory the stream asks for.

#include <cstddef>
#include <cstdint>
#include <memory>

#include "input/ByteSource.h"
#include "kits/Status.h"

class Decompressor : public ByteSource {
public:
	explicit Decompressor(ByteSource& compressed);
	~Decompressor() override;
	Decompressor(const Decompressor&) = delete;
	Decompressor& operator=(const Decompressor&) = delete;

	int64_t Read(char* buffer, size_t capacity) final;

	// The gzip decompressor, or null when the build lacks zlib. Throws
	// std::bad_alloc when the library cannot start.
	static std::unique_ptr<Decompressor> MakeGzip(ByteSource& compressed);

protected:
	// One step of the library: decodes from input (inputLength bytes, none
	// when the compressed input has ended and inputEnded is true) into
	// output, and says how much of each it used. Returns B_OK or the status
	// of the failure (that of EBADMSG, ENOMEM, ...).
	virtual status_t Decode(const char* input, size_t inputLength, bool inputEnded,
		size_t& consumed, char* output, size_t outputLength, size_t& produced) = 0;
	// Whether the input may end where decoding stands: between streams.
	virtual bool AtStreamEnd() const = 0;

private:
	ByteSource& fCompressed;
	char* fInput;
	size_t fInputStart = 0;
	size_t fInputEnd = 0;
	bool fInputEnded = false;
	// The failure met, or B_OK: it is given again on a later Read.
	status_t fError = B_OK;
};
