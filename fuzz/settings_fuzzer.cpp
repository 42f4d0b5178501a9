// INI files and the settings read from them ("kestrin.ini" is edited by
// hand), and the settings' own stream form.
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "settings/app_settings.h"
#include "fuzz_support.h"
#include "platform/ini_file.h"

using namespace kestrin;
using namespace kestrin::common;

namespace {

// One scratch file per fuzzing process, removed after each input.
const std::string& ScratchIni() {
  // The static is built once per process, and the process id in the name keeps parallel fuzzing
  // processes from writing the same file.
  static const std::string path =
      (std::filesystem::temp_directory_path() / ("kestrin-fuzz-" + std::to_string(getpid()) + ".ini")).string();
  return path;
}

void FromIni(const std::string& text) {
  {
    // The scope closes the stream, which flushes the bytes before TIniFile opens the path. Binary
    // mode keeps CR LF as given, and trunc drops the previous input's text.
    std::ofstream out(ScratchIni(), std::ios::binary | std::ios::trunc);
    out.write(text.data(), static_cast<std::streamsize>(text.size()));
  }
  fuzz::Refusable([&] {
    platform::TIniFile ini(ScratchIni());
    // Every value is read as a string, an integer and a bool, so each parser sees every key.
    for (const auto& section : ini.ReadSections()) {
      for (const auto& key : ini.ReadSection(section)) {
        ini.ReadString(section, key, "");
        ini.ReadInteger(section, key, 0);
        ini.ReadBool(section, key, false);
      }
    }
    TDataFeedSettings settings;
    // The settings load from the same parsed file after the raw reads.
    settings.LoadFromIni(ini);
    // Written back into a file that is never saved.
    platform::TIniFile copy(ScratchIni() + ".unsaved");
    settings.SaveToIni(copy);
    copy.Text();
    // One key is set and one deleted, then the text is rebuilt, so editing is covered as well as
    // reading.
    ini.WriteString("Connection", "Server", "value");
    ini.DeleteKey("Log", "Path");
    ini.Text();
  });
  // The remove sits outside the Refusable, so it also runs after a refusal.
  std::remove(ScratchIni().c_str());
}

void FromStream(const std::string& bytes) {
  platform::TMemoryStream ms(bytes);
  ThvStreamInt r(ms);
  TDataFeedSettings settings;
  // Stream bytes go straight to the settings loader, and a refusal is the expected end for most
  // inputs.
  fuzz::Refusable([&] { settings.LoadFromStream(r); });
}

}  // namespace

namespace kestrin::fuzz {
// The first byte picks the path by its low bit (0 for INI). The INI seed holds an empty section, a
// key with no name and a line without '='.
void WriteSeeds(TSeeds& seeds) {
  seeds.Add("ini",
            std::string(1, '\0') +
                "; comment\r\n[Log]\r\nPath=$(APP_PATH)/Logs\r\nNewEveryDay=1\r\nSize=1024\r\n"
                "DebugLogging=0\r\n\r\n[Connection]\r\nServer=app0:127.0.0.1:211\r\nRetryInterval=30\r\n"
                "[SOCKS]\r\nEnabled=1\r\nHost=proxy\r\nPort=1080\r\n[empty]\r\n=novalue\r\nkey without value\r\n");
  TDataFeedSettings settings;
  platform::TMemoryStream ms;
  ThvStreamInt w(ms);
  settings.SaveToStream(w);
  seeds.Add("stream", std::string(1, '\1') + ms.Bytes());
}
}  // namespace kestrin::fuzz

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  fuzz::TFuzzInput in(data, size);
  // Only the low bit of the first byte counts: 0x02 reads INI, 0x03 reads the stream form.
  if (in.Byte() & 1) FromStream(in.Rest());
  else FromIni(in.Rest());
  return 0;
}
