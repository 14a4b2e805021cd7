// A HEIF (HEIC) file's thumbnail item, found with a small bounded ISOBMFF reader.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "engine/media/ByteSource.h"

namespace media {

// A HEIF file of the primary image's thumbnail alone (its coded data and
// properties: decoder configuration, size, rotation and mirroring), made from
// the top-level box headers, the `meta` box and the thumbnail's own data of
// `source`, which are all that is read. Nothing when the file is not HEIF, has
// no HEVC thumbnail, or its boxes are malformed.
[[nodiscard]] std::optional<std::vector<std::uint8_t>> ExtractHeifThumbnail(ByteSource& source);

}  // namespace media
