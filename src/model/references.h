// references.h - Reference pictures: images shown behind the model to build from.
//
// Changing them is not an undo step: it changes the list directly and marks the project as
// changed (see Project::references).
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "core/host_commands.h"

namespace morl {

struct ReferencePicture {
  std::string id;     // "ref" + the time in milliseconds in base 36
  std::string name;   // the file name without its extension
  std::string image;  // a data URL holding the picture file's bytes
  std::string side = "front";  // "front", "side" or "top"
  double size = 64;            // width in cells, 4 ... 1024
  double distance = 40;        // cells behind the model, 0 ... 1024
  double opacity = 0.5;        // 0.05 ... 1 in steps of 0.05
  bool operator==(const ReferencePicture&) const = default;
};

/// The fields a change to a picture may set; each is brought into its range.
struct ReferencePatch {
  std::optional<std::string> name, side;
  std::optional<double> size, distance, opacity;
};

/// "data:image/png;base64,...": image/jpeg for .jpg and .jpeg, image/webp for .webp, else
/// image/png.
std::string imageDataUrl(std::string_view fileName, std::span<const std::byte> bytes);
/// The picture file's bytes back from a data URL; none when it is not a base64 data URL.
std::optional<Bytes> dataUrlBytes(std::string_view url);

/// Applies the patch with every value brought into range; an unknown side is ignored.
void applyReferencePatch(ReferencePicture& picture, const ReferencePatch& patch);

}  // namespace morl
