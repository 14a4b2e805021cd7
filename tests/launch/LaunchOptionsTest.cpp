// The program's command line and the device library it loads by default.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "engine/launch/LaunchOptions.h"
#include "tests/support/TemporaryFolder.h"
#include "tests/support/TestEnvironment.h"

namespace fs = std::filesystem;

namespace {

// Checks how arguments become options and how those options set up the environment for loading a
// device library. Parse supplies the program name, so tests list only what a user would type. The
// Launch fixture builds a small library tree in a temporary folder and points the data folder
// there too. Its Prepare runs parsing and launch preparation together, and tests then look at the
// returned value, the variables, the two output streams and the disk. Since the environment
// belongs to the whole process, the fixture saves it before each test and restores it afterwards.
TLaunchOptions Parse(std::vector<const char*> arguments) {
  arguments.insert(arguments.begin(), "afcdesk");
  return ParseLaunchOptions(static_cast<int>(arguments.size()), arguments.data());
}

TEST(LaunchOptions, EachOptionAndWhatIsNotOurs) {
  EXPECT_TRUE(Parse({"--demo"}).Demo);
  EXPECT_TRUE(Parse({"--connect"}).Connect);
  EXPECT_TRUE(Parse({"--log"}).Log);
  EXPECT_TRUE(Parse({"-h"}).Help);
  EXPECT_TRUE(Parse({"--help"}).Help);
  // The misspelt "--dmeo" and the value "offscreen" land in Unknown in the order given, and the
  // options after them are still recognised.
  const TLaunchOptions mixed = Parse({"-platform", "offscreen", "--demo", "--dmeo", "--log"});
  EXPECT_TRUE(mixed.Demo && mixed.Log && !mixed.Connect && !mixed.Help);
  EXPECT_EQ(mixed.Unknown, (std::vector<std::string>{"-platform", "offscreen", "--dmeo"}));
  EXPECT_FALSE(Parse({}).Demo);
}

TEST(LaunchOptions, ArgumentsLeftOverAreRefusedByName) {
  std::ostringstream err;
  const char* ours[] = {"afcdesk", "--demo", "--connect"};
  // The count includes the program name. Nothing may be written when all arguments are known,
  // which also leaves `err` empty for the second call.
  EXPECT_TRUE(AcceptArguments(3, ours, err));
  EXPECT_EQ(err.str(), "");
  const char* typo[] = {"afcdesk", "--demo", "--conect"};
  EXPECT_FALSE(AcceptArguments(3, typo, err));
  EXPECT_NE(err.str().find("--conect"), std::string::npos) << err.str();
}

// A library trees folder with the real demo rack script, a user's data
// folder, and the variables the launch reads unset for the test.
class Launch : public ::testing::Test {
 protected:
  Launch() {
    fs::create_directories(Trees());
    fs::copy_file(AFCDESK_DEMO_RACK_SCRIPT, Trees() / "make-demo-rack.sh");
    // Only variables that were set are saved, so the destructor can leave the others unset. This
    // has to come before the unsetting below.
    for (const char* name : kVariables)
      if (const char* value = std::getenv(name)) saved_.emplace_back(name, value);
    for (const char* name : kVariables) UnsetEnvironment(name);
    // Set after the loop, which would clear it again. It keeps the demo rack out of the real data
    // folder of whoever runs the tests.
    SetEnvironment("XDG_DATA_HOME", (folder_.Path() / "data").string());
  }
  ~Launch() override {
    // Clears what the test or the launch set, including variables that had no value before, and
    // only then puts the saved ones back.
    for (const char* name : kVariables) UnsetEnvironment(name);
    for (const auto& [name, value] : saved_) SetEnvironment(name.c_str(), value);
  }

  fs::path Trees() const { return folder_.Path() / "lib" / "afcdesk"; }
  // Only names the place expected from XDG_DATA_HOME; making the rack is left to the launch, so
  // its absence can be tested.
  fs::path Rack() const { return folder_.Path() / "data" / "afcdesk" / "demo-rack"; }

  // An empty result means the program goes on; a number is the exit code it stops with.
  std::optional<int> Prepare(std::vector<const char*> arguments) {
    return PrepareLaunch(Parse(std::move(arguments)), Trees(), out_, err_);
  }

  static std::string Variable(const char* name) {
    const char* value = std::getenv(name);
    // Tells an unset variable from one set to an empty string.
    return value != nullptr ? value : "(unset)";
  }

  static constexpr const char* kVariables[] = {"CommonProgramFiles", "AFCDESK_SIM_RACK",
                                               "XDG_DATA_HOME"};
  TemporaryFolder folder_;
  std::vector<std::pair<std::string, std::string>> saved_;
  std::ostringstream out_;
  std::ostringstream err_;
};

TEST_F(Launch, WithoutCommonProgramFilesTheInstalledRealDeviceLibraryIsLoaded) {
  EXPECT_EQ(Prepare({}), std::nullopt);
  EXPECT_EQ(Variable("CommonProgramFiles"), (Trees() / "imobiledevice").string());
  EXPECT_EQ(Variable("AFCDESK_SIM_RACK"), "(unset)");
  // Without --demo no rack may appear in the user's data folder.
  EXPECT_FALSE(fs::exists(Rack()));
}

TEST_F(Launch, DemoLoadsTheSimulatorOnARackInTheUsersDataFolder) {
  EXPECT_EQ(Prepare({"--demo"}), std::nullopt) << err_.str();
  EXPECT_EQ(Variable("CommonProgramFiles"), (Trees() / "simulator").string());
  EXPECT_EQ(Variable("AFCDESK_SIM_RACK"), Rack().string());
  EXPECT_TRUE(fs::exists(Rack() / "jailbroken-iphone" / "plugged"));
  EXPECT_TRUE(fs::exists(Rack() / "plain-ipad" / "root" / "DCIM" / "100APPLE" / "IMG_0001.JPG"));
}

TEST_F(Launch, TheDemoRackKeepsWhatTheUserPutOnItsDevices) {
  ASSERT_EQ(Prepare({"--demo"}), std::nullopt) << err_.str();
  const fs::path uploaded = Rack() / "plain-ipad" / "root" / "Downloads" / "mine.txt";
  std::ofstream(uploaded) << "kept";
  // Stands for the user unplugging the phone. The second launch must not run the script over the
  // rack, or the phone would be plugged in again.
  fs::remove(Rack() / "jailbroken-iphone" / "plugged");
  // The first launch set this. Left in place, it would count as the user's own choice and the
  // second launch would not have to find the rack itself.
  UnsetEnvironment("AFCDESK_SIM_RACK");
  ASSERT_EQ(Prepare({"--demo"}), std::nullopt) << err_.str();
  EXPECT_TRUE(fs::exists(uploaded));
  EXPECT_FALSE(fs::exists(Rack() / "jailbroken-iphone" / "plugged"));
}

TEST_F(Launch, VariablesTheUserSetWin) {
  SetEnvironment("CommonProgramFiles", "/opt/mine");
  SetEnvironment("AFCDESK_SIM_RACK", "/opt/my-rack");
  EXPECT_EQ(Prepare({"--demo"}), std::nullopt);
  EXPECT_EQ(Variable("CommonProgramFiles"), "/opt/mine");
  EXPECT_EQ(Variable("AFCDESK_SIM_RACK"), "/opt/my-rack");
  // With a rack of the user's own in use, the demo's is not made either.
  EXPECT_FALSE(fs::exists(Rack()));
}

TEST_F(Launch, ADemoRackThatCannotBeMadeStopsTheProgramAndLeavesNoRack) {
  // Without its script the rack can't be built, which forces the failure.
  fs::remove(Trees() / "make-demo-rack.sh");
  EXPECT_EQ(Prepare({"--demo"}), 1);
  EXPECT_NE(err_.str().find(Rack().string()), std::string::npos) << err_.str();
  EXPECT_FALSE(fs::exists(Rack()));
  // The variable must not point to a rack that was never finished.
  EXPECT_EQ(Variable("AFCDESK_SIM_RACK"), "(unset)");
}

TEST_F(Launch, HelpNamesBothTreesAndStopsBeforeTouchingAnything) {
  // Help wins over --demo and ends the program with 0, success, before any variable is set or rack
  // made.
  EXPECT_EQ(Prepare({"--demo", "--help"}), 0);
  EXPECT_NE(out_.str().find((Trees() / "imobiledevice").string()), std::string::npos);
  EXPECT_NE(out_.str().find((Trees() / "simulator").string()), std::string::npos);
  EXPECT_EQ(Variable("CommonProgramFiles"), "(unset)");
  EXPECT_FALSE(fs::exists(Rack()));
}

}  // namespace
