// `help` (the statements at a glance) and `help TOPIC` (one statement: its
// forms and an example).

#include <ostream>

#include "console/cursor.h"
#include "console/session.h"

namespace memsh {

namespace {

// Ends the statement by throwing a LanguageError that carries the message. Control does not come
// back, so Help needs nothing after its last call. export.cc and import.cc hold a helper of the
// same name; the unnamed namespace keeps each one private to its own source, so they do not clash
// at link time.
[[noreturn]] void Fail(std::string message) {
  throw LanguageError{std::move(message)};
}

// The whole text of a bare `help`, one string joined by the language from adjacent literals. Each
// piece therefore carries its own \n: without it, two lines would run together. Topic names start
// in the first column and continuation lines are indented by ten blanks, so the statements stay
// aligned. It is written out by hand and not built from kTopics, so a new or changed statement has
// to be edited in both places. It is streamed and not used as a format string, so the '%' signs
// need no doubling.
const char kHelp[] =
    "Declarations (one per line, or separated by ';'):\n"
    "  file Label [name 'n'] [driver 'MEMORY'] [string 'drv string'] [owner 'attr']\n"
    "             [create] [thread] [notrace]\n"
    "    byte|short|ushort|long|ulong|date|time|sreal|real|bfloat4|bfloat8 Label\n"
    "    decimal|pdecimal Label DIGITS [PLACES]      string|cstring|pstring Label LEN\n"
    "    type CODE Label [LEN [PLACES]]              group Label ... end\n"
    "      field attributes: dim N [N..]  over Label  ext 'name'  picture '@s20'\n"
    "    key|index Label [+|-]Field ... [dup] [opt] [nocase] [attr N] [ext 'name']\n"
    "    dynamic index Label [attributes]\n"
    "    memo Label SIZE [binary] [ext 'name']       blob Label [text] [ext 'name']\n"
    "  end\n"
    "Files:    create F | open F [0x42 | read write deny none] | close F | remove F\n"
    "          copy F 'name' | rename F 'name'\n"
    "Records:  add F | append F | put F [at ID] | delete F | empty F | clear F [high|low|N]\n"
    "          duplicate F[.Key] | F.Field = value | F.Memo = 'text' | F.Blob = 'bytes'\n"
    "Reading:  set F [by F.Key | at ID] | set F.Key [by value] [at N] | reset F[.Key] $pos\n"
    "          next F | previous F | skip F N | omit memos F\n"
    "          get F ID | get F.Key [entry N] | get F[.Key] position $pos\n"
    "          position F[.Key] | pointer F[.Key] | records F[.Key] [exceed N]\n"
    "Keys:     build F | build F.Key | build F.DynIndex 'order' | keynumber F\n"
    "Fields:   null F[.Field] | setnull F[.Field] | setnonnull F[.Field] | nulls F [= '0101']\n"
    "          prop[x] F[.Field|.Memo|.Key] PROPERTY [index N] [= value]\n"
    "          blob read|write|size|prop F.Blob ...\n"
    "Other:    snapshot save F [noblobs] | snapshot restore F $s [norecord] | snapshot free F $s\n"
    "          command F 'REGISTER' | trace F on 'file' | trace F off | recordsize F | name F\n"
    "          stream F | lock F | watch F | hold F [SECS] | op F CODE [items] ['strings'] [text]\n"
    "          builder F [toggle N] [accept N] [close]\n"
    "Console:  list F [by Key [from V]] [limit N] [as box|csv|json|line] | show F[.X]\n"
    "          mode box|csv|json|line | headers on|off | nullvalue 'NULL' | describe F\n"
    "          $v = <statement> | $v = value | print ... | on THREAD <statement>\n"
    "          parallel { on A ...; on B ... } | sync | end thread A\n"
    "          repeat N <statement> | repeat N { <statement>; ... }   ($i counts 1..N)\n"
    "          expect [not] error [N|N] [like '%text%'] | ok | value V | string S | rows N\n"
    "          expect [not] F.Field = V\n"
    "          timer on|off | echo on|off | read FILE | cat FILE | files | drivers\n"
    "          help [TOPIC] | exit [N] | quit\n"
    "Data:     import F from 'rows.csv' [skip errors] | export F [by Key] to 'rows.csv' [as json]\n"
    "          dump F [to 'f.msh'] | output 'file' | output\n"
    "Values:   'text' 12 -3 0x42 12.50 2024-02-29 12:30:05.25 x'ff00' $var F.Field\n"
    "          days N, ticks N (a stored date or time value); + - * / % on whole numbers,\n"
    "          & joins texts, ( ) groups\n"
    "'help TOPIC' shows one statement (help list, help expect, help values ...);\n"
    "docs/console.md describes every statement.\n";

// One entry of `help TOPIC`: the words that find it and the text it prints. Several words may lead
// to the same text, as 'close' and 'remove' do. Both members point at string literals, which live
// as long as the program, so an entry owns nothing and needs no cleanup.
struct Topic {
  // Help lowers what the user typed but not these words, so they must be in lower case here or
  // they can't be found. Use exactly one blank between words and none at either end, since Help
  // adds the outer blanks itself. The first word also stands for the entry in the list of topics
  // that a failed search shows, so put the best known name first.
  const char* words;  // the topic's words, separated by blanks
  // Printed as it stands, with nothing added after it, so it must end in \n or the next output
  // would continue on its last line.
  const char* text;
};

// Searched from top to bottom, and the first entry that holds the word wins, so a word given to
// two entries leads to the earlier one. The order also sets the order of the topics in the failure
// message. The comma after the words matters: without it the literals would join, the text would
// become part of the words and the text pointer would be null. The array takes its size from the
// entries, and Help's loops follow it, so adding one needs no other change. Numbers such as ADD
// (1) are operation codes kept as plain text; nothing here compares them with the runtime.
const Topic kTopics[] = {
    {"file declaration declare end",
     "file Label [name 'n'] [driver 'MEMORY'] [string 'drv'] [owner 'attr'] [create] [thread]\n"
     "           [notrace]\n"
     "  ITEM ...\n"
     "end\n"
     "  Declares a file; one item per line (or separated by ';'):\n"
     "    byte|short|ushort|long|ulong|date|time|sreal|real|bfloat4|bfloat8 Label\n"
     "    decimal|pdecimal Label DIGITS [PLACES]   string|cstring|pstring Label LEN\n"
     "    type CODE Label [LEN [PLACES]]           group Label ... end\n"
     "    key|index Label [+|-]Field ... [dup] [opt] [nocase] [attr N] [ext 'name']\n"
     "    dynamic index Label                      memo Label SIZE [binary]\n"
     "    blob Label [text]\n"
     "  Field attributes: dim N [N..], over Label, ext 'name', picture '@s20'.\n"
     "  Example:\n"
     "    file Cust name 'customers' create\n"
     "      long Id; string Name 20; key ById +Id\n"
     "    end\n"},
    {"create", "create F\n  CREATE (10): makes the file's table, empty.\n  Example: create Cust\n"},
    {"open",
     "open F [MODE]\n"
     "  OPEN (25). MODE is a number (default 0x22) or words: read | write | read write,\n"
     "  deny all | deny write | deny read | deny none.\n"
     "  Example: open Cust read deny none\n"},
    {"close remove", "close F | remove F\n  CLOSE (7), REMOVE (37).\n  Example: close Cust\n"},
    {"copy rename",
     "copy F 'name' | rename F 'name'\n  COPY (9), RENAME (38).\n  Example: copy Cust 'backup'\n"},
    {"add append put delete empty",
     "add F | append F | put F [at ROWID] | delete F | empty F\n"
     "  ADD (1), APPEND (4), PUT (30) or PUT by row id (54), DELETE (11), EMPTY (13).\n"
     "  Example: Cust.Id = 7; add Cust\n"},
    {"assign assignment =",
     "F.Field = VALUE | F.Field[i,j] = VALUE | F.Memo = 'text' | F.Blob = x'ff'\n"
     "  Puts a value in the record buffer. A value that does not fit (a number out of\n"
     "  the field's range, NaN, an infinity, a string too long, a date that is no\n"
     "  date) is refused and the field keeps its value. Dates are yyyy-mm-dd or days N,\n"
     "  times hh:mm[:ss[.cc]] or ticks N. See help values.\n"
     "  Example: Cust.Id = $i * 2; Cust.Name = 'No. ' & $i; Cust.Since = 2024-02-29\n"},
    {"values value expression expressions days ticks",
     "Values: 'text' \"text\" x'00ff' 12 -3 0x42 12.50 2024-02-29 12:30:05.25 $var F.Field\n"
     "  F.Field (or F.Field[i], F.Memo) is the field's value in the record buffer.\n"
     "  days N is the date of day number N, ticks N the time of time value N (0: none).\n"
     "  + - * / % work on whole numbers (/ and % truncate; a zero divisor is refused),\n"
     "  & joins texts, ( ) groups; '-' right after a value subtracts ($i-1).\n"
     "  Example: T.N = T.Id + 1; $name = 'row ' & $i; T.Day = days 57216\n"},
    {"duplicate",
     "duplicate F | duplicate F.Key\n  DUPLICATE (12, 57): whether the record buffer would "
     "duplicate a key.\n  Example: duplicate Cust.ById\n"},
    {"set",
     "set F | set F by F.Key | set F at ROWID | set F.Key | set F.Key by value\n"
     "set F.Key at ENTRY | set F.Key by value at ROWID\n"
     "  The SET forms (41 to 47): where NEXT and PREVIOUS start.\n"
     "  Example: Cust.Name = 'S'; set Cust.ByName by value; next Cust\n"},
    {"reset",
     "reset F $pos | reset F.Key $pos\n  RESET (63, 64) to a POSITION.\n"
     "  Example: $p = position Cust; reset Cust $p\n"},
    {"next previous prev skip",
     "next F | previous F | skip F N\n  NEXT (24), PREVIOUS (31), SKIP (49).\n"
     "  Example: set Cust; next Cust; skip Cust 2\n"},
    {"omit", "omit memos F\n  Operation 65: the next reads leave the memos alone.\n"},
    {"get reget",
     "get F ROWID | get F.Key | get F.Key entry N | get F position $p | get F.Key position $p\n"
     "  GET by row id (16), by the buffer's key value (15), by entry (17), REGET (66, 67).\n"
     "  Example: Cust.Id = 7; get Cust.ById\n"},
    {"position pointer",
     "position F[.Key] | pointer F[.Key]\n  POSITION (61, 62, shown in hex), POINTER (27, 28).\n"
     "  Example: $p = position Cust\n"},
    {"records",
     "records F | records F.Key | records F exceed N\n  RECORDS (32, 33, 95).\n"
     "  Example: records Cust; expect value 3\n"},
    {"build keynumber",
     "build F | build F.Key | build F.DynIndex 'order' | keynumber F\n"
     "  BUILD (3, 6, 5), the key number (73).\n  Example: build Cust.Dyn '-CITY,NAME'\n"},
    {"null setnull setnonnull nulls",
     "null F[.Field] | setnull F[.Field] | setnonnull F[.Field] | nulls F [= '0101']\n"
     "  NULL (68), SETNULL (69), SETNONNULL (70), the NULL flags (96, 97).\n"
     "  Example: setnull Cust.Name; null Cust.Name\n"},
    {"prop propx property properties",
     "prop F[.Field|.Memo|.Key] PROPERTY [index N] [= value] (propx: the extended forms)\n"
     "  Properties by number or name (name, label, driver, keys, fields, owner, ...).\n"
     "  Example: prop Cust name; prop Cust.ById components\n"},
    {"blob",
     "blob read F.B [FIRST LAST] | blob write F.B 'bytes' [at N] | blob size F.B\n"
     "blob prop F.B size|changed|handle [= value]\n  BLOB operations (75 to 79).\n"
     "  Example: blob write Cust.Photo x'ffd8' at 0\n"},
    {"clear", "clear F [high|low|N]\n  CLEAR (82) of the record buffer.\n  Example: clear Cust\n"},
    {"snapshot",
     "$s = snapshot save F [noblobs] | snapshot restore F $s [norecord] | snapshot free F $s\n"
     "  The file's state (98, 99, 102). Each is judged by its own outcome: the save by\n"
     "  its handle, the restore by its own result, the free always succeeds.\n"
     "  Example: $s = snapshot save Cust; next Cust; snapshot restore Cust $s\n"},
    {"command trace recordsize name",
     "command F 'REGISTER' | trace F on 'file' | trace F off | recordsize F | name F\n"
     "  Command strings (60), the host's trace (property 29443), RECORDSIZE (52), NAME (23).\n"},
    {"stream lock watch hold probe",
     "stream F | lock F | watch F | hold F [SECS] | probe F\n"
     "  Host statements the runtime answers itself; probe is operation 107.\n"},
    {"op",
     "op F CODE [ITEM ...] [key F.Key] ['string' ...] [text]\n"
     "  Any operation by its code.\n  Example: op Cust 33 key Cust.ById\n"},
    {"builder",
     "builder F [toggle N] [accept N] [close]\n"
     "  The driver string builder of the file's driver; events given here drive it.\n"},
    {"list",
     "list F [by KEY [from VALUE, ...]] [limit N] [as box|csv|json|line]\n"
     "  Lists the rows (SET, then NEXT to the end) and puts the file's state back; from\n"
     "  starts at a key value (SET by value). A NULL field shows as NULL (nullvalue),\n"
     "  null in json, empty in csv; BLOBs and binary memos as hex in csv and json.\n"
     "  Example: list Cust by ByName from 'S' limit 10 as csv\n"},
    {"mode", "mode box|csv|json|line\n  The default format of later listings.\n"},
    {"headers nullvalue",
     "headers on|off | nullvalue 'TEXT'\n"
     "  Titles in box and csv listings; how box and line show a NULL field (NULL).\n"},
    {"import csv",
     "import F from 'rows.csv' [skip errors]\n"
     "  Adds the rows of a CSV file (RFC 4180), one ADD each. The header names fields\n"
     "  (Label[n] for an element), memos and BLOBs; an empty field without quotes is\n"
     "  NULL; binary memos and BLOBs are hex. A bad row stops the import with its line\n"
     "  (skip errors: reported, skipped, counted).\n"
     "  Example: import Cust from 'customers.csv'\n"},
    {"export",
     "export F [by KEY [from VALUE]] [limit N] to 'file' [as csv|json|box|line]\n"
     "  Writes the rows into the file as list shows them (csv, or json for .json).\n"
     "  Example: export Cust by ByName to 'customers.csv'\n"},
    {"output",
     "output 'file' | output\n"
     "  What later statements print goes into the file; output alone: the terminal.\n"},
    {"dump",
     "dump F [to 'file.msh']\n"
     "  A script that declares F as declared and adds its rows again (fields, NULL\n"
     "  flags, memos, BLOBs, built indexes): read it in a new session for the same table.\n"
     "  Example: dump Cust to 'cust.msh'\n"},
    {"describe",
     "describe F\n"
     "  The declaration as memsh reads it back, then the state: fields, keys and\n"
     "  their entries, memos and BLOBs, the driver string, open or closed, rows.\n"},
    {"show",
     "show F | show F.Field | show F.Memo | show F.Blob\n  The record buffer, or one value.\n"},
    {"print",
     "print VALUE ...\n  Prints the values, separated by blanks.\n"
     "  Example: print 'rows:' $n\n"},
    {"variables variable capture $",
     "$v = VALUE | $v = STATEMENT\n"
     "  Keeps a value, or what a file statement returns (its value or string).\n"
     "  Example: $p = position Cust; $x = Cust.Id * 2\n"},
    {"on thread threads",
     "on THREAD STATEMENT\n"
     "  Runs the statement on the session thread THREAD (made on first use) and waits.\n"
     "  Example: on T1 open Other read deny none\n"},
    {"parallel sync",
     "parallel { on A STATEMENT; on A { STATEMENT; ... }; on B STATEMENT ... }\n"
     "  Runs each thread's statements in order, the threads at the same time, and waits\n"
     "  for all; their output follows, each line led by [THREAD]. In a thread's part,\n"
     "  sync waits until every other thread has reached its sync or its end. The block\n"
     "  may span lines.\n"
     "  Example: parallel { on A { open T deny all; sync; sync; close T }\n"
     "                      on B { sync; open T; expect error 5; sync } }\n"},
    {"end",
     "end thread THREAD\n"
     "  Ends a session thread: its THREAD files get their final release there, and the\n"
     "  runtime's thread detach runs for it.\n  Example: end thread T1\n"},
    {"repeat",
     "repeat N STATEMENT | repeat N { STATEMENT; ... }\n"
     "  Runs the statements N times, $i counting 1..N; the first failure ends it.\n"
     "  Example: repeat 1000 { T.Id = $i; T.Name = 'n' & $i; add T }\n"},
    {"expect expectation expectations",
     "expect [not] error [N|N...] [like 'pattern'] | expect [not] ok\n"
     "expect [not] value V | expect [not] string S | expect [not] rows N\n"
     "expect [not] F.Field = V\n"
     "  Checks the statement right before it. like matches the message with its key\n"
     "  and detail ('%' any text, '_' one character, letters in any case); value and\n"
     "  string check what the statement returned even when it failed.\n"
     "  Example: add Cust; expect error 40 like '%ById%'\n"},
    {"timer echo",
     "timer on|off | echo on|off\n  Elapsed time after each statement; each "
     "statement before its outcome.\n"},
    {"read cat",
     "read 'script.msh' | cat 'file'\n  Runs a script (found beside the current one); shows "
     "a text file.\n"},
    {"files drivers", "files | drivers\n  The declared files; the registered drivers.\n"},
    {"help", "help [TOPIC]\n  All statements, or one.\n"},
    {"exit quit", "exit [N] | quit [N]\n  Ends the session; N (0 to 255) is the exit status.\n"},
};

}  // namespace

// Answers `help` with kHelp and `help TOPIC` with the text of the first matching entry of kTopics;
// a topic that matches nothing becomes a language error that lists what can be asked. For example,
// `help PREV` is lowered to 'prev', which is the third word of 'next previous prev skip', so the
// text for NEXT, PREVIOUS and SKIP is shown. Everything is written to out_, the stream that
// `output 'file'` redirects, so help can end up in a file as well.
void Session::Help(const Statement& st) {
  // The 1 passes over the word `help` itself, so done() is true right away when no topic follows.
  Cursor c(st.tokens, &variables_, 1);
  // Must come before Next, which would otherwise be asked for a token that is not there.
  if (c.done()) {
    out_ << kHelp;
    return;
  }
  // t is read again in the failure message at the very end, so the token has to stay alive and
  // unchanged through the search.
  const Token& t = c.Next("a topic");
  // A variable of whatever name asks about variables in general: `help $pos` looks for '$', which
  // is one of the words of the 'variables' entry. Other tokens are searched by their own text in
  // lower case, so `help LIST` and `help list` give the same answer.
  std::string topic = Lower(t.kind == Token::kVariable ? "$" : t.text);
  // Called before the search, so anything after the one topic is dealt with before text is
  // printed.
  c.End();
  for (const Topic& k : kTopics) {
    // The blanks on both sides make the search match whole words, including the first and last of
    // an entry. Without them 'on' would already be found inside 'declaration' in the first entry,
    // and `help on` would show the file declaration instead of the thread statement. A topic with
    // empty text would look for two blanks in a row, which no entry holds, so it falls through to
    // the failure.
    std::string words = std::string(" ") + k.words + " ";
    if (words.find(" " + topic + " ") != std::string::npos) {
      out_ << k.text;
      // Stops at the first match; going on could print a second entry and would then reach the
      // failure below.
      return;
    }
  }
  // No entry matched. The message is built from the table itself, so it cannot drift from the
  // topics that exist.
  std::string all;
  for (const Topic& k : kTopics) {
    // Takes the first word only, to keep the list short: 'close remove' gives 'close'. For a
    // single word such as 'create', find returns npos and substr then takes the whole string.
    std::string w = k.words;
    all += (all.empty() ? "" : ", ") + w.substr(0, w.find(' '));
  }
  // Quotes the token's own text and not the lowered topic, so the user sees the word as the token
  // holds it. Nothing has been printed by then. A variable does not get this far, because '$' is
  // in the table.
  Fail("no help on '" + t.text + "'; topics: " + all);
}

}  // namespace memsh
