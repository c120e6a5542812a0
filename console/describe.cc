// describe File: the declaration as memsh reads it back, then the file's
// state as the driver reports it (comment lines, so the whole text can be
// run again): fields, keys, memos and BLOBs read through their
// properties, the driver and its string, open or closed with the mode,
// the rows and each key's entries (an index that is not built says so).

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ostream>

#include "console/runner.h"
#include "console/text.h"
#include "console/values.h"
#include "host/properties.h"
#include "host/records.h"

namespace memsh {

namespace {

// Gives the keyword for types that need nothing more than the word and the label. Decimals,
// strings and types without a keyword yield null, and DeclarationText relies on that null to fall
// through to its later branches, where digits, places or a length are written. A type whose
// declaration needs such numbers must therefore stay out of this table.
const char* SimpleTypeWord(uint8_t type) {
  switch (type) {
    case TYPE_BYTE:
      return "byte";
    case TYPE_SHORT:
      return "short";
    case TYPE_USHORT:
      return "ushort";
    case TYPE_DATE:
      return "date";
    case TYPE_TIME:
      return "time";
    case TYPE_LONG:
      return "long";
    case TYPE_ULONG:
      return "ulong";
    case TYPE_SREAL:
      return "sreal";
    case TYPE_REAL:
      return "real";
    case TYPE_BFLOAT4:
      return "bfloat4";
    case TYPE_BFLOAT8:
      return "bfloat8";
    default:
      return nullptr;
  }
}

// The words of an open mode as `open` takes them.
std::string ModeWords(uint32_t mode) {
  std::string access;
  // The low four bits hold the access and the next four the sharing. If either part has no word
  // the whole result is empty, and Describe then shows only the hexadecimal mode.
  switch (mode & 0x0F) {
    case OPEN_READ:
      access = "read";
      break;
    case OPEN_WRITE:
      access = "write";
      break;
    case OPEN_READ_WRITE:
      access = "read write";
      break;
    default:
      return "";
  }
  switch (mode & 0xF0) {
    case OPEN_DENY_ALL:
      return access + " deny all";
    case OPEN_DENY_WRITE:
      return access + " deny write";
    case OPEN_DENY_READ:
      return access + " deny read";
    case OPEN_DENY_NONE:
      return access + " deny none";
    default:
      return "";
  }
}

std::string Hex32(uint32_t v) {
  char buf[16];
  // At least two digits are printed, so mode 2 reads 0x02. The longest result is ten characters
  // plus the terminating zero, which fits the buffer.
  std::snprintf(buf, sizeof buf, "0x%02x", v);
  return buf;
}

// Lines padded into columns; the last column is not padded.
class Columns {
 public:
  // Rows may differ in their number of cells; Write works out the widths only once all of them are
  // in.
  void Add(std::vector<std::string> cells) { rows_.push_back(std::move(cells)); }
  void Write(std::ostream& out, const std::string& indent) const {
    std::vector<size_t> w;
    for (const auto& r : rows_)
      for (size_t i = 0; i < r.size(); ++i) {
        // A longer row than those before it opens new columns as it is met.
        if (w.size() <= i) w.push_back(0);
        // Widths must be measured with TextWidth here and in the padding below: as this is the
        // maximum by the same measure, the unsigned subtraction there cannot go below zero.
        w[i] = std::max(w[i], TextWidth(r[i]));
      }
    for (const auto& r : rows_) {
      std::string line = indent;
      for (size_t i = 0; i < r.size(); ++i) {
        line += r[i];
        // Two spaces part the columns: in a column of width 5, a cell of width 3 gets 5 - 3 + 2 =
        // 4 spaces. An empty last cell leaves this padding at the end of the line, which is why
        // the line is trimmed before it is written.
        if (i + 1 < r.size()) line.append(w[i] - TextWidth(r[i]) + 2, ' ');
      }
      while (!line.empty() && line.back() == ' ') line.pop_back();
      out << line << "\n";
    }
  }

 private:
  std::vector<std::vector<std::string>> rows_;
};

}  // namespace

// Dump puts this same text at the head of its script, so each clause has to be one that memsh can
// read back. Clauses are left out where they would say nothing, such as an empty owner. The
// declaration's own specs drive the loops; the FieldInfo and KeyInfo lists are walked beside them
// for what the specs do not hold.
std::string DeclarationText(const FileEntry& e) {
  const orv::FileDecl& d = *e.decl;
  std::string out = "file " + e.label;
  if (d.has_name()) out += " name " + QuoteLiteral(d.name());
  if (d.driver() != "MEMORY") out += " driver " + QuoteLiteral(d.driver());
  if (!d.driver_string().empty()) out += " string " + QuoteLiteral(d.driver_string());
  if (!d.owner().empty()) out += " owner " + QuoteLiteral(d.owner());
  if (d.flags() & orv::kFileCreate) out += " create";
  if (d.flags() & orv::kFileThread) out += " thread";
  if (d.flags2() & FILE_FLAG2_NOTRACE) out += " notrace";
  out += "\n";
  std::string indent = "  ";
  size_t next = 0;  // the FieldInfo of the next field or group
  for (const orv::FileDecl::FieldSpec& s : d.fields()) {
    // An end marker has no FieldInfo, so it must be handled before next moves on; otherwise every
    // later field would be paired with the wrong entry. The indent shrinks first, which lines the
    // end up with its group.
    if (s.kind == orv::FileDecl::FieldSpec::kEnd) {
      if (indent.size() > 2) indent.resize(indent.size() - 2);
      out += indent + "end\n";
      continue;
    }
    const FieldInfo* fi = next < e.fields.size() ? &e.fields[next++] : nullptr;
    std::string line = indent;
    if (s.kind == orv::FileDecl::FieldSpec::kGroup) {
      line += "group " + s.label;
    } else if (const char* word = SimpleTypeWord(s.type)) {
      line += std::string(word) + " " + s.label;
    } else if (s.type == TYPE_DECIMAL || s.type == TYPE_PDECIMAL) {
      // The length is written in digits. Without a FieldInfo it is worked out from the spec's
      // length, two digits a unit less one: 4 gives 4 * 2 - 1 = 7.
      line += std::string(s.type == TYPE_DECIMAL ? "decimal " : "pdecimal ") + s.label + " " +
              std::to_string(fi ? fi->length : s.length * 2 - 1) + " " + std::to_string(s.places);
    } else if (s.type == TYPE_STRING || s.type == TYPE_CSTRING || s.type == TYPE_PSTRING) {
      line += std::string(s.type == TYPE_STRING    ? "string "
                          : s.type == TYPE_CSTRING ? "cstring "
                                                   : "pstring ") +
              s.label + " " + std::to_string(s.length);
    } else {
      line += "type " + std::to_string(s.type) + " " + s.label;
      // The length is written even when it is 0 if places follow, because the numbers are told
      // apart by position: length 0 with 2 places gives "0 2".
      if (s.length || s.places) line += " " + std::to_string(s.length);
      if (s.places) line += " " + std::to_string(s.places);
    }
    if (!s.dims.empty()) {
      line += " dim";
      for (uint32_t n : s.dims) line += " " + std::to_string(n);
    }
    if (!s.over.empty()) line += " over " + s.over;
    if (!s.ext.empty()) line += " ext " + QuoteLiteral(s.ext);
    if (!s.picture.empty()) line += " picture " + QuoteLiteral(s.picture);
    out += line + "\n";
    // Widened only after the group's own line is out, so that its members are nested and the group
    // is not.
    if (s.kind == orv::FileDecl::FieldSpec::kGroup) indent += "  ";
  }
  for (size_t i = 0; i < d.keys().size(); ++i) {
    const orv::FileDecl::KeySpec& k = d.keys()[i];
    const KeyInfo* ki = i < e.keys.size() ? &e.keys[i] : nullptr;
    // Whether an index is dynamic is taken from the KeyInfo, and it wins over the index attribute
    // when the word is chosen.
    bool dynamic = ki ? ki->dynamic : false;
    bool index = (k.attrs & orv::kKeyIndex) != 0;
    std::string line = "  ";
    line += dynamic ? "dynamic index " : index ? "index " : "key ";
    line += k.label;
    for (const std::string& c : k.components) line += " " + c;
    // The index bit is already told by the leading word. The bits that have words are taken out
    // next, and whatever remains is written as a number, so no attribute is lost from the
    // declaration.
    uint32_t rest = k.attrs & ~uint32_t{orv::kKeyIndex};
    if (rest & orv::kKeyDup) line += " dup";
    if (rest & orv::kKeyOpt) line += " opt";
    if (rest & orv::kKeyNoCase) line += " nocase";
    rest &= ~uint32_t{orv::kKeyDup | orv::kKeyOpt | orv::kKeyNoCase};
    if (rest) line += " attr " + std::to_string(rest);
    if (!k.ext.empty()) line += " ext " + QuoteLiteral(k.ext);
    out += line + "\n";
  }
  for (const orv::FileDecl::MemoSpec& m : d.memos()) {
    // The two kinds have opposite defaults: a blob is binary unless marked text, a memo is text
    // unless marked binary. Only the departure from the default is written.
    bool binary = (m.attrs & MEMO_BINARY) != 0;
    std::string line = "  ";
    if (m.attrs & MEMO_BLOB)
      line += "blob " + m.label + (binary ? "" : " text");
    else
      line += "memo " + m.label + " " + std::to_string(m.size) + (binary ? " binary" : "");
    if (!m.ext.empty()) line += " ext " + QuoteLiteral(m.ext);
    out += line + "\n";
  }
  return out + "end\n";
}

// describe File
void StatementRunner::Describe() {
  Ref r = FileRef();
  c_.End();
  std::ostream& out = s_.out_;
  orv::File* f = r.file;
  const FileEntry& e = *r.entry;
  out << DeclarationText(e);
  // The driver answers properties once it has attached the file.
  if (f->fcb() == nullptr) f->Name();
  // Read after the Name call above, since that call may have attached the file. If it is still
  // null, the declaration and one line on the driver are all that is printed.
  const Drv_FCB* fcb = f->fcb();
  // A property that cannot be read becomes an empty string, so one failure leaves a gap in the
  // listing instead of ending it.
  auto prop = [&](const char* number, int32_t index = 0) {
    orv::Result p = f->PropGet(number, index);
    return p.ok() ? p.text : std::string();
  };
  // Empty text gives 0, which the callers below take as no field or no components.
  auto number = [](const std::string& text) { return std::atoi(text.c_str()); };

  out << "# driver " << e.decl->driver();
  if (fcb == nullptr) {
    out << ": the file could not be attached\n";
    return;
  }
  out << ", driver string " << QuoteLiteral(prop(PropText<PROP_DRIVER_STRING>())) << "\n";
  bool open = (fcb->state & STATE_OPEN) != 0;
  // Stays -1 when the file is closed or the count fails, so the rows > 0 test for unbuilt indexes
  // is then false.
  int64_t rows = -1;
  if (open) {
    orv::Result n = f->Records();
    if (n.ok()) rows = n.value;
    std::string words = ModeWords(fcb->open_mode);
    out << "# open " << (words.empty() ? "" : words + " ") << "(" << Hex32(fcb->open_mode) << "), "
        << rows << (rows == 1 ? " row" : " rows") << "\n";
  } else {
    out << "# closed\n";
  }

  out << "# fields:\n";
  Columns fields;
  for (const FieldInfo& fi : e.fields) {
    int32_t i = fi.number;
    std::string type = prop(PropText<PROP_TYPE>(), i);
    std::vector<std::string> cells = {std::to_string(i), fi.label, type};
    std::string detail;
    auto add = [&](const std::string& s) { detail += (detail.empty() ? "" : ", ") + s; };
    if (fi.group) {
      std::string members = prop(PropText<PROP_FIELD_COUNT>(), i);
      add(members + (members == "1" ? " member" : " members"));
    } else if (fi.type == TYPE_DECIMAL || fi.type == TYPE_PDECIMAL) {
      add(prop(PropText<PROP_SIZE>(), i) + " digits");
      add(prop(PropText<PROP_PLACES>(), i) + " places");
    } else {
      std::string size = prop(PropText<PROP_SIZE>(), i);
      add(size + (size == "1" ? " byte" : " bytes"));
    }
    if (!fi.dims.empty()) {
      std::string dims;
      // Dimensions 3 and 4 are shown as 3x4, beside the element count the driver reports.
      for (uint32_t n : fi.dims) dims += (dims.empty() ? "" : "x") + std::to_string(n);
      add("dim " + dims + " (" + prop(PropText<PROP_ELEMENTS>(), i) + " elements)");
    }
    int over = number(prop(PropText<PROP_OVER>(), i));
    // Field numbers start at 1 and come from the driver as text, so the range is checked before
    // the number is used as a position.
    if (over > 0 && static_cast<size_t>(over) <= e.fields.size())
      add("over " + e.fields[static_cast<size_t>(over) - 1].label);
    std::string picture = prop(PropText<PROP_PICTURE>(), i);
    if (!picture.empty()) add("picture " + QuoteLiteral(picture));
    cells.push_back(detail);
    fields.Add(std::move(cells));
  }
  fields.Write(out, "#   ");

  if (!e.keys.empty()) {
    out << "# keys:\n";
    Columns keys;
    for (const KeyInfo& k : e.keys) {
      // Key numbers start at 1, while KeyAt counts from 0.
      FileKey* fk = f->KeyAt(k.number - 1);
      auto kprop = [&](const char* p, int32_t index = 0) {
        orv::Result res = f->KeyPropGet(fk, p, index);
        return res.ok() ? res.text : std::string();
      };
      std::string comps;
      int n = number(kprop(PropText<PROP_COMPONENT_COUNT>()));
      for (int c = 1; c <= n; ++c) {
        // Components are asked for by number from 1. A field number outside the list is shown as
        // "?", and a descending component gets a minus, as in "+Name -Id".
        int field = number(kprop(PropText<PROP_COMPONENT_FIELD>(), c));
        std::string label = field > 0 && static_cast<size_t>(field) <= e.fields.size()
                                ? e.fields[static_cast<size_t>(field) - 1].label
                                : "?";
        comps += (comps.empty() ? "" : " ") +
                 std::string(kprop(PropText<PROP_COMPONENT_ASCENDING>(), c) == "1" ? "+" : "-") +
                 label;
      }
      if (comps.empty()) comps = "(no components)";
      std::string attrs;
      auto add = [&](const std::string& s) { attrs += (attrs.empty() ? "" : " ") + s; };
      bool index = k.index || k.dynamic;
      // Duplicates are reported for keys only; an index gets neither word.
      if (!index) add(kprop(PropText<PROP_KEY_DUPLICATES>()) == "1" ? "dup" : "unique");
      if (kprop(PropText<PROP_KEY_OPTIONAL>()) == "1") add("opt");
      if (kprop(PropText<PROP_KEY_NOCASE>()) == "1") add("nocase");
      if (k.dynamic) add("dynamic");
      std::string state;
      // A dynamic index without components is known to be unbuilt even when the file is closed.
      // The entry counts below need an open file, so otherwise the state stays empty.
      if (k.dynamic && n == 0) {
        state = "not built";
      } else if (open) {
        orv::Result entries = f->KeyRecords(fk);
        if (entries.ok()) {
          state = std::to_string(entries.value) + (entries.value == 1 ? " entry" : " entries");
          // No entries means unbuilt only when there are rows to index: 5 rows with 0 entries give
          // "not built", 5 with 5 give "built, 5 entries". A plain key shows just its count.
          if (index && entries.value == 0 && rows > 0)
            state = "not built";
          else if (index)
            state = "built, " + state;
        }
      }
      keys.Add(
          {std::to_string(k.number), k.label, kprop(PropText<PROP_TYPE>()), comps, attrs, state});
    }
    keys.Write(out, "#   ");
  }

  if (!e.memos.empty()) {
    out << "# memos and BLOBs:\n";
    Columns memos;
    for (const MemoInfo& m : e.memos) {
      // Memos share the property calls with fields and are told apart by sign: memo 2 is asked for
      // as -2.
      int32_t i = -m.number;
      std::string type = prop(PropText<PROP_TYPE>(), i);
      // A BLOB gets no size, so its last column holds only the kind.
      std::string detail = m.blob ? "" : prop(PropText<PROP_SIZE>(), i) + " bytes";
      std::string kind = m.binary ? "binary" : "text";
      memos.Add(
          {std::to_string(m.number), m.label, type, detail.empty() ? kind : detail + ", " + kind});
    }
    memos.Write(out, "#   ");
  }
}

}  // namespace memsh
