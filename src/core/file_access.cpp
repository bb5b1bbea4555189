/*
 * Chains the native pickers and the host's file commands through callbacks. A picker's answer
 * decides whether a read or write starts, and each host reply is turned into the caller's Result.
 * Several files are written strictly one after another, each write starting only after the
 * previous one succeeded. The lambdas capture this or the host by reference, so both must outlive
 * every pending reply.
 */
#include "core/file_access.h"

#include <memory>

#include "core/paths.h"

namespace morl {

void FileAccess::openFile(std::vector<FileFilter> filters, std::function<void(Result<std::optional<OpenedFile>>)> done) {
  pickers_.openFile(std::move(filters), [this, done = std::move(done)](std::optional<std::filesystem::path> path) {
    if (!path) {
      // A cancelled picker answers an empty value, which is not an error.
      done(std::optional<OpenedFile>());
      return;
    }
    host_.readFile(*path, [path = *path, done](Result<Bytes> bytes) {
      if (!bytes) {
        done(fail(bytes.error()));
        return;
      }
      // The path is copied into the read reply because the picker's optional is gone by the time
      // the read answers.
      done(std::optional<OpenedFile>(OpenedFile{pathText(path.filename()), path, std::move(*bytes)}));
    });
  });
}

void FileAccess::readPath(std::filesystem::path path, Reply<Bytes> done) { host_.readFile(std::move(path), std::move(done)); }

void FileAccess::saveFile(std::string suggestedName, Bytes bytes, std::vector<FileFilter> filters,
                          std::optional<std::filesystem::path> existingPath,
                          std::function<void(const std::filesystem::path&)> onPath, PathAnswer done) {
  // The lambda is mutable so its bytes can be moved into writeFile; it runs at most once.
  auto write = [this, bytes = std::move(bytes), onPath = std::move(onPath),
                done](std::optional<std::filesystem::path> target) mutable {
    if (!target) {
      done(std::optional<std::filesystem::path>());
      return;
    }
    // onPath hears the target before the write begins.
    if (onPath) onPath(*target);
    host_.writeFile(*target, std::move(bytes), [target = *target, done](Result<void> written) {
      if (!written) {
        done(fail(written.error()));
      } else {
        done(std::optional<std::filesystem::path>(target));
      }
    });
  };
  // A known path skips the picker.
  if (existingPath) {
    write(std::move(existingPath));
  } else {
    pickers_.saveFile(std::move(suggestedName), std::move(filters), std::move(write));
  }
}

namespace {

// Writes files[next...] into `folder` one after another.
void writeNext(HostCommands& host, std::shared_ptr<std::vector<NamedBytes>> files, std::size_t next,
               std::filesystem::path folder, FileAccess::PathAnswer done) {
  // Reaching the end answers the folder; an empty list answers it without writing anything.
  if (next == files->size()) {
    done(std::optional<std::filesystem::path>(folder));
    return;
  }
  NamedBytes& file = (*files)[next];
  // Each file's bytes are moved out of the shared vector, which stays alive until the last reply
  // has run.
  host.writeFile(folder / pathFromText(file.name), std::move(file.bytes),
                 [&host, files, next, folder, done](Result<void> written) {
                   if (!written) {
                     done(fail(written.error()));
                     return;
                   }
                   writeNext(host, files, next + 1, folder, done);
                 });
}

}  // namespace

void FileAccess::saveFilesToFolder(std::vector<NamedBytes> files, PathAnswer done) {
  // Every name is checked before the folder picker opens, so one bad name fails the call with
  // nothing written and no picker shown.
  for (const NamedBytes& file : files) {
    if (!isPlainFileName(file.name)) {
      done(fail("\"" + file.name + "\" is not a file name"));
      return;
    }
  }
  auto shared = std::make_shared<std::vector<NamedBytes>>(std::move(files));
  pickers_.chooseFolder([this, shared, done = std::move(done)](std::optional<std::filesystem::path> folder) {
    if (!folder) {
      done(std::optional<std::filesystem::path>());
      return;
    }
    writeNext(host_, shared, 0, *folder, done);
  });
}

}  // namespace morl
