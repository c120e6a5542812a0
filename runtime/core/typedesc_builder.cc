// TypeDescBuilder: lays the fields out as they are written and serialises
// the result in the format of typedesc_format.h.
#include <cstdint>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "host/typedesc.h"
#include "runtime/core/typedesc_format.h"

using orv_typedesc::kFlagOver;
using orv_typedesc::kMaxDims;
using orv_typedesc::Put32;

TypeDescWriter::~TypeDescWriter() = default;

namespace {

// Length of a field that AddSimple adds; 0 for types without a natural
// length (strings, groups, decimals and unknown codes need AddField).
uint32_t SimpleLength(uint8_t type) {
  switch (type) {
    case 1:
      return 1;
    case 2:
    case 3:
      return 2;
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
    case 13:
      return 4;
    case 9:
    case 14:
      return 8;
    default:
      return 0;
  }
}

struct Node {
  uint8_t type = 0;
  uint8_t places = 0;
  bool over = false;
  std::vector<uint32_t> dims;
  uint64_t offset = 0;
  uint64_t element = 0;
  uint32_t members = 0;
  uint32_t over_target = 0;
  std::string label, external, picture;
};

// One open level: the record or an open group.
struct Level {
  size_t node;        // index of the group's node (0: the record)
  uint64_t next;      // next free offset at this level
  bool in_over;       // this group or one around it lies over
  size_t last_space;  // last field of this level that took space; 0: none
};

}  // namespace

// Invariants: nodes[0] is the record; node index == field number; levels
// is never empty while the description is open (levels[0] is the record).
struct TypeDescBuilder::Rep {
  uint8_t a, b;
  bool valid = true;
  bool out_of_memory = false;
  bool any_call = false;  // a field, group or modifier was written
  bool record_explicit = false;
  bool record_closed = false;
  bool finished = false;
  std::vector<Node> nodes;
  std::vector<Level> levels;
  std::vector<uint32_t> pending_dims;
  uint32_t pending_over = 0;  // OverField value, 0 none
  bool pending_over_numbered = false;
  std::string pending_external;
  bool has_pending_external = false;
  std::vector<uint8_t> out;
  uint32_t length = 0;

  // Places a new node at the current level; returns its index.
  size_t Place(uint8_t type, uint64_t element, const char* name, const char* picture,
               uint8_t places, bool is_group);
  void StartGroup(TypeDescBuilder* self, const char* name, const char* second);
  void EndGroupNode();
  void Serialize();
};

size_t TypeDescBuilder::Rep::Place(uint8_t type, uint64_t element, const char* name,
                                   const char* picture, uint8_t places, bool is_group) {
  any_call = true;
  if (record_closed) valid = false;  // fields after the record's EndGroup
  Node n;
  n.type = type;
  n.places = places;
  n.dims.swap(pending_dims);
  n.element = element;
  n.label = name ? name : "";
  if (has_pending_external) n.external.swap(pending_external);
  has_pending_external = false;
  pending_external.clear();
  n.picture = picture ? picture : "";
  Level& level = levels.back();

  // Resolve OVER. Inside a group that lies over, a plain OverField(1) is
  // the inherited flag that a field walk copies to every member: members
  // keep their normal place in the group.
  uint32_t over = pending_over;
  bool numbered = pending_over_numbered;
  pending_over = 0;
  pending_over_numbered = false;
  size_t target = 0;
  if (over == 1 && !numbered) {
    if (!level.in_over) {
      target = level.last_space;
      if (target == 0) valid = false;  // nothing of this level to lie over
    }
  } else if (over != 0) {
    if (over < nodes.size()) {
      target = over;
    } else {
      valid = false;  // not an earlier field
    }
  }

  size_t index = nodes.size();
  if (target != 0) {
    n.over = true;
    n.over_target = static_cast<uint32_t>(target);
    n.offset = nodes[target].offset;
  } else {
    n.offset = level.next;
  }
  nodes.push_back(std::move(n));
  if (!is_group) {
    Node& f = nodes.back();
    uint64_t size = f.element;
    for (uint32_t d : f.dims) size *= d;
    if (size > UINT32_MAX || f.element > UINT32_MAX) valid = false;
    if (!f.over) {
      level.next += size;
      level.last_space = index;
    }
  } else {
    bool in_over = level.in_over || nodes.back().over;
    levels.push_back(Level{index, nodes.back().offset, in_over, 0});
  }
  return index;
}

void TypeDescBuilder::Rep::EndGroupNode() {
  Level done = levels.back();
  levels.pop_back();
  Node& g = nodes[done.node];
  g.element = done.next - g.offset;
  g.members = static_cast<uint32_t>(nodes.size() - done.node - 1);
  uint64_t size = g.element;
  for (uint32_t d : g.dims) size *= d;
  if (size > UINT32_MAX) valid = false;
  if (!g.over) {
    Level& parent = levels.back();
    parent.next = g.offset + size;
    parent.last_space = done.node;
  }
}

void TypeDescBuilder::Rep::Serialize() {
  Node& rec = nodes[0];
  rec.element = levels[0].next;
  rec.members = static_cast<uint32_t>(nodes.size() - 1);
  for (const Node& n : nodes) {
    if (n.offset > UINT32_MAX || n.element > UINT32_MAX) valid = false;
  }
  if (!pending_dims.empty() || pending_over != 0) valid = false;  // modifier left dangling
  length = valid ? static_cast<uint32_t>(rec.element) : 0;

  out.assign(orv_typedesc::kHeaderSize, 0);
  auto put32 = [this](uint32_t v) {
    size_t at = out.size();
    out.resize(at + 4);
    Put32(out.data() + at, v);
  };
  auto put_string = [&](const std::string& s) {
    put32(static_cast<uint32_t>(s.size()));
    out.insert(out.end(), s.begin(), s.end());
    out.push_back(0);
  };
  // An invalid description keeps only its header, so that nobody reads
  // half-resolved offsets from it.
  if (valid) {
    for (const Node& n : nodes) {
      out.push_back(n.type);
      out.push_back(n.places);
      out.push_back(static_cast<uint8_t>(n.dims.size()));
      out.push_back(n.over ? kFlagOver : 0);
      put32(static_cast<uint32_t>(n.offset));
      put32(static_cast<uint32_t>(n.element));
      put32(n.members);
      put32(n.over_target);
      for (uint32_t d : n.dims) put32(d);
      put_string(n.label);
      put_string(n.external);
      put_string(n.picture);
    }
  }
  uint8_t* h = out.data();
  Put32(h + 0, orv_typedesc::kMagic);
  Put32(h + 4, static_cast<uint32_t>(out.size()));
  Put32(h + 8, length);
  Put32(h + 12, valid ? static_cast<uint32_t>(nodes.size() - 1) : 0);
  h[16] = a;
  h[17] = b;
  h[18] = valid ? 1 : 0;
  Put32(h + 20, orv_typedesc::kHeaderSize);
}

namespace {

// Runs one call of the builder. Memory running out inside it makes the
// description not valid for good (nothing of the host throws into its
// caller); a builder without its state ignores every call.
template <typename F>
void Guarded(TypeDescBuilder::Rep* r, F&& call) {
  if (r == nullptr || r->out_of_memory) return;
  try {
    call(*r);
  } catch (const std::bad_alloc&) {
    r->out_of_memory = true;
    r->valid = false;
    r->length = 0;
  }
}

}  // namespace

TypeDescBuilder::TypeDescBuilder(uint8_t a, uint8_t b) : rep_(nullptr) {
  try {
    rep_ = new Rep;
  } catch (const std::bad_alloc&) {
    return;  // a builder without its state: out of memory for good
  }
  Guarded(rep_, [&](Rep& r) {
    r.a = a;
    r.b = b;
    Node record;
    record.type = TYPE_GROUP;
    r.nodes.push_back(std::move(record));
    r.levels.push_back(Level{0, 0, false, 0});
  });
}

TypeDescBuilder::~TypeDescBuilder() {
  delete rep_;
}

void TypeDescBuilder::StartGroup(const char* name, const char* second) {
  Guarded(rep_, [&](Rep& r) { r.StartGroup(this, name, second); });
}

void TypeDescBuilder::Rep::StartGroup(TypeDescBuilder* self, const char* name, const char* second) {
  Rep& r = *this;
  if (r.finished) return;
  if (!r.any_call && r.pending_dims.empty() && r.pending_over == 0) {
    // The first call opens the record itself.
    r.any_call = true;
    r.record_explicit = true;
    r.nodes[0].label = name ? name : "";
    if (second != nullptr)
      r.nodes[0].external = second;
    else if (r.has_pending_external)
      r.nodes[0].external.swap(r.pending_external);
    r.has_pending_external = false;
    return;
  }
  if (second != nullptr && !r.has_pending_external) self->SetExternalName(second);
  r.Place(TYPE_GROUP, 0, name, nullptr, 0, true);
}

void TypeDescBuilder::EndGroup() {
  Guarded(rep_, [](Rep& r) {
    if (r.finished) return;
    r.any_call = true;
    if (r.levels.size() > 1) {
      r.EndGroupNode();
    } else if (r.record_explicit && !r.record_closed) {
      r.record_closed = true;
    } else {
      r.valid = false;  // no group open
    }
  });
}

void TypeDescBuilder::AddSimple(uint8_t type, const char* name, const char* second) {
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    if (second != nullptr && !r.has_pending_external) SetExternalName(second);
    r.Place(type, SimpleLength(type), name, nullptr, 0, false);
  });
}

void TypeDescBuilder::AddField(uint8_t type, uint32_t length, const char* name, int32_t fourth,
                               const char* picture, intptr_t places) {
  (void)fourth;  // carried by the calling convention, not used
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    uint8_t p = 0;
    if (type == TYPE_DECIMAL || type == TYPE_PDECIMAL) {
      if (places < 0 || places > 255) r.valid = false;
      p = static_cast<uint8_t>(places);
    }
    r.Place(type, length, name, picture, p, false);
  });
}

void TypeDescBuilder::AddArray(uint32_t elements) {
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    r.any_call = true;
    if (elements == 0 || r.pending_dims.size() >= kMaxDims) {
      r.valid = false;
      return;
    }
    r.pending_dims.push_back(elements);
  });
}

void TypeDescBuilder::OverField(uint32_t value) {
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    r.any_call = true;
    r.pending_over = value;
    r.pending_over_numbered = false;
  });
}

void TypeDescBuilder::OverFieldNumber(uint32_t number) {
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    r.any_call = true;
    if (number == 0) {
      r.valid = false;
      return;
    }
    r.pending_over = number;
    r.pending_over_numbered = true;
  });
}

void TypeDescBuilder::SetExternalName(const char* external_name) {
  Guarded(rep_, [&](Rep& r) {
    if (r.finished) return;
    r.pending_external = external_name ? external_name : "";
    r.has_pending_external = true;
  });
}

uint32_t TypeDescBuilder::EndDeclaration() {
  Guarded(rep_, [](Rep& r) {
    if (!r.finished) {
      while (r.levels.size() > 1) r.EndGroupNode();  // groups left open end here
      r.Serialize();
      r.finished = true;
    }
  });
  return OutOfMemory() ? 0 : rep_->length;
}

bool TypeDescBuilder::Valid() const {
  return rep_ != nullptr && rep_->valid;
}

bool TypeDescBuilder::OutOfMemory() const {
  return rep_ == nullptr || rep_->out_of_memory;
}

const uint8_t* TypeDescBuilder::Data() const {
  return !OutOfMemory() && rep_->finished ? rep_->out.data() : nullptr;
}

uint32_t TypeDescBuilder::Size() const {
  return !OutOfMemory() && rep_->finished ? static_cast<uint32_t>(rep_->out.size()) : 0;
}
