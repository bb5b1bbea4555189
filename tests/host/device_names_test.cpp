#include "host/device_names.h"

#include <gtest/gtest.h>

#include "core/paths.h"

namespace morl {
namespace {

TEST(WindowsDeviceNamesTest, ReservedNamesInAnyComponent) {
  struct Case {
    const char* path;
    bool device;
  } cases[] = {
      // The names themselves, in any case.
      {"CON", true}, {"prn", true}, {"Aux", true}, {"nul", true},
      {"CONIN$", true}, {"conout$", true}, {"COM1", true}, {"com9", true}, {"LPT5", true},
      {"COM0", true}, {"lpt0", true},
      // Superscript digits count; other non-ASCII characters do not.
      {"COM\xC2\xB9", true}, {"lpt\xC2\xB2", true}, {"Com\xC2\xB3.txt", true},
      {"COM\xC2\xB4", false}, {"COM\xC2\xB9\xC2\xB9", false}, {"COM\xE2\x81\xB4", false},
      // An extension, a stream or trailing spaces and dots do not hide the name.
      {"nul.txt", true}, {"con.tar.gz", true}, {"aux .vox", true}, {"NUL . txt", true},
      {"nul.", true}, {"lpt1...", true}, {"com1:", true}, {"nul:stream", true}, {"CONOUT$.log", true},
      // Names that only look alike.
      {"console", false}, {"con_", false}, {"com10", false}, {"com", false}, {"lpt", false},
      {"comA", false}, {"conin", false}, {"con$", false}, {" nul", false}, {"nul_.txt", false},
      {"a.nul", false}, {"model.con.vox", false}, {"file.txt:nul", false}, {".nul", false}, {"", false},
      // Anywhere in a path, with either separator, after a drive.
      {"C:\\Users\\al\\nul.vox", true}, {"C:/Users/al/COM3.morl", true}, {"models\\Aux\\tree.vox", true},
      {"/home/al/prn", true}, {"C:con", true}, {"c:lpt1.txt", true},
      {"C:\\Users\\al\\model.vox", false}, {"/home/al/console/tree.vox", false}, {"C:", false},
      {"C:\\", false}, {"..\\..\\concert.vox", false},
      // The device namespaces, whatever follows.
      {"\\\\.\\PhysicalDrive0", true}, {"\\\\.\\pipe\\morl", true}, {"\\\\?\\C:\\Users\\al\\model.vox", true},
      {"//./COM1", true}, {"//?/C:/model.vox", true}, {"\\??\\C:\\model.vox", true}, {"\\\\.", true},
      {"\\\\?", true},
      // Network shares and relative paths that merely start with dots are files.
      {"\\\\server\\share\\model.vox", false}, {"\\\\..\\x", false}, {"..\\model.vox", false},
      {"./model.vox", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(namesWindowsDevice(pathFromText(c.path)), c.device);
  }
}

}  // namespace
}  // namespace morl
