#pragma once
// The base of the product's services. A service object carries a name, a
// display name and five events (create, destroy, shutdown, start, stop) that
// the host fires; TntsvcBase routes them to virtual operations and fills the
// service's identity into its settings. The host that runs the service (a
// foreground daemon under systemd) drives the object from outside.
#include <functional>
#include <string>

#include "settings/app_settings.h"

namespace kestrin::common {

// A service as its host sees it: identity and the events the host fires.
class TServiceObject {
 public:
  using TNotifyEvent = std::function<void()>;
  using TStartStopEvent = std::function<void(bool& done)>;

  virtual ~TServiceObject() = default;

  const std::string& Name() const { return name_; }
  void SetName(std::string value) { name_ = std::move(value); }
  const std::string& DisplayName() const { return displayName_; }
  void SetDisplayName(std::string value) { displayName_ = std::move(value); }

  TNotifyEvent OnCreate, OnDestroy, OnShutdown;
  TStartStopEvent OnStart, OnStop;

  // Fires OnCreate once the object is complete.
  void Create();
  // Fires OnStart with started preset to true; answers started.
  bool Start();
  // Fires OnStop with stopped preset to true; answers stopped.
  bool Stop();
  // Fires OnShutdown (the system is going down).
  void Shutdown();
  // Fires OnDestroy before the object goes away.
  void Destroy();

 private:
  std::string name_;
  std::string displayName_;
};

// The service base: the five events bound to DoCreate, DoDestroy,
// DoShutdown, DoStart and DoStop. Exceptions of the derived operations pass to the host.
class TntsvcBase : public TServiceObject {
 public:
  // The form-less construction: binds the five events.
  TntsvcBase();
  ~TntsvcBase() override = default;

  // The running program's four-part version text.
  std::string GetFileVersionText() const;

 protected:
  // Applies the settings to the service's objects; nothing in the base.
  virtual void ApplySettings() {}
  // Name and display name from the derived service; the settings' DisplayName,
  // AppPath (the program folder with its trailing "/") and Version.
  virtual void DoCreate();
  virtual void DoDestroy() {}
  // DoStop with a stopped flag (its result is not looked at).
  virtual void DoShutdown();
  // ApplySettings; leaves started as the host set it.
  virtual void DoStart(bool& started);
  virtual void DoStop(bool& stopped) {}
  virtual std::string GetServiceDisplayName() = 0;
  virtual std::string GetServiceName() = 0;
  virtual TServiceAppSettings& GetServiceSettings() = 0;
};

}  // namespace kestrin::common
