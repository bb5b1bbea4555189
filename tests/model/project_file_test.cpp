/*
 * Checks the project file format. Writing a hand-built document must match golden.morl byte for
 * byte, and reading that file must give the document back. Numbers follow JSON conventions, and
 * damaged input is repaired with each repair reported. Object and track maps keep file order, and
 * bad or too-large files are refused with a message. A live Project must survive a save and load.
 * Every load takes an IdMaker built on a FakeClock plus the palettes already in memory.
 */
#include "core/memory_budget.h"
#include "model/project_file.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>

#include "support/project_dump.h"

namespace morl {
namespace {

std::string readData(const std::string& name) {
  // Binary mode keeps the bytes as stored, so the golden comparison is exact.
  std::ifstream in(std::string(MORL_TEST_DATA_DIR) + "/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The document golden.morl describes, built by hand.
DocumentData goldenDocument() {
  DocumentData d;
  // The palette makes slot 2 glass with two overrides and slot 7 emissive; its colours are set
  // after construction.
  Palette palette{"pal_a", "Default", {}, {{2, MaterialKind::Glass}, {7, MaterialKind::Emissive}},
                  {{2, {{MaterialProp::Rough, 0.1}, {MaterialProp::Tint, 0.9}}}}};
  palette.colors[1] = 0xFF0000;
  palette.colors[2] = 0x00FF00;
  d.palettes = {palette};
  d.activePaletteId = "pal_a";
  d.activeId = "obj_a";

  Clip clip;
  clip.id = "clip_a";
  clip.name = "Walk";
  clip.duration = 1.5;
  clip.fps = 24;
  Track track;
  track.rot = {{0, {0, 0, 0}, std::nullopt, std::nullopt}, {1, {0, 90, 0}, Ease::Smooth, std::array<double, 4>{0.1, 0.2, 0.3, 0.4}}};
  track.scl = std::vector<AnimKey>{};
  track.vis = std::vector<AnimKey>{{0, {1, 0, 0}, Ease::Step, std::nullopt}};
  track.mods = std::vector<Motion>{{"rot", 1, "sine", 10, 2, 0.25}};
  clip.tracks = {{"obj_a", track}};
  clip.markers = std::vector<ClipMarker>{{0.5, "step"}};
  clip.layer = ClipLayer{"clip_b", 0.5};
  clip.snap = true;
  d.clips = {clip};
  d.activeClipId = "clip_a";
  d.poses = {Pose{"pose_a", "Rest", {{"obj_a", PosePart{{0, 0, 0}, {0, 1, 0}}}}}};
  d.references = {ReferencePicture{"ref1", "front", "data:image/png;base64,iVBORw==", "front", 64, 40, 0.5}};
  d.paintTiles = {{1, PaintTile{1, {2}}}};
  d.textureSheet = TextureSheet{2, 1, {1, 2}, "sheet"};

  SceneObject a;
  a.id = "obj_a";
  a.name = "Base";
  a.position = {1, 2, 3};
  a.pivot = {0.5, 0, 0.5};
  a.box = SpaceBox{{-16, 0, -16}, {15, 31, 15}};
  a.tag = 3;
  a.collision = Collision::Boxes;
  a.surfaceRes = 4;
  a.surface.set({0, 0, 0, 2}, Texels(16, 3));
  a.surface.set({0, 0, 0, 0}, Texels(16, 5));  // covered by the next cell: not written
  a.uv.set({0, 0, 0, 3}, UvPlacement{0, 0, 2, 2, 1, true});
  a.recolor = std::map<int, int>{{2, 1}};
  a.skin = SkinWeights{{"obj_c"}, {SkinCell{0, 0, 0, {0, 0, 0, 0}, {1, 0, 0, 0}}}};
  a.volume->set(0, 0, 0, 1);
  a.volume->set(1, 0, 0, 2);

  SceneObject b;
  b.id = "obj_b";
  b.name = "Copy";
  // Sharing the volume pointer makes b a linked copy of a, and the file must keep that link.
  b.volume = a.volume;
  b.position = {4, 0, 0};
  b.visible = false;
  b.locked = true;
  b.parent = "obj_a";
  b.cut = true;
  b.flipOf = "obj_a";
  b.ik = Reach{"obj_a", 2};
  b.tip = Vec3{0, 4, 0};
  b.link = ExternalLink{"/m/a.vox", 1, "s1"};
  b.variantOf = "obj_a";
  b.cons = std::vector<Constraint>{{"look", "obj_a", 0.5, {}, {}}, {"limit", "", 1, {-10, 0, 0}, {10, 0, 0}}};
  b.fillJoint = true;

  SceneObject c;
  c.id = "obj_c";
  c.name = "Lamp";
  c.position = {0.5, 6.5, 0.5};
  c.group = true;
  c.light = PointLight{};
  c.socket = Socket{{0, 1, 0}};
  PaintLayer base{"lay_1", "Base", true, 1, {}};
  base.map.set({5, 5, 5, 2}, Texels(64, 4));
  c.paintLayers = std::vector<PaintLayer>{base, PaintLayer{"lay_2", "Dirt", false, 0.5, {}}};
  c.paintLayer = 0;
  c.volume->set(5, 5, 5, 7);
  d.objects = {a, b, c};
  return d;
}

std::string text(const Bytes& bytes) { return toText(bytes); }

// The text is compared exactly, so any change to field order, spacing or number format in the
// writer needs golden.morl updated with it.
TEST(ProjectFileTest, WritesTheGoldenFileByteForByte) {
  EXPECT_EQ(text(serializeProject(goldenDocument())), readData("golden.morl"));
}

// Reading must need no repairs, must keep b's cells shared with a by pointer, and must restore
// each part. Writing the result again must reproduce the golden bytes.
TEST(ProjectFileTest, ReadsTheGoldenFileBackToTheSameDocument) {
  FakeClock clock;
  IdMaker ids(clock);
  const auto loaded = deserializeProject(readData("golden.morl"), ids, {});
  ASSERT_TRUE(loaded.ok()) << loaded.error();
  EXPECT_TRUE(loaded->repairs.empty()) << loaded->repairs.front();
  const DocumentData& d = loaded->data;
  ASSERT_EQ(d.objects.size(), 3u);
  EXPECT_EQ(d.objects[1].volume, d.objects[0].volume);  // still linked
  EXPECT_EQ(d.objects[0].skin, goldenDocument().objects[0].skin);
  EXPECT_EQ(d.objects[1].cons, goldenDocument().objects[1].cons);
  EXPECT_EQ(d.clips, goldenDocument().clips);
  EXPECT_EQ(d.poses, goldenDocument().poses);
  EXPECT_EQ(d.palettes, goldenDocument().palettes);
  EXPECT_EQ(d.objects[2].paintLayers, goldenDocument().objects[2].paintLayers);
  EXPECT_EQ(text(serializeProject(d)), readData("golden.morl"));
}

// Whole values lose their decimal point, negative zero is written as 0, and exponents appear
// without padding, as in 1e-7 and 1.5e+21.
TEST(ProjectFileTest, NumbersAreWrittenAsJsonReadersExpect) {
  struct Case {
    double value;
    const char* text;
  } cases[] = {{3.0, "3"}, {-0.0, "0"}, {0.1, "0.1"}, {1e-7, "1e-7"}, {1.5e21, "1.5e+21"}, {-2.25, "-2.25"}, {123456789, "123456789"}};
  for (const Case& c : cases) EXPECT_EQ(jsonNumber(c.value), c.text);
}

// Holds a damaged file, a check of what the load kept, and how many repair messages the load must
// report.
struct RepairCase {
  const char* name;
  std::string file;
  std::function<void(const LoadedDocument&)> check;
  std::size_t repairs;
};

// Builds a minimal version 2 file; extra top-level fields go before the objects list.
std::string fileWith(const std::string& objects, const std::string& extra = "") {
  return R"({"format":"morl","version":2)" + extra + R"(,"objects":[)" + objects + "]}";
}

TEST(ProjectFileTest, DamageIsRepairedNeverTrusted) {
  // Builds a full 256-entry palette whose slot 1 holds 0x1FF0000, a value wider than 24 bits,
  // which loads masked and counts no repair.
  std::string palette = "[";
  for (int i = 0; i < 256; ++i) palette += (i ? "," : "") + std::to_string(i == 1 ? 0x1FF0000 : 0);
  palette += "]";
  // Of the eight cells in the second case, only [0,0,0,1] and [1,0,0,9] survive. Slot 0, slot 256,
  // a fractional or out-of-range coordinate, a short entry and a string are all skipped, and
  // together they count as one repair.
  const RepairCase cases[] = {
      {"bad field types and ranges",
       fileWith(R"({"id":"a","name":7,"position":"here","tag":12,"light":{"color":"red","power":5},"ik":{"target":"a","chain":9},"collision":"sphere","cells":[]})"),
       [](const LoadedDocument& l) {
         // The numeric name, the text position and tag 12 are reset to defaults, and so is the
         // unknown collision kind. The light with a text colour is dropped, and chain 9 is clamped
         // to 5.
         const SceneObject& o = l.data.objects[0];
         EXPECT_EQ(o.name, "");
         EXPECT_EQ(o.position, Vec3{});
         EXPECT_EQ(o.tag, 0);
         EXPECT_FALSE(o.light);
         EXPECT_EQ(o.ik->chain, 5);  // a reach chain is 1 ... 5
         EXPECT_EQ(o.collision, Collision::None);
       },
       4},
      {"bad cells are skipped and counted",
       fileWith(R"({"id":"a","cells":[[0,0,0,1],[0,0,1,0],[0,0,2,256],[0.5,0,0,1],[70000,0,0,1],[1,2,3],"x",[1,0,0,9]]})"),
       [](const LoadedDocument& l) { EXPECT_EQ(l.data.objects[0].volume->voxelCount(), 2); }, 1},
      {"short palettes", fileWith(R"({"id":"a","cells":[]})", R"(,"palette":[1,2],"palettes":[{"id":"p","name":"P","colors":[1,2,3]}])"),
       [](const LoadedDocument& l) {
         // Both the short legacy palette and the short named palette give way to one Default
         // palette of default colours, one repair each.
         ASSERT_EQ(l.data.palettes.size(), 1u);
         EXPECT_EQ(l.data.palettes[0].name, "Default");
         EXPECT_EQ(l.data.palettes[0].colors, defaultColors());
       },
       2},
      {"colours masked to 24 bits", fileWith(R"({"id":"a","cells":[]})", R"(,"palette":)" + palette),
       [](const LoadedDocument& l) { EXPECT_EQ(l.data.palettes[0].colors[1], 0xFF0000u); }, 0},
      {"skin groups pointing past the bones",
       fileWith(R"({"id":"a","skin":{"bones":["b"],"cells":[0,0,0,0,0,0,0,500,500,0,0,1,1,1,3,0,0,0,1000,0,0,0]},"cells":[]})"),
       [](const LoadedDocument& l) { EXPECT_EQ(l.data.objects[0].skin->cells.size(), 1u); }, 1},
      {"face keys out of range", fileWith(R"({"id":"a","surface":{"99999999,0,0,2":"AAAA","0,0,0,9":"AAAA","x":"AAAA"},"cells":[[0,0,0,1]]})"),
       [](const LoadedDocument& l) { EXPECT_TRUE(l.data.objects[0].surface.empty()); }, 3},
      {"link chains, duplicate ids and parent cycles",
       fileWith(R"({"id":"a","parent":"b","cells":[[0,0,0,1]]},{"id":"b","parent":"a","linkOf":"a","cells":[]},)"
                R"({"id":"c","linkOf":"b","cells":[[5,5,5,2]]},{"id":"a","linkOf":"zz","cells":[[1,1,1,3]]})"),
       [](const LoadedDocument& l) {
         // a and b name each other as parents, c links to b (itself a link to a), and the second a
         // links to an unknown id. Links resolve to their root and a linked copy's own cells are
         // dropped. The duplicate id gets a new id, and one parent link of the circle is cut.
         const auto& o = l.data.objects;
         ASSERT_EQ(o.size(), 4u);
         EXPECT_EQ(o[1].volume, o[0].volume);
         EXPECT_EQ(o[2].volume, o[0].volume);  // linked to a copy: the chain ends at its root
         EXPECT_EQ(o[2].volume->get(5, 5, 5), 0) << "a linked copy's own cells are dropped";
         EXPECT_NE(o[3].id, "a");
         EXPECT_TRUE(!o[0].parent || !o[1].parent);  // the circle is broken
       },
       3},
      {"links to later objects, and links in a circle",
       fileWith(R"({"id":"a","linkOf":"b","cells":[]},{"id":"b","cells":[[1,1,1,4]]},)"
                R"({"id":"c","linkOf":"d","cells":[[2,2,2,5]]},{"id":"d","linkOf":"c","cells":[[3,3,3,6]]})"),
       [](const LoadedDocument& l) {
         // a links forward to b and still shares b's cells. c and d link to each other, so both of
         // those links are dropped and each keeps its own cells.
         const auto& o = l.data.objects;
         EXPECT_EQ(o[0].volume, o[1].volume);
         EXPECT_EQ(o[0].volume->get(1, 1, 1), 4);
         EXPECT_EQ(o[2].volume->get(2, 2, 2), 5);  // the circle is dropped: each keeps its cells
         EXPECT_EQ(o[3].volume->get(3, 3, 3), 6);
       },
       2},
      {"entries that are not objects before real ones",
       fileWith(R"(null,{"id":"a","cells":[[1,0,0,1]]},7,[1,2],"x",{"id":"b","cells":[[2,0,0,2]]})"),
       [](const LoadedDocument& l) {
         // The four entries that are not objects are skipped, one repair each, and each real
         // object keeps only its own cells.
         const auto& o = l.data.objects;
         ASSERT_EQ(o.size(), 2u);
         EXPECT_EQ(o[0].volume->get(1, 0, 0), 1);
         EXPECT_EQ(o[0].volume->voxelCount(), 1) << "a holds its own cells only";
         EXPECT_EQ(o[1].volume->get(2, 0, 0), 2);
       },
       4},
      {"positions out of range or between cells",
       fileWith(R"({"id":"a","position":[1e12,0,0],"cells":[]},{"id":"b","position":[0.5,-1.5,2.25],"cells":[]},)"
                R"({"id":"g","group":true,"position":[0.5,0,0],"cells":[]})"),
       [](const LoadedDocument& l) {
         // A position far out of range resets to zero. A voxel object's position rounds to whole
         // cells (0.5 to 1, -1.5 to -1, 2.25 to 2), while a group keeps 0.5.
         const auto& o = l.data.objects;
         EXPECT_EQ(o[0].position, Vec3{});
         EXPECT_EQ(o[1].position, (Vec3{1, -1, 2}));
         EXPECT_EQ(o[2].position, (Vec3{0.5, 0, 0})) << "groups are not voxel objects";
       },
       2},
      {"references", fileWith(R"({"id":"a","cells":[]})", R"(,"references":[{"id":"r1","image":"data:image/png;base64,AAAA","side":"front","size":5000,"opacity":0.01},)"
                                                         R"({"id":"r2","image":"http://x/y.png"},{"id":"r3","image":"data:image/png;base64,AAAA","side":"below"}])"),
       [](const LoadedDocument& l) {
         // r2, whose image is not a data URL, and r3 are dropped. The kept reference has its size
         // clamped from 5000 to 1024 and its opacity raised from 0.01 to 0.05.
         ASSERT_EQ(l.data.references.size(), 1u);
         EXPECT_EQ(l.data.references[0].size, 1024);
         EXPECT_DOUBLE_EQ(l.data.references[0].opacity, 0.05);
       },
       2},
      {"an object without cells", fileWith(R"({"id":"a"})"),
       [](const LoadedDocument& l) { EXPECT_EQ(l.data.objects[0].volume->voxelCount(), 0); }, 1},
      {"clips out of range", fileWith(R"({"id":"a","cells":[]})", R"(,"clips":[{"id":"c","fps":500,"duration":9999,"tracks":{"a":{"rot":[{"t":"x"}],"off":[]}}}])"),
       [](const LoadedDocument& l) {
         // fps 500 clamps to 120 and duration 9999 clamps to 600. The rotation key with a text
         // time is dropped, leaving that track with no keys.
         EXPECT_EQ(l.data.clips[0].fps, 120);
         EXPECT_EQ(l.data.clips[0].duration, 600);
         EXPECT_TRUE(l.data.clips[0].tracks[0].second.rot.empty());
       },
       1},
  };
  // Each case gets its own clock and IdMaker, so ids made in one case cannot affect the next.
  for (const RepairCase& c : cases) {
    SCOPED_TRACE(c.name);
    FakeClock clock;
    IdMaker ids(clock);
    const auto loaded = deserializeProject(c.file, ids, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    c.check(*loaded);
    // The first repair message is printed to help trace a wrong count.
    EXPECT_EQ(loaded->repairs.size(), c.repairs) << (loaded->repairs.empty() ? "" : loaded->repairs.front());
  }
}

// Maps are read in file order however large they are (large ones are indexed while parsing);
// a key given twice keeps its first place and takes its last value.
TEST(ProjectFileTest, MapsKeepTheirFileOrderAndTheLastValueOfARepeatedKey) {
  // Running at 5 and at 40 faces covers both small maps and the large ones that are indexed while
  // parsing.
  for (const int faces : {5, 40}) {
    SCOPED_TRACE(faces);
    // Faces x = 0 ... faces - 1 listed in a scrambled order; the third one comes again last.
    std::vector<int> listed;
    // 7 shares no factor with 5 or 40, so (i * 7 + 3) % faces lists every x exactly once; for 5
    // faces the order is 3, 0, 2, 4, 1.
    for (int i = 0; i < faces; ++i) listed.push_back((i * 7 + 3) % faces);
    std::string uv, tracks;
    for (const int x : listed) {
      uv += fmt::format(R"({}"{},0,0,2":[{},0,1,1,0,0])", uv.empty() ? "" : ",", x, x);
      tracks += fmt::format(R"({}"obj_{}":{{"rot":[{{"t":{},"v":[0,0,0]}}],"off":[]}})", tracks.empty() ? "" : ",", x, x);
    }
    // The repeat of listed[2] comes last, with x 99 and an empty rotation list: it must take that
    // value yet stay in its first place.
    uv += fmt::format(R"(,"{},0,0,2":[99,0,1,1,0,0])", listed[2]);
    tracks += fmt::format(R"(,"obj_{}":{{"rot":[],"off":[]}})", listed[2]);
    const std::string file = fileWith(R"({"id":"a","cells":[],"uv":{)" + uv + "}}",
                                      R"(,"clips":[{"id":"c","name":"Walk","tracks":{)" + tracks + "}}]");
    FakeClock clock;
    IdMaker ids(clock);
    const auto loaded = deserializeProject(file, ids, {});
    ASSERT_TRUE(loaded.ok()) << loaded.error();
    std::vector<int> uvOrder, trackOrder;
    for (const auto& [face, placement] : loaded->data.objects[0].uv) {
      uvOrder.push_back(face.x);
      EXPECT_EQ(placement.x, face.x == listed[2] ? 99 : face.x);
    }
    for (const auto& [id, track] : loaded->data.clips.at(0).tracks) {
      // Strips "obj_" to get back the x the id was made from.
      trackOrder.push_back(std::stoi(id.substr(4)));
      EXPECT_EQ(track.rot.size(), id == "obj_" + std::to_string(listed[2]) ? 0u : 1u) << id;
    }
    EXPECT_EQ(uvOrder, listed);
    EXPECT_EQ(trackOrder, listed);
  }
}

// Each refusal gives a set message. The cases are another format, version 3, a version 2 file
// without objects, and a root that is not an object. A JSON syntax error is passed through with
// the parser's own text, and arrays nested 100 deep are refused.
TEST(ProjectFileTest, RefusedFilesAndOlderVersions) {
  FakeClock clock;
  IdMaker ids(clock);
  const std::vector<Palette> current = {Palette{"pal_x", "Mine", defaultColors(), {}, {}}};
  struct Case {
    std::string file;
    std::string error;
  } refused[] = {{R"({"format":"vox","version":2,"objects":[]})", "Not a Morl project"},
                 {R"({"format":"morl","version":3,"objects":[]})", "Unsupported project version 3"},
                 {R"({"format":"morl","version":2})", "Unsupported project version 2"},
                 {R"([1,2])", "Not a Morl project"},
                 {R"({"format":"morl","version":2,"objects":[{"id":"a","cells":[[1,2,3,4],[5,6 x]]}]})",
                  "[json.exception.parse_error.101] parse error at line 1, column 75: syntax error while parsing array - "
                  "invalid literal; last read: '6 x'; expected ']'"},
                 {R"({"format":"morl","version":2,"objects":[{"id":"a","tag":)" + std::string(100, '[') +
                      std::string(100, ']') + "}]}",
                  "The file nests too deeply"}};
  for (const Case& c : refused) {
    SCOPED_TRACE(c.error);
    const auto loaded = deserializeProject(c.file, ids, current);
    ASSERT_FALSE(loaded.ok());
    EXPECT_EQ(loaded.error(), c.error);
  }
  // A cut-off file is refused too; only the failure is checked.
  EXPECT_FALSE(deserializeProject("{\"format\":", ids, current).ok());

  // A version 1 file of the older format, with cells at the top level, loads as one object named
  // "Model". Its slot 0 cell is skipped, leaving 2 voxels.
  const auto old = deserializeProject(R"({"format":"semlo","version":1,"cells":[[0,0,0,1],[1,0,0,2],[2,0,0,0]]})", ids, current);
  ASSERT_TRUE(old.ok());
  EXPECT_EQ(old->data.objects[0].name, "Model");
  EXPECT_EQ(old->data.objects[0].volume->voxelCount(), 2);
  EXPECT_EQ(old->data.palettes, current);  // no palette in the file: the ones in memory stay
}

// 30 × 30 × 30 cells need 27,000 × 32,768 = 884,736,000 bytes, which is reported as 0.9 GB. A
// budget of 512 MiB, shown as 0.5 GB, refuses the file before anything is built, while 2 GiB lets
// it open.
TEST(ProjectFileTest, FilesThatWouldExhaustMemoryAreRefusedBeforeBuilding) {
  // 27,000 cells 32 apart: one chunk each, 32 KiB apiece in memory from 0.5 MB of text.
  std::string cells;
  for (int x = 0; x < 30; ++x) {
    for (int y = 0; y < 30; ++y) {
      for (int z = 0; z < 30; ++z) cells += fmt::format("{}[{},{},{},1]", cells.empty() ? "" : ",", x * 32, y * 32, z * 32);
    }
  }
  const std::string file = fileWith(R"({"id":"a","cells":[)" + cells + "]}");
  FakeClock clock;
  IdMaker ids(clock);
  const std::uint64_t saved = memoryBudget();
  setMemoryBudget(512ull << 20);
  const auto refused = deserializeProject(file, ids, {}, "spread.morl");
  setMemoryBudget(2ull << 30);
  const auto opened = deserializeProject(file, ids, {}, "spread.morl");
  // The budget is restored before any ASSERT can end the test early, so later tests see the old
  // limit.
  setMemoryBudget(saved);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error(), "spread.morl would need 0.9 GB of memory to open (limit 0.5 GB)");
  ASSERT_TRUE(opened.ok()) << opened.error();
  EXPECT_EQ(opened->data.objects[0].volume->voxelCount(), 27'000);
}

// A new project with a linked object and a paint tile is captured, written and read into a second
// Project. The second project's dump and paint tiles must match, and it must start with no unsaved
// changes.
TEST(ProjectFileTest, ProjectsRoundTripThroughTheDocument) {
  FakeClock clock;
  Project project(clock);
  project.loadNewProject();
  NewObject linked;
  linked.shareWith = project.activeId();
  project.addObject("Link", linked);
  project.setPaintTile(3, PaintTile{2, {1, 2, 3, 4}});
  const std::string before = morl::testing::dumpProject(project);
  const Bytes bytes = serializeProject(project.capture());
  Project other(clock);
  IdMaker ids(clock);
  // The second project's palettes are passed as the ones already in memory.
  auto loaded = deserializeProject(toText(bytes), ids, other.palettes());
  ASSERT_TRUE(loaded.ok());
  other.replaceDocument(std::move(loaded->data));
  EXPECT_EQ(morl::testing::dumpProject(other), before);
  EXPECT_EQ(other.paintTiles(), project.paintTiles());
  EXPECT_FALSE(other.hasUnsavedChanges());
}

}  // namespace
}  // namespace morl
