// Which machine folder a run uses when none is given: the current one, or for a simulated
// board outside any machine folder the user's own copy of the installed demo machine.
#include <gtest/gtest.h>

#include <filesystem>

#include "app/cli/MachineFolder.h"
#include "tests/support/Program.h"
#include "tests/support/TempDir.h"

namespace zelvo::app {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::RunCommand;
using testing::ShellQuoted;
using testing::TempDir;

// The reference machine as an installation holds it, without write permission; the tests
// compare its files afterwards, since root may write anyway.
void InstallDemo(const fs::path& share) {
  fs::create_directories(share);
  fs::copy(testing::ExamplesDir() / "machine", share, fs::copy_options::recursive);
  for (const fs::directory_entry& entry : fs::directory_iterator(share))
    fs::permissions(entry.path(), fs::perms::owner_write, fs::perm_options::remove);
}

TEST(MachineFolder, TheDemoIsCopiedOnFirstUseAndTheCopyKeptAfterwards) {
  TempDir dir;
  InstallDemo(dir / "share");
  std::string error;
  const fs::path copy = UserDemoMachine(dir / "share", dir / "data", &error);
  ASSERT_EQ(copy, dir / "data" / "zelvo" / "machine") << error;
  EXPECT_TRUE(IsMachineFolder(copy));
  EXPECT_EQ(ReadFile(copy / "code.cfg"), ReadFile(dir / "share" / "code.cfg"));
  EXPECT_EQ(ReadFile(copy / "B1.abn"), ReadFile(dir / "share" / "B1.abn"));
  testing::WriteFile(copy / "code.cfg", "edited");  // the user's copy is writable and stays theirs
  EXPECT_EQ(UserDemoMachine(dir / "share", dir / "data", &error), copy);
  EXPECT_EQ(ReadFile(copy / "code.cfg"), "edited");
  EXPECT_EQ(ReadFile(dir / "share" / "code.cfg"),
            ReadFile(testing::ExamplesDir() / "machine" / "code.cfg"));
}

TEST(MachineFolder, AGivenFolderOrARealBoardKeepsToItsFolder) {
  EXPECT_EQ(ChooseMachineFolder("elsewhere", true), "elsewhere");
  EXPECT_EQ(ChooseMachineFolder("elsewhere", false), "elsewhere");
  EXPECT_EQ(ChooseMachineFolder(std::nullopt, false), ".");
}

// The program placed as an installation places it, started from a folder that is no machine
// folder: a simulated board gets the user's copy, a real port is refused with the folder named.
class InstalledProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir / "prefix" / "bin");
    fs::copy_file(ZELVO_BINARY, dir / "prefix" / "bin" / "zelvo");
    InstallDemo(dir / "prefix" / "share" / "zelvo" / "machine");
    fs::create_directories(dir / "work");
  }
  testing::ProgramRun Zelvo(const std::string& words) {
    return RunCommand("cd " + ShellQuoted((dir / "work").string()) +
                      " && XDG_DATA_HOME=" + ShellQuoted((dir / "data").string()) + " " +
                      ShellQuoted((dir / "prefix" / "bin" / "zelvo").string()) + " " + words +
                      " 2>&1");
  }
  TempDir dir;
};

TEST_F(InstalledProgram, ASimulatedBoardOutsideAMachineFolderUsesTheUsersCopy) {
  const auto run = Zelvo("info --simulate");
  EXPECT_EQ(run.code, 0) << run.output;
  EXPECT_NE(
      run.output.find("the demo machine was copied to " + (dir / "data/zelvo/machine").string()),
      std::string::npos)
      << run.output;
  EXPECT_TRUE(IsMachineFolder(dir / "data" / "zelvo" / "machine"));
  EXPECT_TRUE(fs::is_empty(dir / "work"));
  EXPECT_EQ(ReadFile(dir / "prefix/share/zelvo/machine/code.cfg"),
            ReadFile(testing::ExamplesDir() / "machine" / "code.cfg"));
}

TEST_F(InstalledProgram, ARealPortOutsideAMachineFolderExits3NamingTheFolder) {
  for (const char* words :
       {"run x.nc --port /dev/null", "info --port /dev/null", "home --port /dev/null"}) {
    const auto run = Zelvo(words);
    EXPECT_EQ(run.code, 3) << words << "\n" << run.output;
    EXPECT_NE(run.output.find(fs::canonical(dir / "work").string() + " is not a machine folder"),
              std::string::npos)
        << run.output;
  }
  EXPECT_FALSE(fs::exists(dir / "data"));
}

}  // namespace
}  // namespace zelvo::app
