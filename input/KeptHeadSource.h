#pragma once

// KeptHeadSource: a source whose first bytes are kept while someone looks
// at them (libarchive telling the format, the driver telling a mailbox), so
// that they can be handed out again: Rewind hands them out once more, then
// what follows them. A failure of the source is kept too, and comes again
// after the kept bytes.
//
// While libarchive looks, a pipe that pauses (a writer that sends a message
// and waits) must not hold the run up: libarchive asks for 512 bytes to
// tell a tar archive. So when file (if given) would wait, enough bytes for
// every compression's magic number are kept, and none is a NUL (which
// starts a tar header's padding and stands in no mailbox), the source's end
// is given early (EndedEarly). The head is looked at again, waiting
// (WaitForTheSource), if it then is not plain text.

#include <algorithm>
#include <cstring>
#include <string>

#include "input/ByteSource.h"
#include "input/DescriptorSource.h"
#include "kits/Status.h"

class KeptHeadSource : public ByteSource {
public:
	KeptHeadSource(ByteSource& source, const DescriptorSource* file)
		:
		fSource(source),
		fFile(file)
	{
	}

	// Hands out the kept bytes again, then what follows them.
	void Rewind() { fReplayed = 0; }

	// Whether the end was given early; from now on it is not.
	bool EndedEarly() const { return fEndedEarly; }
	void WaitForTheSource() { fFile = nullptr; }

	// The bytes kept so far.
	const std::string& Kept() const { return fKept; }

	// Keeps nothing more; what was kept goes once it is handed out.
	void StopKeeping()
	{
		fKeeping = false;
		if (fReplayed >= fKept.size())
			DropKept();
	}

	int64_t Read(char* buffer, size_t capacity) override
	{
		if (fReplayed < fKept.size()) {
			size_t count = std::min(capacity, fKept.size() - fReplayed);
			memcpy(buffer, fKept.data() + fReplayed, count);
			fReplayed += count;
			if (!fKeeping && fReplayed == fKept.size())
				DropKept();
			return static_cast<int64_t>(count);
		}
		if (fError != B_OK)
			return fError;
		if (fKeeping && fFile != nullptr && fKept.size() >= kMagicLength
			&& memchr(fKept.data(), '\0', fKept.size()) == nullptr && fFile->WouldWait()) {
			fEndedEarly = true;
			return 0;
		}
		int64_t count = fSource.Read(buffer, capacity);
		if (count < 0)
			fError = static_cast<status_t>(count);
		else if (fKeeping) {
			fKept.append(buffer, static_cast<size_t>(count));
			fReplayed = fKept.size();
		}
		return count;
	}

private:
	void DropKept()
	{
		std::string().swap(fKept);
		fReplayed = 0;
	}

	// More than any compression's magic number and header take.
	static constexpr size_t kMagicLength = 64;

	ByteSource& fSource;
	const DescriptorSource* fFile;
	std::string fKept;
	size_t fReplayed = 0;
	bool fKeeping = true;
	bool fEndedEarly = false;
	status_t fError = B_OK;
};
