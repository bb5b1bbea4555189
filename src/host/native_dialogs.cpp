/*
 * Builds zenity or kdialog command lines and runs them on the worker pool, then posts each answer
 * back through the EditorLoop. openFile, saveFile and chooseFolder all lead to run, which copies
 * what it needs into a job. Save mode goes through askSaveName, which may show the picker up to
 * three times. pickerArguments only builds strings; it starts nothing.
 */
#include "host/native_dialogs.h"

#include "core/paths.h"
#include "host/logging.h"
#include "host/platform/platform.h"

namespace morl {
namespace {

// Upper-cases ASCII letters only; other bytes, including UTF-8 sequences, are left as they are.
std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

// "*.vox *.VOX *.qb *.QB"
std::string patterns(const FileFilter& filter) {
  std::string out;
  for (const std::string& extension : filter.extensions) {
    for (const std::string& spelling : {extension, upper(extension)}) {
      if (!out.empty()) out += ' ';
      // Each extension follows "*.", so extensions are listed without a leading dot.
      out += "*." + spelling;
    }
  }
  return out;
}

}  // namespace

std::vector<std::string> pickerArguments(PickerProgram program, PickerMode mode, const std::vector<FileFilter>& filters,
                                         const std::string& suggestedName, const std::filesystem::path& startFolder) {
  std::vector<std::string> args;
  // An empty start folder becomes "."; this start text is used only by the kdialog branch.
  const std::string start = pathText(startFolder.empty() ? std::filesystem::path(".") : startFolder);
  if (program == PickerProgram::Zenity) {
    args = {"--file-selection"};
    if (mode == PickerMode::Open) args.push_back("--title=Open");
    if (mode == PickerMode::Save) {
      args.insert(args.end(), {"--title=Save", "--save", "--confirm-overwrite"});
      args.push_back("--filename=" + pathText(startFolder / pathFromText(suggestedName)));
    }
    if (mode == PickerMode::Folder) args.insert(args.end(), {"--title=Choose a folder", "--directory"});
    if (mode != PickerMode::Folder) {
      // A filter {"Voxels", {"vox"}} becomes "--file-filter=Voxels | *.vox *.VOX". An "All files |
      // *" filter is added whenever there is at least one filter.
      for (const FileFilter& filter : filters) args.push_back("--file-filter=" + filter.name + " | " + patterns(filter));
      if (!filters.empty()) args.push_back("--file-filter=All files | *");
    }
    return args;
  }
  std::string filterText;
  for (const FileFilter& filter : filters) {
    if (!filterText.empty()) filterText += '\n';
    // kdialog takes all filters as one argument, one "Voxels (*.vox *.VOX)" per line.
    filterText += filter.name + " (" + patterns(filter) + ")";
  }
  if (mode == PickerMode::Open) args = {"--title", "Open", "--getopenfilename", start};
  if (mode == PickerMode::Save) {
    args = {"--title", "Save", "--getsavefilename", pathText(startFolder / pathFromText(suggestedName))};
  }
  if (mode == PickerMode::Folder) args = {"--title", "Choose a folder", "--getexistingdirectory", start};
  // When there are filters, their text is the last argument and follows the start path; folder
  // mode never gets one.
  if (mode != PickerMode::Folder && !filterText.empty()) args.push_back(filterText);
  return args;
}

std::optional<std::filesystem::path> askSaveName(const SavePickerRound& show, std::filesystem::path folder,
                                                 std::string name, const std::vector<FileFilter>& filters) {
  for (int round = 0; round < 3; ++round) {
    const std::optional<std::filesystem::path> typed = show(folder, name);
    if (!typed) return std::nullopt;
    const std::filesystem::path full = withSaveExtension(*typed, filters);
    std::error_code error;
    // Accepted as it is when the user typed the extension, since the picker has already asked
    // about replacing that name, or when the full name does not exist. exists reports false on an
    // error, so such a path is accepted as well. For example, "house" becomes "house.vox"; if that
    // file exists, the picker is shown again on "house.vox", and the next round's "house.vox" is
    // equal to its full form.
    if (full == *typed || !std::filesystem::exists(full, error)) return full;
    folder = full.parent_path();
    name = pathText(full.filename());
  }
  return std::nullopt;
}

std::unique_ptr<ExternalFileDialogs> ExternalFileDialogs::detect(EditorLoop& loop, WorkerPool& pool,
                                                                 std::filesystem::path startFolder) {
  // zenity is preferred when both programs are on PATH.
  if (auto zenity = platform::findExecutable("zenity")) {
    return std::make_unique<ExternalFileDialogs>(loop, pool, PickerProgram::Zenity, *zenity, std::move(startFolder));
  }
  if (auto kdialog = platform::findExecutable("kdialog")) {
    return std::make_unique<ExternalFileDialogs>(loop, pool, PickerProgram::Kdialog, *kdialog, std::move(startFolder));
  }
  return nullptr;
}

ExternalFileDialogs::ExternalFileDialogs(EditorLoop& loop, WorkerPool& pool, PickerProgram program,
                                         std::filesystem::path executable, std::filesystem::path startFolder)
    : loop_(loop), pool_(pool), program_(program), executable_(std::move(executable)), startFolder_(std::move(startFolder)) {}

void ExternalFileDialogs::openFile(std::vector<FileFilter> filters, Answer answer) {
  run(PickerMode::Open, std::move(filters), {}, std::move(answer));
}

void ExternalFileDialogs::saveFile(std::string suggestedName, std::vector<FileFilter> filters, Answer answer) {
  run(PickerMode::Save, std::move(filters), std::move(suggestedName), std::move(answer));
}

void ExternalFileDialogs::chooseFolder(Answer answer) { run(PickerMode::Folder, {}, {}, std::move(answer)); }

void ExternalFileDialogs::run(PickerMode mode, std::vector<FileFilter> filters, std::string suggestedName, Answer answer) {
  // The job holds copies, not this object, which may go while a picker is still open.
  pool_.submit([&loop = loop_, executable = executable_, program = program_, startFolder = startFolder_, mode,
                filters = std::move(filters), suggestedName = std::move(suggestedName),
                answer = std::move(answer)]() {
    // One showing of the picker: what it printed, or nothing when it was cancelled or failed.
    const auto show = [&](const std::filesystem::path& folder, const std::string& name) -> std::optional<std::filesystem::path> {
      auto ran = platform::runProcess(executable, pickerArguments(program, mode, filters, name, folder));
      if (!ran) {
        logTarget(kLogMain)->warn("the file picker could not start: {}", ran.error());
        return std::nullopt;
      }
      std::string text = ran->standardOutput;
      while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
      if (ran->exitCode != 0 || text.empty()) return std::nullopt;
      return pathFromText(text);
    };
    const std::optional<std::filesystem::path> chosen =
        mode == PickerMode::Save ? askSaveName(show, startFolder, suggestedName, filters) : show(startFolder, suggestedName);
    loop.post([answer, chosen] { answer(chosen); });
  });
}

}  // namespace morl
