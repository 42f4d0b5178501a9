/*
 * Routes the host's lifecycle calls through event callbacks: TServiceObject fires whichever
 * handler is set, and TntsvcBase binds all five to its virtual Do operations. DoCreate copies the
 * service's identity into its settings.
 */
#include "service/ntsvc_base.h"

#include "service/file_utils.h"
#include "platform/program_folder.h"

namespace kestrin::common {

void TServiceObject::Create() {
  if (OnCreate) OnCreate();
}

bool TServiceObject::Start() {
  // Preset to true, so an unset or untouched handler counts as a successful start; Stop works the
  // same way.
  bool started = true;
  if (OnStart) OnStart(started);
  return started;
}

bool TServiceObject::Stop() {
  bool stopped = true;
  if (OnStop) OnStop(stopped);
  return stopped;
}

void TServiceObject::Shutdown() {
  if (OnShutdown) OnShutdown();
}

void TServiceObject::Destroy() {
  if (OnDestroy) OnDestroy();
}

TntsvcBase::TntsvcBase() {
  OnCreate = [this] { DoCreate(); };
  OnDestroy = [this] { DoDestroy(); };
  OnShutdown = [this] { DoShutdown(); };
  OnStart = [this](bool& started) { DoStart(started); };
  OnStop = [this](bool& stopped) { DoStop(stopped); };
}

std::string TntsvcBase::GetFileVersionText() const { return ProgramVersionText(); }

void TntsvcBase::DoCreate() {
  SetName(GetServiceName());
  SetDisplayName(GetServiceDisplayName());
  TServiceAppSettings& settings = GetServiceSettings();
  // Reads the display name set just above, so this step must follow SetDisplayName.
  settings.SetDisplayName(DisplayName());
  settings.SetAppPath(platform::ProgramFolder());
  settings.SetVersion(GetFileVersionText());
}

void TntsvcBase::DoShutdown() {
  bool stopped = true;
  DoStop(stopped);
}

void TntsvcBase::DoStart(bool& started) { ApplySettings(); }

}  // namespace kestrin::common
