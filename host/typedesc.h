// Type descriptions: a compact byte description of one record layout.
//
// A TypeDescBuilder is written field by field through the TypeDescWriter
// calls and finished by EndDeclaration into a byte block. Queues are made
// from such a block, and ClassDesc reads one back field by field. The same
// writer builds the record descriptions of program-declared files, so what
// a program declares and what a driver reads are one format.
//
// Layout rules: fields follow each other without gaps; a field or group
// marked by OverField takes no new space (it starts where the field it lies
// over starts, and a group that lies over takes none for its members); an
// array multiplies its element's size. EndDeclaration returns the record
// length in bytes. The byte format and every layout rule are described in
// docs/typedesc.md.
//
// The record: when the first call of a description is StartGroup (with no
// AddArray or OverField before it), that group is the record itself
// (ClassDesc::Field(0), its name the record's label) and the fields are
// the calls up to its EndGroup. Otherwise the record is implicit and holds
// every field written.
//
// Thread-safety: a builder is used by one thread at a time; a finished
// ClassDesc is read-only and may be read by many threads.
#ifndef HOST_TYPEDESC_H_
#define HOST_TYPEDESC_H_

#include <cstdint>

#include "export.h"
#include "records.h"
#include "result_codes.h"

class ORV_API TypeDescWriter {
 public:
  virtual ~TypeDescWriter();
  virtual void StartGroup(const char* name, const char* second) = 0;
  virtual void EndGroup() = 0;
  // A field whose length follows from its type.
  virtual void AddSimple(uint8_t type, const char* name, const char* second) = 0;
  // A field with an explicit length (element length for arrays); picture
  // may be null; places carries the decimal places of types 10 and 11.
  virtual void AddField(uint8_t type, uint32_t length, const char* name, int32_t fourth,
                        const char* picture, intptr_t places) = 0;
  // The next field or group is an array of that many elements (calls add
  // up as dimensions until the field or group is added).
  virtual void AddArray(uint32_t elements) = 0;
  // The next field or group shares storage. value 1: it lies over the
  // previous field of its level that took space; value n > 1: over the
  // field of this level whose 1-based number in the whole description is n
  // - see docs/typedesc.md.
  virtual void OverField(uint32_t value) = 0;
  // Finishes the description; returns the record length in bytes.
  virtual uint32_t EndDeclaration() = 0;
};

class ORV_API TypeDescBuilder : public TypeDescWriter {
 public:
  struct Rep;

  TypeDescBuilder(uint8_t a, uint8_t b);
  ~TypeDescBuilder() override;
  void StartGroup(const char* name, const char* second) override;
  void EndGroup() override;
  void AddSimple(uint8_t type, const char* name, const char* second) override;
  void AddField(uint8_t type, uint32_t length, const char* name, int32_t fourth,
                const char* picture, intptr_t places) override;
  void AddArray(uint32_t elements) override;
  void OverField(uint32_t value) override;
  uint32_t EndDeclaration() override;

  // Extras of the runtime's declarations: external name of the next field
  // or group, its label (when the name given is an external name).
  void SetExternalName(const char* external_name);
  // The next field or group lies over the field whose 1-based number in
  // the description is number (any number, 1 included: OverField(1) means
  // "the previous field of the level" instead).
  void OverFieldNumber(uint32_t number);

  // False once a call could not be honoured (more than 20 dimensions, a
  // dimension of 0, an OVER with nothing to lie over, an EndGroup without
  // a group, a record longer than 4 GiB, memory ran out). EndDeclaration
  // then returns 0 and the description is refused by ClassDesc::Build and
  // by queues.
  bool Valid() const;
  // True once memory ran out: no call throws; the builder then ignores
  // every later call, Data() is null and Size() 0.
  bool OutOfMemory() const;

  // The finished description (valid after EndDeclaration).
  const uint8_t* Data() const;
  uint32_t Size() const;

 private:
  Rep* rep_;  // null when memory ran out
};

// Reads a finished description back.
class ORV_API ClassDesc {
 public:
  // Never throws: a description that cannot be read for want of memory
  // leaves the descriptor not valid (Valid() false, OutOfMemory() true).
  explicit ClassDesc(const uint8_t* description);
  ~ClassDesc();
  ClassDesc(const ClassDesc&) = delete;
  ClassDesc& operator=(const ClassDesc&) = delete;

  // Builds a class descriptor from a finished description; null when the
  // description is not valid or memory ran out. *error (if given) tells
  // which: 0 with a descriptor, ERR_NO_MEMORY when memory ran out,
  // ERR_STRUCTURE when the description is not valid.
  static ClassDesc* Build(const uint8_t* description, int32_t flags, int32_t* error = nullptr);

  // Field n: 0 describes the record itself, 1..NFields() the fields in
  // declaration order (groups before their members). Null when out of range.
  const FieldDesc* Field(uint32_t n) const;
  uint32_t NFields() const;

  // True when the description was read without fault (Field(0) exists).
  bool Valid() const;
  // True when reading the description failed because memory ran out.
  bool OutOfMemory() const { return out_of_memory_; }
  // The record length (Field(0)'s element size); 0 when not valid.
  uint32_t RecordLength() const;
  // Number (1-based) of the first field whose label is exactly name
  // (case-sensitive); 0 when none. Unnamed fields cannot be found. O(1)
  // on average: the labels are hashed when the description is read.
  uint32_t Find(const char* name) const;
  uint32_t Find(const char* name, uint32_t length) const;
  // Full size in bytes of field n: element size times all dimensions.
  uint32_t FieldSize(uint32_t n) const;

 private:
  struct Rep;
  Rep* rep_;  // null when memory ran out
  bool out_of_memory_ = false;
};

#endif  // HOST_TYPEDESC_H_
