#include "datafeed/server_paths.h"

#include "platform/ini_file.h"

namespace kestrin::datafeed {

void TServerPathMap::Add(std::string_view /*key*/, std::string_view /*folder*/) {}

TServerPathMap TServerPathMap::FromIni(const platform::TIniFile& /*ini*/) { return {}; }

std::string TServerPathMap::ToLocalPath(std::string_view serverPath) const { return std::string(serverPath); }

}  // namespace kestrin::datafeed
