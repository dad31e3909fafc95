// Which package arguments the dependency commands may be handed. A package
// argument names a package of the ecosystem's registry, with a version
// where the ecosystem takes one. Package managers read other shapes of the
// same argument as something else: a leading "-" as an option; a URL, a
// hosted-git shorthand, a local directory or archive as a place to install
// from, which would run code from outside the registry; a control character
// splits or cuts the argument. None of those reaches a command.
#pragma once

#include <string_view>

namespace devtools {

// The package managers whose argument shapes differ.
enum class packageEcosystem { go, javascript, python };

// Whether `name` is a registry package (with an optional version) that the
// ecosystem's commands may receive as one argument.
bool acceptablePackageName(packageEcosystem ecosystem, std::string_view name);

}  // namespace devtools
