// Configures and builds the source tree the way a new user does, with only
// cmake, make and g++: without GoogleTest the programs are still built and
// the configure step says that the tests are left out; ./run-tests, which
// requires the tests, stops at configure time instead. Without libarchive
// the programs build as well, and a compressed input or an archive is
// refused with the command that unpacks it first. Without the test
// packages and without root, ./run-tests stops before building anything,
// with the apt-get line to run; the package check and the rights are
// stubs in PATH.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <sys/stat.h>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

// As if GoogleTest were not installed.
const std::string kWithoutGoogleTest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";


// A bare machine's build: no GoogleTest and no libarchive (as if they were
// not installed), and so none of the compression libraries.
TEST(BuildTest, WithoutGoogleTestOrCompressionLibrariesBuildsBothPrograms)
{
	TemporaryDirectory build;
	RunResult result = RunProgram({PARCELOR_CMAKE, "-S", PARCELOR_SOURCE_DIR, "-B",
		build.Path(), kWithoutGoogleTest, "-DCMAKE_DISABLE_FIND_PACKAGE_LibArchive=ON"},
		build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	EXPECT_NE(result.standardError.find("GoogleTest was not found (Debian package "
		"libgtest-dev): Parcelor and listattr are built, the tests are not."), std::string::npos)
		<< result.standardError;
	EXPECT_NE(result.standardOutput.find("-- Compressed input and archives: none (install "
		"libarchive-dev and configure again to read compressed mailboxes and archives)\n"),
		std::string::npos) << result.standardOutput;

	result = RunProgram({PARCELOR_CMAKE, "--build", build.Path(), "-j4"}, build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	RunResult usage = RunProgram({build / "Parcelor"}, build.Path());
	EXPECT_EQ(usage.exitCode, 2);
	RunResult version = RunProgram({build / "listattr", "--version"}, build.Path());
	EXPECT_EQ(version.exitCode, 0) << version.standardError;

	// What the magic numbers show is refused before anything is made.
	TemporaryDirectory work;
	struct {
		std::string name;
		std::string head;
		std::string command;
		std::string format;
	} cases[] = {
		{"box.gz", std::string("\x1f\x8b\x08\x00", 4), "zcat", "gzip"},
		{"box.bz2", "BZh91AY&SY", "bzcat", "bzip2"},
		{"box.xz", std::string("\xfd" "7zXZ\0\0\x04", 8), "xzcat", "xz"},
		{"box.zst", "\x28\xb5\x2f\xfd\x04\x58", "zstdcat", "zstd"},
		{"box.lz4", "\x04\x22\x4d\x18\x64\x70", "lz4cat", "lz4"},
		{"box.Z", "\x1f\x9d\x90", "uncompress -c", "compress"},
		{"box.lz", "LZIP\x01\x0c", "lzip -dc", "lzip"},
	};
	for (const auto& compressed : cases) {
		SCOPED_TRACE(compressed.name);
		WriteFile(work / compressed.name, compressed.head + "the rest of the stream");
		RunResult refused = RunProgram({build / "Parcelor", compressed.name, "out"},
			work.Path());
		EXPECT_EQ(refused.exitCode, 1);
		EXPECT_EQ(refused.standardOutput, "");
		EXPECT_EQ(refused.standardError, "Error Message:\n\"" + compressed.name
			+ "\" is compressed with " + compressed.format + ", which this build of Parcelor "
			"cannot read: decompress it first, e.g. " + compressed.command + " "
			+ compressed.name + " | Parcelor - out\n");

		RunOptions options;
		options.standardInputPath = work / compressed.name;
		options.standardInputFromPipe = true;
		refused = RunProgram({build / "Parcelor", "-"}, work.Path(), options);
		EXPECT_EQ(refused.exitCode, 1);
		EXPECT_EQ(refused.standardError, "Error Message:\nstandard input is compressed with "
			+ compressed.format + ", which this build of Parcelor cannot read: decompress it "
			"first, e.g. ... | " + compressed.command + " | Parcelor -\n");
		std::filesystem::remove(work / compressed.name);
		EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "the run made something";
	}
	// So are archives, with the command that unpacks their mailbox.
	std::string tarHeader(512, '\0');
	tarHeader.replace(0, 10, "Inbox.mbox");
	tarHeader.replace(257, 6, std::string("ustar\0", 6));
	const struct {
		std::string name;
		std::string head;
		std::string message;
	} archives[] = {
		{"box.zip", std::string("PK\x03\x04\x14\x00", 6),
			"\"box.zip\" is a zip archive: unpack it first, e.g. unzip -p box.zip | Parcelor - out"},
		{"box.tar", tarHeader,
			"\"box.tar\" is a tar archive: unpack it first, e.g. tar -xOf box.tar | Parcelor - "
			"out"},
	};
	for (const auto& archive : archives) {
		SCOPED_TRACE(archive.name);
		WriteFile(work / archive.name, archive.head + "the rest of the archive");
		RunResult refused = RunProgram({build / "Parcelor", archive.name, "out"}, work.Path());
		EXPECT_EQ(refused.exitCode, 1);
		EXPECT_EQ(refused.standardOutput, "");
		EXPECT_EQ(refused.standardError, "Error Message:\n" + archive.message + "\n");
		std::filesystem::remove(work / archive.name);
		EXPECT_TRUE(std::filesystem::is_empty(work.Path())) << "the run made something";
	}
	// Plain input is read as ever.
	WriteFile(work / "box", "From jane@example.com Fri Mar  8 09:41:07 2002\n\nHello.\n");
	RunResult plain = RunProgram({build / "Parcelor", "-q", "box", "out"}, work.Path());
	EXPECT_EQ(plain.exitCode, 0) << plain.standardError;
	EXPECT_EQ(ReadTree(work / "out").size(), 1u);
}


// The README's install line: with BUILD_TESTING off only what is installed
// is built, GoogleTest is not looked for, and warnings are no errors.
TEST(BuildTest, WithoutTestingBuildsOnlyWhatIsInstalled)
{
	TemporaryDirectory build;
	RunResult result = RunProgram({PARCELOR_CMAKE, "-S", PARCELOR_SOURCE_DIR, "-B",
		build.Path(), "-DBUILD_TESTING=OFF"}, build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	EXPECT_EQ(result.standardError.find("GoogleTest"), std::string::npos) << result.standardError;
	std::string cache = ReadFile(build / "CMakeCache.txt");
	EXPECT_EQ(cache.find("GTest_DIR"), std::string::npos);
	EXPECT_NE(cache.find("PARCELOR_WARNINGS_AS_ERRORS:BOOL=OFF"), std::string::npos);

	result = RunProgram({PARCELOR_CMAKE, "--build", build.Path(), "-j4"}, build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	EXPECT_TRUE(fs::exists(build / "Parcelor"));
	EXPECT_TRUE(fs::exists(build / "listattr"));
	EXPECT_FALSE(fs::exists(build / "tests"));
	EXPECT_FALSE(fs::exists(build / "bench"));
	EXPECT_EQ(result.standardOutput.find("Test"), std::string::npos) << result.standardOutput;
}


TEST(BuildTest, WhenTheTestsAreRequiredGoogleTestMustBeThere)
{
	TemporaryDirectory build;
	RunResult result = RunProgram({PARCELOR_CMAKE, "-S", PARCELOR_SOURCE_DIR, "-B",
		build.Path(), kWithoutGoogleTest, "-DPARCELOR_REQUIRE_TESTS=ON"}, build.Path());
	EXPECT_NE(result.exitCode, 0);
	EXPECT_NE(result.standardError.find("GoogleTest was not found, so the tests cannot be "
		"built."), std::string::npos) << result.standardError;
}



// A PATH of stubs: "id -u" answers 1000, dpkg-query knows every package but
// libgtest-dev and lintian as installed, and sudo, when given, runs the
// script sudo; bash, env, dirname and grep are the real ones.
class StubPath {
public:
	explicit StubPath(const std::string& sudo)
	{
		for (const char* tool : {"bash", "env", "dirname", "grep"}) {
			std::string real = FindProgram(tool);
			EXPECT_NE(real, "") << tool;
			fs::create_symlink(real, fDirectory / tool);
		}
		Script("id", "if [ \"$1\" = -u ]; then echo 1000; else exit 1; fi\n");
		Script("dpkg-query", "for last; do :; done\n"
			"case $last in libgtest-dev|lintian) exit 1 ;; esac\n"
			"printf 'install ok installed'\n");
		if (!sudo.empty())
			Script("sudo", sudo);
	}

	std::string Path() const { return fDirectory.Path(); }
	std::string Log() const
	{
		return fs::exists(fDirectory / "sudo.log") ? ReadFile(fDirectory / "sudo.log") : "";
	}

private:
	void Script(const std::string& name, const std::string& body)
	{
		WriteFile(fDirectory / name, "#!/bin/sh\n" + body);
		chmod((fDirectory / name).c_str(), 0755);
	}

	TemporaryDirectory fDirectory;
};


TEST(BuildTest, RunTestsWithoutTheTestPackagesGivesTheLineToRun)
{
	const std::string kInstall = "== Installing the packages the tests need: libgtest-dev "
		"lintian\n";
	const std::string kLine = "run-tests: the tests need Debian packages that are not "
		"installed; as root, run\n"
		"    apt-get install -y libgtest-dev lintian\n"
		"and then ./run-tests again (./run-tests --allow-skips runs only the tests that\n"
		"need none of them).\n";
	struct {
		const char* name;
		std::string sudo;  // the stub's script; empty for no sudo
		std::string standardOutput;
		std::string standardError;
		std::string sudoLog;
	} const cases[] = {
		{"without sudo", "", "", kLine, ""},
		{"with a sudo that refuses", "echo 'sudo: a password is required' >&2; exit 1\n",
			kInstall, "sudo: a password is required\n" + kLine, ""},
		{"with a sudo that installs nothing",
			"echo \"$*\" >>\"$(dirname \"$0\")/sudo.log\"\n", kInstall,
			"run-tests: still not installed: libgtest-dev lintian\n",
			"apt-get update -qq\nenv DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "
			"libgtest-dev lintian\n"},
	};
	for (const auto& testCase : cases) {
		SCOPED_TRACE(testCase.name);
		StubPath stubs(testCase.sudo);
		TemporaryDirectory directory;
		RunResult result = RunProgram({"/usr/bin/env", "PATH=" + stubs.Path(),
			std::string(PARCELOR_SOURCE_DIR) + "/run-tests"}, directory.Path());
		EXPECT_EQ(result.exitCode, 1);
		EXPECT_EQ(result.standardOutput, testCase.standardOutput);
		EXPECT_EQ(result.standardError, testCase.standardError);
		EXPECT_EQ(stubs.Log(), testCase.sudoLog);
	}

	// A wrong argument is a usage error, before anything is checked.
	StubPath stubs("");
	TemporaryDirectory directory;
	RunResult result = RunProgram({"/usr/bin/env", "PATH=" + stubs.Path(),
		std::string(PARCELOR_SOURCE_DIR) + "/run-tests", "--allow-skips", "--no-skips"},
		directory.Path());
	EXPECT_EQ(result.exitCode, 2);
	EXPECT_EQ(result.standardError, "usage: ./run-tests [--allow-skips | --no-skips]\n");
}

}  // namespace
