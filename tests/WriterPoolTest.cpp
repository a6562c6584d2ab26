// The writer pool: steps of one job in order, jobs collected in order, jobs
// side by side on the writers, the byte limit, failures and shutdown. These
// tests also run in the ThreadSanitizer build.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <random>
#include <sched.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

#include "run/WriterPool.h"

namespace {

using namespace std::chrono_literals;

// A gate that steps wait at until the test opens it; waiting gives up after
// a while, so a fault shows as a failure rather than a hang.
class Gate {
public:
	bool Wait()
	{
		std::unique_lock<std::mutex> lock(fLock);
		return fChanged.wait_for(lock, 20s, [this] { return fOpen; });
	}
	void Open()
	{
		{
			std::lock_guard<std::mutex> lock(fLock);
			fOpen = true;
		}
		fChanged.notify_all();
	}

private:
	std::mutex fLock;
	std::condition_variable fChanged;
	bool fOpen = false;
};

}  // namespace


TEST(WriterPoolTest, StepsRunInOrderAndJobsComeBackInOrder)
{
	for (int writers : {1, 2, 8}) {
		SCOPED_TRACE("writers " + std::to_string(writers));
		std::mt19937 random(static_cast<unsigned>(writers));
		constexpr int kJobs = 300;
		std::vector<std::vector<int>> done(kJobs);
		std::vector<int> planned(kJobs);
		{
			WriterPool pool(writers, 64);
			std::vector<uint64_t> collected;
			for (int index = 0; index < kJobs; index++) {
				while (pool.InFlight() >= 16)
					collected.push_back(pool.CollectOldest());
				planned[index] = static_cast<int>(random() % 6);
				if (planned[index] == 1 && random() % 2 == 0) {
					// Handed over in one go.
					uint64_t job = pool.OpenWithOnlyStep([&done, index] {
						done[index].push_back(0);
					}, random() % 40);
					EXPECT_EQ(job, static_cast<uint64_t>(index));
				} else {
					uint64_t job = pool.Open();
					EXPECT_EQ(job, static_cast<uint64_t>(index));
					for (int step = 0; step < planned[index]; step++) {
						pool.AddStep(job, [&done, index, step] { done[index].push_back(step); },
							random() % 40);
					}
					pool.Close(job);
				}
				// Both ways of collecting what is done.
				if (index % 2 == 0) {
					while (pool.OldestIsDone())
						collected.push_back(pool.CollectOldest());
				} else {
					uint64_t next = collected.size();
					while (pool.CollectOldestIfDone())
						collected.push_back(next++);
				}
			}
			while (pool.InFlight() > 0)
				collected.push_back(pool.CollectOldest());
			ASSERT_EQ(collected.size(), static_cast<size_t>(kJobs));
			for (int index = 0; index < kJobs; index++)
				EXPECT_EQ(collected[index], static_cast<uint64_t>(index));
		}
		for (int index = 0; index < kJobs; index++) {
			std::vector<int> expected;
			for (int step = 0; step < planned[index]; step++)
				expected.push_back(step);
			EXPECT_EQ(done[index], expected) << "job " << index;
		}
	}
}


TEST(WriterPoolTest, OneWriterRunsEachStepAtOnceOnTheCaller)
{
	WriterPool pool(1);
	EXPECT_EQ(pool.Threads(), 0);
	std::thread::id caller = std::this_thread::get_id();
	std::thread::id ranOn;
	bool ran = false;
	uint64_t job = pool.Open();
	pool.AddStep(job, [&] {
		ranOn = std::this_thread::get_id();
		ran = true;
	}, 1 << 30);
	EXPECT_TRUE(ran);
	EXPECT_EQ(ranOn, caller);
	EXPECT_FALSE(pool.OldestIsDone());  // not closed yet
	pool.Close(job);
	EXPECT_TRUE(pool.OldestIsDone());
	EXPECT_EQ(pool.CollectOldest(), job);
	EXPECT_EQ(pool.InFlight(), 0);
}


TEST(WriterPoolTest, JobsRunSideBySide)
{
	constexpr int kWriters = 4;
	WriterPool pool(kWriters);
	EXPECT_EQ(pool.Threads(), kWriters);
	// Each job's step waits until all of them have started: only writers
	// running at the same time get through.
	std::mutex lock;
	std::condition_variable changed;
	int started = 0;
	std::atomic<int> metAll{0};
	for (int index = 0; index < kWriters; index++) {
		uint64_t job = pool.Open();
		pool.AddStep(job, [&] {
			std::unique_lock<std::mutex> hold(lock);
			started++;
			changed.notify_all();
			if (changed.wait_for(hold, 20s, [&] { return started == kWriters; }))
				metAll++;
		});
		pool.Close(job);
	}
	while (pool.InFlight() > 0)
		pool.CollectOldest();
	EXPECT_EQ(metAll.load(), kWriters);
}


TEST(WriterPoolTest, AFreedWriterTakesTheOldestReadyJob)
{
	// Two writers held by the steps of jobs 0 and 1; then steps for jobs 3
	// and 2 are queued, the newer job's first. Once job 0's step ends, its
	// writer takes job 2's step: the oldest ready job, not the step queued
	// first.
	WriterPool pool(2);
	Gate first;
	Gate second;
	std::mutex lock;
	std::condition_variable changed;
	int started = 0;
	std::vector<int> order;
	auto note = [&](int job) {
		std::lock_guard<std::mutex> hold(lock);
		order.push_back(job);
		changed.notify_all();
	};
	for (Gate* gate : {&first, &second}) {
		uint64_t job = pool.Open();
		pool.AddStep(job, [&, gate] {
			{
				std::lock_guard<std::mutex> hold(lock);
				started++;
				changed.notify_all();
			}
			gate->Wait();
		});
		pool.Close(job);
	}
	{
		std::unique_lock<std::mutex> hold(lock);
		ASSERT_TRUE(changed.wait_for(hold, 20s, [&] { return started == 2; }));
	}
	uint64_t jobTwo = pool.Open();
	uint64_t jobThree = pool.Open();
	pool.AddStep(jobThree, [&] { note(3); });
	pool.AddStep(jobTwo, [&] { note(2); });
	pool.Close(jobTwo);
	pool.Close(jobThree);

	first.Open();
	{
		std::unique_lock<std::mutex> hold(lock);
		EXPECT_TRUE(changed.wait_for(hold, 20s, [&] { return order.size() == 2; }));
		EXPECT_EQ(order, (std::vector<int>{2, 3}));
	}
	second.Open();
	while (pool.InFlight() > 0)
		pool.CollectOldest();
}


// Waiting for several of the oldest jobs returns once the oldest and the
// closed ones after it are done, whatever order they finish in; a job not
// closed yet is not waited for.
TEST(WriterPoolTest, WaitingForTheOldestJobsWaitsForAllOfThem)
{
	constexpr int kJobs = 5;
	WriterPool pool(kJobs);
	Gate gates[kJobs];
	std::vector<uint64_t> jobs;
	for (int index = 0; index < kJobs; index++) {
		uint64_t job = pool.Open();
		pool.AddStep(job, [&gates, index] { EXPECT_TRUE(gates[index].Wait()); });
		if (index < kJobs - 1)
			pool.Close(job);
		jobs.push_back(job);
	}
	std::atomic<bool> returned{false};
	std::thread waiting([&] {
		pool.WaitForOldest(kJobs);
		returned = true;
	});
	for (int index : {3, 1, 2}) {
		gates[index].Open();
		std::this_thread::sleep_for(20ms);
		EXPECT_FALSE(returned) << "after job " << index;
	}
	gates[0].Open();
	waiting.join();
	EXPECT_TRUE(returned);
	for (int index = 0; index < kJobs - 1; index++)
		EXPECT_TRUE(pool.CollectOldestIfDone()) << "job " << index;
	EXPECT_FALSE(pool.CollectOldestIfDone());  // not closed
	gates[kJobs - 1].Open();
	pool.Close(jobs.back());
	EXPECT_EQ(pool.CollectOldest(), jobs.back());
}


TEST(WriterPoolTest, AddStepWaitsWhileTheByteLimitIsReached)
{
	WriterPool pool(2, 100);
	Gate gate;
	std::atomic<bool> gateHeld{true};
	uint64_t job = pool.Open();
	pool.AddStep(job, [&] { gateHeld = gate.Wait(); });
	pool.AddStep(job, [] {}, 60);  // waits behind the gate: 60 bytes held

	std::atomic<bool> added{false};
	std::thread adder([&] {
		pool.AddStep(job, [] {}, 60);  // 120 would pass the limit
		added = true;
	});
	std::this_thread::sleep_for(200ms);
	EXPECT_FALSE(added.load());
	gate.Open();
	adder.join();
	EXPECT_TRUE(added.load());
	// A step larger than the limit alone is let through.
	pool.AddStep(job, [] {}, 1000);
	pool.Close(job);
	EXPECT_EQ(pool.CollectOldest(), job);
	EXPECT_TRUE(gateHeld.load());
}


TEST(WriterPoolTest, AThrowingStepDropsTheRestOfItsJobOnly)
{
	for (int writers : {1, 4}) {
		SCOPED_TRACE("writers " + std::to_string(writers));
		WriterPool pool(writers);
		std::atomic<int> ran{0};
		uint64_t failing = pool.Open();
		pool.AddStep(failing, [] { throw std::bad_alloc(); });
		pool.AddStep(failing, [&] { ran += 100; });
		pool.Close(failing);
		uint64_t next = pool.Open();
		pool.AddStep(next, [&] { ran += 1; });
		pool.Close(next);
		pool.OpenWithOnlyStep([] { throw std::bad_alloc(); });
		pool.OpenWithOnlyStep([&] { ran += 10; });
		EXPECT_THROW(pool.CollectOldest(), std::bad_alloc);
		EXPECT_EQ(pool.CollectOldest(), next);
		pool.WaitForSteps(next + 1);
		EXPECT_THROW(pool.CollectOldestIfDone(), std::bad_alloc);
		EXPECT_EQ(pool.CollectOldest(), next + 2);
		EXPECT_FALSE(pool.CollectOldestIfDone());  // none in flight
		EXPECT_EQ(ran.load(), 11);
	}
}


TEST(WriterPoolTest, DestroyingThePoolDropsStepsNotStarted)
{
	Gate gate;
	std::atomic<int> ran{0};
	std::thread opener;
	{
		WriterPool pool(2);
		for (int index = 0; index < 2; index++) {
			uint64_t job = pool.Open();
			pool.AddStep(job, [&] {
				gate.Wait();
				ran++;
			});
			for (int step = 0; step < 10; step++)
				pool.AddStep(job, [&] { ran += 100; }, 10);
		}
		opener = std::thread([&] {
			std::this_thread::sleep_for(100ms);
			gate.Open();
		});
	}
	opener.join();
	EXPECT_LE(ran.load(), 202);  // each running job may finish one more step
}


TEST(WriterPoolTest, DefaultsFollowTheProcessorsAndTheDescriptorLimit)
{
	cpu_set_t set;
	ASSERT_EQ(sched_getaffinity(0, sizeof(set), &set), 0);
	EXPECT_EQ(DefaultWriterCount(), std::min(CPU_COUNT(&set), 4));

	struct rlimit saved;
	ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
	struct LimitCase {
		rlim_t descriptors;
		int files;
	} const cases[] = {{1024, 64}, {200, 46}, {24, 2}, {10, 1}};
	for (const LimitCase& testCase : cases) {
		if (testCase.descriptors > saved.rlim_max)
			continue;
		struct rlimit limit = saved;
		limit.rlim_cur = testCase.descriptors;
		ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &limit), 0);
		EXPECT_EQ(FilesInFlightLimit(), testCase.files) << testCase.descriptors;
	}
	ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &saved), 0);
}
