/*
 * Checks how TServerPathMap turns the drive letters and shares of server paths into local folders
 * read from the [Paths] section of an ini file. ToLocalPath maps one path, ToLocalPathList maps a
 * ';'-separated list, and Add takes one mapping. Each of them throws EServerPathError when a key,
 * a folder or a path is refused.
 */
#include "datafeed/server_paths.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/ini_file.h"
#include "support/test_support.h"

namespace kestrin::datafeed {
namespace {

TServerPathMap AgencyMap() {
  testing::TempDir dir;
  // The keys mix letter case, trailing slashes and both separators, and the cases below rely on
  // each of these forms being accepted.
  testing::WriteFile(dir / "kestrin.ini",
                     "[Paths]\n"
                     "C:=/srv/agency/c\n"
                     "d:=/srv/agency/d/\n"
                     "\\\\srv\\share=/mnt/share\n"
                     "//Files/Air/=/mnt/air\n");
  platform::TIniFile ini(dir / "kestrin.ini");
  return TServerPathMap::FromIni(ini);
}

TEST(ServerPaths, TurnsServerPathsIntoLocalFolders) {
  const TServerPathMap map = AgencyMap();
  struct Case {
    const char* Server;
    const char* Local;
  } cases[] = {
      {"/var/bookings/air", "/var/bookings/air"},  // a Linux path passes unchanged
      {"/var/with\\backslash", "/var/with\\backslash"},
      {"", ""},
      {"C:\\Bookings\\AIR", "/srv/agency/c/Bookings/AIR"},
      {"c:\\Bookings\\AIR\\", "/srv/agency/c/Bookings/AIR/"},
      {"C:", "/srv/agency/c"},
      {"C:\\", "/srv/agency/c/"},
      {"C:Relative", "/srv/agency/c/Relative"},
      {"D:\\x\\\\y", "/srv/agency/d/x/y"},
      {"\\\\srv\\share\\IUR", "/mnt/share/IUR"},
      {"\\\\SRV\\SHARE\\IUR", "/mnt/share/IUR"},  // host and share ignore letter case
      {"\\\\srv\\share", "/mnt/share"},
      {"\\\\files\\air\\2024-03", "/mnt/air/2024-03"},
      {"C:\\Bookings\\Case", "/srv/agency/c/Bookings/Case"},  // the rest keeps its letter case
  };
  // For example "D:\\x\\\\y" gives "/srv/agency/d/x/y": the trailing slash of the d: folder and
  // the doubled backslash each collapse into one slash.
  for (const Case& c : cases) EXPECT_EQ(map.ToLocalPath(c.Server), c.Local) << c.Server;
}

TEST(ServerPaths, UnmappedOrEscapingPathsGiveOneClearError) {
  const TServerPathMap map = AgencyMap();
  struct Case {
    const char* Server;
    const char* Reason;
  } cases[] = {
      {"E:\\Bookings", "No folder is mapped for the drive E:"},
      {"\\\\other\\share\\IUR", "No folder is mapped for the share \\\\OTHER\\SHARE"},
      {"\\\\srv", "names no share"},
      {"C:\\Bookings\\..\\..\\etc", "leaves its mapped folder"},
      {"relative\\folder", "neither an absolute Linux path"},
      {"\\Bookings", "neither an absolute Linux path"},
  };
  // A call that returns instead of throwing counts as a failure, and the message only has to
  // contain the reason.
  for (const Case& c : cases) {
    try {
      map.ToLocalPath(c.Server);
      ADD_FAILURE() << c.Server << " was mapped";
    } catch (const EServerPathError& e) {
      EXPECT_NE(std::string(e.what()).find(c.Reason), std::string::npos) << e.what();
    }
  }
}

TEST(ServerPaths, MapsEachFolderOfAList) {
  const TServerPathMap map = AgencyMap();
  // Entries are trimmed and empty ones dropped, but a single unmapped entry makes the whole list
  // throw.
  EXPECT_EQ(map.ToLocalPathList(" C:\\Done ; /var/done;;\\\\srv\\share\\x "),
            "/srv/agency/c/Done;/var/done;/mnt/share/x");
  EXPECT_THROW(map.ToLocalPathList("C:\\Done;E:\\Done"), EServerPathError);
}

TEST(ServerPaths, BadKeysAndFoldersAreRefused) {
  TServerPathMap map;
  EXPECT_THROW(map.Add("CC:", "/x"), EServerPathError);
  EXPECT_THROW(map.Add("\\\\hostonly", "/x"), EServerPathError);
  EXPECT_THROW(map.Add("C:", "relative"), EServerPathError);
  // Refused keys and folders leave no mapping behind. The root folder "/" then maps "Z:\\srv\\x"
  // to "/srv/x" without a doubled slash.
  EXPECT_TRUE(map.Empty());
  map.Add("Z:", "/");
  EXPECT_EQ(map.ToLocalPath("Z:\\srv\\x"), "/srv/x");
}

}  // namespace
}  // namespace kestrin::datafeed
