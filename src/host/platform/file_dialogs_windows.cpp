// The system's file pickers on Windows: the shell's IFileOpenDialog and IFileSaveDialog.
// Built only for Windows targets.
//
// Each picker is shown from a worker of the pool, with COM set up apartment-threaded on that
// thread for as long as the picker is open, and its answer is posted to the editor loop. The
// picker has no owner window: the editor keeps drawing and answering while it is open.
#include "host/platform/windows_text.h"

#include <objbase.h>
#include <shobjidl.h>

#include <utility>

#include <fmt/format.h>

#include "core/paths.h"
#include "host/logging.h"
#include "host/native_dialogs.h"

namespace morl {
namespace {

// One reference to a COM object, released when this goes.
template <class T>
class ComRef {
 public:
  ComRef() = default;
  ~ComRef() {
    if (object_) object_->Release();
  }
  ComRef(const ComRef&) = delete;
  ComRef& operator=(const ComRef&) = delete;

  T* operator->() const { return object_; }
  T* get() const { return object_; }
  T** put() { return &object_; }  // for the calls that hand one over, when empty

 private:
  T* object_ = nullptr;
};

std::string errorText(HRESULT result) { return fmt::format("error 0x{:08X}", static_cast<unsigned long>(result)); }

// Shows one picker and waits for the user: the chosen path, or nothing when the user cancelled
// or the picker failed (logged). `folder` is where the picker starts the first time; Windows
// then starts where the user last picked, unless `forceFolder`.
std::optional<std::filesystem::path> showPicker(PickerMode mode, const std::vector<FileFilter>& filters,
                                                const std::filesystem::path& folder, const std::string& name,
                                                bool forceFolder) {
  const auto failed = [](const char* what, HRESULT result) {
    logTarget(kLogMain)->warn("the file picker failed to {}: {}", what, errorText(result));
    return std::nullopt;
  };
  ComRef<IFileDialog> dialog;
  const CLSID& kind = mode == PickerMode::Save ? CLSID_FileSaveDialog : CLSID_FileOpenDialog;
  if (const HRESULT made = ::CoCreateInstance(kind, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(dialog.put()));
      FAILED(made)) {
    return failed("open", made);
  }

  FILEOPENDIALOGOPTIONS options = 0;
  dialog->GetOptions(&options);
  options |= FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR | FOS_PATHMUSTEXIST;
  if (mode == PickerMode::Open) options |= FOS_FILEMUSTEXIST;
  if (mode == PickerMode::Save) options |= FOS_OVERWRITEPROMPT;
  if (mode == PickerMode::Folder) options |= FOS_PICKFOLDERS;
  dialog->SetOptions(options);
  dialog->SetTitle(mode == PickerMode::Open ? L"Open" : mode == PickerMode::Save ? L"Save" : L"Choose a folder");

  // One choice per filter ("*.vox;*.qb": Windows matches names in any case), then all files.
  // The texts must outlive SetFileTypes, which keeps pointers to them.
  std::vector<std::wstring> texts;
  if (mode != PickerMode::Folder && !filters.empty()) {
    for (const FileFilter& filter : filters) {
      std::wstring patterns;
      for (const std::string& extension : filter.extensions) {
        patterns += (patterns.empty() ? L"*." : L";*.") + platform::toWide(extension);
      }
      if (patterns.empty()) continue;
      texts.push_back(platform::toWide(filter.name));
      texts.push_back(patterns);
    }
    texts.insert(texts.end(), {L"All files", L"*.*"});
    std::vector<COMDLG_FILTERSPEC> choices;
    for (std::size_t i = 0; i + 1 < texts.size(); i += 2) choices.push_back({texts[i].c_str(), texts[i + 1].c_str()});
    dialog->SetFileTypes(static_cast<UINT>(choices.size()), choices.data());
    dialog->SetFileTypeIndex(1);  // counted from 1
    // A name typed without extension gets the first filter's before the picker asks about
    // replacing a file, so that it asks about the right one.
    if (mode == PickerMode::Save && !filters.front().extensions.empty()) {
      dialog->SetDefaultExtension(platform::toWide(filters.front().extensions.front()).c_str());
    }
  }

  ComRef<IShellItem> start;
  if (!folder.empty() && SUCCEEDED(::SHCreateItemFromParsingName(folder.c_str(), nullptr, IID_PPV_ARGS(start.put())))) {
    if (forceFolder) {
      dialog->SetFolder(start.get());
    } else {
      dialog->SetDefaultFolder(start.get());
    }
  }
  if (mode == PickerMode::Save && !name.empty()) dialog->SetFileName(platform::toWide(name).c_str());

  const HRESULT shown = dialog->Show(nullptr);
  if (shown == HRESULT_FROM_WIN32(ERROR_CANCELLED)) return std::nullopt;
  if (FAILED(shown)) return failed("show", shown);
  ComRef<IShellItem> item;
  if (const HRESULT got = dialog->GetResult(item.put()); FAILED(got)) {
    return failed("answer", got);
  }
  wchar_t* chosen = nullptr;
  if (const HRESULT named = item->GetDisplayName(SIGDN_FILESYSPATH, &chosen); FAILED(named)) {
    return failed("name the choice", named);
  }
  std::filesystem::path path(chosen);
  ::CoTaskMemFree(chosen);
  return path;
}

class WindowsFileDialogs final : public FileDialogs {
 public:
  WindowsFileDialogs(EditorLoop& loop, WorkerPool& pool, std::filesystem::path startFolder)
      : loop_(loop), pool_(pool), startFolder_(std::move(startFolder)) {}

  void openFile(std::vector<FileFilter> filters, Answer answer) override {
    run(PickerMode::Open, std::move(filters), {}, std::move(answer));
  }
  void saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) override {
    run(PickerMode::Save, std::move(filters), std::move(suggestedName), std::move(answer));
  }
  void chooseFolder(Answer answer) override { run(PickerMode::Folder, {}, {}, std::move(answer)); }

 private:
  void run(PickerMode mode, std::vector<FileFilter> filters, std::string suggestedName, Answer answer) {
    // The job holds copies, not this object, which may go while a picker is still open.
    pool_.submit([&loop = loop_, startFolder = startFolder_, mode, filters = std::move(filters),
                  suggestedName = std::move(suggestedName), answer = std::move(answer)] {
      std::optional<std::filesystem::path> chosen;
      {
        const platform::ComApartment com;
        if (FAILED(com.result())) {
          logTarget(kLogMain)->warn("the file picker could not start: {}", errorText(com.result()));
        } else if (mode == PickerMode::Save) {
          bool shownBefore = false;  // later rounds start on the full name's folder
          const auto show = [&](const std::filesystem::path& folder, const std::string& name) {
            return showPicker(mode, filters, folder, name, std::exchange(shownBefore, true));
          };
          chosen = askSaveName(show, startFolder, suggestedName, filters);
        } else {
          chosen = showPicker(mode, filters, startFolder, {}, false);
        }
      }
      loop.post([answer, chosen] { answer(chosen); });
    });
  }

  EditorLoop& loop_;
  WorkerPool& pool_;
  std::filesystem::path startFolder_;
};

}  // namespace

std::unique_ptr<FileDialogs> systemFileDialogs(EditorLoop& loop, WorkerPool& pool, std::filesystem::path startFolder) {
  return std::make_unique<WindowsFileDialogs>(loop, pool, std::move(startFolder));
}

}  // namespace morl
