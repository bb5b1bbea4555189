/*
 * Connects .vox reading and writing to the editor's project, dialogs and toasts. Imports from the
 * open dialog, dropped paths or launch arguments first pass `okToDiscard`, then the bytes are
 * parsed and turned into scene objects on the worker pool, and the result is loaded into the
 * project in the loop's callback. Exports take copy-on-write snapshots of the evaluated volumes of
 * the exported objects and write them with `writeVox`: all of them as one model on a worker, or
 * each as its own file. `lastExport_` remembers the last saved .vox path so `exportAgain` can
 * repeat it.
 */
#include "formats/voxel_files.h"

#include <algorithm>
#include <map>
#include <new>
#include <set>

#include "core/error_report.h"
#include "core/memory_budget.h"
#include "core/paths.h"
#include "core/text.h"
#include "formats/file_names.h"

namespace morl {
namespace {

// Adds "s" unless n is 1: plural(1, "file") gives "1 file" and plural(3, "file") gives "3 files".
std::string plural(std::uint64_t n, const std::string& word) { return groupDigits(static_cast<long long>(n)) + " " + word + (n == 1 ? "" : "s"); }

// Takes the text after the last dot, so "a.tar.VOX" gives "vox". A name with no dot gives an empty
// string.
std::string lowerExtension(std::string_view name) {
  const auto dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : asciiLower(name.substr(dot + 1));
}

// The name without its extension (for a project named after an imported file).
std::string stem(std::string_view name) {
  // A dot at index 0 is not treated as an extension, so ".vox" stays ".vox". "a.b.vox" gives
  // "a.b".
  const auto dot = name.rfind('.');
  return std::string(dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot));
}

// The separator goes only between items, so an empty list gives "" and a single item comes back
// unchanged.
std::string joined(const std::vector<std::string>& texts, std::string_view separator) {
  std::string out;
  for (const std::string& t : texts) {
    if (!out.empty()) out += separator;
    out += t;
  }
  return out;
}

// A view, not a copy: the span is valid only while `bytes` lives and is not resized.
std::span<const std::uint8_t> asBytes(const Bytes& bytes) {
  return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

Bytes toBytes(std::vector<std::uint8_t> raw) {
  Bytes out(raw.size());
  std::transform(raw.begin(), raw.end(), out.begin(), [](std::uint8_t b) { return static_cast<std::byte>(b); });
  return out;
}

// The objects an export writes: visible, neither groups nor cutters, in object order.
std::vector<const SceneObject*> exportedObjects(const Project& project) {
  std::vector<const SceneObject*> out;
  for (const SceneObject* o : project.objects()) {
    // Groups, cutters and hidden objects are skipped. The order of `project.objects()` is kept,
    // and so is the order in which cells are written.
    if (o->isGroup() || project.isCutter(*o) || !project.isVisible(o->id)) continue;
    out.push_back(o);
  }
  return out;
}

}  // namespace

// For example, 2 objects with one warning give "Imported 2 objects, <count> voxels. <warning>".
// Several warnings are joined with spaces.
std::string VoxelFiles::importMessage(const Summary& imported) {
  std::string message = "Imported " + plural(imported.objects, "object") + ", " +
                        groupDigits(static_cast<long long>(imported.voxels)) + " voxels";
  if (!imported.warnings.empty()) message += ". " + joined(imported.warnings, " ");
  return message;
}

// The list is built once, on first use, and shared by the open dialog's filter and
// `isVoxelFileName`.
const std::vector<std::string>& voxelFileExtensions() {
  static const std::vector<std::string> extensions = {"vox"};
  return extensions;
}

bool isVoxelFileName(std::string_view name) {
  const auto& known = voxelFileExtensions();
  // The extension is lowercased before comparing, so "Tree.VOX" matches "vox".
  return std::find(known.begin(), known.end(), lowerExtension(name)) != known.end();
}

Result<VoxFile> readVoxelFile(std::string_view fileName, std::span<const std::uint8_t> bytes) {
  const std::string extension = lowerExtension(fileName);
  // Only the name decides the format: .vox bytes under another extension are refused before
  // `readVox` sees them.
  if (extension != "vox") return fail("Unsupported file type: ." + extension);
  try {
    auto read = readVox(bytes);
    // The budget is checked only after a successful read. A read error from `readVox` is returned
    // as it is. Running out of memory while parsing becomes a failure with a readable message, not
    // an exception.
    if (read && read->memoryNeed > memoryBudget()) return fail(memoryRefusal(fileName, read->memoryNeed, memoryBudget()));
    return read;
  } catch (const std::bad_alloc&) {
    return fail(outOfMemoryMessage(fileName));
  }
}

// Each `VoxObject` becomes one `SceneObject`. Its cells come from `localCells` in the object's own
// coordinates, and `position` carries the offset. `voxels` is summed from each volume's own count
// after filling. The palette is taken only when the file had exactly 256 RGBA entries; otherwise
// `out.palette` keeps its default.
ImportedDocument buildImport(const VoxFile& file) {
  ImportedDocument out;
  for (const VoxObject& object : file.objects) {
    auto o = std::make_unique<SceneObject>();
    o->name = object.name;
    o->position = {static_cast<double>(object.position[0]), static_cast<double>(object.position[1]),
                   static_cast<double>(object.position[2])};
    o->visible = object.visible;
    for (const auto& c : file.localCells(object)) o->volume->set(c[0], c[1], c[2], static_cast<std::uint8_t>(c[3]));
    out.voxels += static_cast<std::uint64_t>(o->volume->voxelCount());
    out.objects.push_back(std::move(o));
  }
  if (file.palette.size() == 256) {
    Colors colors{};
    std::copy(file.palette.begin(), file.palette.end(), colors.begin());
    out.palette = colors;
  }
  out.warnings = file.warnings;
  return out;
}

void VoxelFiles::parseAndLoad(std::string fileName, Bytes bytes, Loaded loaded,
                              std::function<void(const std::string&)> failed, Done done) {
  // The bytes are moved into a `shared_ptr` so the worker lambda can hold them without copying the
  // buffer.
  auto shared = std::make_shared<Bytes>(std::move(bytes));
  runInBackground<std::shared_ptr<ImportedDocument>>(
      s_.pool, s_.loop,
      [fileName, shared]() -> std::shared_ptr<ImportedDocument> {
        const auto read = readVoxelFile(fileName, asBytes(*shared));
        // Failures are thrown so that `runInBackground` hands them to the error callback below,
        // together with any other exception from the worker.
        if (!read) throw std::runtime_error(read.error());
        try {
          return std::make_shared<ImportedDocument>(buildImport(*read));
        } catch (const std::bad_alloc&) {
          throw std::runtime_error(outOfMemoryMessage(fileName));
        }
      },
      [this, fileName, loaded, done](std::shared_ptr<ImportedDocument> imported) {
        // The summary is taken before `loadImported` moves the objects out of `imported`. The
        // order matters: load, name the unsaved session after the file's stem, request a frame,
        // and only then report to `loaded`.
        const Summary summary{imported->objects.size(), imported->voxels, imported->warnings};
        s_.project.loadImported(std::move(imported->objects), imported->palette);
        s_.session.adoptUnsaved(stem(fileName));
        s_.bus.raise("morl:frame");
        loaded(summary);
        if (done) done();
      },
      [failed, done](std::exception_ptr error) {
        failed(errorMessage(error));
        if (done) done();
      });
}

void VoxelFiles::importReporting(std::string fileName, Bytes bytes, Done done) {
  parseAndLoad(
      std::move(fileName), std::move(bytes), [this](const Summary& imported) { s_.toasts.toast(importMessage(imported)); },
      [this](const std::string& error) { s_.toasts.toast("Import failed: " + error); }, std::move(done));
}

void VoxelFiles::importFile(Done done) {
  // The open dialog is shown only after `okToDiscard` answers yes. A refusal or a cancelled dialog
  // (an empty optional) ends silently with `done`.
  s_.session.okToDiscard([this, done](bool go) {
    if (!go) {
      if (done) done();
      return;
    }
    s_.files.openFile({{"Voxel files", voxelFileExtensions()}}, [this, done](Result<std::optional<OpenedFile>> opened) {
      if (!opened) {
        s_.toasts.toast("Import failed: " + opened.error());
        if (done) done();
        return;
      }
      if (!*opened) {
        if (done) done();
        return;
      }
      OpenedFile& file = **opened;
      importReporting(file.name, std::move(file.bytes), done);
    });
  });
}

bool VoxelFiles::importDropped(const std::vector<std::filesystem::path>& paths, Done done) {
  // Only the first path with a voxel extension is imported; the rest are ignored. When none match,
  // it returns false without calling `done`. True means `done` will be called later.
  const auto found = std::find_if(paths.begin(), paths.end(),
                                  [](const std::filesystem::path& p) { return isVoxelFileName(pathText(p.filename())); });
  if (found == paths.end()) return false;
  const std::filesystem::path path = *found;
  s_.session.okToDiscard([this, path, done](bool go) {
    if (!go) {
      if (done) done();
      return;
    }
    s_.files.readPath(path, [this, path, done](Result<Bytes> bytes) {
      if (!bytes) {
        s_.toasts.toast("Import failed: " + bytes.error());
        if (done) done();
        return;
      }
      importReporting(pathText(path.filename()), std::move(*bytes), done);
    });
  });
  return true;
}

void VoxelFiles::openLaunchFiles(const std::vector<std::filesystem::path>& paths, Done done) {
  if (paths.empty()) {
    if (done) done();
    return;
  }
  // Only the last launch path is used. A ".vox" file is imported with its own messages. Any other
  // path, .morl or not, goes to `openPath`.
  const std::filesystem::path path = paths.back();
  s_.session.okToDiscard([this, path, done](bool go) {
    if (!go) {
      if (done) done();
      return;
    }
    const std::string file = pathText(path.filename());
    const std::string lower = asciiLower(file);
    std::string name = file;
    // The suffix is tested on the lowercased name but cut from the original at its last dot, so
    // "Tree.VOX" gives the name "Tree" and messages say "Tree.vox".
    if (lower.ends_with(".morl") || lower.ends_with(".vox")) name = file.substr(0, file.rfind('.'));
    if (lower.ends_with(".vox")) {
      s_.files.readPath(path, [this, path, name, done](Result<Bytes> bytes) {
        if (!bytes) {
          s_.toasts.toast("Could not open " + name + ".vox: " + bytes.error());
          if (done) done();
          return;
        }
        parseAndLoad(
            pathText(path.filename()), std::move(*bytes),
            [this, name](const Summary&) {
              s_.toasts.toast("Imported " + name + ".vox");
              // Raises "morl:startClose" only after a successful import, as `openPath` does after
              // a successful open below.
              s_.bus.raise("morl:startClose");
            },
            [this, name](const std::string& error) { s_.toasts.toast("Could not open " + name + ".vox: " + error); },
            done);
      });
      return;
    }
    s_.session.openPath(path, name, [this, name, done](bool opened) {
      if (opened) {
        s_.toasts.toast("Opened " + name);
        s_.bus.raise("morl:startClose");
      }
      if (done) done();
    });
  });
}

// Objects without an evaluated volume are skipped. `painted` is set when any exported object has
// surface paint or paint layers; the caller uses it to warn that face paint is lost.
void VoxelFiles::writeVisible(std::function<void(Result<VoxWritten>, bool painted)> written) {
  // Copy-on-write snapshots and positions: the file is written on a worker.
  struct Part {
    std::shared_ptr<const Volume> volume;
    std::array<int, 3> offset;
  };
  auto parts = std::make_shared<std::vector<Part>>();
  bool painted = false;
  for (const SceneObject* o : exportedObjects(s_.project)) {
    const Volume* evaluated = s_.project.evaluatedVolume(o->id);
    if (!evaluated) continue;
    // The offset is the object's position in cells, so the worker writes world coordinates.
    parts->push_back({evaluated->snapshot(), {toCell(o->position.x), toCell(o->position.y), toCell(o->position.z)}});
    painted = painted || !o->surface.empty() || (o->paintLayers && !o->paintLayers->empty());
  }
  const Colors palette = s_.project.palette();
  runInBackground<std::shared_ptr<Result<VoxWritten>>>(
      s_.pool, s_.loop,
      [parts, palette] {
        return std::make_shared<Result<VoxWritten>>(writeVox(
            [&parts](const std::function<void(int, int, int, int)>& visit) {
              for (const Part& part : *parts) {
                part.volume->forEach([&](int x, int y, int z, std::uint8_t slot) {
                  visit(x + part.offset[0], y + part.offset[1], z + part.offset[2], slot);
                });
              }
            },
            palette));
      },
      [written, painted](std::shared_ptr<Result<VoxWritten>> result) { written(std::move(*result), painted); },
      [written](std::exception_ptr error) { written(fail(errorMessage(error)), false); });
}

void VoxelFiles::exportVox(Done done) {
  std::string suggested = s_.session.name();
  // The ".morl" suffix (5 characters) is removed case-insensitively, so "castle.MORL" and "castle"
  // both suggest "castle.vox".
  if (asciiLower(suggested).ends_with(".morl")) suggested.resize(suggested.size() - 5);
  suggested += ".vox";
  writeVisible([this, suggested, done](Result<VoxWritten> written, bool painted) {
    if (!written) {
      s_.toasts.toast("Export failed: " + written.error());
      if (done) done();
      return;
    }
    const std::vector<std::string> warnings = written->warnings;
    s_.files.saveFile(
        suggested, toBytes(std::move(written->bytes)), {{"MagicaVoxel", {"vox"}}}, std::nullopt, {},
        [this, warnings, painted, done](Result<std::optional<std::filesystem::path>> saved) {
          if (!saved) {
            s_.toasts.toast("Export failed: " + saved.error());
          } else if (*saved) {
            // Write warnings replace the "Exported" text rather than joining it. The face-paint
            // note is appended in both cases.
            std::string message = warnings.empty() ? "Exported " + pathText((*saved)->filename()) : joined(warnings, " ");
            if (painted) message += " Face paint is not included in .vox.";
            s_.toasts.toast(message);
            // The path is recorded only after a real save; an error or a cancelled dialog leaves
            // the previous `lastExport_` in place.
            lastExport_ = LastExport{"vox", **saved};
          }
          if (done) done();
        });
  });
}

void VoxelFiles::exportAgain(Done done) {
  // `lastExport_` must exist and be of kind "vox"; otherwise nothing is written.
  if (!lastExport_ || lastExport_->kind != "vox") {
    s_.toasts.toast("Export once first (File menu); after that this repeats it in one keypress");
    if (done) done();
    return;
  }
  const std::filesystem::path path = lastExport_->path;
  writeVisible([this, path, done](Result<VoxWritten> written, bool) {
    if (!written) {
      s_.toasts.toast("Export failed: " + written.error());
      if (done) done();
      return;
    }
    // The remembered path goes in as the fourth argument, where `exportVox` passes `std::nullopt`.
    // Write warnings and the paint flag are not shown on this path.
    s_.files.saveFile(pathText(path.filename()), toBytes(std::move(written->bytes)), {{"MagicaVoxel", {"vox"}}}, path, {},
                      [this, done](Result<std::optional<std::filesystem::path>> saved) {
                        if (!saved) {
                          s_.toasts.toast("Export failed: " + saved.error());
                        } else if (*saved) {
                          s_.toasts.toast("Exported again to " + pathText((*saved)->filename()));
                        }
                        if (done) done();
                      });
  });
}

void VoxelFiles::exportBatch(Done done) {
  std::vector<const SceneObject*> objects;
  for (const SceneObject* o : exportedObjects(s_.project)) {
    const Volume* evaluated = s_.project.evaluatedVolume(o->id);
    // Objects with an empty evaluated volume are left out, so no file would be empty. An empty
    // `objects` list means nothing remains to write.
    if (evaluated && evaluated->voxelCount() > 0) objects.push_back(o);
  }
  if (objects.empty()) {
    s_.toasts.toast("Nothing to export");
    if (done) done();
    return;
  }
  // File names from the object names: safe on every system, unique without regard to case.
  std::vector<std::pair<std::string, std::shared_ptr<const Volume>>> files;
  std::set<std::string> used;
  for (const SceneObject* o : objects) {
    const std::string base = safeFileName(o->name, "object");
    std::string name = base;
    // Names compare case-insensitively: if `safeFileName` keeps them as they are, "Tree", "tree",
    // "Tree" become "Tree", "tree 2" and "Tree 3".
    for (int n = 2; used.count(asciiLower(name)); ++n) name = base + " " + std::to_string(n);
    used.insert(asciiLower(name));
    // Snapshots are taken before the dialog, so edits made while it is open do not reach the
    // files.
    files.emplace_back(name + ".vox", s_.project.evaluatedVolume(o->id)->snapshot());
  }
  const Colors palette = s_.project.palette();
  ChooseRequest ask;
  ask.title = "Export each object";
  ask.message = "Save " + plural(files.size(), "visible object") + " as separate files into a folder.";
  ask.detail = "Each file is named after its layer.";
  ask.buttons = {{"cancel", "Cancel", ButtonKind::Plain}, {"vox", ".vox models", ButtonKind::Primary}};
  s_.dialogs.choose(std::move(ask), [this, files, palette, done](std::optional<std::string> answer) {
    // Any answer but "vox", including a dismissed dialog, ends with nothing written.
    if (answer != "vox") {
      if (done) done();
      return;
    }
    std::vector<NamedBytes> written;
    for (const auto& file : files) {
      const auto& name = file.first;
      auto bytes = writeVox(
          [&file](const std::function<void(int, int, int, int)>& visit) {
            // No position offset is added here, so each file keeps its object in its own
            // coordinates. The files are written in this callback, not on a worker.
            file.second->forEach([&](int x, int y, int z, std::uint8_t slot) { visit(x, y, z, slot); });
          },
          palette);
      if (!bytes) {
        // The first write failure stops the whole batch, and no file is saved.
        s_.toasts.toast("Batch export failed: " + bytes.error());
        if (done) done();
        return;
      }
      written.push_back({name, toBytes(std::move(bytes->bytes))});
    }
    // The count is read before `written` is moved into `saveFilesToFolder`.
    const std::size_t count = written.size();
    s_.files.saveFilesToFolder(std::move(written), [this, count, done](Result<std::optional<std::filesystem::path>> folder) {
      if (!folder) {
        s_.toasts.toast("Batch export failed: " + folder.error());
      } else if (*folder) {
        s_.toasts.toast("Exported " + plural(count, "file") + " to " + pathText((*folder)->filename()));
      }
      if (done) done();
    });
  });
}

}  // namespace morl
