// project_file.h - The project file: the JSON text of a whole document (.morl), written and read.
//
// `serializeProject` writes the document as compact UTF-8 JSON, keys in the file's fixed order,
// numbers as the shortest text that reads back to the same value (integers without a
// fraction), cells streamed straight into the output. It works on DocumentData, a consistent
// copy of the document (Project::capture) that a worker may serialise while the user goes on
// editing.
//
// `deserializeProject` reads a file into a new DocumentData, checking every value: whatever is
// damaged is dropped or repaired and listed in the report, never trusted. It fails only for a
// file that is not a project ("Not a Morl project") or of another version ("Unsupported project
// version {n}"), or for bad JSON (the parser's message). The open document is not touched:
// Project::replaceDocument moves a loaded DocumentData in.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/host_commands.h"
#include "core/result.h"
#include "model/animation.h"
#include "model/ids.h"
#include "model/palette.h"
#include "model/references.h"
#include "model/scene_object.h"

namespace morl {

/// Everything a project file holds. Objects are in list order; linked copies share a Volume.
struct DocumentData {
  std::vector<SceneObject> objects;
  std::string activeId;
  std::vector<Palette> palettes;
  std::string activePaletteId;
  std::vector<Clip> clips;
  std::string activeClipId;
  std::vector<Pose> poses;
  std::vector<ReferencePicture> references;
  std::map<int, PaintTile> paintTiles;
  std::optional<TextureSheet> textureSheet;
  std::uint64_t editRevision = 0;  // of the document when it was captured
};

struct LoadedDocument {
  DocumentData data;
  std::vector<std::string> repairs;  // one line per problem found and mended
};

Bytes serializeProject(const DocumentData& document);

/// `current` supplies the palettes a file without any keeps (version 1 without a palette).
/// `fileName` names the file in refusals ("{file} would need {n} GB of memory to open ...").
Result<LoadedDocument> deserializeProject(std::string_view text, IdMaker& ids, const std::vector<Palette>& current,
                                          std::string_view fileName = "The project");

/// The shortest text that reads back to the same double; integers without a fraction.
std::string jsonNumber(double value);

}  // namespace morl
