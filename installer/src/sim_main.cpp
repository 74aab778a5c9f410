// setup-sim: the installer's whole run on Linux, over a simulated Windows
// computer (see platform_host.h). Environment:
//   LIV_SIM_ROOT          host folder that holds the drives (./sim-windows)
//   LIV_SIM_PROFILE       the user's profile folder (C:\Users\User)
//   LIV_SIM_LOCALAPPDATA, LIV_SIM_PROGRAMFILES, LIV_SIM_TEMP, LIV_SIM_PATH
//   LIV_SIM_ANSWERS       answers separated by '|', e.g. "ok|no|ps:D:\Games|yes|no"
//   LIV_SIM_LOG           where the PowerShell scripts and launches are kept
#include <filesystem>

#include "embedded.h"
#include "installer.h"
#include "platform_host.h"

int main() {
  liv::HostConfig cfg = liv::hostConfigFromEnv();
  liv::HostPlatform P(cfg);
  // The simulated computer has drives C: and D:, a profile and a temporary folder.
  std::error_code ec;
  std::filesystem::create_directories(cfg.root + "/C", ec);
  std::filesystem::create_directories(cfg.root + "/D", ec);
  liv::makeDirs(P, cfg.profile);
  liv::makeDirs(P, cfg.temp);
  return liv::main(P, liv::embeddedPayload());
}
