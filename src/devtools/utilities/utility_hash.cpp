// The "hash" and "uuid" utility domains: message digests of the input's bytes
// in lower-case hexadecimal, and batches of random version-4 UUIDs.
#include <cstdint>

#include "base/hash.h"
#include "base/ids.h"
#include "devtools/core/argument_readers.h"
#include "devtools/utilities/utility_domains.h"

namespace devtools {

base::Result<base::Json> hashUtility(std::string_view operation, std::string_view input) {
  if (operation == "md5") return base::Json(base::md5Hex(input));
  if (operation == "sha1") return base::Json(base::sha1Hex(input));
  if (operation == "sha256") return base::Json(base::sha256Hex(input));
  if (operation == "sha512") return base::Json(base::sha512Hex(input));
  return base::Error::make("hash operation must be md5, sha1, sha256, or sha512");
}

base::Result<base::Json> uuidUtility(std::string_view operation, const base::Json& options) {
  if (operation != "generate" && operation != "v4") return base::Error::make("uuid operation must be generate or v4");
  const int64_t count = intValue(options, "count", 1);
  if (count < 1 || count > 100) {
    return base::Error::make("UUID count must be between 1 and 100", base::ErrorKind::invalidArgument);
  }
  // Always a list, even for one.
  base::Json ids = base::Json::array();
  for (int64_t i = 0; i < count; ++i) ids.push_back(base::newUUID());
  return ids;
}

}  // namespace devtools
