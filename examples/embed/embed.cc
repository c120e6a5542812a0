// Embeds the runtime and the MEMORY driver in a C++ program: declares a
// file with two keys and a BLOB, adds rows, reads one by key, walks a key
// in order and handles a duplicate key (error 40).
//
// Built against an installation (find_package(OrvRuntime), or pkg-config
// orv-runtime) or a checkout (add_subdirectory): see CMakeLists.txt. The
// runtime loads the MEMORY driver from beside itself. Exits non-zero when
// anything is not as expected.
#include <orv/host/result_codes.h>  // ERR_DUPLICATE_KEY (40), ERR_END_OF_ROWS (33)
#include <orv/program.h>

#include <cstdio>
#include <memory>
#include <string>

namespace {

int failures = 0;

void Check(bool ok, const char* what, const orv::Result& r) {
  if (ok) return;
  ++failures;
  std::fprintf(stderr, "embed: %s: error %d: %s %s\n", what, r.code, r.message.c_str(),
               r.file_error.c_str());
}

}  // namespace

int main() {
  orv::FileDecl decl("Cust");
  decl.Name("customers")
      .Create()
      .Long("Id")
      .String("Name", 20)
      .Key("ById", {"+Id"})                                        // unique
      .Key("ByName", {"+Name", "+Id"}, orv::kKeyDup | orv::kKeyNoCase)  // in name order
      .Blob("Photo");
  std::unique_ptr<orv::File> cust;
  orv::Result r = orv::File::Declare(decl, &cust);
  Check(r.ok(), "declare", r);
  if (!r.ok()) return 1;
  r = cust->Create();
  Check(r.ok(), "create", r);
  r = cust->Open(orv::kOpenReadWrite | orv::kDenyNone);
  Check(r.ok(), "open", r);

  // Add rows: fill the record buffer, then ADD. The BLOB is written once
  // the driver attached the file (after OPEN), for the row about to be added.
  const int photo = cust->MemoNumber("Photo");
  struct Row {
    int id;
    const char* name;
    std::string photo;
  } rows[] = {{1, "Smith", "JPEG of Smith"}, {2, "jones", ""}, {3, "Adams", "PNG of Adams"}};
  for (const Row& row : rows) {
    cust->Clear();
    cust->SetField("Id", row.id);
    cust->SetField("Name", row.name);
    if (!row.photo.empty()) {
      r = cust->BlobWrite(photo, 0, static_cast<int32_t>(row.photo.size()) - 1, row.photo);
      Check(r.ok(), "write the BLOB", r);
    }
    r = cust->Add();
    Check(r.ok(), "add", r);
  }

  // A second row with Id 1 is refused: error 40 names the key.
  cust->Clear();
  cust->SetField("Id", 1);
  cust->SetField("Name", "Twin");
  r = cust->Add();
  Check(r.code == ERR_DUPLICATE_KEY, "the duplicate was not refused with 40", r);
  if (r.code == ERR_DUPLICATE_KEY) std::printf("duplicate refused: %s\n", r.message.c_str());

  // Read by key: fill the key's fields, then GET(file, key).
  cust->Clear();
  cust->SetField("Id", 3);
  r = cust->Get(cust->KeyAt("ById"));
  Check(r.ok() && cust->Field("Name") == "Adams", "get Id 3", r);
  orv::Result size = cust->BlobSize(photo);
  std::string bytes = size.value > 0
                          ? cust->BlobRead(photo, 0, static_cast<int32_t>(size.value) - 1).text
                          : "";
  Check(bytes == "PNG of Adams", "read the BLOB of Id 3", size);
  std::printf("Id 3: %s, photo '%s'\n", cust->Field("Name").c_str(), bytes.c_str());

  // Walk a key in order: SET(key), then NEXT until the end (ERR_END_OF_ROWS).
  r = cust->Set(cust->KeyAt("ByName"));
  Check(r.ok(), "set the key", r);
  std::string order;
  while ((r = cust->Next()).ok()) {
    std::printf("  %s (%s)\n", cust->Field("Name").c_str(), cust->Field("Id").c_str());
    order += cust->Field("Name") + " ";
  }
  Check(order == "Adams jones Smith " && r.code == ERR_END_OF_ROWS, "walk ByName", r);

  r = cust->Records();
  Check(r.ok() && r.value == 3, "records", r);
  std::printf("%s\n", failures == 0 ? "embed: all as expected" : "embed: FAILED");
  return failures == 0 ? 0 : 1;
}
