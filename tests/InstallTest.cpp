// Installs the build tree the two ways a user does: "cmake --install" under a
// prefix, and the Debian package that "cpack -G DEB" makes. Both must hold
// the binary and the man page, and the package must depend on nothing but
// the C and C++ runtime.

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "tests/TestSupport.h"

namespace fs = std::filesystem;

namespace {

const std::string kManPage = std::string(PARCELOR_SOURCE_DIR) + "/doc/Parcelor.1";

const std::string kMailbox
	= "From jane@example.com Fri Mar  8 09:41:07 2002\n"
	  "From: Jane Roe <jane@example.com>\n"
	  "Date: Fri, 08 Mar 2002 09:41:07 +0000\n"
	  "\n"
	  "Body.\n";


// Runs an installed copy of the binary on a one-message mailbox and checks
// that it saved the message.
void
ExpectConverts(const std::string& binary)
{
	TemporaryDirectory directory;
	WriteFile(directory / "in.mbox", kMailbox);
	RunResult result = RunProgram({binary, "in.mbox", "out"}, directory.Path());
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	EXPECT_TRUE(fs::is_regular_file(directory / "out/Jane Roe - Fri Mar  8 09:41:07 2002"))
		<< result.standardOutput;
}


bool
IsExecutableFile(const std::string& path)
{
	struct stat info;
	return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode)
		&& (info.st_mode & S_IXUSR) != 0;
}


TEST(InstallTest, PutsTheBinaryAndTheManPageUnderThePrefix)
{
	TemporaryDirectory prefix;
	RunResult result = RunProgram(
		{PARCELOR_CMAKE, "--install", PARCELOR_BUILD_DIR, "--prefix", prefix.Path()}, ".");
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;

	EXPECT_TRUE(IsExecutableFile(prefix / "bin/Parcelor"));
	ExpectConverts(prefix / "bin/Parcelor");
	ASSERT_TRUE(fs::is_regular_file(prefix / "share/man/man1/Parcelor.1"));
	EXPECT_EQ(ReadFile(prefix / "share/man/man1/Parcelor.1"), ReadFile(kManPage));
}


// The value of one control field of a package.
std::string
ControlField(const std::string& package, const std::string& field)
{
	RunResult result = RunProgram({"dpkg-deb", "--field", package, field}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	std::string value = result.standardOutput;
	while (!value.empty() && (value.back() == '\n' || value.back() == ' '))
		value.pop_back();
	return value;
}


// The package names in a Depends field, without their version constraints.
std::set<std::string>
DependencyNames(const std::string& depends)
{
	std::set<std::string> names;
	std::istringstream stream(depends);
	for (std::string entry; std::getline(stream, entry, ',');) {
		std::istringstream words(entry);
		std::string name;
		words >> name;
		names.insert(name);
	}
	return names;
}


// The regular files in a package ("-" in the mode column of dpkg-deb -c).
std::set<std::string>
PackagedFiles(const std::string& package)
{
	RunResult result = RunProgram({"dpkg-deb", "--contents", package}, ".");
	EXPECT_EQ(result.exitCode, 0) << result.standardError;
	std::set<std::string> files;
	std::istringstream stream(result.standardOutput);
	for (std::string line; std::getline(stream, line);) {
		if (line.empty() || line[0] != '-')
			continue;
		files.insert(line.substr(line.rfind(' ') + 1));
	}
	return files;
}


TEST(InstallTest, DebianPackageHoldsBothFilesAndNeedsOnlyTheRuntime)
{
	if (std::string missing = MissingProgram({"dpkg-deb", "dpkg-shlibdeps"}); !missing.empty())
		GTEST_SKIP() << missing << " is not installed (dpkg-dev provides dpkg-shlibdeps)";
	TemporaryDirectory output;
	RunResult result = RunProgram({PARCELOR_CPACK, "-G", "DEB", "-B", output.Path()},
		PARCELOR_BUILD_DIR);
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	std::vector<std::string> packages;
	for (const auto& entry : fs::directory_iterator(output.Path())) {
		if (entry.path().extension() == ".deb")
			packages.push_back(entry.path().string());
	}
	ASSERT_EQ(packages.size(), 1u) << result.standardOutput;
	const std::string& package = packages[0];

	EXPECT_EQ(PackagedFiles(package),
		(std::set<std::string>{"./usr/bin/Parcelor", "./usr/share/man/man1/Parcelor.1"}));
	EXPECT_EQ(ControlField(package, "Package"), "parcelor");
	EXPECT_EQ(ControlField(package, "Version"), PARCELOR_VERSION);
	EXPECT_EQ(ControlField(package, "Maintainer"), "Parcelor developers");

	std::string depends = ControlField(package, "Depends");
	std::set<std::string> names = DependencyNames(depends);
	const std::set<std::string> kRuntime = {"libc6", "libgcc-s1", "libstdc++6"};
	for (const std::string& name : names)
		EXPECT_TRUE(kRuntime.count(name) == 1) << name << " in " << depends;
	EXPECT_TRUE(names.count("libc6") == 1) << depends;
	EXPECT_TRUE(names.count("libstdc++6") == 1) << depends;

	// The stripped binary in the package still works.
	TemporaryDirectory root;
	result = RunProgram({"dpkg-deb", "--extract", package, root.Path()}, ".");
	ASSERT_EQ(result.exitCode, 0) << result.standardError;
	ExpectConverts(root / "usr/bin/Parcelor");
	EXPECT_EQ(ReadFile(root / "usr/share/man/man1/Parcelor.1"), ReadFile(kManPage));
}

}  // namespace
