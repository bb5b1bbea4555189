#include "render/chunk_meshing.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "model/palette_commands.h"
#include "support/recording.h"

namespace morl {
namespace {

using namespace std::chrono_literals;

// Workers that answer only when the test says so, in the order it picks.
class FakeWorkers final : public MeshWorkers {
 public:
  struct Sent {
    MeshRequest request;
    Reply reply;
    Failure failed;
    std::size_t worker;
  };
  std::size_t size() const override { return count; }
  void grow(std::size_t n) override { count = std::max(count, n); }
  void send(std::size_t worker, MeshRequest request, Reply reply, Failure failed) override {
    sent.push_back({std::move(request), std::move(reply), std::move(failed), worker});
  }
  // Answers the batch at `index` of those waiting.
  void answer(std::size_t index) {
    Sent s = std::move(sent[index]);
    sent.erase(sent.begin() + static_cast<long>(index));
    s.reply(s.request.batch, runMeshRequest(s.request));
  }
  void fail(std::size_t index) {
    Sent s = std::move(sent[index]);
    sent.erase(sent.begin() + static_cast<long>(index));
    s.failed(s.request.batch, "out of memory");
  }

  std::size_t count = 1;
  std::vector<Sent> sent;
};

// What every object's meshes must be: each chunk meshed afresh from the document.
std::map<std::string, std::map<CellKey, std::pair<std::optional<CompactMesh>, std::optional<CompactMesh>>>> freshMeshes(
    const Project& project) {
  std::map<std::string, std::map<CellKey, std::pair<std::optional<CompactMesh>, std::optional<CompactMesh>>>> out;
  SlotSet clear{};
  for (const int slot : project.clearSlots()) clear[static_cast<std::size_t>(slot)] = true;
  for (const SceneObject* o : project.objects()) {
    const bool cutter = project.isCutter(*o);
    const Volume* volume = cutter ? o->volume.get() : project.evaluatedVolume(o->id);
    volume->forEachChunk([&](const Chunk& c) {
      MeshJob job;
      job.chunk = {c.cx, c.cy, c.cz};
      job.cut = cutter;
      job.volume = std::shared_ptr<const Volume>(std::shared_ptr<const Volume>(), volume);
      MeshResult r = meshJob(job, project.paletteFor(o->id), clear);
      if (r.opaque || r.clear) out[o->id][job.chunk.packed()] = {std::move(r.opaque), std::move(r.clear)};
    });
  }
  return out;
}

class ChunkMeshingTest : public ::testing::Test {
 protected:
  void expectFresh() {
    const auto expected = freshMeshes(project);
    std::map<std::string, std::map<CellKey, std::pair<std::optional<CompactMesh>, std::optional<CompactMesh>>>> stored;
    for (const auto& [id, chunks] : meshing->meshes()) {
      for (const auto& [key, m] : chunks) {
        stored[id][key] = {m.opaque ? std::optional(*m.opaque) : std::nullopt,
                           m.clear ? std::optional(*m.clear) : std::nullopt};
      }
    }
    // Objects without any mesh may keep an empty entry.
    std::erase_if(stored, [](const auto& entry) { return entry.second.empty(); });
    for (const auto& [id, chunks] : stored) {
      EXPECT_TRUE(expected.count(id)) << id << " has " << chunks.size() << " stale chunks, object "
                                      << (project.object(id) ? "exists" : "is gone");
    }
    ASSERT_EQ(stored.size(), expected.size());
    for (const auto& [id, chunks] : expected) {
      ASSERT_TRUE(stored.count(id)) << id;
      for (const auto& [key, m] : stored[id]) {
        if (!chunks.count(key)) {
          const Cell c = unpackCell(key);
          const SceneObject* o = project.object(id);
          const Volume* v = project.isCutter(*o) ? o->volume.get() : project.evaluatedVolume(id);
          const Chunk* chunk = v->chunk(c.x, c.y, c.z);
          ADD_FAILURE() << "stale " << id << " chunk " << chunkKey(c.x, c.y, c.z) << " volume chunk "
                        << (chunk ? std::to_string(chunk->count) : "none") << " cut " << o->cut
                        << " cutters " << project.cuttersOf(id).size() << " own chunk "
                        << (o->volume->chunk(c.x, c.y, c.z) ? "yes" : "no");
        }
      }
      ASSERT_EQ(stored[id].size(), chunks.size()) << id;
      for (const auto& [key, pair] : chunks) {
        ASSERT_TRUE(stored[id].count(key)) << id << " " << key;
        EXPECT_TRUE(stored[id][key] == pair) << id << " chunk " << key;
      }
    }
  }
  // Cells inside `chunks` chunks along x from chunk x0, away from chunk faces: exactly that many
  // dirty chunks.
  std::vector<CellWrite> slab(int x0, int chunks, int slot) {
    std::vector<CellWrite> cells;
    for (int c = x0; c < x0 + chunks; ++c) {
      for (int k = 1; k < 31; k += 4) cells.push_back({c * 32 + k, 5, 5, slot});
    }
    return cells;
  }
  void runLoop() { loop.runPending(); }
  void answerAll() {
    for (int i = 0; i < 1000 && (!workers.sent.empty() || loop.runPending() > 0); ++i) {
      while (!workers.sent.empty()) workers.answer(0);
    }
  }
  void randomEdits(unsigned seed, const std::function<void(std::mt19937&)>& answer, const std::function<void()>& failOne,
                   const std::function<void()>& finish);
  void start(std::size_t target = 3) {
    meshing = std::make_unique<ChunkMeshing>(ChunkMeshing::Services{
        project, loop, &workers, target, nullptr, [this](const std::string& line) { warnings.push_back(line); }, priority});
  }

  FakeClock clock;
  EditorLoop loop{clock};
  Project project{clock, &loop};
  FakeWorkers workers;
  std::vector<std::string> warnings;
  morl::testing::RecordingToasts toasts;
  std::unique_ptr<ChunkMeshing> meshing;
  std::function<double(const std::string&, ChunkCoord)> priority;
};

TEST(ChunkMeshingPool, SizeFollowsTheProcessorCount) {
  const std::pair<unsigned, std::size_t> cases[] = {{0, 2}, {1, 1}, {2, 1}, {3, 1}, {4, 2}, {8, 6}, {64, 6}};
  for (const auto& [processors, size] : cases) EXPECT_EQ(ChunkMeshing::poolSize(processors), size) << processors;
}

TEST_F(ChunkMeshingTest, SmallEditsMeshAtOnceAndLargeOnesInTheBackground) {
  start();
  project.writeCells("Paint", slab(0, 8, 1));  // 8 chunks (and their neighbours' edges)
  EXPECT_TRUE(workers.sent.empty());
  expectFresh();

  project.writeCells("Paint", slab(16, 9, 2));
  EXPECT_TRUE(workers.sent.empty());  // flushed at the end of the loop turn
  runLoop();
  ASSERT_FALSE(workers.sent.empty());
  // 9 jobs, one worker: batches of max(2, ceil(9 / 3)) = 3.
  ASSERT_EQ(workers.sent.size(), 3u);
  for (const auto& s : workers.sent) {
    EXPECT_EQ(s.request.jobs.size(), 3u);
    for (const MeshJob& job : s.request.jobs) EXPECT_EQ(job.id, project.activeId());
  }
  answerAll();
  expectFresh();
  EXPECT_TRUE(meshing->idle());

  // The pool grows after 2 s.
  EXPECT_EQ(workers.size(), 1u);
  clock.advance(2000ms);
  runLoop();
  EXPECT_EQ(workers.size(), 3u);
}

TEST_F(ChunkMeshingTest, OnlyTheNewestResultOfAChunkIsApplied) {
  start();
  project.writeCells("Paint", slab(0, 9, 1));
  runLoop();
  auto first = std::move(workers.sent);
  workers.sent.clear();
  project.writeCells("Paint", slab(0, 9, 3));
  runLoop();
  answerAll();
  // The older answers arrive last and are dropped.
  for (auto& s : first) s.reply(s.request.batch, runMeshRequest(s.request));
  expectFresh();
}

TEST_F(ChunkMeshingTest, AResultInFlightForAChunkThatEmptiedDoesNotSurviveAFullRefresh) {
  start();
  DocumentData empty = project.capture();
  project.writeCells("Paint", slab(0, 9, 1));
  runLoop();
  ASSERT_FALSE(workers.sent.empty());
  // The same object, now empty, comes back with a full refresh; nothing asks for its chunks.
  project.replaceDocument(std::move(empty));
  answerAll();
  expectFresh();
  EXPECT_TRUE(meshing->meshes().empty() || meshing->meshes().begin()->second.empty());
}

TEST_F(ChunkMeshingTest, AHoldWaitsOnlyForTheRequestsItForced) {
  start();
  const std::string id = project.activeId();
  project.writeCells("Paint", slab(0, 9, 1));
  runLoop();
  const std::size_t before = workers.sent.size();
  ASSERT_GT(before, 0u);

  bool released = false;
  meshing->hold(id, [&] { released = true; });
  project.writeCells("Paint", {{CellWrite{5, 5, 5, 4}}});  // one chunk: forced to the background
  runLoop();
  ASSERT_EQ(workers.sent.size(), before + 1);
  // The answers to the earlier requests do not release the hold.
  for (std::size_t i = 0; i < before; ++i) workers.answer(0);
  EXPECT_FALSE(released);
  EXPECT_TRUE(meshing->held(id));
  workers.answer(0);
  EXPECT_TRUE(released);
  expectFresh();

  // A hold nothing answers goes after 3 s; settleHolds releases one that waits for nothing.
  bool timedOut = false;
  meshing->hold(id, [&] { timedOut = true; });
  project.writeCells("Paint", {{CellWrite{6, 5, 5, 4}}});
  runLoop();
  clock.advance(2999ms);
  runLoop();
  EXPECT_FALSE(timedOut);
  clock.advance(1ms);
  runLoop();
  EXPECT_TRUE(timedOut);
  bool settled = false;
  meshing->hold(id, [&] { settled = true; });
  meshing->settleHolds({id});
  EXPECT_TRUE(settled);
  answerAll();
  expectFresh();
}

TEST_F(ChunkMeshingTest, AFailedWorkerMeansMeshingOnTheEditorThread) {
  start();
  project.writeCells("Paint", slab(0, 12, 1));
  runLoop();
  ASSERT_GE(workers.sent.size(), 2u);
  workers.fail(0);
  EXPECT_FALSE(meshing->hasWorkers());
  EXPECT_EQ(warnings.front(), "Mesh worker failed; meshing on the main thread");
  // Everything outstanding was meshed here; late answers of the old pool change nothing.
  answerAll();
  expectFresh();
  project.writeCells("Paint", slab(0, 12, 2));
  runLoop();
  EXPECT_TRUE(workers.sent.empty());
  expectFresh();
}

TEST_F(ChunkMeshingTest, CuttersMeshTheirOwnCellsAllOpaque) {
  PaletteCommands palettes(project, toasts);
  palettes.setMaterialKind({7}, MaterialKind::Glass);
  const std::string base = project.activeId();
  project.writeCells("Paint", {{CellWrite{0, 0, 0, 1}, CellWrite{1, 0, 0, 1}, CellWrite{2, 0, 0, 7}}});
  start();
  NewObject hole;
  hole.cut = true;
  hole.parent = base;
  hole.cells = {{1, 0, 0, 7}, {1, 1, 0, 7}};
  const std::string cutter = project.addObject("Add cutter", hole);
  expectFresh();
  const auto& chunks = meshing->meshes().at(cutter);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_TRUE(chunks.begin()->second.opaque);
  EXPECT_FALSE(chunks.begin()->second.clear);
  // The base lost the cut cell and keeps its glass as a clear mesh.
  EXPECT_TRUE(meshing->meshes().at(base).begin()->second.clear);
}

TEST_F(ChunkMeshingTest, ABigRefreshGoesOutNearestFirstInSharedRequestsAndIsAppliedInSlices) {
  // 600 chunks in one object, and twelve objects of one chunk each, one of them recoloured: far
  // more than the editor thread meshes at once, though each small object has a single chunk.
  std::vector<CellWrite> spread;
  for (int i = 0; i < 600; ++i) spread.push_back({(i % 30) * 32 + 3, 3, (i / 30) * 32 + 3, 1});
  project.writeCells("Spread", spread);
  std::vector<std::string> small;
  for (int i = 0; i < 12; ++i) {
    NewObject o;
    o.position = {static_cast<double>(-64 * (i + 1)), 0, 0};
    o.cells = {{1, 1, 1, 2}};
    small.push_back(project.addObject("Add", o));
  }
  project.setRecolor(small[5], 2, 9);
  priority = [this](const std::string& id, ChunkCoord chunk) {
    return project.object(id)->position.x + chunk.x * 32.0 + chunk.z * 0.001;
  };
  start(1);
  EXPECT_EQ(meshing->syncMeshed(), 0u);
  runLoop();
  ASSERT_FALSE(workers.sent.empty());

  // Every request holds one palette, which is the palette of each of its objects; objects that
  // share a palette share requests; the jobs leave in priority order within each palette.
  std::map<std::string, std::size_t> requestsOf;
  double last = -1e9;
  for (const auto& s : workers.sent) {
    std::set<std::string> ids;
    for (const MeshJob& job : s.request.jobs) {
      EXPECT_EQ(project.paletteFor(job.id), s.request.palette) << job.id;
      ids.insert(job.id);
      if (job.id != small[5]) {
        const double p = priority(job.id, job.chunk);
        EXPECT_GE(p, last);
        last = p;
      }
    }
    for (const std::string& id : ids) ++requestsOf[id];
  }
  EXPECT_EQ(requestsOf[small[5]], 1u);
  EXPECT_EQ(workers.sent.front().request.jobs.front().id, small.back());  // the lowest priority
  EXPECT_LT(workers.sent.size(), 612u / 2);

  // The answers are applied at most kAppliedPerTurn per loop turn; what was posted in between
  // runs first.
  while (!workers.sent.empty()) workers.answer(0);
  const auto stored = [this] {
    std::size_t n = 0;
    for (const auto& [id, chunks] : meshing->meshes()) n += chunks.size();
    return n;
  };
  EXPECT_EQ(stored(), 0u);
  std::size_t storedWhenPostedRan = 0;
  loop.post([&] { storedWhenPostedRan = stored(); });
  runLoop();
  EXPECT_EQ(storedWhenPostedRan, ChunkMeshing::kAppliedPerTurn);
  EXPECT_FALSE(meshing->idle());
  runLoop();
  EXPECT_TRUE(meshing->idle());
  expectFresh();
}

// Random edits, undo and redo, objects and cutters coming and going, material changes, whole
// documents replaced, holds, time passing and (late) a failing worker; `answer` lets some of
// the outstanding work come back. At the end every stored mesh must be a fresh mesh.
void ChunkMeshingTest::randomEdits(unsigned seed, const std::function<void(std::mt19937&)>& answer,
                                   const std::function<void()>& failOne, const std::function<void()>& finish) {
  PaletteCommands palettes(project, toasts);
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> pick(0, 99), coordinate(-70, 70), slot(1, 9);
  std::vector<DocumentData> saved;
  const auto anyObject = [&] { return project.order()[static_cast<std::size_t>(pick(random)) % project.order().size()]; };
  for (int step = 0; step < 160; ++step) {
    const int what = pick(random);
    if (what < 40) {
      std::vector<CellWrite> cells;
      const int n = pick(random) < 20 ? 400 : 12;
      const int x0 = coordinate(random), y0 = coordinate(random), z0 = coordinate(random);
      std::uniform_int_distribution<int> near(0, n > 100 ? 90 : 6);
      for (int i = 0; i < n; ++i) {
        cells.push_back({x0 + near(random), y0 + near(random), z0 + near(random), pick(random) < 20 ? 0 : slot(random)});
      }
      project.writeCells("Paint", cells);
    } else if (what < 48) {
      NewObject o;
      o.cells = {{coordinate(random), coordinate(random), coordinate(random), slot(random)}};
      if (pick(random) < 50) {
        o.cut = true;
        o.parent = anyObject();
        for (int i = 0; i < 30; ++i) o.cells.push_back({i % 7, i / 7, 0, slot(random)});
      }
      project.addObject("Add", o);
    } else if (what < 53 && project.objectCount() > 1) {
      project.removeObject("Delete", anyObject());
    } else if (what < 60) {
      project.undo();
    } else if (what < 64) {
      project.redo();
    } else if (what < 67) {
      palettes.setMaterialKind({slot(random)}, pick(random) < 50 ? MaterialKind::Water : MaterialKind::Solid);
    } else if (what < 70) {
      ObjectPatch patch;
      patch.visible = pick(random) < 50;
      project.setProps("Show", anyObject(), patch);
    } else if (what < 72) {
      saved.push_back(project.capture());
    } else if (what < 74 && !saved.empty()) {
      project.replaceDocument(std::move(saved.back()));
      saved.pop_back();
    } else if (what < 78) {
      meshing->hold(project.activeId(), [] {});
    } else if (what < 80) {
      meshing->settleHolds({project.activeId()});
    } else if (what < 85) {
      clock.advance(std::chrono::milliseconds(pick(random) * 40));
    } else if (what < 86 && step > 140) {
      failOne();
    } else {
      answer(random);
    }
    runLoop();
  }
  finish();
  EXPECT_TRUE(meshing->idle());
  expectFresh();
}

TEST_F(ChunkMeshingTest, RandomEditsEndWithEveryMeshFresh) {
  for (const unsigned seed : {7u, 12u}) {
    SCOPED_TRACE(seed);
    start(4);
    randomEdits(
        seed,
        [&](std::mt19937& random) {
          runLoop();
          for (int k = static_cast<int>(random() % 4); k > 0 && !workers.sent.empty(); --k) {
            workers.answer(random() % workers.sent.size());
          }
        },
        [&] {
          if (!workers.sent.empty()) workers.fail(0);
        },
        [&] {
          answerAll();
          clock.advance(3000ms);  // holds that wait for nothing more
          runLoop();
          answerAll();
        });
    meshing.reset();
    workers.sent.clear();
  }
}

// The same with real threads: run under ThreadSanitizer too (scripts/test does).
TEST_F(ChunkMeshingTest, RandomEditsWithRealWorkersEndWithEveryMeshFresh) {
  std::atomic<int> requests{0};
  std::atomic<int> failAt{600};  // a worker fails late in the run
  ThreadMeshWorkers threads(loop, 2, [&](const MeshRequest& request) {
    if (requests++ == failAt.load()) throw std::runtime_error("worker crashed");
    return runMeshRequest(request);
  });
  meshing = std::make_unique<ChunkMeshing>(ChunkMeshing::Services{
      project, loop, &threads, 3, nullptr, [this](const std::string& line) { warnings.push_back(line); }, {}});
  const auto settle = [&] {
    // Slow hosts (an emulated Windows build) take seconds for the last batches: wait on the
    // wall clock, not on a count of turns.
    const auto deadline = std::chrono::steady_clock::now() + 60s;
    while (!meshing->idle() && std::chrono::steady_clock::now() < deadline) {
      loop.runPending();
      if (meshing->inflightBatches() > 0) std::this_thread::sleep_for(200us);
      if (meshing->inflightBatches() == 0 && !meshing->idle()) clock.advance(3000ms);  // holds
    }
  };
  randomEdits(
      11, [&](std::mt19937&) { loop.runPending(); },
      [] {}, settle);
  ASSERT_GT(requests.load(), 600);
  EXPECT_EQ(warnings.front(), "Mesh worker failed; meshing on the main thread");
  EXPECT_FALSE(meshing->hasWorkers());
  meshing.reset();
}

}  // namespace
}  // namespace morl
