// Making, refreshing and releasing the Drv_FCB of a FileObject.
#include "files/attach.h"

#include <cstdlib>
#include <cstring>
#include <new>

#include "blob/mem_blob.h"
#include "files/structure.h"
#include "host/dcheck.h"
#include "host/objects.h"
#include "host/result_codes.h"
#include "host/state.h"
#include "host/strings.h"
#include "host/trace.h"
#include "registry/content_ops.h"

namespace {

// Releases old and returns a fresh copy of the (pointer, length word) pair.
// (Packed fields are assigned by value: their addresses may be unaligned.)
char* Remake(char* old, const char* p, int32_t len) {
  free(old);
  return drv_MakeCSTRING(p, len);
}

}  // namespace

void mem_file_name_text(const FileObject* file, const char** text, int32_t* len) {
  const char* p = file->name;
  int32_t n = file->name_len;
  if (!p) {
    *text = "";
    *len = 0;
    return;
  }
  if (n == LEN_ZERO_TERMINATED) {
    n = static_cast<int32_t>(strlen(p));
  } else if (n == LEN_COUNTED) {
    // The length byte is unsigned: a name of 200 characters is not negative.
    n = static_cast<uint8_t>(p[0]);
    p += 1;
  } else if (n < 0) {
    n = 0;
  }
  *text = p;
  *len = n;
}

int32_t mem_copy_names(FileObject* file) {
  Drv_FCB* fcb = file->fcb;
  fcb->name = Remake(fcb->name, file->name, file->name_len);
  fcb->attribute_string =
      Remake(fcb->attribute_string, file->attribute_string, file->attribute_string_len);
  fcb->driver_string = Remake(fcb->driver_string, file->driver_string, file->driver_string_len);
  return fcb->name && fcb->attribute_string && fcb->driver_string ? 0 : ERR_NO_MEMORY;
}

int32_t mem_attach_light(FileObject* file) {
  auto* fcb = static_cast<Drv_FCB*>(calloc(1, sizeof(Drv_FCB)));
  file->fcb = fcb;
  if (!fcb) return ERR_NO_MEMORY;
  fcb->file = file;
  if (mem_copy_names(file) != 0) return ERR_NO_MEMORY;
  TraceFile* trace = new (std::nothrow) TraceFile("MEMORY", fcb);
  if (!trace) return ERR_NO_MEMORY;
  fcb->trace = trace;
  return 0;
}

int32_t mem_attach(FileObject* file, const DrvReg* reg) {
  int32_t r = mem_attach_light(file);
  if (r != 0) return r;
  return mem_analyse_structure(file, reg, false);
}

int32_t mem_analyse_structure(FileObject* file, const DrvReg* reg, bool remake_names) {
  Drv_FCB* fcb = file->fcb;
  if (remake_names && mem_copy_names(file) != 0) return ERR_NO_MEMORY;
  fcb->record = file->record;
  fcb->record_len = file->record_len;
  if (reg) fcb->registration = reg;
  // Bits 1..6 of the FileObject flags become bits 0..5; bits 6 and 7 stay.
  uint8_t bits = fcb->attribute_bits & static_cast<uint8_t>(~FCB_ATTR_FROM_FLAGS);
  for (int b = 0; b < 6; ++b) {
    if (file->flags & (1u << (b + 1))) bits |= static_cast<uint8_t>(1u << b);
  }
  fcb->attribute_bits = bits;

  int32_t r = mem_read_fields(fcb, file);
  if (r != 0) return r;

  uint32_t nkeys = file->keys ? file->nkeys : 0;
  if (nkeys) {
    auto* keys = static_cast<Drv_KCB*>(calloc(nkeys, sizeof(Drv_KCB)));
    if (!keys) {
      mem_detach(file);
      return ERR_NO_MEMORY;
    }
    fcb->keys = keys;
    r = mem_read_keys(fcb, file, nkeys, keys);
    if (r != 0) {
      uint32_t filled = 0;
      while (filled < nkeys && keys[filled].file) ++filled;
      fcb->nkeys = filled;
      mem_detach(file);
      return r;
    }
    fcb->nkeys = nkeys;
  }

  uint32_t nmemos = file->memos ? file->nmemos : 0;
  if (nmemos) {
    auto* memos = static_cast<Drv_MCB*>(calloc(nmemos, sizeof(Drv_MCB)));
    if (!memos) {
      mem_detach(file);
      return ERR_NO_MEMORY;
    }
    fcb->memos = memos;
    r = mem_read_memos(fcb, file, nmemos, memos);
    if (r != 0) {
      uint32_t filled = 0;
      while (filled < nmemos && memos[filled].file_memo) ++filled;
      fcb->nmemos = filled;
      mem_detach(file);
      return r;
    }
    fcb->nmemos = nmemos;
  }

  // One NULL flag per field; a record without fields still gets an (empty)
  // array, so that the flags are never missing on an attached file.
  fcb->null_flags = static_cast<uint8_t*>(calloc(fcb->nfields ? fcb->nfields : 1, 1));
  if (!fcb->null_flags) {
    mem_detach(file);
    return ERR_NO_MEMORY;
  }
  fcb->attribute_bits |= FCB_ATTR_CREATE;
  Orv$activate_drv(file, 0, 0, 0, 0, 0, 0);
  return 0;
}

int32_t mem_reattach(FileObject* file, const DrvReg* reg) {
  Drv_FCB* fcb = file->fcb;
  DCHECK(fcb != nullptr && fcb->content == nullptr);
  // Take the old arrays out; they are released whatever the outcome, since
  // the FileKey and FileMemo links now lead to the new entries (or, after a
  // failure, the file is detached).
  Drv_FLD* old_fields = fcb->fields;
  uint32_t old_nfields = fcb->nfields;
  Drv_KCB* old_keys = fcb->keys;
  uint32_t old_nkeys = fcb->nkeys;
  Drv_MCB* old_memos = fcb->memos;
  uint32_t old_nmemos = fcb->nmemos;
  uint8_t* old_nulls = fcb->null_flags;
  // Key positions to re-point to the new entries (-1: none).
  auto index_of = [&](const Drv_KCB* k) -> int64_t {
    if (!k || !old_keys || k < old_keys || k >= old_keys + old_nkeys) return -1;
    return k - old_keys;
  };
  int64_t current = index_of(fcb->current_key);
  int64_t duplicate = index_of(fcb->duplicate_key);
  fcb->fields = nullptr;
  fcb->nfields = 0;
  fcb->keys = nullptr;
  fcb->nkeys = 0;
  fcb->memos = nullptr;
  fcb->nmemos = 0;
  fcb->null_flags = nullptr;
  fcb->current_key = nullptr;
  fcb->duplicate_key = nullptr;
  // The date-time table holds field numbers of the old layout.
  free(fcb->datetime_table);
  fcb->datetime_table = nullptr;
  fcb->datetime_count = 0;

  int32_t r = mem_analyse_structure(file, reg, true);

  mem_free_fields(old_fields, old_nfields);
  mem_free_keys(old_keys, old_nkeys);
  mem_free_memos(old_memos, old_nmemos);
  free(old_nulls);

  if (r == 0) {
    if (current >= 0 && current < fcb->nkeys) fcb->current_key = &fcb->keys[current];
    if (duplicate >= 0 && duplicate < fcb->nkeys) fcb->duplicate_key = &fcb->keys[duplicate];
  }
  return r;
}

void mem_free_fields(Drv_FLD* fields, uint32_t count) {
  if (!fields) return;
  for (uint32_t i = 0; i < count; ++i) {
    Drv_FLD& f = fields[i];
    free(f.name);
    free(f.label);
    free(f.external_name);
    if (f.type == TYPE_STRING || f.type == TYPE_CSTRING || f.type == TYPE_PSTRING) free(f.picture);
  }
  free(fields);
}

void mem_free_keys(Drv_KCB* keys, uint32_t count) {
  if (!keys) return;
  for (uint32_t i = 0; i < count; ++i) {
    free(keys[i].name);
    free(keys[i].second_name);
    free(keys[i].components);
  }
  free(keys);
}

void mem_free_memos(Drv_MCB* memos, uint32_t count) {
  if (!memos) return;
  for (uint32_t i = 0; i < count; ++i) {
    Drv_MCB& m = memos[i];
    if (m.file_memo && m.file_memo->buffer == m.buffer) m.file_memo->buffer = nullptr;
    // A BLOB value the memo still holds (one written while the file was
    // closed, which no close released) goes with the memo.
    if (m.blob) static_cast<IMemBlob*>(m.blob)->Release();
    m.blob = nullptr;
    free(m.name);
    free(m.second_name);
    free(m.buffer);
  }
  free(memos);
}

int32_t mem_detach(FileObject* file) {
  Drv_FCB* fcb = file->fcb;
  if (fcb) {
    CloseContent(fcb);
    free(fcb->null_flags);
    fcb->null_flags = nullptr;
    if (fcb->trace) {
      ThreadedCInterface$Release(static_cast<TraceFile*>(fcb->trace));
      fcb->trace = nullptr;
    }
    free(fcb->name);
    fcb->name = nullptr;
    free(fcb->second_name);
    fcb->second_name = nullptr;
    free(fcb->attribute_string);
    fcb->attribute_string = nullptr;
    free(fcb->driver_string);
    fcb->driver_string = nullptr;
    free(fcb->host_string);
    fcb->host_string = nullptr;
    free(fcb->saved_pos);
    fcb->saved_pos = nullptr;
    free(fcb->restored_pos);
    fcb->restored_pos = nullptr;
    free(fcb->reset_pos);
    fcb->reset_pos = nullptr;
    free(fcb->datetime_table);
    fcb->datetime_table = nullptr;
    mem_free_fields(fcb->fields, fcb->nfields);
    mem_free_keys(fcb->keys, fcb->nkeys);
    fcb->keys = nullptr;
    fcb->nkeys = 0;
    mem_free_memos(fcb->memos, fcb->nmemos);
    fcb->memos = nullptr;
    fcb->nmemos = 0;
    free(fcb);
    file->fcb = nullptr;
  }
  Orv$deactivate_drv(file);
  return 0;
}
