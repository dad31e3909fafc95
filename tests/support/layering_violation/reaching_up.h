// Fixture of the layering check (never compiled): a workspace source that
// includes a header of diagnostics, a feature above it.
#pragma once

#include "devtools/core/store.h"
#include "devtools/diagnostics/diagnostic.h"
