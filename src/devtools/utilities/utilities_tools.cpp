// The utilities feature's tool list.
#include "devtools/utilities/utilities_tools.h"

#include "devtools/utilities/http_request.h"
#include "devtools/utilities/utility_operations.h"

namespace devtools {

std::vector<toolSpec> utilitiesTools() { return {requestAPITool(), runUtilityTool()}; }

}  // namespace devtools
