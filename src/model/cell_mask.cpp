/*
 * Implements CellMask's membership edits, copies, comparison, iteration and merging with a Volume.
 * Single-cell edits locate a cell's chunk key, word and bit through placeOf, insert or erase
 * chunks as their counts change, and keep size_ and revision_ in step with the bits. applyVolume
 * turns a slot predicate into a 256-entry table, converts each Volume chunk into accepted-bit
 * words laid out like mask words, and merges them word by word. The iterator walks the chunk
 * table's slots, skipping empty slots and zero words.
 */
#include "model/cell_mask.h"

#include "model/volume.h"

namespace morl {
namespace {

struct Place {
  CellKey chunkKey;
  ChunkCoord chunk;
  std::size_t word;
  std::uint32_t bit;
};

// Cell (-1, 2, 33) lies in chunk (-1, 0, 1) at word (31 << 5) | 2 = 994, bit 1 << 1.
Place placeOf(int x, int y, int z) {
  const ChunkCoord c = chunkOf(x, y, z);
  return {c.packed(), c, static_cast<std::size_t>(((x & kChunkMask) << 5) | (y & kChunkMask)),
          std::uint32_t(1) << (z & kChunkMask)};
}

// Bit lz of word w set where byte w * 32 + lz of the chunk is accepted.
std::array<std::uint32_t, kMaskWords> acceptedWords(const Chunk& chunk, const std::array<bool, 256>& accepted) {
  std::array<std::uint32_t, kMaskWords> words{};
  const std::uint8_t* data = chunk.data.data();
  for (std::size_t w = 0; w < kMaskWords; ++w) {
    std::uint32_t bits = 0;
    // Both callers leave accepted[0] false, so empty cells never set a bit.
    for (std::uint32_t lz = 0; lz < 32; ++lz) bits |= std::uint32_t(accepted[data[w * 32 + lz]]) << lz;
    words[w] = bits;
  }
  return words;
}

int countBits(const MaskChunk& chunk) {
  int count = 0;
  for (const std::uint32_t word : chunk.bits) count += popcount(word);
  return count;
}

}  // namespace

MaskMode maskModeFromText(std::string_view text) {
  if (text == "replace") return MaskMode::Replace;
  if (text == "subtract") return MaskMode::Subtract;
  if (text == "intersect") return MaskMode::Intersect;
  if (text == "invert") return MaskMode::Invert;
  // Any text not matched above falls back to Add.
  return MaskMode::Add;
}

bool CellMask::hasCell(int x, int y, int z) const {
  if (!inCellRange(x, y, z)) return false;
  const Place p = placeOf(x, y, z);
  const MaskChunk* c = chunks_.find(p.chunkKey);
  return c && (c->bits[p.word] & p.bit) != 0;
}

bool CellMask::addCell(int x, int y, int z) {
  if (!inCellRange(x, y, z)) return false;
  const Place p = placeOf(x, y, z);
  MaskChunk* c = chunks_.findForWrite(p.chunkKey);
  if (!c) {
    auto fresh = std::make_shared<MaskChunk>();
    fresh->cx = p.chunk.x;
    fresh->cy = p.chunk.y;
    fresh->cz = p.chunk.z;
    c = chunks_.insert(p.chunkKey, std::move(fresh));
  }
  // Adding a member already present changes nothing and returns false.
  if (c->bits[p.word] & p.bit) return false;
  c->bits[p.word] |= p.bit;
  ++c->count;
  ++size_;
  ++revision_;
  return true;
}

bool CellMask::deleteCell(int x, int y, int z) {
  if (!inCellRange(x, y, z)) return false;
  const Place p = placeOf(x, y, z);
  // Membership is checked through find first, so findForWrite is only reached when a bit will
  // really change.
  const MaskChunk* seen = chunks_.find(p.chunkKey);
  if (!seen || (seen->bits[p.word] & p.bit) == 0) return false;
  MaskChunk* c = chunks_.findForWrite(p.chunkKey);
  c->bits[p.word] &= ~p.bit;
  --c->count;
  --size_;
  ++revision_;
  // When the last bit of a chunk is removed, the chunk is erased, so no empty chunk is kept.
  if (c->count == 0) chunks_.erase(p.chunkKey);
  return true;
}

bool CellMask::has(CellKey key) const {
  // Keys above kLastCellKey cannot come from packCell; they are never members, and add ignores
  // them.
  if (key > kLastCellKey) return false;
  const Cell c = unpackCell(key);
  return hasCell(c.x, c.y, c.z);
}

CellMask& CellMask::add(CellKey key) {
  if (key <= kLastCellKey) {
    const Cell c = unpackCell(key);
    addCell(c.x, c.y, c.z);
  }
  return *this;
}

bool CellMask::remove(CellKey key) {
  if (key > kLastCellKey) return false;
  const Cell c = unpackCell(key);
  return deleteCell(c.x, c.y, c.z);
}

void CellMask::clear() {
  // Clearing a mask that is already empty leaves the revision unchanged.
  if (size_ == 0 && chunks_.empty()) return;
  chunks_.clear();
  size_ = 0;
  ++revision_;
}

CellMask CellMask::clone() const {
  CellMask copy;
  chunks_.forEach([&](const MaskChunk& c) {
    // Each chunk is copied into a new MaskChunk, so the clone's bits are separate; its revision is
    // left at 0.
    copy.chunks_.insert(packCell(c.cx, c.cy, c.cz), std::make_shared<MaskChunk>(c));
  });
  copy.size_ = size_;
  return copy;
}

std::shared_ptr<const CellMask> CellMask::snapshot() const {
  auto copy = std::make_shared<CellMask>();
  copy->chunks_ = chunks_;
  copy->size_ = size_;
  copy->revision_ = revision_;
  return copy;
}

bool CellMask::equals(const CellMask& other) const {
  // Neither mask keeps empty chunks, so equal counts plus a bit-identical match for every chunk of
  // this mask mean the two hold the same members.
  if (size_ != other.size_ || chunks_.size() != other.chunks_.size()) return false;
  bool same = true;
  chunks_.forEach([&](const MaskChunk& c) {
    // forEach cannot stop early, so once a mismatch is found, the flag skips the remaining chunks.
    if (!same) return;
    const MaskChunk* o = other.chunks_.find(packCell(c.cx, c.cy, c.cz));
    same = o && o->bits == c.bits;
  });
  return same;
}

std::vector<CellKey> CellMask::keys() const {
  std::vector<CellKey> out;
  out.reserve(static_cast<std::size_t>(size_));
  forEach([&](CellKey key) { out.push_back(key); });
  return out;
}

CellMask::Iterator CellMask::begin() const { return Iterator(&chunks_, 0); }
CellMask::Iterator CellMask::end() const { return Iterator(&chunks_, chunks_.slotCount()); }

// slot_ is the table slot, word_ the current word (-1 before the first), and bits_ the
// not-yet-visited bits of that word. Each call takes the lowest set bit; when bits_ is empty it
// looks for the next non-zero word, then moves on to the next slot.
void CellMask::Iterator::advance() {
  while (slot_ < table_->slotCount()) {
    const MaskChunk* c = table_->slotAt(slot_);
    if (c) {
      if (bits_ == 0) {
        while (++word_ < kMaskWords && c->bits[static_cast<std::size_t>(word_)] == 0) {
        }
        if (word_ < kMaskWords) bits_ = c->bits[static_cast<std::size_t>(word_)];
      }
      if (bits_ != 0) {
        // For bits_ 0b1100, lz is 2 and bits_ becomes 0b1000.
        const int lz = std::countr_zero(bits_);
        bits_ &= bits_ - 1;
        current_ = packCell(c->cx * kChunkSize + (word_ >> 5), c->cy * kChunkSize + (word_ & kChunkMask),
                            c->cz * kChunkSize + lz);
        return;
      }
    }
    ++slot_;
    word_ = -1;
    bits_ = 0;
  }
  // The end: the same state as end().
  word_ = 0;
  // With slot_ at slotCount and word_ and bits_ both 0, the iterator compares equal to end().
  bits_ = 0;
}

MaskChunk* CellMask::chunkAt(int cx, int cy, int cz, bool create) {
  const CellKey key = packCell(cx, cy, cz);
  MaskChunk* c = chunks_.findForWrite(key);
  if (!c && create) {
    auto fresh = std::make_shared<MaskChunk>();
    fresh->cx = cx;
    fresh->cy = cy;
    fresh->cz = cz;
    c = chunks_.insert(key, std::move(fresh));
  }
  return c;
}

void CellMask::refreshChunk(int cx, int cy, int cz) {
  const CellKey key = packCell(cx, cy, cz);
  MaskChunk* c = chunks_.findForWrite(key);
  if (!c) return;
  const int count = countBits(*c);
  // For a stored count of 10 and a recount of 7, size_ drops by 3.
  size_ += count - c->count;
  c->count = count;
  ++revision_;
  if (count == 0) chunks_.erase(key);
}

void CellMask::intersectWith(const Volume& volume, const std::array<bool, 256>& accepted) {
  std::vector<CellKey> emptied;
  chunks_.forEachForWrite([&](MaskChunk& m) {
    const Chunk* v = volume.chunk(m.cx, m.cy, m.cz);
    // Without a Volume chunk there are no filled cells, so every member of this mask chunk is
    // dropped.
    if (!v) {
      size_ -= m.count;
      m.count = 0;
      emptied.push_back(packCell(m.cx, m.cy, m.cz));
      return;
    }
    const std::array<std::uint32_t, kMaskWords> keep = acceptedWords(*v, accepted);
    int count = 0;
    for (std::size_t w = 0; w < kMaskWords; ++w) {
      m.bits[w] &= keep[w];
      count += popcount(m.bits[w]);
    }
    size_ += count - m.count;
    m.count = count;
    if (count == 0) emptied.push_back(packCell(m.cx, m.cy, m.cz));
  });
  // Emptied chunks are erased after the walk, not inside forEachForWrite.
  for (const CellKey key : emptied) chunks_.erase(key);
}

void CellMask::applyVolume(const Volume& volume, MaskMode mode, const SlotPredicate& predicate) {
  if (mode == MaskMode::Replace) {
    // Replace starts from an empty mask, then merges like Add through the OR branch.
    chunks_.clear();
    size_ = 0;
  }
  std::array<bool, 256> accepted{};
  // Slot 0 stays unaccepted, so empty cells never enter; an empty predicate accepts every other
  // slot.
  for (int s = 1; s < 256; ++s) accepted[static_cast<std::size_t>(s)] = !predicate || predicate(static_cast<std::uint8_t>(s));

  if (mode == MaskMode::Intersect) {
    intersectWith(volume, accepted);
    // Intersect does all its work in intersectWith and returns before the merge loop.
    ++revision_;
    return;
  }
  volume.forEachChunk([&](const Chunk& v) {
    const std::array<std::uint32_t, kMaskWords> words = acceptedWords(v, accepted);
    bool any = false;
    for (const std::uint32_t w : words) any |= w != 0;
    // A Volume chunk without accepted cells changes nothing in any mode, so it is skipped before
    // any mask chunk is created.
    if (!any) return;
    // Subtract creates no chunks, since a missing mask chunk has nothing to remove.
    MaskChunk* m = chunkAt(v.cx, v.cy, v.cz, mode != MaskMode::Subtract);
    if (!m) return;
    int count = 0;
    for (std::size_t w = 0; w < kMaskWords; ++w) {
      if (mode == MaskMode::Subtract) {
        m->bits[w] &= ~words[w];
      } else if (mode == MaskMode::Invert) {
        m->bits[w] ^= words[w];
      } else {
        m->bits[w] |= words[w];
      }
      count += popcount(m->bits[w]);
    }
    size_ += count - m->count;
    m->count = count;
    // Subtract or Invert can clear a chunk completely; erasing it here keeps empty chunks out of
    // the mask.
    if (count == 0) chunks_.erase(packCell(v.cx, v.cy, v.cz));
  });
  if (mode == MaskMode::Invert) {
    std::array<bool, 256> filled{};
    for (std::size_t s = 1; s < 256; ++s) filled[s] = true;
    // Accepting every slot but 0, this pass drops members over empty cells or over missing Volume
    // chunks, which the XOR may have left.
    intersectWith(volume, filled);
  }
  ++revision_;
}

}  // namespace morl
