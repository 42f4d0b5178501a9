/*
 * Tests TntsvcBase through a subclass that records which virtual operations run. Create must copy
 * the service identity, program folder and program version into the settings. Start, Stop,
 * Shutdown and Destroy must reach DoStart, ApplySettings, DoStop and DoDestroy in a fixed order. A
 * refused start and a thrown stop must both reach the caller.
 */
#include "service/ntsvc_base.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <vector>

#include "service/file_utils.h"
#include "platform/program_folder.h"
#include "support/test_support.h"

namespace kestrin::common {
namespace {

class TTestSettings : public TServiceAppSettings {
 public:
  std::string GetIniFileName() const override { return "test.ini"; }
};

// Records the order in which the routed operations run.
class TTestService : public TntsvcBase {
 public:
  std::vector<std::string> calls;
  TTestSettings settings;
  bool refuseStart = false;
  bool failStop = false;

 protected:
  void ApplySettings() override { calls.emplace_back("ApplySettings"); }
  void DoCreate() override {
    calls.emplace_back("DoCreate");
    // Calls the base DoCreate after recording, so its work still runs.
    TntsvcBase::DoCreate();
  }
  void DoDestroy() override { calls.emplace_back("DoDestroy"); }
  void DoStart(bool& started) override {
    calls.emplace_back("DoStart");
    // The base sets started first; refuseStart then overrides it to test a refusal.
    TntsvcBase::DoStart(started);
    if (refuseStart) started = false;
  }
  void DoStop(bool& stopped) override {
    // Both Stop and Shutdown arrive here with stopped set to true, as the expected call list
    // shows.
    calls.emplace_back(stopped ? "DoStop(true)" : "DoStop(false)");
    if (failStop) throw std::runtime_error("stop failed");
  }
  std::string GetServiceDisplayName() override { return "Tarnwick Data Feed"; }
  std::string GetServiceName() override { return "ntsvcTWDataFeed"; }
  TServiceAppSettings& GetServiceSettings() override { return settings; }
};

TEST(NtsvcBaseTest, CreateFillsTheIdentityIntoTheSettings) {
  testing::TempDir dir;
  platform::TScopedProgramFolder program(dir.Path());
  TTestService service;
  service.Create();
  EXPECT_EQ(service.Name(), "ntsvcTWDataFeed");
  EXPECT_EQ(service.DisplayName(), "Tarnwick Data Feed");
  EXPECT_EQ(service.settings.DisplayName(), "Tarnwick Data Feed");
  // AppPath is the program folder with a trailing slash.
  EXPECT_EQ(service.settings.AppPath(), dir.Path() + "/");
  EXPECT_EQ(service.settings.Version(), ProgramVersionText());
  EXPECT_NE(service.settings.Version(), "0.0.0.0");
}

TEST(NtsvcBaseTest, EventsRouteToTheVirtualOperationsInOrder) {
  TTestService service;
  EXPECT_TRUE(service.Start());
  EXPECT_TRUE(service.Stop());
  service.Shutdown();
  service.Destroy();
  EXPECT_EQ(service.calls,
            (std::vector<std::string>{"DoStart", "ApplySettings", "DoStop(true)", "DoStop(true)", "DoDestroy"}));

  service.refuseStart = true;
  EXPECT_FALSE(service.Start()) << "a derived start may refuse";
  service.failStop = true;
  EXPECT_THROW(service.Stop(), std::runtime_error) << "failures reach the host";
}

}  // namespace
}  // namespace kestrin::common
