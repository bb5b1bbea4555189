// headless_imgui.h - A Dear ImGui context with no window or renderer, for driving the interface
// in tests: a 1200 × 800 display, the font atlas built, and the keys the tests press mapped.
#pragma once

#include <imgui.h>

#include <utility>

namespace morl::ui::testing {

/// Indices into ImGui's key state for the keys tests press.
enum Key { kTab = 1, kLeft, kRight, kUp, kDown, kBackspace, kDelete, kEnter, kEscape, kA, kZ };

class HeadlessImGui {
 public:
  HeadlessImGui() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(1200, 800);
    io.DeltaTime = 1.0f / 60;
    const std::pair<ImGuiKey_, Key> keys[] = {
        {ImGuiKey_Tab, kTab},       {ImGuiKey_LeftArrow, kLeft},     {ImGuiKey_RightArrow, kRight},
        {ImGuiKey_UpArrow, kUp},    {ImGuiKey_DownArrow, kDown},     {ImGuiKey_Backspace, kBackspace},
        {ImGuiKey_Delete, kDelete}, {ImGuiKey_Enter, kEnter},        {ImGuiKey_Escape, kEscape},
        {ImGuiKey_A, kA},           {ImGuiKey_Z, kZ}};
    for (const auto& [imgui, ours] : keys) io.KeyMap[imgui] = ours;
    unsigned char* pixels;
    int w, h;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~HeadlessImGui() { ImGui::DestroyContext(); }
  HeadlessImGui(const HeadlessImGui&) = delete;
  HeadlessImGui& operator=(const HeadlessImGui&) = delete;
};

}  // namespace morl::ui::testing
