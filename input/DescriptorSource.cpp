#include "input/DescriptorSource.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include "kits/FileIO.h"


DescriptorSource::DescriptorSource(int descriptor)
	:
	fDescriptor(descriptor)
{
}


DescriptorSource::~DescriptorSource()
{
	if (fCancelDescriptor >= 0)
		close(fCancelDescriptor);
}


status_t
DescriptorSource::AllowCancel()
{
	if (fCancelDescriptor >= 0)
		return B_OK;
	fCancelDescriptor = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
	if (fCancelDescriptor < 0)
		return StatusFromCurrentErrno(EMFILE);
	return B_OK;
}


void
DescriptorSource::Cancel()
{
	if (fCancelDescriptor >= 0)
		eventfd_write(fCancelDescriptor, 1);
}


// Whether nothing can be read yet. A descriptor that poll cannot look at
// is read as it is.
bool
DescriptorSource::PollWouldWait() const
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


bool
DescriptorSource::WouldWait() const
{
	return fHeadStart == fHeadEnd && fPeekStatus == B_OK && !fPeekEnded && PollWouldWait();
}


void
DescriptorSource::Peek(size_t count)
{
	PeekUpTo(count, false);
}


void
DescriptorSource::PeekWhileReady(size_t count)
{
	PeekUpTo(count, true);
}


// Reads the head up to count bytes; whileReady: only as long as a read
// would not wait.
void
DescriptorSource::PeekUpTo(size_t count, bool whileReady)
{
	if (count > kMaxHeadLength)
		count = kMaxHeadLength;
	while (fPeekStatus == B_OK && !fPeekEnded && fHeadEnd < count
		&& !(whileReady && PollWouldWait())) {
		int64_t result = ReadSome(fDescriptor, fHead + fHeadEnd, count - fHeadEnd);
		if (result > 0)
			fHeadEnd += static_cast<size_t>(result);
		else if (result == 0)
			fPeekEnded = true;
		else
			fPeekStatus = static_cast<status_t>(result);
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
	if (fPeekStatus != B_OK)
		return fPeekStatus;
	if (fPeekEnded)
		return 0;
	if ((fWaitHandler || fCancelDescriptor >= 0) && PollWouldWait()) {
		if (fWaitHandler)
			fWaitHandler();
		if (fCancelDescriptor >= 0) {
			// Waits for the input or for Cancel, whichever comes first.
			struct pollfd entries[2] = {{fDescriptor, POLLIN, 0},
				{fCancelDescriptor, POLLIN, 0}};
			for (;;) {
				int count = poll(entries, 2, -1);
				if (count >= 0 || errno != EINTR)
					break;
			}
			if ((entries[1].revents & POLLIN) != 0)
				return StatusFromErrno(ECANCELED);
		}
	}
	return ReadSome(fDescriptor, buffer, capacity);
}
