// parcelor_measure: runs one command and prints what it cost.
//
//     parcelor_measure COMMAND [ARGUMENT ...]
//
// Prints one line on standard error: wall seconds, user and system CPU
// seconds, peak resident memory in KiB and the exit code. The command is
// started from this small process rather than from the benchmark script,
// because Linux carries a process's peak resident memory across exec: a
// command forked from a Python interpreter would report at least the
// interpreter's memory.

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>


static double
Seconds(const timeval& time)
{
	return static_cast<double>(time.tv_sec) + static_cast<double>(time.tv_usec) / 1e6;
}


int
main(int argc, char** argv)
{
	if (argc < 2) {
		fprintf(stderr, "Usage: parcelor_measure COMMAND [ARGUMENT ...]\n");
		return 2;
	}
	timespec start;
	clock_gettime(CLOCK_MONOTONIC, &start);
	pid_t child = fork();
	if (child < 0) {
		perror("parcelor_measure: fork");
		return 1;
	}
	if (child == 0) {
		execvp(argv[1], argv + 1);
		fprintf(stderr, "parcelor_measure: %s: %s\n", argv[1], strerror(errno));
		_exit(127);
	}
	int status = 0;
	rusage usage;
	while (wait4(child, &status, 0, &usage) < 0) {
		if (errno != EINTR) {
			perror("parcelor_measure: wait4");
			return 1;
		}
	}
	timespec end;
	clock_gettime(CLOCK_MONOTONIC, &end);
	double wall = static_cast<double>(end.tv_sec - start.tv_sec)
		+ static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
	int exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
	fprintf(stderr, "%.6f %.6f %.6f %ld %d\n", wall, Seconds(usage.ru_utime),
		Seconds(usage.ru_stime), usage.ru_maxrss, exitCode);
	return exitCode;
}
