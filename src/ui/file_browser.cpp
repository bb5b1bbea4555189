/*
 * Runs one in-window picker at a time as an ImGui modal popup. openFile, saveFile and chooseFolder
 * build a request (mode, filters, answer) and read the current folder into a sorted entry list.
 * draw then shows the popup each frame until a choice or a cancel reaches finish, which clears the
 * request and calls the answer with a path or nullopt. folder_ is never reset between requests, so
 * a new picker opens in the folder the last one showed. A save onto an existing path first passes
 * through a Replace or Back prompt kept in replacing_.
 */
#include "ui/file_browser.h"

#include <imgui.h>

#include <utility>

#include <algorithm>
#include <cstring>

#include "core/paths.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace morl::ui {
namespace {

// Copies at most size - 1 bytes and always writes a terminator, so a 600-character name put into
// the 512-byte name_ keeps its first 511 characters.
void copyInto(char* buffer, std::size_t size, const std::string& text) {
  const std::size_t n = std::min(size - 1, text.size());
  std::memcpy(buffer, text.data(), n);
  buffer[n] = '\0';
}

// The text after "###" is the ImGui ID, so the three titles name one popup with different
// captions; mode indexes the table in Open, Save, Folder order.
const char* titleOf(int mode) {
  static const char* const kTitles[] = {"Open###morl-file-browser", "Save###morl-file-browser",
                                        "Choose a folder###morl-file-browser"};
  return kTitles[mode];
}

}  // namespace

void FileBrowser::openFile(std::vector<FileFilter> filters, Answer answer) {
  start({Mode::Open, std::move(filters), std::move(answer)}, {});
}

void FileBrowser::saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) {
  start({Mode::Save, std::move(filters), std::move(answer)}, std::move(suggestedName));
}

void FileBrowser::chooseFolder(Answer answer) { start({Mode::Folder, {}, std::move(answer)}, {}); }

void FileBrowser::start(Request request, std::string name) {
  if (request_) {  // one picker at a time: the older one counts as cancelled
    Request older = std::move(*request_);
    request_.reset();
    if (older.answer) older.answer(std::nullopt);
  }
  request_ = std::move(request);
  // Save passes its suggested name; Open and Folder pass an empty one, clearing the previous
  // request's name. The filter choice returns to the first filter.
  copyInto(name_, sizeof name_, name);
  filter_ = 0;
  appearing_ = true;
  readFolder();
}

void FileBrowser::readFolder() {
  entries_.clear();
  error_.clear();
  std::error_code ec;
  // An empty or non-folder path, such as a mistyped folder field, falls back to the process's
  // current folder, so the listing always has a folder to read.
  if (folder_.empty() || !fs::is_directory(folder_, ec)) folder_ = fs::current_path(ec);
  copyInto(folderText_, sizeof folderText_, pathText(folder_));
  fs::directory_iterator it(folder_, ec);
  if (ec) {
    error_ = "Could not read " + pathText(folder_) + ": " + ec.message();
    return;
  }
  // Errors from increment end the loop rather than throwing, keeping the entries read so far.
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::string name = pathText(it->path().filename());
    if (name.empty() || name.front() == '.') continue;
    std::error_code typeError;
    // When the type check fails, is_directory returns false and the entry is listed as a file.
    entries_.push_back({name, it->is_directory(typeError)});
  }
  // Folders come first, then names compared case-insensitively: folder "tex" with files "b.vox"
  // and "A.vox" lists as tex, A.vox, b.vox.
  std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) {
    if (a.folder != b.folder) return a.folder;
    return asciiLower(a.name) < asciiLower(b.name);
  });
}

// The name must end in "." plus one of the chosen filter's extensions, both lower-cased:
// "Ship.VOX" passes a filter listing "vox".
bool FileBrowser::matchesFilter(const std::string& name) const {
  if (!request_ || request_->filters.empty()) return true;
  const FileFilter& filter = request_->filters[static_cast<std::size_t>(filter_)];
  const std::string lower = asciiLower(name);
  return std::any_of(filter.extensions.begin(), filter.extensions.end(),
                     [&](const std::string& ext) { return lower.ends_with("." + asciiLower(ext)); });
}

void FileBrowser::finish(std::optional<fs::path> chosen) {
  if (!request_) return;
  // The request is moved out and cleared before the answer runs, so an answer that starts a new
  // picker is not cancelled by start as an older one.
  Request done = std::move(*request_);
  request_.reset();
  replacing_.reset();
  ImGui::CloseCurrentPopup();
  if (done.answer) done.answer(std::move(chosen));
}

void FileBrowser::draw() {
  if (!request_) return;
  const int mode = static_cast<int>(request_->mode);
  if (appearing_) {
    // OpenPopup runs once per request, on the first draw after start set appearing_.
    ImGui::OpenPopup(titleOf(mode));
    appearing_ = false;
  }
  const ImVec2 display = ImGui::GetIO().DisplaySize;
  // Size and position apply only when the popup appears: on an 800 by 600 display it opens 640 by
  // 460, centred; later resizes stay.
  ImGui::SetNextWindowSize(ImVec2(std::min(640.0f, display.x - 40), std::min(460.0f, display.y - 40)), ImGuiCond_Appearing);
  ImGui::SetNextWindowPos(ImVec2(display.x / 2, display.y / 2), ImGuiCond_Appearing, ImVec2(0.5f, 0.5f));
  if (!ImGui::BeginPopupModal(titleOf(mode), nullptr, ImGuiWindowFlags_NoSavedSettings)) return;

  if (ImGui::Button("Up")) {
    folder_ = folder_.parent_path();
    readFolder();
  }
  ImGui::SameLine();
  ImGui::SetNextItemWidth(-1);
  if (ImGui::InputText("##folder", folderText_, sizeof folderText_, ImGuiInputTextFlags_EnterReturnsTrue)) {
    folder_ = pathFromText(folderText_);
    readFolder();
  }

  // Room kept under the list for the rows below it: the button row alone in folder mode, the name
  // and filter row plus buttons otherwise.
  const float footer = ImGui::GetFrameHeightWithSpacing() * (request_->mode == Mode::Folder ? 1.2f : 2.3f);
  if (ImGui::BeginChild("##entries", ImVec2(0, -footer), true)) {
    if (!error_.empty()) ImGui::TextDisabled("%s", error_.c_str());
    // A folder to enter is applied after the loop, because readFolder clears the entries_ being
    // iterated.
    std::optional<fs::path> enter;
    for (const Entry& entry : entries_) {
      // Folders always show; files are hidden in folder mode and when the current filter rejects
      // them.
      if (!entry.folder && (request_->mode == Mode::Folder || !matchesFilter(entry.name))) continue;
      const std::string label = (entry.folder ? "[folder]  " : "") + entry.name;
      const bool selected = !entry.folder && entry.name == name_;
      if (ImGui::Selectable(label.c_str(), selected, ImGuiSelectableFlags_AllowDoubleClick)) {
        if (entry.folder) {
          enter = folder_ / pathFromText(entry.name);
        } else {
          copyInto(name_, sizeof name_, entry.name);
          // A double-click on a file in Open mode finishes at once; the child and popup are ended
          // here because the rest of draw is skipped.
          if (ImGui::IsMouseDoubleClicked(0) && request_->mode == Mode::Open) {
            ImGui::EndChild();
            finish(folder_ / pathFromText(entry.name));
            ImGui::EndPopup();
            return;
          }
        }
      }
    }
    if (enter) {
      folder_ = *enter;
      readFolder();
    }
  }
  ImGui::EndChild();

  if (request_->mode != Mode::Folder) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x * 0.6f);
    ImGui::InputText("##name", name_, sizeof name_);
    if (!request_->filters.empty()) {
      ImGui::SameLine();
      ImGui::SetNextItemWidth(-1);
      const auto& filters = request_->filters;
      if (ImGui::BeginCombo("##filter", filters[static_cast<std::size_t>(filter_)].name.c_str())) {
        for (std::size_t i = 0; i < filters.size(); ++i) {
          if (ImGui::Selectable(filters[i].name.c_str(), static_cast<int>(i) == filter_)) filter_ = static_cast<int>(i);
        }
        ImGui::EndCombo();
      }
    }
  }
  // Read and cleared on every drawn frame, so one cancel() acts once: in the replace prompt it
  // means Back, otherwise Cancel.
  const bool escape = std::exchange(cancelRequested_, false);
  if (replacing_) {
    // Saving over a file that is there asks first, the name as typed or with its extension added.
    ImGui::TextUnformatted(("\"" + pathText(replacing_->filename()) + "\" already exists. Replace it?").c_str());
    ImGui::SameLine();
    const bool replace = ImGui::Button("Replace");
    ImGui::SameLine();
    const bool back = ImGui::Button("Back") || escape;
    if (replace) {
      finish(*replacing_);
    } else if (back) {
      replacing_.reset();
    }
    ImGui::EndPopup();
    return;
  }
  const char* okLabel = request_->mode == Mode::Save ? "Save" : request_->mode == Mode::Open ? "Open" : "Choose";
  // Open and Save need a non-empty name that isPlainFileName accepts; folder mode answers with
  // folder_ itself.
  const bool canFinish = request_->mode == Mode::Folder || (name_[0] != '\0' && isPlainFileName(name_));
  ImGui::BeginDisabled(!canFinish);
  const bool ok = ImGui::Button(okLabel);
  ImGui::EndDisabled();
  ImGui::SameLine();
  const bool cancel = ImGui::Button("Cancel") || escape;
  if (ok && request_->mode == Mode::Save) {
    const fs::path target = withSaveExtension(folder_ / pathFromText(name_), request_->filters);
    std::error_code error;
    // When the existence check itself fails, exists returns false and the save goes ahead without
    // the prompt.
    if (fs::exists(target, error)) {
      replacing_ = target;
    } else {
      finish(target);
    }
  } else if (ok) {
    finish(request_->mode == Mode::Folder ? folder_ : folder_ / pathFromText(name_));
  } else if (cancel) {
    finish(std::nullopt);
  }
  ImGui::EndPopup();
}

}  // namespace morl::ui
