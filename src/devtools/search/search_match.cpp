// The match record in its declared key order.
#include "devtools/search/code_search.h"

namespace devtools {

void writeJson(base::JsonWriter& w, const codeSearchMatch& match) {
  w.beginObject();
  w.key("path"); w.string(match.Path);
  w.key("line"); w.number(static_cast<double>(match.Line));
  w.key("column"); w.number(static_cast<double>(match.Column));
  w.key("text"); w.string(match.Text);
  w.key("match"); w.string(match.Match);
  w.key("match_start"); w.number(static_cast<double>(match.MatchStart));
  w.key("match_end"); w.number(static_cast<double>(match.MatchEnd));
  w.endObject();
}

}  // namespace devtools
