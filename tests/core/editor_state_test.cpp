/*
 * Tests EditorState, a record of editor settings held as JSON. Stored text is loaded first, and
 * then each registered field checks its own stored value, keeping it or putting back the default.
 * Changes made with set are written through a RecordWriter at most once per 300 ms, and flush
 * writes any pending change at once. ThreadedRecordWriter does its storing on its own thread
 * through a store opened there.
 */
#include "core/editor_state.h"

#include <gtest/gtest.h>

#include <thread>

#include "core/clock.h"
#include "support/memory_settings.h"

namespace morl {
namespace {

using namespace std::chrono_literals;
using Json = EditorState::Json;

// Keeps what it is asked to write, in order.
class KeptWrites final : public RecordWriter {
 public:
  // Writes are kept as key and record pairs in the order received. flush only counts calls, so a
  // test can check that exactly one was passed on.
  void write(std::string key, std::string record) override { writes.emplace_back(std::move(key), std::move(record)); }
  void flush() override { ++flushes; }
  std::vector<std::pair<std::string, std::string>> writes;
  int flushes = 0;
};

// A record with fields like the window's: widths, switches, a choice and a sub-record.
void registerFields(EditorState& state) {
  // A number field accepts stored values from 150 to 360; anything else, including a non-number,
  // falls back to the default 188.
  state.field("paletteW", 188, EditorState::number(150, 360));
  state.field("showLeft", true);
  // Only one of the listed names is accepted; "purple" or a number falls back to "dark".
  state.field("theme", "dark", EditorState::oneOf({"system", "dark", "light", "grey", "contrast"}));
  // A custom check returns the value to keep, or nullopt to use the default 100. The string "125"
  // does not equal the number 125, so it is rejected.
  state.field("uiScale", 100, [](const Json& stored) -> std::optional<Json> {
    if (stored == 90 || stored == 100 || stored == 110 || stored == 125) return stored;
    return std::nullopt;
  });
  // Each key of an object default is checked against that default's type on its own. Missing keys
  // are added, wrongly typed ones are reset, and unknown keys are kept.
  state.field("display", Json{{"grid", true}, {"wire", false}, {"shadows", true}});
}

// Stored keys keep their stored order, and defaults for fields missing from the stored text are
// appended in registration order. Text that is not a JSON object, or not JSON at all, gives every
// default. The render case is not a registered field, yet it is rewritten to "sky" with an empty
// "bgName", so loading itself changes it.
TEST(EditorStateRecord, StoredFieldsAreCheckedOneByOne) {
  struct Case {
    const char* name;
    const char* stored;
    const char* expected;  // the record's text after registration
  };
  const Case cases[] = {
      {"nothing stored", nullptr,
       R"({"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"all stored and good", R"({"uiScale":125,"theme":"light","paletteW":300,"showLeft":false,"display":{"grid":false,"wire":true,"shadows":false}})",
       R"({"uiScale":125,"theme":"light","paletteW":300,"showLeft":false,"display":{"grid":false,"wire":true,"shadows":false}})"},
      {"wrong types", R"({"paletteW":"wide","showLeft":1,"theme":7,"uiScale":"125","display":[true]})",
       R"({"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"out of range", R"({"paletteW":99999,"uiScale":0,"theme":"purple"})",
       R"({"paletteW":188,"uiScale":100,"theme":"dark","showLeft":true,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"unknown keys kept in their order", R"({"zeta":[1,{"a":null}],"paletteW":200,"alpha":"x","views":{"1":{"pos":[1,2,3]}}})",
       R"({"zeta":[1,{"a":null}],"paletteW":200,"alpha":"x","views":{"1":{"pos":[1,2,3]}},"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"a sub-record missing a key", R"({"display":{"shadows":false,"grid":false,"extra":3}})",
       R"({"display":{"shadows":false,"grid":false,"extra":3,"wire":false},"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100})"},
      {"a sub-record key of the wrong type", R"({"display":{"grid":"yes","wire":true}})",
       R"({"display":{"grid":true,"wire":true,"shadows":true},"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100})"},
      {"not an object", R"([1,2])",
       R"({"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"not JSON", R"({"paletteW":200,)",
       R"({"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
      {"a background picture becomes the sky", R"({"render":{"background":"image","bgName":"photo.png","fov":40}})",
       R"({"render":{"background":"sky","bgName":"","fov":40},"paletteW":188,"showLeft":true,"theme":"dark","uiScale":100,"display":{"grid":true,"wire":false,"shadows":true}})"},
  };
  for (const Case& c : cases) {
    FakeClock clock;
    EditorLoop loop(clock);
    EditorState state(loop, nullptr);
    // load runs before registration; nullptr in the table stands for nothing stored.
    state.load(c.stored ? std::optional<std::string_view>(c.stored) : std::nullopt);
    registerFields(state);
    EXPECT_EQ(state.text(), c.expected) << c.name;
  }
}

TEST(EditorStateRecord, TooDeepARecordGivesTheDefaults) {
  FakeClock clock;
  EditorLoop loop(clock);
  EditorState state(loop, nullptr);
  // A value nested 100 arrays deep makes the whole stored text be rejected, so "paletteW" loses
  // its stored 200 and "x" is absent and reads as null.
  state.load(R"({"paletteW":200,"x":)" + std::string(100, '[') + std::string(100, ']') + "}");
  registerFields(state);
  EXPECT_EQ(state.get("paletteW"), 188);
  EXPECT_TRUE(state.get("x").is_null());
}

// 120 frames of 17 ms make 2040 ms of dragging. With at most one write per 300 ms, that is about
// seven writes, so the test accepts 5 to 8. The last width set is 150 + 119 = 269.
TEST(EditorStateWrites, ADragWritesAtMostOncePer300MsAndExitFlushes) {
  FakeClock clock;
  EditorLoop loop(clock);
  KeptWrites writer;
  EditorState state(loop, &writer);
  state.load(std::nullopt);
  registerFields(state);
  EXPECT_TRUE(writer.writes.empty()) << "loading writes nothing";
  // A resizer dragged for two seconds, a width a frame.
  for (int frame = 0; frame < 120; ++frame) {
    state.set("paletteW", 150 + frame);
    clock.advance(17ms);
    loop.runPending();
  }
  EXPECT_LE(writer.writes.size(), 8u);
  EXPECT_GE(writer.writes.size(), 5u);
  // Every write stores the whole record under one key.
  for (const auto& [key, record] : writer.writes) EXPECT_EQ(key, "morl.ui");
  // The last width is written at the exit's flush, whole.
  state.flush();
  ASSERT_FALSE(writer.writes.empty());
  EXPECT_EQ(Json::parse(writer.writes.back().second)["paletteW"], 269);
  EXPECT_EQ(Json::parse(writer.writes.back().second)["theme"], "dark");
  EXPECT_EQ(writer.flushes, 1);
  // Nothing new: neither the timer nor a flush writes again; an equal value is no change.
  const std::size_t written = writer.writes.size();
  // Setting the value the record already holds marks nothing as changed, so neither the timer nor
  // the next flush writes.
  state.set("paletteW", 269);
  clock.advance(1s);
  loop.runPending();
  state.flush();
  EXPECT_EQ(writer.writes.size(), written);
}

TEST(EditorStateWrites, TheThreadedWriterStoresOnItsOwnConnection) {
  // The factory wraps this pointer in a unique_ptr, so the writer owns the store and it must not
  // be used after the writer's scope ends.
  auto* store = new testing::MemorySettings;
  std::thread::id opened;
  {
    ThreadedRecordWriter writer([&] {
      opened = std::this_thread::get_id();
      return std::unique_ptr<SettingsStore>(store);
    });
    writer.write("morl.ui", R"({"a":1})");
    writer.write("morl.ui", R"({"a":2})");
    writer.write("morl.panel.Object", "0");
    // The checks run straight after flush, so flush returns only once the writes are stored. Three
    // writes reach the store at most three times.
    writer.flush();
    EXPECT_EQ(store->values["morl.ui"], R"({"a":2})");
    EXPECT_EQ(store->values["morl.panel.Object"], "0");
    EXPECT_LE(store->writes, 3);
    // The factory ran on a thread other than the test's, so the store is opened and used there.
    EXPECT_NE(opened, std::this_thread::get_id());
    writer.write("morl.ui", R"({"a":3})");
  }  // the writer goes: what is pending is stored first, then the store closes
}

}  // namespace
}  // namespace morl
