// The terminal face of the runtime's windows: dialogs drawn with ncurses.
//
// A window is a framed box in the middle of the screen with its title in
// the frame, its check boxes and a row of buttons. Tab and Shift-Tab (and
// the arrow keys) move the focus; space toggles a check box or presses a
// button; Enter presses the focused control; Escape closes the window; a
// control's "&" letter, typed alone or with Alt, reaches it directly. The
// tip text of the focused control shows on the status lines at the bottom.
// Help and message boxes are modal boxes drawn over the window.
//
// The screen is taken when the first box shows and given back (endwin)
// when the last one goes away.
//
// Thread-safety: the terminal is one; every call holds g_tty_mu.
#include <curses.h>

#include <algorithm>
#include <cctype>
#include <string>
#include <vector>

#include "host/mutex.h"
#include "host/window.h"
#include "runtime/window/window_face.h"

namespace {

using orv_win::Control;
using orv_win::Window;

RecursiveMutex g_tty_mu;

std::vector<std::string> Lines(const std::string& text, size_t width) {
  // Breaks at line breaks, then at blanks before width.
  std::vector<std::string> out;
  size_t start = 0;
  while (start <= text.size()) {
    size_t nl = text.find('\n', start);
    std::string line = text.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    while (line.size() > width) {
      size_t cut = line.rfind(' ', width);
      if (cut == std::string::npos || cut == 0) cut = width;
      out.push_back(line.substr(0, cut));
      line = line.substr(cut < line.size() && line[cut] == ' ' ? cut + 1 : cut);
    }
    out.push_back(line);
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return out;
}

// Writes text at (y, x) with its "&" letter underlined.
void PutLabel(WINDOW* win, int y, int x, const std::string& text, attr_t attr) {
  wmove(win, y, x);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '&' && i + 1 < text.size()) {
      ++i;
      if (text[i] != '&') {
        wattron(win, attr | A_UNDERLINE);
        waddch(win, static_cast<unsigned char>(text[i]));
        wattroff(win, attr | A_UNDERLINE);
        continue;
      }
    }
    wattron(win, attr);
    waddch(win, static_cast<unsigned char>(text[i]));
    wattroff(win, attr);
  }
}

class TtyFace : public orv_win::Face {
 public:
  void Show(Window& w) override {
    RecursiveMutexLock lock(&g_tty_mu);
    Take();
    ++shown_;
    current_ = &w;
    Draw(w);
  }

  int32_t NextEvent(Window& w, int32_t* control) override {
    RecursiveMutexLock lock(&g_tty_mu);
    current_ = &w;
    if (w.controls.empty()) return ORV_EVENT_CLOSE;
    for (;;) {
      Draw(w);
      int ch = wgetch(stdscr);
      if (ch == ERR) return ORV_EVENT_CLOSE;  // the terminal went away
      int n = static_cast<int>(w.controls.size());
      switch (ch) {
        case '\t':
        case KEY_DOWN:
        case KEY_RIGHT:
          w.focus = (w.focus + 1) % n;
          continue;
        case KEY_BTAB:
        case KEY_UP:
        case KEY_LEFT:
          w.focus = (w.focus + n - 1) % n;
          continue;
        case ' ':
        case '\n':
        case '\r':
        case KEY_ENTER:
          return Press(w, w.focus, control);
        case KEY_RESIZE:
          continue;
        case 27: {
          // Escape alone closes; Escape and a letter is Alt and the letter.
          nodelay(stdscr, TRUE);
          int next = wgetch(stdscr);
          nodelay(stdscr, FALSE);
          if (next == ERR) return ORV_EVENT_CLOSE;
          ch = next;
          break;
        }
        default:
          break;
      }
      int hit = ByAccelerator(w, ch);
      if (hit >= 0) {
        w.focus = hit;
        return Press(w, hit, control);
      }
    }
  }

  void Help(Window* w, const std::string& /*id*/, const std::string& title,
            const std::string& text) override {
    RecursiveMutexLock lock(&g_tty_mu);
    Modal(title.empty() ? "Help" : title, text, "Press any key to close the help");
    Redraw(w);
  }

  int32_t Message(const std::string& text, const std::string& caption, int32_t icon,
                  bool platform) override {
    RecursiveMutexLock lock(&g_tty_mu);
    bool warn = platform ? (static_cast<uint32_t>(icon) & ORV_MB_ICONWARNING) != 0
                         : icon == ORV_ICON_WARNING;
    std::string body = warn ? "(!) " + text : text;
    Modal(caption, body, "[ OK ]");
    Redraw(current_);
    return ORV_BUTTON_OK;
  }

  void Hide(Window& w) override {
    RecursiveMutexLock lock(&g_tty_mu);
    if (current_ == &w) current_ = nullptr;
    if (shown_ > 0) --shown_;
    if (started_) {
      clear();
      refresh();
    }
    GiveBack();
  }

  // Whether the terminal can be driven; takes nothing from the screen.
  bool Usable() {
    RecursiveMutexLock lock(&g_tty_mu);
    if (!made_) {
      if (newterm(nullptr, stdout, stdin) == nullptr) return false;
      made_ = true;
      set_escdelay(50);
      endwin();
    }
    return true;
  }

 private:
  void Take() REQUIRES(g_tty_mu) {
    if (started_) return;
    if (!made_) {
      if (newterm(nullptr, stdout, stdin) == nullptr) return;
      made_ = true;
      set_escdelay(50);
    }
    cbreak();
    noecho();
    nonl();
    keypad(stdscr, TRUE);
    curs_set(0);
    clear();
    refresh();
    started_ = true;
  }

  void GiveBack() REQUIRES(g_tty_mu) {
    if (started_ && shown_ == 0) {
      endwin();
      started_ = false;
    }
  }

  void Redraw(Window* w) REQUIRES(g_tty_mu) {
    if (w != nullptr && w->shown && !w->ended) {
      Draw(*w);
    } else {
      GiveBack();
    }
  }

  static int ByAccelerator(const Window& w, int ch) {
    if (ch <= 0 || ch > 255 || !std::isalnum(ch)) return -1;
    for (size_t i = 0; i < w.controls.size(); ++i) {
      char a = orv_win::Accelerator(w.controls[i].text);
      if (a != 0 && std::toupper(static_cast<unsigned char>(a)) == std::toupper(ch))
        return static_cast<int>(i);
    }
    return -1;
  }

  static int32_t Press(Window& w, int index, int32_t* control) {
    Control& c = w.controls[static_cast<size_t>(index)];
    if (c.kind == ORV_CONTROL_CHECK) orv_win::SetChecked(c, !c.checked);
    *control = c.number;
    return ORV_EVENT_ACCEPTED;
  }

  void Draw(const Window& w) REQUIRES(g_tty_mu) {
    if (!started_) Take();
    if (!started_) return;
    erase();
    int rows = LINES, cols = COLS;
    std::vector<const Control*> checks, buttons;
    for (const Control& c : w.controls)
      (c.kind == ORV_CONTROL_CHECK ? checks : buttons).push_back(&c);
    int width = std::min(cols, 60);
    int height = std::min(rows, static_cast<int>(checks.size()) + 6);
    int top = std::max(0, (rows - height - 6) / 2);
    int left = std::max(0, (cols - width) / 2);
    WINDOW* box = derwin(stdscr, height, width, top, left);
    if (box == nullptr) return;
    ::box(box, 0, 0);
    std::string title = " " + w.title + " ";
    mvwaddnstr(box, 0, std::max(1, (width - static_cast<int>(title.size())) / 2), title.c_str(),
               width - 2);
    const Control* focused = w.controls.empty() ? nullptr : &w.controls[w.focus];
    int y = 2;
    for (const Control* c : checks) {
      attr_t a = c == focused ? A_REVERSE : A_NORMAL;
      mvwaddstr(box, y, 3, c->checked ? "[x] " : "[ ] ");
      PutLabel(box, y, 7, c->text, a);
      ++y;
    }
    int x = 3;
    y = height - 2;
    for (const Control* c : buttons) {
      attr_t a = c == focused ? A_REVERSE : A_NORMAL;
      PutLabel(box, y, x, "< " + c->text + " >", a);
      x += static_cast<int>(orv_win::Plain(c->text).size()) + 6;
    }
    // The status lines: the focused control's tip.
    if (focused != nullptr && !focused->tip.empty()) {
      std::vector<std::string> tip = Lines(focused->tip, static_cast<size_t>(cols - 1));
      int first = std::max(top + height + 1, rows - static_cast<int>(tip.size()));
      for (size_t i = 0; i < tip.size() && first + static_cast<int>(i) < rows; ++i)
        mvaddnstr(first + static_cast<int>(i), 0, tip[i].c_str(), cols - 1);
    }
    touchwin(stdscr);
    wrefresh(box);
    refresh();
    delwin(box);
  }

  // A box with a title, text and a footer line; returns on a key.
  void Modal(const std::string& title, const std::string& text, const std::string& footer)
      REQUIRES(g_tty_mu) {
    Take();
    if (!started_) return;
    int rows = LINES, cols = COLS;
    int width = std::min(cols, 66);
    std::vector<std::string> lines = Lines(text, static_cast<size_t>(std::max(1, width - 4)));
    int height = std::min(rows, static_cast<int>(lines.size()) + 4);
    WINDOW* box =
        newwin(height, width, std::max(0, (rows - height) / 2), std::max(0, (cols - width) / 2));
    if (box == nullptr) return;
    keypad(box, TRUE);
    werase(box);
    ::box(box, 0, 0);
    if (!title.empty()) {
      std::string t = " " + title + " ";
      mvwaddnstr(box, 0, std::max(1, (width - static_cast<int>(t.size())) / 2), t.c_str(),
                 width - 2);
    }
    for (size_t i = 0; i < lines.size() && static_cast<int>(i) + 1 < height - 2; ++i)
      mvwaddnstr(box, static_cast<int>(i) + 1, 2, lines[i].c_str(), width - 4);
    mvwaddnstr(box, height - 2, std::max(1, (width - static_cast<int>(footer.size())) / 2),
               footer.c_str(), width - 2);
    wrefresh(box);
    wgetch(box);
    delwin(box);
    touchwin(stdscr);
    refresh();
  }

  bool made_ GUARDED_BY(g_tty_mu) = false;     // newterm succeeded once
  bool started_ GUARDED_BY(g_tty_mu) = false;  // the screen is ours (Take to GiveBack)
  int shown_ GUARDED_BY(g_tty_mu) = 0;         // windows shown and not hidden
  Window* current_ GUARDED_BY(g_tty_mu) = nullptr;
};

TtyFace g_face;

}  // namespace

extern "C" __attribute__((visibility("default"))) orv_win::Face* OrvWinTtyFace() {
  return g_face.Usable() ? &g_face : nullptr;
}
