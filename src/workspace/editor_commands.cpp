/*
 * Connects command ids in the registry to the code that does the work: project-session flows,
 * voxel-file flows, the object, palette and transform helpers held as members, and event-bus
 * messages for dialogs. The helpers get the project and toasts from Services when constructed, and
 * a command becomes visible only once bindTo has bound it. Synchronous actions are wrapped by now,
 * whose completion is finished on return. Callback-driven work returns a pending completion that
 * settles when the callback fires. Commands whose service is absent (voxel files, file access,
 * full-screen toggle) stay unbound.
 */
#include "workspace/editor_commands.h"

#include <stdexcept>
#include <string>
#include <utility>

#include "workspace/shapes.h"

namespace morl {
namespace {

// A command whose work is done when the function returns.
Command::Run now(std::function<void()> action) {
  // The action is moved into the closure so the Run owns it. Arguments are ignored, and any error
  // reaches the caller only as an exception thrown by the action.
  return [action = std::move(action)](const Args&) {
    action();
    return Completion::done();
  };
}

// A command that finishes when a ProjectSession flow calls back.
Command::Run flow(std::function<void(ProjectSession::Done)> start) {
  return [start = std::move(start)](const Args&) {
    // pending gives the completion returned to the caller and the function that finishes it. The
    // completion stays open until the session calls done.
    auto [completion, settle] = Completion::pending();
    // The session's success flag is dropped and settle gets nullptr, so a cancelled or
    // unsuccessful flow still completes without an error.
    start([settle = std::move(settle)](bool) { settle(nullptr); });
    return completion;
  };
}

}  // namespace

// s_ is declared before the three helpers, so it is initialised first and the references they take
// into s_.project and s_.toasts are valid.
EditorCommands::EditorCommands(Services services)
    : s_(std::move(services)),
      objects_(s_.project, s_.toasts),
      palettes_(s_.project, s_.toasts),
      transforms_(s_.project, s_.toasts) {}

// With args {"c": 7} this returns 7. With 0 it toasts using the parameter's label and returns
// nothing, so callers skip the action. command.param(key) is dereferenced unchecked, so key must
// name one of the command's parameters. The int64 argument is narrowed to int.
std::optional<int> EditorCommands::filledColour(const Command& command, const Args& args, std::string_view key) {
  const auto slot = static_cast<int>(intArg(command, args, key));
  if (slot != 0) return slot;
  s_.toasts.toast(quoted(command.param(key)->label) + " must be a palette slot 1-255; 0 is empty");
  return std::nullopt;
}

// The whole cell list is written by one writeCells call under label, the name the history shows.
// The lock check is on the active object only, and callers in this file ignore the returned false.
bool EditorCommands::addShape(const std::string& label, const std::vector<CellWrite>& cells) {
  const SceneObject& active = s_.project.active();
  if (active.locked) {
    s_.toasts.toast(quoted(active.name) + " is locked");
    return false;
  }
  s_.project.writeCells(label, cells);
  return true;
}

void EditorCommands::bindTo(CommandRegistry& registry) {
  // The lambdas capture these references by reference, which refers to the objects in s_ rather
  // than to these locals, so the closures stay usable after bindTo returns.
  Project& project = s_.project;
  ProjectSession& session = s_.session;
  EventBus& bus = s_.bus;

  // --- File -------------------------------------------------------------------------------------
  registry.bind("file.new", flow([&session, &bus](ProjectSession::Done done) {
                  // "morl:frame" is raised only when the project was actually replaced, and before
                  // done reports back; a declined new project passes false through with no event.
                  session.newProject([&bus, done = std::move(done)](bool replaced) {
                    if (replaced) bus.raise("morl:frame");
                    done(replaced);
                  });
                }));
  registry.bind("file.open", flow([&session](ProjectSession::Done done) { session.open(std::move(done)); }));
  // The flag chooses between Save (false) and Save As (true).
  registry.bind("file.save", flow([&session](ProjectSession::Done done) { session.save(false, std::move(done)); }));
  registry.bind("file.saveAs", flow([&session](ProjectSession::Done done) { session.save(true, std::move(done)); }));

  // Without a VoxelFiles service the four voxel rows are never bound and stay invisible.
  if (VoxelFiles* voxels = s_.voxelFiles) {
    // Same shape as flow, but VoxelFiles::Done takes no argument, so it needs its own adapter.
    const auto voxelFlow = [](std::function<void(VoxelFiles::Done)> start) -> Command::Run {
      return [start = std::move(start)](const Args&) {
        auto [completion, settle] = Completion::pending();
        start([settle = std::move(settle)] { settle(nullptr); });
        return completion;
      };
    };
    registry.bind("file.openVox", voxelFlow([voxels](VoxelFiles::Done done) { voxels->importFile(std::move(done)); }));
    registry.bind("file.exportVox", voxelFlow([voxels](VoxelFiles::Done done) { voxels->exportVox(std::move(done)); }));
    registry.bind("file.exportBatch", voxelFlow([voxels](VoxelFiles::Done done) { voxels->exportBatch(std::move(done)); }));
    registry.bind("file.reexport", voxelFlow([voxels](VoxelFiles::Done done) { voxels->exportAgain(std::move(done)); }));
  }

  // --- Edit -------------------------------------------------------------------------------------
  registry.bind("edit.repeatLast", [&registry](const Args&) { return registry.repeatLast(); });
  registry.bind("edit.undo", now([&project] { project.undo(); }));
  registry.bind("edit.redo", now([&project] { project.redo(); }));

  // --- Colour -----------------------------------------------------------------------------------
  registry.bind("palette.greyscale", now([this] { palettes_.newGreyscalePalette(); }));

  // --- Shapes -----------------------------------------------------------------------------------
  // A shape of colour 0 would be a shape of nothing.
  registry.bind("shape.box", [this, &registry](const Args& args) {
    // The row is looked up on each run so the parameter labels come from the row currently bound.
    // The dereference relies on this row still being bound while its own run executes.
    const Command& c = *registry.byId("shape.box");
    if (const auto colour = filledColour(c, args, "c")) {
      addShape("Add box", boxCells(static_cast<int>(intArg(c, args, "w")), static_cast<int>(intArg(c, args, "h")),
                                   static_cast<int>(intArg(c, args, "d")), *colour));
    }
    // The completion is done even after a refused colour or a locked object: refusals are toasts,
    // not failures.
    return Completion::done();
  });
  registry.bind("shape.sphere", [this, &registry](const Args& args) {
    const Command& c = *registry.byId("shape.sphere");
    if (const auto colour = filledColour(c, args, "c")) {
      addShape("Add sphere", sphereCells(static_cast<int>(intArg(c, args, "r")), *colour));
    }
    return Completion::done();
  });
  registry.bind("shape.cylinder", [this, &registry](const Args& args) {
    const Command& c = *registry.byId("shape.cylinder");
    if (const auto colour = filledColour(c, args, "c")) {
      addShape("Add cylinder",
               cylinderCells(static_cast<int>(intArg(c, args, "r")), static_cast<int>(intArg(c, args, "h")), *colour));
    }
    return Completion::done();
  });

  registry.bind("shape.hollow", now([this] { transforms_.hollow(); }));

  // --- Whole-model transforms and colour edits (no selection exists yet: the whole object) -------
  registry.bind("xf.move", [this, &registry](const Args& args) {
    const Command& c = *registry.byId("xf.move");
    // Offsets are passed as read, without the narrowing to int that the shape sizes get.
    transforms_.move({intArg(c, args, "x"), intArg(c, args, "y"), intArg(c, args, "z")});
    return Completion::done();
  });
  registry.bind("xf.flip", [this, &registry](const Args& args) {
    transforms_.flip(axisArg(*registry.byId("xf.flip"), args, "axis"));
    return Completion::done();
  });
  registry.bind("xf.rotate", [this, &registry](const Args& args) {
    transforms_.rotate90(axisArg(*registry.byId("xf.rotate"), args, "axis"));
    return Completion::done();
  });
  registry.bind("xf.ground", now([this] { transforms_.ground(); }));
  registry.bind("xf.scale2", now([this] { transforms_.scale2(); }));
  registry.bind("xf.scaleHalf", now([this] { transforms_.scaleHalf(); }));
  // Replacing with 0 erases that colour; empty space has no colour to replace.
  registry.bind("color.replace", [this, &registry](const Args& args) {
    const Command& c = *registry.byId("color.replace");
    // Only the source colour goes through filledColour; the target is passed unchecked.
    if (const auto from = filledColour(c, args, "from")) {
      transforms_.replaceColour(*from, static_cast<int>(intArg(c, args, "to")));
    }
    return Completion::done();
  });
  // With no currentColour service this paints with slot 1.
  registry.bind("color.paintAll", now([this] { transforms_.paintAll(s_.currentColour ? s_.currentColour() : 1); }));
  registry.bind("edit.clear", now([this] { transforms_.clearAll(); }));
  registry.bind("obj.trimToBox", now([this] { transforms_.trimToBox(); }));

  // --- Objects ----------------------------------------------------------------------------------
  registry.bind("obj.light", now([this] { objects_.addLight(); }));
  registry.bind("obj.new", now([this] { objects_.newObject(); }));
  registry.bind("obj.variant", now([this] { objects_.makeVariant(); }));
  registry.bind("obj.linkedCopy", now([this] { objects_.linkedCopy(); }));
  registry.bind("obj.unlink", now([this] { objects_.unlink(); }));
  registry.bind("obj.duplicate", now([this] { objects_.duplicate(); }));
  registry.bind("obj.delete", now([this] { objects_.deleteActive(); }));
  registry.bind("obj.merge", now([this] { objects_.mergeIntoParent(); }));
  registry.bind("obj.group", now([this] { objects_.group(); }));
  registry.bind("obj.ungroup", now([this] { objects_.ungroup(); }));
  registry.bind("obj.deletePicked", now([this] { objects_.deletePicked(); }));
  // The third argument becomes the row's checked callback, so the menu's check mark follows the
  // active object's visibility.
  registry.bind("obj.toggleVisible", now([this] { objects_.toggleActiveVisibility(); }),
                [&project] { return project.active().visible; });
  registry.bind("obj.toggleLock", now([this] { objects_.toggleActiveLock(); }),
                [&project] { return project.active().locked; });
  registry.bind("obj.unhideAll", now([this] { objects_.showAllObjects(); }));
  registry.bind("obj.hideOthers", now([this] { objects_.hideOthers(); }));
  registry.bind("space.fit", now([this, &project] { objects_.fitSpace(project.activeId()); }));
  for (const int n : {16, 32, 64, 128, 256}) {
    // Binds "space.16" through "space.256", each sizing the active object's space to n.
    registry.bind(
        "space." + std::to_string(n), now([this, &project, n] { objects_.setSpaceSize(project.activeId(), n); }),
        [&project, n] {
          const auto box = project.spaceBox(project.activeId());
          // No space box leaves every size row unchecked.
          if (!box) return false;
          for (std::size_t a = 0; a < 3; ++a) {
            // Bounds are inclusive: min 0 and max 31 span 32 cells, so "space.32" is checked only
            // when all three axes span 32.
            if (box->max[a] - box->min[a] + 1 != n) return false;
          }
          return true;
        });
  }

  // --- View and help ------------------------------------------------------------------------------
  if (FileAccess* files = s_.files) {
    registry.bind("view.addReference", [this, files, &project](const Args&) {
      auto [completion, settle] = Completion::pending();
      // The picker is limited to png, jpg, jpeg and webp images.
      files->openFile({{"Images", {"png", "jpg", "jpeg", "webp"}}},
                      [this, &project, settle = std::move(settle)](Result<std::optional<OpenedFile>> opened) {
                        // The result has three outcomes: an error is toasted, an empty optional
                        // (nothing chosen) does nothing, and a file is added with addReference's
                        // returned text shown as a toast.
                        if (!opened) {
                          s_.toasts.toast("Could not add the reference: " + opened.error());
                        } else if (*opened) {
                          s_.toasts.toast(project.addReference((*opened)->name, (*opened)->bytes));
                        }
                        // Settles on every outcome with nullptr, so a failed read never fails the
                        // command itself.
                        settle(nullptr);
                      });
      return completion;
    });
  }
  if (s_.toggleFullScreen) {
    registry.bind("view.fullscreen", now([this] {
                    // A failure is shown as a toast with its reason, not thrown. s_.fullScreen may
                    // be empty, and bind then leaves the row without a check mark.
                    if (auto done = s_.toggleFullScreen(); !done) s_.toasts.toast("Fullscreen is not available: " + done.error());
                  }),
                  s_.fullScreen);
  }
  // These only raise bus events; whatever listens on the bus opens the palette or dialog.
  registry.bind("palette.find", now([&bus] { bus.raise("morl:palette"); }));
  registry.bind("help.shortcuts", now([&bus] { bus.raise("morl:shortcuts"); }));
  registry.bind("help.report", now([&bus] { bus.raise("morl:report"); }));
  registry.bind("help.about", now([&bus] { bus.raise("morl:about"); }));
}

}  // namespace morl
