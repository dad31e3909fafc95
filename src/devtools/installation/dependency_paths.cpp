// Where an installation put a program: the "dependency_paths" setting.
#include "devtools/installation/dependency_paths.h"

#include "devtools/core/setting_keys.h"

namespace devtools {

base::Error recordDependencyPath(developerStore& store, const std::string& name, const std::string& path) {
  base::Json paths = base::Json::object();
  if (auto current = store.settingValue(settings::dependencyPaths); current.ok() && current->is_object()) {
    paths = std::move(*current);
  }
  paths[name] = path;
  return store.setSetting(settings::dependencyPaths, paths);
}

}  // namespace devtools
