#include "input/DescriptorSource.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <unistd.h>


DescriptorSource::DescriptorSource(int descriptor)
	:
	fDescriptor(descriptor)
{
}


int64_t
DescriptorSource::ReadDescriptor(char* buffer, size_t capacity)
{
	for (;;) {
		ssize_t count = read(fDescriptor, buffer, capacity);
		if (count >= 0)
			return count;
		if (errno != EINTR)
			return errno != 0 ? -errno : -EIO;
	}
}


// Whether nothing can be read yet. A descriptor that poll cannot look at
// is read as it is.
bool
DescriptorSource::WouldWait() const
{
	struct pollfd entry = {fDescriptor, POLLIN, 0};
	for (;;) {
		int count = poll(&entry, 1, 0);
		if (count >= 0)
			return count == 0;
		if (errno != EINTR)
			return false;
	}
}


void
DescriptorSource::Peek(size_t count)
{
	if (count > kMaxHeadLength)
		count = kMaxHeadLength;
	while (fPeekResult == 0 && fHeadEnd < count) {
		int64_t result = ReadDescriptor(fHead + fHeadEnd, count - fHeadEnd);
		if (result > 0)
			fHeadEnd += static_cast<size_t>(result);
		else
			fPeekResult = result == 0 ? 1 : static_cast<int>(result);
	}
}


int64_t
DescriptorSource::Read(char* buffer, size_t capacity)
{
	if (fHeadStart < fHeadEnd) {
		// The head alone, without a read that might wait on a pipe for
		// bytes that are not needed yet.
		size_t count = fHeadEnd - fHeadStart;
		if (count > capacity)
			count = capacity;
		memcpy(buffer, fHead + fHeadStart, count);
		fHeadStart += count;
		return static_cast<int64_t>(count);
	}
	if (fPeekResult != 0)
		return fPeekResult == 1 ? 0 : fPeekResult;
	if (fWaitHandler && WouldWait())
		fWaitHandler();
	return ReadDescriptor(buffer, capacity);
}
