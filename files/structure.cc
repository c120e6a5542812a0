// Reading fields, keys and memos of a declared file.
#include "files/structure.h"

#include <cstdlib>
#include <cstring>
#include <memory>

#include "host/errors.h"
#include "host/result_codes.h"
#include "host/strings.h"
#include "host/typedesc.h"

namespace {

// The largest size that a signed 32-bit length can hold. It limits a field, the stored bytes of
// the record, and a memo.
constexpr uint64_t kMaxSize = 0x7FFFFFFF;
// Taken from the array itself, so the limit follows if FieldDesc gets more or fewer dimensions.
constexpr uint32_t kMaxDims = sizeof(FieldDesc::dims) / sizeof(FieldDesc::dims[0]);

// A missing string becomes an empty one, so a null result has one meaning: no memory. The copy
// belongs to the structure it is stored in.
char* Copy(const char* z) {
  return strdup(z ? z : "");
}

// Walks one level of the record: the fields first .. first+count-1 of the
// array, with the members of every group read below it.
class FieldReader {
 public:
  FieldReader(Drv_FCB* fcb, MemFieldSource source, const void* ctx, uint64_t record_len)
      : fcb_(fcb), source_(source), ctx_(ctx), record_len_(record_len) {}

  // Reads fields first to first+count-1, numbered from 1, and calls itself for the members of a
  // group. It returns 0 or the first error; entries already read stay in the array. count must be
  // at least 1, which both callers see to.
  int32_t ReadLevel(const Drv_FLD* parent, uint64_t first, uint64_t count) {
    // next_free is the offset at which the next field must start unless it shares bytes with an
    // earlier one. Inside a group it begins at the group's own offset, because offsets are counted
    // from the start of the record.
    uint64_t next_free = parent ? parent->offset : 0;
    // Members of a group that lies over another field share bytes too, so they take on the mark
    // even though they follow each other without a gap.
    uint32_t inherited_over = parent ? parent->over : 0;
    const uint64_t end = first + count;
    if (end - 1 > fcb_->nfields) return ERR_STRUCTURE;
    for (uint64_t d = first; d < end;) {
      Drv_FLD* e = &fcb_->fields[d - 1];
      const FieldDesc* fd = source_(ctx_, static_cast<uint32_t>(d));
      if (!fd) return ERR_STRUCTURE;
      // These members are set before ReadType, which relies on type and over to decide how the
      // field is treated.
      e->number = static_cast<uint32_t>(d - 1);
      e->type = fd->type;
      e->offset = fd->offset;
      e->over_target = 0;
      e->over = inherited_over;
      if (e->offset > next_free) return ERR_STRUCTURE;  // a gap
      // The field starts inside bytes already placed, so it must begin exactly where an earlier
      // field of this level begins. If fields 1 and 2 start at 0 and 4 and next_free is 6, a third
      // field at offset 4 gets over_target 2; at offset 5 it is refused.
      if (e->offset < next_free) {
        e->over = 1;
        for (uint64_t k = first; k < d;) {
          const Drv_FLD& prior = fcb_->fields[k - 1];
          if (prior.offset == e->offset) {
            e->over_target = static_cast<uint32_t>(k);
            break;
          }
          // A group's member count includes nested members, so this steps to the next field of the
          // same level and never compares with one inside a group.
          k += prior.type == TYPE_GROUP ? uint64_t{prior.members} + 1 : 1;
        }
        // Over the middle of another field.
        if (e->over_target == 0) return ERR_STRUCTURE;
      }
      uint64_t size = 0;
      int32_t r = ReadType(e, fd, &size);
      if (r != 0) return r;
      // Groups are left out because their members are counted one by one, and shared bytes because
      // they were counted with the field beneath. total_ runs across all levels of the record.
      if (e->over == 0 && e->type != TYPE_GROUP) {
        if (size > kMaxSize) return DFSetFielderror(e, STRUCT_TOO_LARGE, "DIM", nullptr);
        if (total_ + size > kMaxSize) return DFSetFielderror(e, STRUCT_TOO_LARGE, "SIZE", nullptr);
        total_ += size;
      }
      // Every field must lie inside the record buffer that the blank test
      // and the row images read.
      if (e->offset + size > record_len_) return ERR_STRUCTURE;
      // A field laid over another does not move next_free, even if it is the longer one.
      if (e->over_target == 0 && e->offset == next_free) next_free += size;
      if (e->type == TYPE_GROUP) {
        uint64_t members = e->members;
        if (members) {
          // The members must lie within the array before the recursion touches them.
          if (d + members > fcb_->nfields) return ERR_STRUCTURE;
          r = ReadLevel(e, d + 1, members);
          if (r != 0) return r;
        }
        // The recursion has already read the members, so they are skipped along with the group: a
        // group at 3 with 4 members continues at 8.
        d += members + 1;
      } else {
        d += 1;
      }
    }
    return 0;
  }

 private:
  // Fills in strings, sizes and the parts that depend on the type. Strings stored before an error
  // stay with the entry, which came zeroed from calloc, so a null pointer marks one that was not
  // reached.
  int32_t ReadType(Drv_FLD* e, const FieldDesc* fd, uint64_t* size_out) {
    e->label = Copy(fd->label);
    e->external_name = Copy(fd->external_name);
    if (!e->label || !e->external_name) return ERR_NO_MEMORY;
    // The driver's name for the field is the external name, or the label if there is none. The
    // flag keeps that case known, and name is a separate copy so that it can be replaced alone.
    if (e->external_name[0] == '\0') {
      e->no_external_name = 1;
      e->name = strdup(e->label);
    } else {
      e->name = strdup(e->external_name);
    }
    if (!e->name) return ERR_NO_MEMORY;

    if (fd->ndims > kMaxDims) return ERR_STRUCTURE;
    uint64_t elements = 1;
    for (uint32_t i = 0; i < fd->ndims; ++i) {
      uint32_t dim = fd->dims[i];
      // A dimension of 0 leaves no element to divide the size by.
      if (dim == 0) return ERR_STRUCTURE;
      // Both factors fit in 32 bits, so the 64-bit product cannot wrap before it is tested. The
      // test has to run in every round for this to hold: dimensions 3 and 4 give 12 elements.
      elements *= dim;
      if (elements > UINT32_MAX) return DFSetFielderror(e, STRUCT_TOO_LARGE, "DIM", nullptr);
    }
    // The description gives the size of one element and the entry stores the size of all: 2 bytes
    // times 12 elements are kept as 24.
    uint64_t size = uint64_t{fd->element_size} * elements;
    if (size > UINT32_MAX) return DFSetFielderror(e, STRUCT_TOO_LARGE, "DIM", nullptr);
    e->elements = static_cast<uint32_t>(elements);
    e->size = static_cast<uint32_t>(size);
    *size_out = size;

    switch (e->type) {
      case TYPE_GROUP:
        e->members = fd->members;
        break;
      case TYPE_BYTE:
      case TYPE_SHORT:
      case TYPE_USHORT:
      case TYPE_DATE:
      case TYPE_TIME:
      case TYPE_LONG:
      case TYPE_ULONG:
      case TYPE_SREAL:
      case TYPE_REAL:
      case TYPE_BFLOAT4:
      case TYPE_BFLOAT8:
        break;
      case TYPE_DECIMAL:
      case TYPE_PDECIMAL: {
        // The size of one element again, which must fit the single byte it is stored in.
        uint64_t bytes = size / elements;
        // STRUCT_STRING_SIZE speaks of string elements; an oversized decimal element is
        // reported as a size that is too large.
        if (bytes > 0xFF) return DFSetFielderror(e, STRUCT_TOO_LARGE, "SIZE", nullptr);
        e->u.dec.element_bytes = static_cast<uint8_t>(bytes);
        e->u.dec.places = fd->places;
        break;
      }
      case TYPE_STRING:
      case TYPE_CSTRING:
      case TYPE_PSTRING: {
        uint64_t es = size / elements;
        e->u.element_size = static_cast<uint32_t>(es);
        e->picture = Copy(fd->picture);
        if (!e->picture) return ERR_NO_MEMORY;
        // A CSTRING element has one byte for its closing zero, so it cannot be 0 bytes long, and
        // its limit applies to the size less that byte. Testing for 0 first keeps es - 1 from
        // wrapping.
        if ((e->type == TYPE_STRING && es > kMaxSize) ||
            (e->type == TYPE_CSTRING && (es == 0 || es - 1 > kMaxSize))) {
          return DFSetFielderror(e, STRUCT_STRING_SIZE, nullptr, nullptr);
        }
        break;
      }
      default:
        // A field of a type the driver cannot store is accepted only where
        // it shares its bytes with fields that it can.
        if (e->over == 0) return DFSetFielderror(e, STRUCT_NOT_ACCEPTED, nullptr, nullptr);
        break;
    }
    return 0;
  }

  Drv_FCB* fcb_;
  MemFieldSource source_;
  const void* ctx_;
  uint64_t record_len_;
  uint64_t total_ = 0;  // bytes stored for the record so far
};

}  // namespace

// Builds the field array of fcb from any source that describes fields by number. Number 0 is the
// record itself and must be a group; the fields follow from 1. If reading fails after the
// allocation, the array remains in fcb, which still owns it.
int32_t mem_read_field_list(Drv_FCB* fcb, MemFieldSource source, const void* ctx, uint32_t count,
                            uint64_t record_len) {
  fcb->fields = nullptr;
  fcb->nfields = 0;
  const FieldDesc* record = source(ctx, 0);
  if (!record || record->type != TYPE_GROUP) return ERR_STRUCTURE;
  if (count == 0) return 0;
  auto* fields = static_cast<Drv_FLD*>(calloc(count, sizeof(Drv_FLD)));
  if (!fields) return ERR_NO_MEMORY;
  fcb->fields = fields;
  fcb->nfields = count;
  FieldReader reader(fcb, source, ctx, record_len);
  return reader.ReadLevel(nullptr, 1, count);
}

// A file without a type description has no fields, and that is no error.
int32_t mem_read_fields(Drv_FCB* fcb, const FileObject* file) {
  fcb->fields = nullptr;
  fcb->nfields = 0;
  if (!file->type_desc) return 0;
  int32_t why = 0;
  // The description lives until this function returns. The reader copies the strings and numbers
  // it needs, so nothing in fcb points into it afterwards.
  std::unique_ptr<ClassDesc> cd(ClassDesc::Build(file->type_desc, 0, &why));
  if (!cd) return why == ERR_NO_MEMORY ? ERR_NO_MEMORY : ERR_STRUCTURE;
  auto source = [](const void* c, uint32_t n) {
    return static_cast<const ClassDesc*>(c)->Field(n);
  };
  // Without a record buffer the length is 0, so a field that takes any bytes is refused as lying
  // outside the record.
  return mem_read_field_list(fcb, source, cd.get(), cd->NFields(),
                             file->record ? file->record_len : 0);
}

// The fields must have been read before, because components are checked against fcb->nfields and
// point into fcb->fields.
int32_t mem_read_keys(Drv_FCB* fcb, const FileObject* file, uint32_t count, Drv_KCB* keys) {
  for (uint32_t i = 0; i < count; ++i) {
    Drv_KCB* e = &keys[i];
    FileKey* fk = file->keys[i];
    if (!fk) return ERR_STRUCTURE;
    // The program's key object and the driver's block are linked both ways, this being one half
    // and file_key below the other.
    fk->kcb = e;
    e->number = i;
    // At most 255 keys are accepted; the entry at position 255 is the first to be reported.
    if (i >= 255) return DFSetKeyerror(e, STRUCT_NOT_ACCEPTED, nullptr, nullptr);
    e->file = fcb;
    e->file_key = fk;
    e->name = drv_MakeCSTRING(fk->name, fk->name_len);
    e->second_name = drv_MakeCSTRING(fk->second, fk->second_len);
    if (!e->name || !e->second_name) return ERR_NO_MEMORY;
    const uint32_t a = fk->attributes;
    uint8_t bits = static_cast<uint8_t>(a & FILEKEY_KEY_BITS);
    const bool index = (a & FILEKEY_INDEX) != 0;
    if (index) bits |= KEY_INDEX;
    e->ncomponents = fk->ncomponents;
    // A key without components ends here. If it is an index it is marked as dynamic, and its
    // components pointer is not set.
    if (e->ncomponents == 0) {
      if (index) bits |= KEY_DYNAMIC;
      e->attributes = bits;
      continue;
    }
    e->attributes = bits;
    // Components are reported by their 0-based position in the key.
    if (!fk->components) return DFSetComponentError(e, 0, STRUCT_NOT_ACCEPTED, "FIELD", nullptr);
    e->components = static_cast<Drv_KCOMP*>(calloc(e->ncomponents, sizeof(Drv_KCOMP)));
    if (!e->components) return ERR_NO_MEMORY;
    for (uint32_t j = 0; j < e->ncomponents; ++j) {
      int64_t v = fk->components[j];
      // The sign gives the direction and the rest the field: -3 means field 3 descending, 3 the
      // same field ascending.
      uint64_t n = static_cast<uint64_t>(v < 0 ? -v : v);
      // A component names a field of the record by its 1-based number.
      if (n == 0 || n > fcb->nfields) {
        return DFSetComponentError(e, static_cast<int32_t>(j), STRUCT_NOT_ACCEPTED, "FIELD",
                                   nullptr);
      }
      Drv_FLD* field = &fcb->fields[n - 1];
      e->components[j].field = field;
      e->components[j].descending = v < 0 ? 1 : 0;
      // A component must be a single value, so a field with more than one element cannot be part
      // of a key.
      if (field->elements > 1) {
        return DFSetComponentError(e, static_cast<int32_t>(j), STRUCT_NOT_ACCEPTED, "ARRAY",
                                   nullptr);
      }
    }
  }
  return 0;
}

// Fills one block for each memo and gives it its buffer. On an error the blocks already filled
// keep their strings and buffers.
int32_t mem_read_memos(Drv_FCB* fcb, const FileObject* file, uint32_t count, Drv_MCB* memos) {
  for (uint32_t i = 0; i < count; ++i) {
    Drv_MCB* e = &memos[i];
    FileMemo* fm = file->memos[i];
    if (!fm) return ERR_STRUCTURE;
    // Memo numbers start at 1, matching mem_memo_at, and the 255 accepted ones fit in a byte.
    fm->number = static_cast<uint8_t>(i + 1);
    e->file_memo = fm;
    if (i >= 255) return DFSetMemoerror(e, STRUCT_NOT_ACCEPTED, nullptr, nullptr);
    if (fm->size > kMaxSize) return DFSetMemoerror(e, STRUCT_MEMO_SIZE, nullptr, nullptr);
    e->name = drv_MakeCSTRING(fm->name, fm->name_len);
    e->second_name = drv_MakeCSTRING(fm->second, fm->second_len);
    if (!e->name || !e->second_name) return ERR_NO_MEMORY;
    e->attributes = fm->attributes;
    e->size = fm->size;
    e->file = fcb;
    char* buffer = nullptr;
    // A memo of size 0 gets no buffer, and both pointers below are then null.
    if (e->size) {
      buffer = static_cast<char*>(malloc(e->size));
      if (!buffer) return ERR_NO_MEMORY;
      // A text memo starts blank; binary bytes start as zeros, which is
      // what a binary memo reads as blank.
      memset(buffer, (e->attributes & (MEMO_BINARY | MEMO_BLOB)) ? 0 : ' ', e->size);
    }
    e->buffer = buffer;
    // Program and driver share this one buffer, so what either writes is seen by the other, and it
    // must be freed just once.
    fm->buffer = buffer;
    fm->mcb = e;
  }
  return 0;
}
