// device_names.h - Which paths Windows would open as a device instead of a file.
//
// Pure and the same on every system, so it is tested on Linux too; the Windows platform layer
// refuses these paths before opening anything, since opening a serial port or the console can
// block or change the device.
#pragma once

#include <filesystem>

namespace morl {

/// True when Windows could take `path` (UTF-8, "/" or "\" as separators) for a device:
/// - a path in the device namespaces: "\\.\", "\\?\" (either slash) or the object prefix "\??\";
/// - any component whose name before its first dot or colon, trailing spaces left out and in any
///   case, is CON, PRN, AUX, NUL, CONIN$, CONOUT$, COM0 to COM9 or LPT0 to LPT9 (the digit may
///   also be ¹, ² or ³): "nul", "Com1.txt", "aux .vox", "lpt²", "C:con".
/// It errs on the safe side: Windows 10 maps only the last component to a device and Windows 11
/// fewer names still (not "con.txt"), and COM0 and LPT0 are reserved by the documentation but
/// not mapped; a folder of such a name can only be made through "\\?\" paths anyway.
bool namesWindowsDevice(const std::filesystem::path& path);

}  // namespace morl
