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
// length in bytes.
#ifndef HOST_TYPEDESC_H_
#define HOST_TYPEDESC_H_

#include <cstdint>

#include "host/export.h"
#include "host/records.h"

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

  // The finished description (valid after EndDeclaration).
  const uint8_t* Data() const;
  uint32_t Size() const;

 private:
  struct Rep;
  Rep* rep_;
};

// Reads a finished description back.
class ORV_API ClassDesc {
 public:
  explicit ClassDesc(const uint8_t* description);
  ~ClassDesc();
  ClassDesc(const ClassDesc&) = delete;
  ClassDesc& operator=(const ClassDesc&) = delete;

  // Builds a class descriptor from a finished description; null when the
  // description is not valid or memory ran out.
  static ClassDesc* Build(const uint8_t* description, int32_t flags);

  // Field n: 0 describes the record itself, 1..NFields() the fields in
  // declaration order (groups before their members). Null when out of range.
  const FieldDesc* Field(uint32_t n) const;
  uint32_t NFields() const;

 private:
  struct Rep;
  Rep* rep_;
};

#endif  // HOST_TYPEDESC_H_
