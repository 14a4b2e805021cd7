/*
 * Builds a small HEIF of its own from the thumbnail inside a larger one, without decoding a
 * picture. ReadMetaBox walks the top-level boxes and reads the body of the meta box, ReadMeta
 * turns its child boxes into items, references and properties, and FindThumbnail picks an item
 * that can be copied. ExtractHeifThumbnail then writes new ftyp, meta and mdat boxes around that
 * item's bytes. Meta holds spans into the meta box's bytes, so those must outlive it. Reader stays
 * failed after a read past its end, so several reads can share one check of Ok.
 */
#include "engine/media/Heif.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <map>
#include <span>
#include <string_view>

namespace media {
namespace {

using Bytes = std::span<const std::uint8_t>;
using FourCC = std::array<char, 4>;

// Large enough for a phone's grid of 48 tiles and their properties many times over.
constexpr std::uint64_t kMaxMetaSize = 4 << 20;
// Thumbnails are tens of kilobytes; anything past this is not one.
constexpr std::uint64_t kMaxThumbnailSize = 4 << 20;
// Bounds the walk, since a file of many tiny boxes would cost one source read for each.
constexpr int kMaxTopLevelBoxes = 64;

// The parameter is four letters and the terminator, so a literal of another length does not
// compile.
constexpr FourCC Cc(const char (&text)[5]) { return {text[0], text[1], text[2], text[3]}; }

// Big-endian reads that fail (stickily) instead of leaving the span.
class Reader {
 public:
  explicit Reader(Bytes bytes) : bytes_(bytes) {}

  [[nodiscard]] bool Ok() const { return ok_; }
  [[nodiscard]] std::size_t Position() const { return at_; }
  [[nodiscard]] std::size_t Left() const { return ok_ ? bytes_.size() - at_ : 0; }

  std::uint64_t Unsigned(std::size_t width) {
    if (!Take(width)) {
      return 0;
    }
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < width; ++i) {
      // Take has already moved the position, so the bytes just taken begin at `at_ - width`. They
      // join from the high end: 01 02 gives 258. A width of 0 takes nothing and gives 0, which is
      // how absent iloc fields are read.
      value = value << 8 | bytes_[at_ - width + i];
    }
    return value;
  }
  std::uint8_t U8() { return static_cast<std::uint8_t>(Unsigned(1)); }
  std::uint16_t U16() { return static_cast<std::uint16_t>(Unsigned(2)); }
  std::uint32_t U32() { return static_cast<std::uint32_t>(Unsigned(4)); }
  FourCC Type() {
    FourCC type{};
    if (Take(4)) {
      std::memcpy(type.data(), bytes_.data() + at_ - 4, 4);
    }
    return type;
  }
  bool Skip(std::size_t count) { return Take(count); }

 private:
  bool Take(std::size_t count) {
    // `at_` never passes the end, so the subtraction cannot wrap. A read that does not fit leaves
    // the position where it was.
    ok_ = ok_ && count <= bytes_.size() - at_;
    if (ok_) {
      at_ += count;
    }
    return ok_;
  }
  Bytes bytes_;
  std::size_t at_ = 0;
  bool ok_ = true;
};

struct Box {
  FourCC type;
  Bytes whole;  // header included
  Bytes body;
};

// The boxes one after another in `bytes`; stops at the first that does not fit.
std::vector<Box> ChildBoxes(Bytes bytes) {
  std::vector<Box> boxes;
  std::size_t at = 0;
  while (bytes.size() - at >= 8) {
    Reader reader(bytes.subspan(at));
    std::uint64_t size = reader.U32();
    const FourCC type = reader.Type();
    // A size of 1 means that the real size follows the type in 8 bytes, and 0 that the box runs to
    // the end of its parent. The header is therefore 8 or 16 bytes long.
    if (size == 1) {
      size = reader.Unsigned(8);
    } else if (size == 0) {
      size = bytes.size() - at;
    }
    const std::size_t header = reader.Position();
    // The size includes the header: 20 with an 8-byte header leaves a body of 12. A smaller size
    // than the header would put the body outside the box, and the loop could stop advancing.
    if (!reader.Ok() || size < header || size > bytes.size() - at) {
      break;
    }
    const Bytes whole = bytes.subspan(at, static_cast<std::size_t>(size));
    boxes.push_back({type, whole, whole.subspan(header)});
    at += static_cast<std::size_t>(size);
  }
  return boxes;
}

struct Item {
  FourCC type{};
  std::vector<Extent> extents;
  bool inFile = true;                     // construction method 0: the extents are file offsets
  std::vector<std::uint16_t> properties;  // 1-based into ipco, the essential bit as 0x8000
};

// The child boxes may come in any order, so ReadItemInfos, ReadLocations and ReadAssociations each
// set their own fields of an item and create it by id if it is not there yet.
struct Meta {
  std::uint32_t primary = 0;
  std::map<std::uint32_t, Item> items;
  std::vector<std::pair<std::uint32_t, std::uint32_t>> thumbnailOf;  // (thumbnail, image)
  std::vector<Bytes> propertyBoxes;
};

void ReadPrimary(Bytes body, Meta& meta) {
  Reader reader(body);
  const std::uint8_t version = reader.U8();
  reader.Skip(3);
  meta.primary = version == 0 ? reader.U16() : reader.U32();
}

void ReadItemInfos(Bytes body, Meta& meta) {
  Reader reader(body);
  const std::uint8_t version = reader.U8();
  // Passes the flags and the entry count, which is 2 bytes wide in version 0 and 4 later. The
  // count is not needed, as ChildBoxes goes by the boxes' sizes.
  reader.Skip(3 + (version == 0 ? 2 : 4));
  if (!reader.Ok()) {
    return;
  }
  for (const Box& infe : ChildBoxes(body.subspan(reader.Position()))) {
    Reader entry(infe.body);
    const std::uint8_t entryVersion = entry.U8();
    entry.Skip(3);
    // Entries before version 2 have no four-letter item type.
    if (infe.type != Cc("infe") || entryVersion < 2) {
      continue;
    }
    const std::uint32_t id = entryVersion == 2 ? entry.U16() : entry.U32();
    entry.Skip(2);
    const FourCC type = entry.Type();
    if (entry.Ok()) {
      meta.items[id].type = type;
    }
  }
}

void ReadReferences(Bytes body, Meta& meta) {
  Reader reader(body);
  const std::uint8_t version = reader.U8();
  reader.Skip(3);
  if (!reader.Ok()) {
    return;
  }
  const std::size_t idWidth = version == 0 ? 2 : 4;
  for (const Box& reference : ChildBoxes(body.subspan(reader.Position()))) {
    if (reference.type != Cc("thmb")) {
      continue;
    }
    Reader entry(reference.body);
    // The reference runs from the thumbnail to its images, and each image makes a pair: from 50 to
    // 1 and 2 gives (50, 1) and (50, 2).
    const auto from = static_cast<std::uint32_t>(entry.Unsigned(idWidth));
    const std::uint16_t count = entry.U16();
    for (std::uint16_t i = 0; i < count && entry.Ok(); ++i) {
      const auto to = static_cast<std::uint32_t>(entry.Unsigned(idWidth));
      if (entry.Ok()) {
        meta.thumbnailOf.emplace_back(from, to);
      }
    }
  }
}

// These are the widths iloc allows. A 4-bit field can say up to 15, and past 8 Unsigned would
// shift the high bytes out of its result.
bool ValidFieldWidth(std::size_t width) { return width == 0 || width == 4 || width == 8; }

void ReadLocations(Bytes body, Meta& meta) {
  Reader reader(body);
  const std::uint8_t version = reader.U8();
  reader.Skip(3);
  const std::uint8_t sizes = reader.U8();
  const std::uint8_t moreSizes = reader.U8();
  // Each of the two bytes packs two widths: 0x44 means 4-byte offsets and 4-byte lengths. The last
  // one is an index width only from version 1 on, so version 0 ignores it.
  const std::size_t offsetWidth = sizes >> 4;
  const std::size_t lengthWidth = sizes & 15;
  const std::size_t baseWidth = moreSizes >> 4;
  const std::size_t indexWidth = version >= 1 ? moreSizes & 15 : 0;
  if (version > 2 || !ValidFieldWidth(offsetWidth) || !ValidFieldWidth(lengthWidth) ||
      !ValidFieldWidth(baseWidth) || !ValidFieldWidth(indexWidth)) {
    return;
  }
  const std::uint32_t count = version < 2 ? reader.U16() : reader.U32();
  for (std::uint32_t i = 0; i < count && reader.Ok(); ++i) {
    const std::uint32_t id = version < 2 ? reader.U16() : reader.U32();
    Item located;
    if (version >= 1) {
      // The low 4 bits are the construction method. An item with another method than 0 is still
      // recorded, and FindThumbnail passes it over.
      located.inFile = (reader.U16() & 15) == 0;
    }
    reader.Skip(2);  // data reference index
    const std::uint64_t base = reader.Unsigned(baseWidth);
    const std::uint16_t extents = reader.U16();
    // Extents of no bytes would all be alike, and many: such an item (whole
    // file, "length 0") is no thumbnail, so none are kept.
    const std::size_t extentWidth = indexWidth + offsetWidth + lengthWidth;
    for (std::uint16_t e = 0; e < extents && extentWidth > 0 && reader.Ok(); ++e) {
      reader.Skip(indexWidth);
      const std::uint64_t offset = reader.Unsigned(offsetWidth);
      const std::uint64_t length = reader.Unsigned(lengthWidth);
      located.extents.push_back({base + offset, length});
    }
    if (reader.Ok()) {
      // Only a fully read entry is stored. Assigning the two fields one by one keeps the type and
      // properties that other boxes may already have set.
      Item& item = meta.items[id];
      item.extents = std::move(located.extents);
      item.inFile = located.inFile;
    }
  }
}

void ReadAssociations(Bytes body, Meta& meta) {
  Reader reader(body);
  const std::uint8_t version = reader.U8();
  reader.Skip(2);
  // The lowest bit of the last flags byte makes the property indexes 16 bits wide.
  const bool wideIndex = (reader.U8() & 1) != 0;
  const std::uint32_t count = reader.U32();
  for (std::uint32_t i = 0; i < count && reader.Ok(); ++i) {
    const std::uint32_t id = version < 1 ? reader.U16() : reader.U32();
    const std::uint8_t associations = reader.U8();
    std::vector<std::uint16_t> properties;
    for (std::uint8_t a = 0; a < associations && reader.Ok(); ++a) {
      const std::uint16_t value = wideIndex ? reader.U16() : reader.U8();
      // Widens the short form, a 0x80 bit and 7 bits of index, to the layout of the long one, so
      // later code handles a single form: 0x83 becomes 0x8003, property 3 marked essential.
      properties.push_back(
          wideIndex ? value : static_cast<std::uint16_t>((value & 0x80) << 8 | (value & 0x7F)));
    }
    if (reader.Ok()) {
      meta.items[id].properties = std::move(properties);
    }
  }
}

void ReadProperties(Bytes body, Meta& meta) {
  for (const Box& child : ChildBoxes(body)) {
    if (child.type == Cc("ipco")) {
      for (const Box& property : ChildBoxes(child.body)) {
        // Associations count positions in ipco, so every box is kept whatever its type; leaving
        // one out would shift the indexes after it.
        meta.propertyBoxes.push_back(property.whole);
      }
    } else if (child.type == Cc("ipma")) {
      ReadAssociations(child.body, meta);
    }
  }
}

std::optional<Meta> ReadMeta(Bytes metaBody) {
  Reader reader(metaBody);
  if (!reader.Skip(4)) {  // version and flags
    return std::nullopt;
  }
  Meta meta;
  bool pictures = false;
  for (const Box& child : ChildBoxes(metaBody.subspan(4))) {
    if (child.type == Cc("hdlr")) {
      Reader handler(child.body);
      handler.Skip(8);
      // The handler type comes after 4 bytes of version and flags and 4 more bytes, hence the 8
      // skipped. A meta box for anything but pictures is refused at the end.
      pictures = handler.Type() == Cc("pict");
    } else if (child.type == Cc("pitm")) {
      ReadPrimary(child.body, meta);
    } else if (child.type == Cc("iinf")) {
      ReadItemInfos(child.body, meta);
    } else if (child.type == Cc("iref")) {
      ReadReferences(child.body, meta);
    } else if (child.type == Cc("iloc")) {
      ReadLocations(child.body, meta);
    } else if (child.type == Cc("iprp")) {
      ReadProperties(child.body, meta);
    }
  }
  if (!pictures) {
    return std::nullopt;
  }
  return meta;
}

// The `meta` box's body, read after walking the top-level box headers.
std::optional<std::vector<std::uint8_t>> ReadMetaBox(ByteSource& source) {
  constexpr std::array<FourCC, 8> kBrands{Cc("heic"), Cc("heix"), Cc("heim"), Cc("heis"),
                                          Cc("hevc"), Cc("hevx"), Cc("mif1"), Cc("msf1")};
  const std::uint64_t size = source.Size();
  std::uint64_t at = 0;
  for (int i = 0; i < kMaxTopLevelBoxes && size - at >= 8; ++i) {
    std::array<std::uint8_t, 16> header{};
    const std::size_t got = source.ReadAt(at, header);
    // The reader sees only the bytes that were read, so a short read fails instead of passing off
    // the array's zeros as fields.
    Reader reader(Bytes(header).first(got));
    std::uint64_t boxSize = reader.U32();
    const FourCC type = reader.Type();
    if (boxSize == 1) {
      boxSize = reader.Unsigned(8);
    } else if (boxSize == 0) {
      boxSize = size - at;
    }
    const std::size_t headerSize = reader.Position();
    // A box has to fit in what is left of the file, which also keeps `at` from passing `size` and
    // the subtractions from wrapping.
    if (!reader.Ok() || boxSize < headerSize || boxSize > size - at) {
      return std::nullopt;
    }
    if (i == 0) {
      // The major brand follows ftyp's header; a HEIF names one of these.
      const FourCC brand = reader.Type();
      if (type != Cc("ftyp") || std::find(kBrands.begin(), kBrands.end(), brand) == kBrands.end()) {
        return std::nullopt;
      }
    }
    if (type == Cc("meta")) {
      return ReadRange(source, {at + headerSize, boxSize - headerSize}, kMaxMetaSize);
    }
    at += boxSize;
  }
  return std::nullopt;
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) {
    out.push_back(static_cast<std::uint8_t>(value >> shift));
  }
}
void Put16(std::vector<std::uint8_t>& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value >> 8));
  out.push_back(static_cast<std::uint8_t>(value));
}
void PutBytes(std::vector<std::uint8_t>& out, std::string_view text) {
  out.insert(out.end(), text.begin(), text.end());
}

// A box around `body`; a full box when `fullBox` (version 0, no flags).
std::vector<std::uint8_t> MakeBox(std::string_view type, Bytes body, bool fullBox = false) {
  std::vector<std::uint8_t> box;
  // The size counts the header itself: a full box with a 2-byte body is written as 8 + 4 + 2 = 14.
  Put32(box, static_cast<std::uint32_t>(8 + (fullBox ? 4 : 0) + body.size()));
  PutBytes(box, type);
  if (fullBox) {
    Put32(box, 0);
  }
  box.insert(box.end(), body.begin(), body.end());
  return box;
}

void Append(std::vector<std::uint8_t>& out, const std::vector<std::uint8_t>& more) {
  out.insert(out.end(), more.begin(), more.end());
}

// The meta box of a file whose one item (id 1) is `item`, its data `dataSize`
// bytes at `dataOffset`; the properties are copied as they were.
std::vector<std::uint8_t> MakeMeta(const Item& item, const Meta& source, std::uint32_t dataOffset,
                                   std::uint32_t dataSize) {
  std::vector<std::uint8_t> body;
  std::vector<std::uint8_t> handler;
  Put32(handler, 0);
  PutBytes(handler, "pict");
  handler.resize(handler.size() + 13);  // reserved words and an empty name
  Append(body, MakeBox("hdlr", handler, true));
  std::vector<std::uint8_t> primary;
  Put16(primary, 1);
  Append(body, MakeBox("pitm", primary, true));
  std::vector<std::uint8_t> entry{0x02, 0, 0, 0};  // infe version 2
  Put16(entry, 1);
  Put16(entry, 0);
  entry.insert(entry.end(), item.type.begin(), item.type.end());
  entry.push_back(0);
  std::vector<std::uint8_t> infos;
  Put16(infos, 1);
  Append(infos, MakeBox("infe", entry));
  Append(body, MakeBox("iinf", infos, true));
  std::vector<std::uint8_t> location{0x44, 0x00};  // 4-byte offsets and lengths, no base
  Put16(location, 1);
  Put16(location, 1);
  Put16(location, 0);
  // One extent is enough, because ExtractHeifThumbnail joins the item's pieces into one run.
  // Offset and size are always written as 4 bytes, so the box can be measured with zeros first.
  Put16(location, 1);
  Put32(location, dataOffset);
  Put32(location, dataSize);
  Append(body, MakeBox("iloc", location, true));
  std::vector<std::uint8_t> container;
  std::vector<std::uint8_t> associations;
  Put32(associations, 1);
  Put16(associations, 1);
  associations.push_back(static_cast<std::uint8_t>(item.properties.size()));
  std::uint8_t index = 0;
  // Only this item's properties go along, so they are copied in association order and numbered
  // anew from 1. Stored values 0x8005 and 0x0002 are written as 0x81 and 0x02, with the essential
  // bit kept.
  for (const std::uint16_t property : item.properties) {
    container.insert(container.end(), source.propertyBoxes[(property & 0x7FFF) - 1].begin(),
                     source.propertyBoxes[(property & 0x7FFF) - 1].end());
    associations.push_back(static_cast<std::uint8_t>((property & 0x8000) >> 8 | ++index));
  }
  std::vector<std::uint8_t> properties = MakeBox("ipco", container);
  Append(properties, MakeBox("ipma", associations, true));
  Append(body, MakeBox("iprp", properties));
  return MakeBox("meta", body, true);
}

// The thumbnail of the primary image that a decoder here can read, if any.
const Item* FindThumbnail(const Meta& meta) {
  // The first pair that passes all checks wins, in the order of the file's references.
  for (const auto& [thumbnail, image] : meta.thumbnailOf) {
    const auto found = meta.items.find(thumbnail);
    if (image != meta.primary || thumbnail == image || found == meta.items.end()) {
      continue;
    }
    const Item& item = found->second;
    // MakeMeta looks the property boxes up without a check and writes 7-bit indexes, so both
    // limits are enforced here. An index of 0 is refused too, as it would look before the first
    // box.
    const bool propertiesKnown =
        item.properties.size() <= 127 &&
        std::all_of(item.properties.begin(), item.properties.end(), [&](std::uint16_t p) {
          const std::size_t index = p & 0x7FFF;
          return index >= 1 && index <= meta.propertyBoxes.size();
        });
    // An hvc1 item is coded by itself, while a derived one such as a grid needs other items that
    // the new file would not have.
    if (item.type == Cc("hvc1") && item.inFile && !item.extents.empty() && propertiesKnown) {
      return &item;
    }
  }
  return nullptr;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> ExtractHeifThumbnail(ByteSource& source) {
  const auto metaBody = ReadMetaBox(source);
  const auto meta = metaBody ? ReadMeta(*metaBody) : std::nullopt;
  const Item* thumbnail = meta ? FindThumbnail(*meta) : nullptr;
  if (thumbnail == nullptr) {
    return std::nullopt;
  }
  std::uint64_t dataSize = 0;
  for (const Extent& extent : thumbnail->extents) {
    // Sums the pieces before any of them is read. `dataSize` never passes the cap, so the
    // subtraction cannot wrap and the total fits the 32-bit fields written later.
    if (extent.length == 0 || extent.length > kMaxThumbnailSize - dataSize) {
      return std::nullopt;
    }
    dataSize += extent.length;
  }
  static constexpr std::uint8_t kFileType[] = {'h', 'e', 'i', 'c', 0,   0,   0,   0,
                                               'm', 'i', 'f', '1', 'h', 'e', 'i', 'c'};
  std::vector<std::uint8_t> file = MakeBox("ftyp", kFileType);
  // The data's place depends on the meta box's size, which does not depend on the place.
  const std::size_t metaSize = MakeMeta(*thumbnail, *meta, 0, 0).size();
  // The 8 is the mdat header in front of the data. The ftyp box takes 24 bytes, so a meta box of
  // 400 puts the data at 432.
  const auto dataOffset = static_cast<std::uint32_t>(file.size() + metaSize + 8);
  Append(file, MakeMeta(*thumbnail, *meta, dataOffset, static_cast<std::uint32_t>(dataSize)));
  Put32(file, static_cast<std::uint32_t>(8 + dataSize));
  PutBytes(file, "mdat");
  // The pieces are joined in their listed order, since together they are the item's data. One
  // failed read drops the thumbnail, as the sizes already written would no longer match.
  for (const Extent& extent : thumbnail->extents) {
    const auto data = ReadRange(source, extent, kMaxThumbnailSize);
    if (!data) {
      return std::nullopt;
    }
    Append(file, *data);
  }
  return file;
}

}  // namespace media
