// File declarations: `file Label ...` up to its `end`, one field, key or
// memo per statement in between.

#include <ostream>

#include "console/cursor.h"
#include "console/session.h"
#include "host/records.h"

namespace memsh {

namespace {

[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// A type whose declaration needs nothing but a label; types with a length or digits have their own
// branches in DeclarationLine.
struct SimpleType {
  const char* word;
  uint8_t type;
};
const SimpleType kSimpleTypes[] = {
    {"byte", TYPE_BYTE},       {"short", TYPE_SHORT},     {"ushort", TYPE_USHORT},
    {"date", TYPE_DATE},       {"time", TYPE_TIME},       {"long", TYPE_LONG},
    {"ulong", TYPE_ULONG},     {"sreal", TYPE_SREAL},     {"real", TYPE_REAL},
    {"bfloat4", TYPE_BFLOAT4}, {"bfloat8", TYPE_BFLOAT8},
};

uint32_t Positive(Cursor& c, const char* what, int64_t max = 0x7FFFFFFF) {
  int64_t v = c.Integer(what);
  // The range is checked on the 64-bit value, before the cast could turn a negative or oversized
  // number into a plausible one.
  if (v < 1 || v > max) Fail(std::string(what) + " must be between 1 and " + std::to_string(max));
  return static_cast<uint32_t>(v);
}

// DIM n [n...] or DIM(n, n), OVER Label, EXT 'name', PICTURE '...' after a
// field or group.
void FieldModifiers(Cursor& c, orv::FileDecl& d, FieldInfo& f, const std::vector<FieldInfo>& all) {
  // Attributes come in any order and go to the declaration d, which must already hold the field; f
  // keeps the parts the session looks up later. The callers append f to all only afterwards, so
  // OVER cannot name the field itself.
  while (!c.done()) {
    if (c.Word("dim")) {
      std::vector<uint32_t> dims;
      bool paren = c.Punct('(');
      do {
        dims.push_back(Positive(c, "a dimension"));
      } while (paren ? c.Punct(',') : c.PeekInteger());
      if (paren) c.ExpectPunct(')');
      if (dims.size() > 4) Fail("at most 4 dimensions");
      switch (dims.size()) {
        case 1:
          d.Dim({dims[0]});
          break;
        case 2:
          d.Dim({dims[0], dims[1]});
          break;
        case 3:
          d.Dim({dims[0], dims[1], dims[2]});
          break;
        default:
          d.Dim({dims[0], dims[1], dims[2], dims[3]});
          break;
      }
      f.dims = dims;
      // The element count is the product of the dimensions: dim 3 4 gives 12.
      f.elements = 1;
      for (uint32_t n : dims) f.elements *= n;
    } else if (c.Word("over")) {
      std::string target = c.Label("the label of the field it lies over");
      bool known = false;
      for (const FieldInfo& g : all)
        if (Lower(g.label) == Lower(target)) known = true;
      if (!known) Fail("OVER names no field declared before: " + target);
      d.Over(target);
      f.overlaid = true;
    } else if (c.Word("ext") || c.Word("name")) {
      d.Ext(c.Value("the external name"));
    } else if (c.Word("picture")) {
      d.Picture(c.Value("the picture"));
    } else {
      Fail("unknown field attribute '" + c.Next("").text + "'");
    }
  }
}

// Key attributes after the components.
bool KeyAttribute(Cursor& c, uint32_t* attrs, std::string* ext) {
  // Returns false without consuming anything when no attribute comes next, so the caller can read
  // the same token as a component. Attribute words win over field labels: a field called dup is
  // only taken as a component when a sign precedes it, as in +dup.
  if (c.Word("dup")) {
    *attrs |= orv::kKeyDup;
  } else if (c.Word("opt")) {
    *attrs |= orv::kKeyOpt;
  } else if (c.Word("nocase")) {
    *attrs |= orv::kKeyNoCase;
  } else if (c.Word("attr")) {
    *attrs |= static_cast<uint32_t>(c.Integer("the attribute bits"));
  } else if (c.Word("ext") || c.Word("name")) {
    *ext = c.Value("the key's external name");
  } else {
    return false;
  }
  return true;
}

}  // namespace

// Labels compare without regard to letter case. The result points into the entry's own vector, so
// it holds only while that vector is unchanged; null means no such field.
const FieldInfo* FileEntry::Field(std::string_view label) const {
  for (const FieldInfo& f : fields)
    if (Lower(f.label) == Lower(label)) return &f;
  return nullptr;
}
const MemoInfo* FileEntry::Memo(std::string_view label) const {
  for (const MemoInfo& m : memos)
    if (Lower(m.label) == Lower(label)) return &m;
  return nullptr;
}
const KeyInfo* FileEntry::Key(std::string_view label) const {
  for (const KeyInfo& k : keys)
    if (Lower(k.label) == Lower(label)) return &k;
  return nullptr;
}

// file Label [name 'x'] [driver 'NAME'] [string 'driver string']
//            [owner 'attributes'] [create] [thread] [notrace]
void Session::BeginDeclaration(const Statement& st) {
  // Starts at token 1, past the word file.
  Cursor c(st.tokens, &variables_, 1);
  std::string label = c.Label("the file's label");
  // A dot separates file and field in expressions, so a label containing one could not be referred
  // to.
  if (label.find('.') != std::string::npos) Fail("a file label cannot hold '.'");
  // The declaration is built on the side and moved into decl_ as the last step, so an error in any
  // attribute leaves decl_ as it was.
  auto p = std::make_unique<PendingDecl>();
  p->label = label;
  p->line = st.line;
  p->decl = std::make_unique<orv::FileDecl>(label);
  orv::FileDecl& d = *p->decl;
  std::string driver = "MEMORY", driver_string;
  while (!c.done()) {
    if (c.Word("name")) {
      d.Name(c.Value("the file's name"));
    } else if (c.Word("driver")) {
      driver = c.Value("the driver's name");
    } else if (c.Word("string")) {
      driver_string = c.Value("the driver string");
    } else if (c.Word("owner")) {
      d.Owner(c.Value("the attribute string"));
    } else if (c.Word("create")) {
      d.Create();
    } else if (c.Word("thread")) {
      d.Thread();
      p->thread = true;
    } else if (c.Word("notrace")) {
      d.NoTrace();
    } else {
      Fail("unknown file attribute '" + c.Next("").text + "'");
    }
  }
  // Driver and driver string may be written in either order, so both are collected first and
  // passed on together.
  d.Driver(driver, driver_string);
  decl_ = std::move(p);
}

// Handles one statement between file and its closing end. Each branch checks the label before it
// touches the declaration, adds the item to d, and then records it in p, whose lists give later
// statements their numbers and name lookups.
void Session::DeclarationLine(const Statement& st) {
  PendingDecl& p = *decl_;
  orv::FileDecl& d = *p.decl;
  Cursor c(st.tokens, &variables_);
  if (c.Word("end")) {
    if (!c.done()) {
      // The end still ends: what follows it is refused, not read as items.
      p.failed = true;
      // Pending output is flushed first, so the message appears after the results that came before
      // it.
      out_.flush();
      err_ << Where(st.line) << ": unexpected '" << c.Next("").text << "' after end\n";
    }
    // An end closes the innermost open group; only with no group open does it close the file.
    if (!p.groups.empty()) {
      d.End();
      p.groups.pop_back();
      return;
    }
    // p and d refer to what decl_ held, and FinishDeclaration takes that over, so neither may be
    // used after this call.
    FinishDeclaration(st);
    return;
  }
  // Only builds the entry; the caller stores it once its modifiers are read. That keeps the number
  // right: with two fields stored, the next one gets 3.
  auto add_field = [&](uint8_t type, const std::string& label, uint32_t length, uint8_t places) {
    FieldInfo f;
    f.label = label;
    f.type = type;
    f.length = length;
    f.places = places;
    f.group = type == TYPE_GROUP;
    // A field inside an overlaid group is overlaid as well, without an OVER of its own.
    f.overlaid = !p.groups.empty() && p.groups.back();
    f.number = static_cast<int>(p.fields.size()) + 1;
    return f;
  };
  // Fields, memos and keys share one set of labels, so a key cannot be named like a field, even in
  // different letter case.
  auto check_label = [&](const std::string& label) {
    if (label.find('.') != std::string::npos) Fail("a label cannot hold '.': " + label);
    for (const FieldInfo& f : p.fields)
      if (Lower(f.label) == Lower(label)) Fail(label + " is declared twice");
    for (const MemoInfo& m : p.memos)
      if (Lower(m.label) == Lower(label)) Fail(label + " is declared twice");
    for (const KeyInfo& k : p.keys)
      if (Lower(k.label) == Lower(label)) Fail(label + " is declared twice");
  };

  // Keeps the opening token, because Word moves past it and the branches that accept several words
  // still need to know which one was written.
  const Token* first = c.Peek();
  for (const SimpleType& s : kSimpleTypes) {
    if (c.Word(s.word)) {
      std::string label = c.Label("the field's label");
      check_label(label);
      FieldInfo f = add_field(s.type, label, 0, 0);
      d.Field(s.type, label);
      FieldModifiers(c, d, f, p.fields);
      p.fields.push_back(f);
      return;
    }
  }
  if (c.Word("decimal") || c.Word("pdecimal")) {
    bool packed = first->Is("pdecimal");
    std::string label = c.Label("the field's label");
    check_label(label);
    uint32_t digits = Positive(c, "the number of digits", 31);
    // Places are optional: decimal Price 9 2 has two, while in decimal Price 9 dim 3 the next
    // token is a word and they default to 0.
    int64_t places = c.PeekInteger() ? c.Integer("the decimal places") : 0;
    // Checked while still 64 bits wide, ahead of the cast to uint8_t; with digits at most 31, the
    // value fits.
    if (places < 0 || places > digits) Fail("decimal places must be between 0 and the digits");
    FieldInfo f = add_field(packed ? TYPE_PDECIMAL : TYPE_DECIMAL, label, digits,
                            static_cast<uint8_t>(places));
    if (packed)
      d.PDecimal(label, digits, static_cast<uint8_t>(places));
    else
      d.Decimal(label, digits, static_cast<uint8_t>(places));
    FieldModifiers(c, d, f, p.fields);
    p.fields.push_back(f);
    return;
  }
  if (c.Word("string") || c.Word("cstring") || c.Word("pstring")) {
    uint8_t type = first->Is("string")    ? TYPE_STRING
                   : first->Is("cstring") ? TYPE_CSTRING
                                          : TYPE_PSTRING;
    std::string label = c.Label("the field's label");
    check_label(label);
    uint32_t length = Positive(c, "the string length");
    if (type == TYPE_PSTRING && length > 256) Fail("a PSTRING holds at most 256 bytes");
    FieldInfo f = add_field(type, label, length, 0);
    d.Field(type, label, length);
    FieldModifiers(c, d, f, p.fields);
    p.fields.push_back(f);
    return;
  }
  if (c.Word("type")) {
    // Any host type code: type CODE Label [length [places]].
    int64_t code = c.Integer("the type code");
    if (code < 1 || code > 255) Fail("a type code is between 1 and 255");
    std::string label = c.Label("the field's label");
    check_label(label);
    // Length and places are positional and optional; either one left out is passed as 0.
    uint32_t length = c.PeekInteger() ? Positive(c, "the length") : 0;
    uint8_t places = c.PeekInteger() ? static_cast<uint8_t>(c.Integer("the places")) : 0;
    FieldInfo f = add_field(static_cast<uint8_t>(code), label, length, places);
    d.Field(static_cast<uint8_t>(code), label, length, places);
    FieldModifiers(c, d, f, p.fields);
    p.fields.push_back(f);
    return;
  }
  if (c.Word("group")) {
    std::string label = c.Label("the group's label");
    check_label(label);
    FieldInfo f = add_field(TYPE_GROUP, label, 0, 0);
    d.Group(label);
    FieldModifiers(c, d, f, p.fields);
    p.fields.push_back(f);
    // Pushed only after the group's own entry and modifiers are complete, so an OVER on the group
    // counts and its members and nested groups inherit it.
    p.groups.push_back(f.overlaid);
    return;
  }
  bool dynamic = false;
  if (c.Word("dynamic") || c.Word("dynindex")) {
    if (first->Is("dynamic") && !c.Word("index")) Fail("expected 'dynamic index Label'");
    dynamic = true;
  }
  bool is_index = dynamic;
  // The conditions stop at the first match: is_index stays true for a dynamic index, stays false
  // for key, and is set by the last test for index.
  if (dynamic || c.Word("key") || (is_index = c.Word("index"))) {
    std::string label = c.Label("the key's label");
    check_label(label);
    std::vector<std::string> comps;
    uint32_t attrs = 0;
    std::string ext;
    while (!c.done()) {
      // Attributes are tried before components on every pass, so the two may be mixed in any
      // order.
      if (KeyAttribute(c, &attrs, &ext)) continue;
      if (dynamic) Fail("a dynamic index has no components: its order comes from BUILD");
      std::string sign = "+";
      if (c.Punct('-'))
        sign = "-";
      else
        c.Punct('+');
      std::string field = c.Label("a key component (a field label)");
      // Searches only the fields declared so far, so a key has to come after the fields it uses.
      const FieldInfo* fi = nullptr;
      for (const FieldInfo& f : p.fields)
        if (Lower(f.label) == Lower(field)) fi = &f;
      if (fi == nullptr) Fail("key component " + field + " names no field");
      // Stores the sign with the label as the field declared it: after string Name 20, the
      // component -name becomes "-Name", and one without a sign gets "+".
      comps.push_back(sign + fi->label);
    }
    if (!dynamic && comps.empty()) Fail("a key needs at least one component");
    if (dynamic)
      d.DynamicIndex(label, attrs, ext);
    else if (is_index)
      d.Index(label, comps, attrs, ext);
    else
      d.Key(label, comps, attrs, ext);
    KeyInfo k;
    k.label = label;
    // Keys, indexes and dynamic indexes are numbered in one sequence, in order of declaration.
    k.number = static_cast<int>(p.keys.size()) + 1;
    k.dynamic = dynamic;
    k.index = is_index;
    p.keys.push_back(k);
    return;
  }
  if (c.Word("memo") || c.Word("blob")) {
    bool blob = first->Is("blob");
    std::string label = c.Label(blob ? "the BLOB's label" : "the memo's label");
    check_label(label);
    MemoInfo m;
    m.label = label;
    m.blob = blob;
    // A BLOB starts as binary and text clears that; a memo starts as text and binary sets it. For
    // a BLOB given both words, the later one wins.
    m.binary = blob;
    m.number = static_cast<int>(p.memos.size()) + 1;
    // Only a memo states a size; it must follow the label directly, before any attribute.
    if (!blob) m.size = static_cast<uint32_t>(c.Integer("the memo's size"));
    std::string ext;
    while (!c.done()) {
      if (c.Word("binary")) {
        m.binary = true;
      } else if (blob && c.Word("text")) {
        m.binary = false;
      } else if (c.Word("ext") || c.Word("name")) {
        ext = c.Value("the external name");
      } else {
        Fail("unknown memo attribute '" + c.Next("").text + "'");
      }
    }
    if (blob)
      d.Blob(label, m.binary, ext);
    else
      d.Memo(label, m.size, m.binary, ext);
    p.memos.push_back(m);
    return;
  }
  Fail("unknown declaration '" + first->text +
       "' (a field type, group, key, index, dynamic index, memo, blob or end)");
}

void Session::FinishDeclaration(const Statement& st) {
  // Moved out first, so the session has no open declaration afterwards, whichever way this
  // function ends.
  std::unique_ptr<PendingDecl> p = std::move(decl_);
  if (p->failed) {
    err_ << Where(st.line) << ": declaration of " << p->label
         << " discarded (see the errors above)\n";
    Unexpected(Where(st.line));
    return;
  }
  std::unique_ptr<orv::File> file;
  // Runs before an existing file of the same label is touched, so a refused redeclaration leaves
  // the earlier file in use.
  orv::Result r = orv::File::Declare(*p->decl, &file);
  if (!r.ok()) {
    err_ << Where(st.line) << ": declaration of " << p->label << " refused: error " << r.code
         << ": " << r.message << "\n";
    Unexpected(Where(st.line));
    return;
  }
  auto entry = std::make_unique<FileEntry>();
  entry->label = p->label;
  entry->decl = std::move(p->decl);
  entry->fields = std::move(p->fields);
  entry->memos = std::move(p->memos);
  entry->keys = std::move(p->keys);
  entry->thread = p->thread;
  // The new file belongs to the worker that ran the declaration and is filed under it.
  entry->instances[Worker::Current()] = std::move(file);
  for (auto& f : files_) {
    if (Lower(f->label) == Lower(entry->label)) {
      // The old entry is released while it still exists; the assignment below then destroys it and
      // puts the new one in the same position of files_.
      ReleaseFile(f.get());
      f = std::move(entry);
      return;
    }
  }
  files_.push_back(std::move(entry));
}

}  // namespace memsh
