// The accessors of a load's snapshot, with the messages tools answer when
// nothing is loaded or open.
#include "devtools/core/services.h"

namespace devtools {

base::Result<std::shared_ptr<developerStore>> loadedState::currentStore() const {
  if (!store) return base::Error::make("developer tools storage is not loaded");
  return store;
}

base::Result<std::shared_ptr<jobManager>> loadedState::currentJobManager() const {
  if (!jobs) return base::Error::make("developer tools job manager is not loaded");
  return jobs;
}

base::Result<std::shared_ptr<const workspaceState>> loadedState::currentWorkspace() const {
  if (!workspace) return base::Error::make("no workspace is open; call open_workspace with the project root");
  return workspace;
}

}  // namespace devtools
