// The system's file pickers on Linux: a picker program, when one is installed.
#include "host/native_dialogs.h"

namespace morl {

std::unique_ptr<FileDialogs> systemFileDialogs(EditorLoop& loop, WorkerPool& pool, std::filesystem::path startFolder) {
  return ExternalFileDialogs::detect(loop, pool, std::move(startFolder));
}

}  // namespace morl
