// document_rig.h - A document with the services its file flows use, all in memory: the editor
// loop, a worker pool, an in-memory file host, scripted pickers, the dialog queue and recorded
// toasts. Test fixtures derive from it.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <functional>

#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/file_access.h"
#include "core/worker_pool.h"
#include "model/project.h"
#include "support/fake_host.h"
#include "support/recording.h"

namespace morl::testing {

class DocumentRig : public ::testing::Test {
 protected:
  /// Runs the loop until `done` holds (jobs answer from the worker pool); fails the test when it
  /// never does.
  void settle(const std::function<bool()>& done) {
    for (int i = 0; i < 5000 && !done(); ++i) {
      loop.runPending();
      loop.waitForWork(std::chrono::milliseconds(1));
    }
    ASSERT_TRUE(done());
  }

  SystemClock clock;
  EditorLoop loop{clock};
  WorkerPool pool{2};
  Project project{clock, &loop};
  MemoryFileHost host;
  ScriptedFileDialogs pickers;
  FileAccess files{host, pickers};
  DialogQueue dialogs;
  RecordingToasts toasts;
};

}  // namespace morl::testing
