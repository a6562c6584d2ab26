#pragma once

// WriterPool: the threads that do the file work of a run, while the thread
// that owns the pool keeps the order of the run (it reads the input, names
// the files and prints everything).
//
// That thread opens jobs in input order, one per file, adds steps to them
// (closures that write a file's text, its attributes, its time), closes each
// job once its last step is added, and collects the jobs back in the order
// they were opened, each once all its steps have run. The steps of one job
// run one after another, in the order they were added; steps of different
// jobs run side by side, the oldest job's first. Collecting a job makes what
// its steps did visible to the collecting thread.
//
// With fewer than two writers the pool starts no thread: each step runs at
// once, inside AddStep, on the calling thread, so a one-writer run goes
// through the same calls in the same order.
//
// Limits keep the work in flight small whatever the input: AddStep waits
// while the bytes held by steps not yet run (each step says how many it
// holds) would pass the byte limit, unless none are waiting; the caller
// keeps the jobs not yet collected under FilesInFlightLimit() by collecting before it
// opens another.
//
// Steps never print; they record what happened for the collecting thread to
// report. A step that throws (std::bad_alloc) drops the rest of its job, and
// collecting that job rethrows the exception. Destroying the pool drops the
// steps not yet started, waits for those running and joins the threads, so
// whatever the steps refer to must outlive the pool.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

constexpr size_t kDefaultWriterByteLimit = 2 * 1024 * 1024;

// The processors this process may run on (sched_getaffinity), at least 1.
int ProcessorCount();
// The writers a run uses unless told otherwise: the processors, at most 4.
int DefaultWriterCount();

// How many files may be in flight (opened jobs not yet collected): well under
// the soft limit on open descriptors, at most 64.
int FilesInFlightLimit();

class WriterPool {
public:
	using Step = std::function<void()>;

	explicit WriterPool(int writerCount, size_t byteLimit = kDefaultWriterByteLimit);
	~WriterPool();
	WriterPool(const WriterPool&) = delete;
	WriterPool& operator=(const WriterPool&) = delete;

	// The threads started: 0 with one writer, else one per writer.
	int Threads() const { return static_cast<int>(fThreads.size()); }
	// The jobs that every pool of the process has opened so far, for tests.
	static int64_t JobsOpenedInProcess();

	// Opens a job after the newest one and returns its number; numbers
	// count up from 0.
	uint64_t Open();
	// Adds a step that holds bytes of data to an open job that is not
	// closed yet. May wait for the writers to make room.
	void AddStep(uint64_t job, Step step, size_t bytes = 0);
	void Close(uint64_t job);
	// Open, AddStep and Close in one: a job of one step, for a file whose
	// work is handed over at once (most are).
	uint64_t OpenWithOnlyStep(Step step, size_t bytes = 0);
	// Waits until every step added to the job so far has run (at once with
	// one writer); what they did is then visible to the calling thread.
	void WaitForSteps(uint64_t job);

	// The jobs opened and not yet collected.
	int InFlight() const;
	// True when there is a job in flight and the oldest one is closed and
	// all its steps have run.
	bool OldestIsDone() const;
	// Waits until the oldest job in flight is done, forgets it and returns
	// its number. There must be one, and it must be closed.
	uint64_t CollectOldest();
	// OldestIsDone and CollectOldest in one: false, at once, when there is
	// no job in flight or the oldest is not done.
	bool CollectOldestIfDone();
	// Waits until the oldest job in flight is done, and with it the closed
	// ones among the count - 1 after it, so that a caller that is ahead of
	// the writers waits once for several jobs rather than once for each.
	// There must be a job in flight, and the oldest must be closed.
	void WaitForOldest(size_t count);

private:
	struct Job {
		// The steps not run yet: those from next on (a vector, as most jobs
		// have one step, and a deque makes two allocations before its first).
		std::vector<std::pair<Step, size_t>> steps;
		size_t next = 0;
		bool HasSteps() const { return next < steps.size(); }
		bool running = false;
		bool closed = false;
		std::exception_ptr error;
	};

	void Work();
	Job& At(uint64_t job) { return fJobs[static_cast<size_t>(job - fFirst)]; }
	static bool IsDone(const Job& job)
	{
		return job.closed && !job.running && !job.HasSteps();
	}
	// Waits for room for a step of bytes (the lock held), then adds it.
	void QueueStep(std::unique_lock<std::mutex>& lock, Job& job, Step step, size_t bytes);
	// Forgets the oldest job, done, and rethrows what its step threw; the
	// lock is released.
	uint64_t Forget(std::unique_lock<std::mutex>& lock);
	void DropSteps(Job& job);
	// Whether the oldest job and the closed ones among the count - 1 after
	// it are done; called with the lock held.
	bool OldestAreDone(size_t count) const;
	void Fail(Job& job, std::exception_ptr error);

	const size_t fByteLimit;
	mutable std::mutex fLock;
	std::condition_variable fWork;
	std::condition_variable fProgress;
	// What the owning thread, the only one that waits for fProgress, waits
	// for: room for a step's bytes, or a job whose steps have all run. A
	// writer wakes it only for that, not after every step.
	static constexpr uint64_t kNoJob = UINT64_MAX;
	bool fAwaitingRoom = false;
	// Writers waiting for work: only then does a new step wake one.
	int fIdleWriters = 0;
	uint64_t fAwaitedJob = kNoJob;
	// With WaitForOldest: how many of the oldest jobs it waits for; a
	// writer wakes it once the last of them is done.
	size_t fAwaitedOldest = 0;
	std::deque<Job> fJobs;
	uint64_t fFirst = 0;
	size_t fWaitingBytes = 0;
	bool fStopping = false;
	std::vector<std::thread> fThreads;
};
