// The refused import's warning box on Windows: MessageBoxA itself, with the
// script off (the tests' Wine prefix shows windows on its null display).
#include <windows.h>
// windows.h first: the host headers then keep the system's names.
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "host/window.h"
#include "runtime/program/program.h"
#include "runtime/window/window_design.h"
#include "runtime/window/window_script.h"
#include "tests/support/test_file.h"

namespace {

// A CBT hook catches each dialog activated on the test's thread while the call under test is still
// blocked in it. It copies caption, text and icon state into a global list, then posts OK so the
// call can return. The fixture empties the list and installs the hook before each test, whose
// checks read the list afterwards. The shared state is global because a hook procedure receives no
// context pointer.
struct Box {
  std::string caption, text;
  bool warning_icon = false;
};
std::vector<Box> g_boxes;
HHOOK g_hook = nullptr;

BOOL CALLBACK FindIcon(HWND child, LPARAM arg) {
  auto* box = reinterpret_cast<Box*>(arg);
  HICON icon = reinterpret_cast<HICON>(SendMessageA(child, STM_GETICON, 0, 0));
  // LoadIconA hands out the shared system icon, so comparing handles is enough; children without
  // an icon answer null.
  if (icon != nullptr && icon == LoadIconA(nullptr, IDI_WARNING)) box->warning_icon = true;
  return TRUE;
}

// Records each message box as it comes up, and presses its OK button.
LRESULT CALLBACK OnWindow(int code, WPARAM w, LPARAM l) {
  if (code == HCBT_ACTIVATE) {
    HWND dialog = reinterpret_cast<HWND>(w);
    char name[32] = "";
    GetClassNameA(dialog, name, sizeof name);
    // This is the system's dialog class, which message boxes use; other windows pass through
    // unrecorded.
    if (lstrcmpA(name, "#32770") == 0) {
      Box box;
      char text[512] = "";
      GetWindowTextA(dialog, text, sizeof text);
      box.caption = text;
      GetDlgItemTextA(dialog, 0xFFFF, text, sizeof text);
      box.text = text;
      EnumChildWindows(dialog, FindIcon, reinterpret_cast<LPARAM>(&box));
      g_boxes.push_back(box);
      // Posted, not sent: the dialog handles it from its own message loop, after activation has
      // finished.
      PostMessageA(dialog, WM_COMMAND, IDOK, 0);
    }
  }
  return CallNextHookEx(g_hook, code, w, l);
}

class SystemBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* mode = std::getenv("ORV_WINDOWS");
    // Unset is saved as empty; _putenv with nothing after the equals sign removes the variable, so
    // TearDown restores that case too.
    saved_ = mode != nullptr ? mode : "";
    _putenv("ORV_WINDOWS=");
    orv::UseScriptedWindows(false);
    g_boxes.clear();
    g_hook = SetWindowsHookExA(WH_CBT, OnWindow, nullptr, GetCurrentThreadId());
    ASSERT_NE(g_hook, nullptr);
  }
  void TearDown() override {
    UnhookWindowsHookEx(g_hook);
    _putenv(("ORV_WINDOWS=" + saved_).c_str());
  }
  std::string saved_;
};

TEST_F(SystemBoxes, RefusedImportShowsTheWarningBox) {
  std::unique_ptr<orv::Designer> designer;
  std::string why;
  ASSERT_TRUE(orv::Designer::Open("MEMORY", &designer, &why)) << why;
  orv::FileDecl d("T");
  d.Name("design_import_box").Create().Long("Id");
  std::unique_ptr<orv::File> f = memtest::Declare(d);
  EXPECT_EQ(designer->ImportFile(*f).code, 37);
  // Must be fatal, since the checks below index the first element.
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "File Import");
  EXPECT_EQ(g_boxes[0].text, "File Driver does not support File Import");
  EXPECT_TRUE(g_boxes[0].warning_icon);
}

TEST_F(SystemBoxes, RuntimeMessageBoxIsTheSystemsToo) {
  // The answer comes from the hook's posted IDOK; without it this call would wait for a user.
  EXPECT_EQ(Orv$MessageBox("the text", "the caption", ORV_ICON_NONE), ORV_BUTTON_OK);
  ASSERT_EQ(g_boxes.size(), 1u);
  EXPECT_EQ(g_boxes[0].caption, "the caption");
  EXPECT_EQ(g_boxes[0].text, "the text");
  EXPECT_FALSE(g_boxes[0].warning_icon);
}

}  // namespace
