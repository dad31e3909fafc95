// GoogleTest printers for the SDK's wire records: their compact JSON text.
#pragma once

#include <ostream>

#include "pluginsdk/records.h"

namespace pluginsdk {

#define PLUGINSDK_RECORD_PRINTER(Record)                  \
  inline void PrintTo(const Record& record, std::ostream* os) { \
    auto text = encodeRecord(record);                     \
    *os << (text.ok() ? *text : text.error().text());     \
  }

PLUGINSDK_RECORD_PRINTER(ToolParam)
PLUGINSDK_RECORD_PRINTER(ToolDef)
PLUGINSDK_RECORD_PRINTER(ToolResult)
PLUGINSDK_RECORD_PRINTER(HookDefinition)
PLUGINSDK_RECORD_PRINTER(HookEvent)
PLUGINSDK_RECORD_PRINTER(HookDecision)
PLUGINSDK_RECORD_PRINTER(TransmissionTarget)
PLUGINSDK_RECORD_PRINTER(UnifiedMessage)
PLUGINSDK_RECORD_PRINTER(SendResult)
PLUGINSDK_RECORD_PRINTER(RuntimeEvent)

#undef PLUGINSDK_RECORD_PRINTER

}  // namespace pluginsdk
