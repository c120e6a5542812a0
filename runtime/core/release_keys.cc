// Releasing a declared file's keys (the driver's "CLEANUP" command).
//
// The key objects belong to the file's declaration and stay allocated until
// the File is destroyed, so key handles a program still holds never dangle;
// a released key only loses its link to the driver's key control block, and
// a released list leaves the FileObject without keys.
#include "host/statements.h"
#include "runtime/core/orv_file.h"

extern "C" ORV_API void Orv$ReleaseFileKey(FileObject* object, FileKey* key) {
  orv::OrvFile* file = orv::OrvFile::From(object);
  if (file == nullptr || key == nullptr) return;
  for (auto& k : file->keys) {
    if (&k->key == key) k->key.kcb = nullptr;
  }
}

extern "C" ORV_API void Orv$ReleaseKeyList(FileObject* object) {
  orv::OrvFile* file = orv::OrvFile::From(object);
  if (file == nullptr) return;
  file->object.keys = nullptr;
  file->object.nkeys = 0;
}
