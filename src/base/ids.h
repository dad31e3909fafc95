// Random identifiers for calls, jobs and records.
#pragma once

#include <string>

namespace base {

// A random version-4 UUID in canonical form: 36 lower-case characters,
// "xxxxxxxx-xxxx-4xxx-yxxx-xxxxxxxxxxxx" with y one of 8, 9, a, b.
// Safe to call from any thread.
std::string newUUID();

}  // namespace base
