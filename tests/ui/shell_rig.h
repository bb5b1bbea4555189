// shell_rig.h - The shell in a Dear ImGui context with no window: frames, clicks and the services
// the shell draws from. Test fixtures derive from it.
#pragma once

#include <gtest/gtest.h>
#include <imgui.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/clock.h"
#include "core/editor_loop.h"
#include "ui/headless_imgui.h"
#include "ui/shell.h"

namespace morl::ui::testing {

class ShellRig : public ::testing::Test {
 protected:
  /// One frame of the shell; keys and the left button are released after it.
  void frame() {
    ImGui::NewFrame();
    shell.draw();
    ImGui::Render();
    ImGuiIO& io = ImGui::GetIO();
    io.KeysDown[kEscape] = false;
    io.MouseDown[0] = false;
  }
  /// The pointer moves to (x, y), then the left button goes down for a frame.
  void clickAt(float x, float y) {
    ImGuiIO& io = ImGui::GetIO();
    io.MousePos = ImVec2(x, y);
    frame();
    io.MouseDown[0] = true;
    frame();
    frame();
  }

  HeadlessImGui imgui;
  FakeClock clock;
  EditorLoop loop{clock};
  DialogQueue dialogs;
  ToastLine toasts{loop};
  FileBrowser browser{std::filesystem::temp_directory_path()};
  Shell shell{dialogs, toasts, browser};
  EventBus bus;
  std::vector<std::string> recorded;  // the contexts of errors the registry recorded
  CommandRegistry registry{{bus, toasts, [this](std::string_view context, std::exception_ptr) {
                              recorded.emplace_back(context);
                            }}};
};

}  // namespace morl::ui::testing
