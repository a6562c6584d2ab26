/*
 * Runs the steps of numbered jobs on writer threads: one job's steps run in order, one at a time,
 * while different jobs overlap. The owning thread opens a job, adds steps, closes it and collects
 * jobs oldest first, which is when a step's exception is rethrown. fLock guards the shared queue;
 * fWork wakes idle writers and fProgress the owner, which first notes what it awaits so that
 * writers notify it only then. Without threads, AddStep runs each step on the caller.
 */
#include "run/WriterPool.h"

#include <algorithm>
#include <atomic>
#include <sched.h>
#include <sys/resource.h>
#include <system_error>
#include <unistd.h>

static const int kMostDefaultWriters = 4;
static const int kMostFilesInFlight = 64;


int
ProcessorCount()
{
	int processors = 0;
	cpu_set_t set;
	// The affinity mask can hold fewer processors than are online. Should both calls fail,
	// sysconf's -1 is raised to 1.
	if (sched_getaffinity(0, sizeof(set), &set) == 0)
		processors = CPU_COUNT(&set);
	else
		processors = static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN));
	return std::max(processors, 1);
}


int
DefaultWriterCount()
{
	return std::min(ProcessorCount(), kMostDefaultWriters);
}


int
FilesInFlightLimit()
{
	struct rlimit limit;
	if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY)
		return kMostFilesInFlight;
	// A quarter of what is left once the run's own descriptors (standard
	// streams, input, directory, attribute dump) are counted.
	long long spare = (static_cast<long long>(limit.rlim_cur) - 16) / 4;
	// A limit of 256 gives (256 - 16) / 4 = 60, and 1024 gives 252, cut to 64. The signed cast
	// lets a limit below 16 go negative and end as 1 instead of wrapping.
	return static_cast<int>(std::clamp<long long>(spare, 1, kMostFilesInFlight));
}


WriterPool::WriterPool(int writerCount, size_t byteLimit)
	:
	fByteLimit(byteLimit)
{
	if (writerCount < 2)
		return;
	for (int i = 0; i < writerCount; i++) {
		try {
			fThreads.emplace_back(&WriterPool::Work, this);
		} catch (const std::system_error&) {
			// Fewer writers than asked for still do the work; with none,
			// the steps run on the caller.
			break;
		}
	}
}


WriterPool::~WriterPool()
{
	{
		// Steps not yet started are dropped, so writers find nothing ready and return; join still
		// waits for a step that is running.
		std::lock_guard<std::mutex> lock(fLock);
		fStopping = true;
		for (Job& job : fJobs)
			DropSteps(job);
	}
	fWork.notify_all();
	for (std::thread& thread : fThreads)
		thread.join();
}


// Counted for tests, apart from the lock.
static std::atomic<int64_t> sJobsOpened{0};


int64_t
WriterPool::JobsOpenedInProcess()
{
	return sJobsOpened.load(std::memory_order_relaxed);
}


uint64_t
WriterPool::Open()
{
	sJobsOpened.fetch_add(1, std::memory_order_relaxed);
	std::lock_guard<std::mutex> lock(fLock);
	fJobs.emplace_back();
	// A job's number is its index plus fFirst, so it stays valid while older jobs are removed:
	// with fFirst 5 and three jobs held, the newest is 7.
	return fFirst + fJobs.size() - 1;
}


void
WriterPool::AddStep(uint64_t job, Step step, size_t bytes)
{
	if (fThreads.empty()) {
		Job& current = At(job);
		if (current.error)
			return;
		try {
			step();
		} catch (...) {
			current.error = std::current_exception();
		}
		return;
	}
	std::unique_lock<std::mutex> lock(fLock);
	QueueStep(lock, At(job), std::move(step), bytes);
}


void
WriterPool::QueueStep(std::unique_lock<std::mutex>& lock, Job& job, Step step, size_t bytes)
{
	fAwaitingRoom = true;
	// With a limit of 100 and 60 bytes waiting, 40 more fit and 41 must wait. When nothing waits,
	// a step of any size is let in, or one above the limit would block forever.
	fProgress.wait(lock, [this, bytes] {
		return fWaitingBytes == 0 || fWaitingBytes + bytes <= fByteLimit;
	});
	fAwaitingRoom = false;
	// Looked at after the wait, during which an earlier step of this job may have failed.
	if (job.error)
		return;
	job.steps.emplace_back(std::move(step), bytes);
	fWaitingBytes += bytes;
	// No wakeup is lost when nobody is idle: a busy writer searches the queue again before it
	// sleeps.
	bool wake = fIdleWriters > 0;
	lock.unlock();
	if (wake)
		fWork.notify_one();
}


// Only the owning thread waits for fProgress, and it is the one closing:
// nobody is woken.
void
WriterPool::Close(uint64_t job)
{
	std::lock_guard<std::mutex> lock(fLock);
	At(job).closed = true;
}


uint64_t
WriterPool::OpenWithOnlyStep(Step step, size_t bytes)
{
	if (fThreads.empty()) {
		uint64_t job = Open();
		AddStep(job, std::move(step), bytes);
		Close(job);
		return job;
	}
	sJobsOpened.fetch_add(1, std::memory_order_relaxed);
	std::unique_lock<std::mutex> lock(fLock);
	fJobs.emplace_back();
	uint64_t number = fFirst + fJobs.size() - 1;
	// The deque keeps the job where it is while the lock is let go.
	Job& job = fJobs.back();
	job.closed = true;
	QueueStep(lock, job, std::move(step), bytes);
	return number;
}


void
WriterPool::WaitForSteps(uint64_t job)
{
	std::unique_lock<std::mutex> lock(fLock);
	fAwaitedJob = job;
	fProgress.wait(lock, [this, job] {
		const Job& waited = At(job);
		return !waited.running && !waited.HasSteps();
	});
	fAwaitedJob = kNoJob;
}


int
WriterPool::InFlight() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return static_cast<int>(fJobs.size());
}


bool
WriterPool::OldestIsDone() const
{
	std::lock_guard<std::mutex> lock(fLock);
	return !fJobs.empty() && IsDone(fJobs.front());
}


uint64_t
WriterPool::CollectOldest()
{
	// Needs at least one job in flight, since front() of an empty deque is undefined.
	std::unique_lock<std::mutex> lock(fLock);
	fAwaitedJob = fFirst;
	fProgress.wait(lock, [this] { return IsDone(fJobs.front()); });
	fAwaitedJob = kNoJob;
	return Forget(lock);
}


bool
WriterPool::CollectOldestIfDone()
{
	std::unique_lock<std::mutex> lock(fLock);
	if (fJobs.empty() || !IsDone(fJobs.front()))
		return false;
	Forget(lock);
	return true;
}


bool
WriterPool::OldestAreDone(size_t count) const
{
	if (fJobs.empty() || !IsDone(fJobs.front()))
		return false;
	size_t last = std::min(count, fJobs.size());
	for (size_t i = 1; i < last; i++) {
		// A job still open is passed over: the owner, which would have to close it, is the one
		// waiting.
		if (fJobs[i].closed && !IsDone(fJobs[i]))
			return false;
	}
	return true;
}


void
WriterPool::WaitForOldest(size_t count)
{
	std::unique_lock<std::mutex> lock(fLock);
	fAwaitedOldest = std::max<size_t>(count, 1);
	fProgress.wait(lock, [this] { return OldestAreDone(fAwaitedOldest); });
	fAwaitedOldest = 0;
}


uint64_t
WriterPool::Forget(std::unique_lock<std::mutex>& lock)
{
	// The error is copied before its job is destroyed. A failed job is removed like any other, so
	// the next collection moves on to the one after it.
	std::exception_ptr error = fJobs.front().error;
	uint64_t number = fFirst++;
	fJobs.pop_front();
	lock.unlock();
	if (error)
		std::rethrow_exception(error);
	return number;
}


// Drops the steps of job not run yet; called with the lock held.
void
WriterPool::DropSteps(Job& job)
{
	// Steps before next are already taken; Work gives back their bytes itself.
	for (size_t i = job.next; i < job.steps.size(); i++)
		fWaitingBytes -= job.steps[i].second;
	job.steps.clear();
	job.next = 0;
}


void
WriterPool::Fail(Job& job, std::exception_ptr error)
{
	job.error = error;
	DropSteps(job);
}


void
WriterPool::Work()
{
	std::unique_lock<std::mutex> lock(fLock);
	for (;;) {
		// The oldest ready job goes first. Passing over running jobs is what keeps the steps of
		// one job in order.
		auto ready = std::find_if(fJobs.begin(), fJobs.end(), [](const Job& job) {
			return !job.running && job.HasSteps();
		});
		if (ready == fJobs.end()) {
			if (fStopping)
				return;
			fIdleWriters++;
			fWork.wait(lock);
			fIdleWriters--;
			continue;
		}
		// The job stays in fJobs while it runs: it is not done, so it is
		// not collected, and a deque keeps references to its elements.
		Job& job = *ready;
		// Worked out before unlocking, as the index shifts when older jobs are collected
		// meanwhile.
		uint64_t number = fFirst + static_cast<uint64_t>(ready - fJobs.begin());
		auto [step, bytes] = std::move(job.steps[job.next]);
		job.next++;
		if (!job.HasSteps()) {
			job.steps.clear();
			job.next = 0;
		}
		job.running = true;
		lock.unlock();
		std::exception_ptr error;
		try {
			step();
		} catch (...) {
			error = std::current_exception();
		}
		// Releases what the step holds outside the lock, and before the job stops counting as
		// running.
		step = nullptr;
		lock.lock();
		job.running = false;
		fWaitingBytes -= bytes;
		if (error)
			Fail(job, error);
		// With fFirst 10 and three oldest awaited, only jobs 10 to 12 can end that wait.
		if (fAwaitingRoom || (fAwaitedJob == number && !job.HasSteps())
			|| (fAwaitedOldest > 0 && number - fFirst < fAwaitedOldest
				&& OldestAreDone(fAwaitedOldest))) {
			fProgress.notify_all();
		}
	}
}
