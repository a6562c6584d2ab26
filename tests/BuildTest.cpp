// Configures and builds the source tree the way a new user does, with only
// cmake, make and g++: without GoogleTest the programs are still built and
// the configure step says that the tests are left out; ./run-tests, which
// requires the tests, stops at configure time instead.

#include <gtest/gtest.h>

#include <string>

#include "tests/TestSupport.h"

namespace {

// As if GoogleTest were not installed.
const std::string kWithoutGoogleTest = "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON";


TEST(BuildTest, WithoutGoogleTestBuildsBothPrograms)
{
	TemporaryDirectory build;
	RunResult result = RunProgram({PARCELOR_CMAKE, "-S", PARCELOR_SOURCE_DIR, "-B",
		build.Path(), kWithoutGoogleTest}, build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	EXPECT_NE(result.standardError.find("GoogleTest was not found (Debian package "
		"libgtest-dev): Parcelor and listattr are built, the tests are not."), std::string::npos)
		<< result.standardError;

	result = RunProgram({PARCELOR_CMAKE, "--build", build.Path(), "-j4"}, build.Path());
	ASSERT_EQ(result.exitCode, 0) << result.standardOutput << result.standardError;
	RunResult usage = RunProgram({build / "Parcelor"}, build.Path());
	EXPECT_EQ(usage.exitCode, 2);
	RunResult version = RunProgram({build / "listattr", "--version"}, build.Path());
	EXPECT_EQ(version.exitCode, 0) << version.standardError;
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

}  // namespace
