// Records embedded in generic values keep their own key order in compact
// and indented output, while the generic objects around them sort theirs.
#include <gtest/gtest.h>

#include "base/json.h"

namespace {

// Turns a hand-written record into a Json value with recordJson, places it inside ordinary objects
// and arrays, and checks the encoded text. The record's key order comes from the order of calls in
// writeJson, which is deliberately not alphabetical, so any sorting inside the record would show.
// The same writeJson also drives a JsonWriter directly to produce the reference for indented
// output.
struct sampleRecord {
  std::string Zeta;
  double Alpha = 0;
  std::vector<std::string> List;
};

void writeJson(base::JsonWriter& w, const sampleRecord& r) {
  w.beginObject();
  w.key("zeta");
  w.string(r.Zeta);
  w.key("alpha");
  w.number(r.Alpha);
  w.key("list");
  w.stringList(r.List);
  w.key("nested");
  w.beginObject();
  w.key("b");
  w.beginArray();
  w.endArray();
  w.key("a");
  // Holds a comma, colon, quote and closing brackets, so code that lays out the record's text
  // again must not take characters inside a string for structure.
  w.string("x,y:\"}]");
  w.endObject();
  w.endObject();
}

TEST(EmbeddedRecord, CompactKeepsRecordOrderInsideSortedMap) {
  auto rec = base::recordJson(sampleRecord{"z<", 1.5, {"p", "q"}});
  ASSERT_TRUE(rec.ok());
  // Given as b then a but expected as a then b: the outer object sorts, the record within it does
  // not.
  base::Json outer = base::Json::object({{"b", *rec}, {"a", 1}});
  auto text = base::encodeJson(outer);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text,
            "{\"a\":1,\"b\":{\"zeta\":\"z\\u003c\",\"alpha\":1.5,\"list\":[\"p\",\"q\"],"
            "\"nested\":{\"b\":[],\"a\":\"x,y:\\\"}]\"}}}");
}

TEST(EmbeddedRecord, IndentedMatchesTheRecordsOwnIndentedForm) {
  const sampleRecord r{"z", 2, {}};
  std::string direct;
  {
    base::JsonWriter w(direct, true);
    w.beginObject();
    w.key("items");
    w.beginArray();
    writeJson(w, r);
    // Written twice so that the separator between two records and the indentation of the second
    // are compared too.
    writeJson(w, r);
    w.endArray();
    w.endObject();
  }
  auto rec = base::recordJson(r);
  ASSERT_TRUE(rec.ok());
  base::Json outer = base::Json::object({{"items", base::Json::array({*rec, *rec})}});
  auto text = base::encodeJsonIndent(outer);
  ASSERT_TRUE(text.ok());
  EXPECT_EQ(*text, direct);
  EXPECT_NE(text->find("\"zeta\": \"z\",\n"), std::string::npos);
}

TEST(EmbeddedRecord, ReadsBackAsAGenericValue) {
  auto rec = base::recordJson(sampleRecord{"z", 3, {"p"}});
  ASSERT_TRUE(rec.ok());
  EXPECT_TRUE(base::isEmbeddedRecord(*rec));
  // An ordinary binary value must not be taken for a record.
  EXPECT_FALSE(base::isEmbeddedRecord(base::Json::binary({1, 2})));
  auto value = base::embeddedRecordValue(*rec);
  ASSERT_TRUE(value.ok());
  EXPECT_EQ(value->at("alpha"), 3.0);
  // The text form is the same whether the record is still embedded or already read back as a
  // generic value.
  EXPECT_EQ(base::textForm(*rec), base::textForm(*value));
  // Other binary values are still refused by the writer.
  EXPECT_FALSE(base::encodeJson(base::Json::binary({1, 2})).ok());
}

}  // namespace
