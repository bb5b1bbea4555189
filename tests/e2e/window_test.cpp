// The real window on a private X server: it appears (titled after the new project, "Untitled -
// Morl"), shows a picture, and a close request from the window manager's side ends the program
// with status 0 when nothing is unsaved.
#include <fcntl.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <set>

#include <nlohmann/json.hpp>

#include "core/editor_loop.h"
#include "e2e/ai_home.h"
#include "e2e/process.h"
#include "formats/voxel_files.h"
#include "model/project.h"
#include "render_gl/gl_context.h"
#include "render_gl/viewport.h"
#include "host/sqlite_store.h"
#include "support/temp_dir.h"
#include "ui/frame_layout.h"
#include "ui/main_frame.h"
#include "ui/shell.h"
#include "ui/theme.h"

// Xlib last: its macros (None, Bool, Status...) would break the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

namespace fs = std::filesystem;

namespace morl {
namespace {

using namespace std::chrono_literals;
using morl::testing::AiHome;
using morl::testing::Process;
using morl::testing::startMorl;
using morl::testing::Target;
using morl::testing::readText;
using morl::testing::TempDir;

// An Xvfb server on a free display number, stopped when the object goes. MORL_E2E_DISPLAY names
// one to use instead: wine draws every window of its session on the display its first program
// had, so the Windows pass starts one server for the whole session.
class VirtualDisplay {
 public:
  VirtualDisplay() {
    if (const char* given = std::getenv("MORL_E2E_DISPLAY"); given && *given) {
      name_ = given;
      return;
    }
    int fds[2];
    if (::pipe(fds) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
      ::close(fds[0]);
      const std::string fd = std::to_string(fds[1]);
      const int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(devnull, 1);
      ::dup2(devnull, 2);
      ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1600x1000x24", "-nolisten", "tcp",
               static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ::close(fds[1]);
    std::string number;
    char c;
    while (::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(fds[0]);
    if (!number.empty()) name_ = ":" + number;
  }
  ~VirtualDisplay() {
    if (pid_ > 0) {
      ::kill(pid_, SIGTERM);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  const std::string& name() const { return name_; }

 private:
  pid_t pid_ = -1;
  std::string name_;
};

Window findWindowNamed(Display* display, Window under, const std::string& title) {
  char* name = nullptr;
  if (XFetchName(display, under, &name) && name) {
    const bool match = title == name;
    XFree(name);
    if (match) return under;
  }
  Window root, parent, *children = nullptr;
  unsigned int count = 0;
  if (!XQueryTree(display, under, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned int i = 0; i < count && !found; ++i) found = findWindowNamed(display, children[i], title);
  if (children) XFree(children);
  return found;
}

// Presses a key with modifiers held, as the X server would report typing it.
void typeKey(Display* display, Window window, const std::vector<KeySym>& modifiers, KeySym key) {
  unsigned int state = 0;
  const auto send = [&](KeySym sym, bool down) {
    XKeyEvent event{};
    event.type = down ? KeyPress : KeyRelease;
    event.display = display;
    event.window = window;
    event.root = DefaultRootWindow(display);
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, sym);
    event.state = state;
    XSendEvent(display, window, True, down ? KeyPressMask : KeyReleaseMask, reinterpret_cast<XEvent*>(&event));
  };
  for (const KeySym modifier : modifiers) {
    send(modifier, true);
    state |= modifier == XK_Control_L ? ControlMask : modifier == XK_Shift_L ? ShiftMask : Mod1Mask;
  }
  send(key, true);
  send(key, false);
  for (auto it = modifiers.rbegin(); it != modifiers.rend(); ++it) {
    state &= ~(*it == XK_Control_L ? ControlMask : *it == XK_Shift_L ? ShiftMask : Mod1Mask);
    send(*it, false);
  }
  XFlush(display);
}

// Waits until a window with the title exists; answers it, or 0.
Window waitForTitle(Display* display, const std::string& title) {
  for (int i = 0; i < 400; ++i) {
    if (Window found = findWindowNamed(display, DefaultRootWindow(display), title)) return found;
    std::this_thread::sleep_for(50ms);
  }
  return 0;
}

// The close button's request, as a window manager sends it.
void askToClose(Display* display, Window window) {
  XEvent close{};
  close.xclient.type = ClientMessage;
  close.xclient.window = window;
  close.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  close.xclient.format = 32;
  close.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  close.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, window, False, NoEventMask, &close);
  XFlush(display);
}

// Writes the picture as a PPM file, for a person to look at when MORL_SCREENSHOT names a file.
void savePicture(XImage* image, int width, int height, const char* file) {
  std::ofstream out(file, std::ios::binary);
  out << "P6\n" << width << " " << height << "\n255\n";
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const unsigned long pixel = XGetPixel(image, x, y);
      const char rgb[3] = {static_cast<char>((pixel >> 16) & 0xFF), static_cast<char>((pixel >> 8) & 0xFF),
                           static_cast<char>(pixel & 0xFF)};
      out.write(rgb, 3);
    }
  }
}

// The editor on a virtual display of its own.
class WindowTest : public ::testing::Test {
 protected:
  ~WindowTest() override {
    if (display) XCloseDisplay(display);
  }

  // Starts the editor with `arguments` and connects to its display. `home` replaces the plain
  // temporary home (HOME and PATH) with a whole environment.
  void start(const std::vector<std::string>& arguments = {}, std::map<std::string, std::string> home = {}) {
    ASSERT_FALSE(server.name().empty()) << "Xvfb did not start (scripts/setup installs it)";
    if (home.empty()) home = {{"HOME", (tmp / "home").string()}, {"PATH", "/usr/bin:/bin"}};
    std::map<std::string, std::string> env = std::move(home);
    env["DISPLAY"] = server.name();
    // In sanitizer builds the system's GL and D-Bus libraries leak at exit in ways that cannot
    // be attributed; leaks of our own drawing code are caught by the ui tests instead.
    env["ASAN_OPTIONS"] = "detect_leaks=0";
    std::vector<std::string> given;
    for (const std::string& argument : arguments) given.push_back(Target::get().path(argument));
    morl = startMorl(given, env, tmp / "out.txt", tmp / "err.txt");
    // A restart keeps the connection: the server resets once its last client has gone.
    if (!display) display = XOpenDisplay(server.name().c_str());
    ASSERT_NE(display, nullptr);
    // Windows come and go while the tree is walked or a picture taken (wine makes and drops
    // helper windows): a request about a window that just went fails, and is only skipped.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  }

  // Sends `signal` when given, then expects the editor to end on its own with status 0.
  // Windows has no termination signals: under wine the signal ends the program outright.
  void expectCleanExit(std::optional<int> signal = std::nullopt) {
    if (signal) morl->signal(*signal);
    const auto status = morl->wait(20s);
    ASSERT_TRUE(status.has_value()) << "still running\n" << readText(tmp / "err.txt") << readText(tmp / "out.txt");
    if (signal && Target::get().windows()) return;
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0) << readText(tmp / "err.txt");
  }

  VirtualDisplay server;
  TempDir tmp;
  std::unique_ptr<Process> morl;
  Display* display = nullptr;
};

TEST_F(WindowTest, OpensDrawsAndClosesOnRequest) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Window window = waitForTitle(display, "Untitled - Morl");
  ASSERT_NE(window, 0u) << readText(tmp / "err.txt");

  // Let it draw a few frames, then look at it.
  std::set<unsigned long> colours;
  XWindowAttributes attributes{};
  for (int attempt = 0; attempt < 40 && colours.size() < 3; ++attempt) {
    std::this_thread::sleep_for(250ms);
    ASSERT_TRUE(XGetWindowAttributes(display, window, &attributes));
    XImage* image = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                              static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
    ASSERT_NE(image, nullptr);
    colours.clear();
    for (int y = 0; y < attributes.height; y += 7) {
      for (int x = 0; x < attributes.width; x += 7) colours.insert(XGetPixel(image, x, y) & 0xFFFFFF);
    }
    if (const char* file = std::getenv("MORL_SCREENSHOT")) savePicture(image, attributes.width, attributes.height, file);
    XDestroyImage(image);
  }
  EXPECT_GE(colours.size(), 3u) << "the window shows one flat colour";
  EXPECT_EQ(attributes.width, 1440);
  EXPECT_EQ(attributes.height, 900);

  // With nothing unsaved, the close request ends the program.
  askToClose(display, window);
  expectCleanExit();
}

TEST_F(WindowTest, ShortcutsRunCommandsAndClosingAsksAboutChanges) {
  ASSERT_NO_FATAL_FAILURE(start());
  const Window window = waitForTitle(display, "Untitled - Morl");
  ASSERT_NE(window, 0u) << readText(tmp / "err.txt");

  // New Object (Ctrl+Shift+N) leaves the project with unsaved changes.
  typeKey(display, window, {XK_Control_L, XK_Shift_L}, XK_n);
  EXPECT_NE(waitForTitle(display, "* Untitled - Morl"), 0u) << "Ctrl+Shift+N did not add an object";

  // Now a close request asks first instead of closing.
  askToClose(display, window);
  EXPECT_FALSE(morl->wait(1500ms).has_value()) << "closed without asking about the unsaved object";
  expectCleanExit(SIGTERM);
}

// The window's picture, top row first.
Image grabWindow(Display* display, Window window) {
  XWindowAttributes attributes{};
  if (!XGetWindowAttributes(display, window, &attributes)) return {};
  XImage* shot = XGetImage(display, window, 0, 0, static_cast<unsigned>(attributes.width),
                           static_cast<unsigned>(attributes.height), AllPlanes, ZPixmap);
  if (!shot) return {};
  Image image;
  image.width = attributes.width;
  image.height = attributes.height;
  image.rgba.reserve(static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height) * 4);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      const unsigned long pixel = XGetPixel(shot, x, y);
      image.rgba.insert(image.rgba.end(), {static_cast<std::uint8_t>((pixel >> 16) & 0xFF),
                                           static_cast<std::uint8_t>((pixel >> 8) & 0xFF),
                                           static_cast<std::uint8_t>(pixel & 0xFF), 255});
    }
  }
  XDestroyImage(shot);
  return image;
}

// Where the window shows the scene, in window pixels: right of the left columns, under the header
// and the toolbar strip, left of the right panel and above the status bar, every column as wide
// as it starts out in a window that wide.
PaneRect sceneArea(int windowWidth, int windowHeight) {
  const ui::FrameSettings kept = ui::keepRoom({}, Workspace::Model, windowWidth);
  const ui::ColumnEdges edges = ui::columnEdges(kept, Workspace::Model, windowWidth);
  const int top = static_cast<int>(ui::kHeaderHeight + ui::frame::kStripHeight);
  return {static_cast<int>(edges.toolsEnd), top, static_cast<int>(edges.centreEnd - edges.toolsEnd),
          windowHeight - top - static_cast<int>(ui::frame::kStatusHeight)};
}
PaneRect sceneArea(const Image& window) { return sceneArea(window.width, window.height); }

// The part of a window's picture that shows the scene.
Image sceneOf(const Image& window) {
  const PaneRect area = sceneArea(window);
  Image scene;
  if (window.empty() || area.w <= 0 || area.h <= 0) return scene;
  scene.width = area.w;
  scene.height = area.h;
  for (int y = area.y; y < area.y + area.h; ++y) {
    const auto row = window.rgba.begin() + (static_cast<std::ptrdiff_t>(y) * window.width + area.x) * 4;
    scene.rgba.insert(scene.rgba.end(), row, row + static_cast<std::ptrdiff_t>(area.w) * 4);
  }
  return scene;
}

// The same file in a viewport of this process, drawn offscreen as the window draws it.
class OffscreenScene {
 public:
  /// Fails with the reason the file or the context cannot be had.
  Result<void> open(const std::filesystem::path& file, int width, int height) {
    auto context = OffscreenContext::create();
    if (!context) return fail(context.error());
    context_ = std::move(*context);
    const std::string text = readText(file);
    auto read = readVoxelFile(file.filename().string(),
                              std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
    if (!read) return fail(read.error());
    ImportedDocument imported = buildImport(*read);
    project_.loadImported(std::move(imported.objects), imported.palette);
    auto viewport = Viewport::create({project_, loop_, clock_, {}, false});
    if (!viewport) return fail(viewport.error());
    viewport_ = std::move(*viewport);
    if (auto sized = viewport_->resize(width, height); !sized) return fail(sized.error());
    loop_.runPending();
    return {};
  }
  Viewport& viewport() { return *viewport_; }
  Project& project() { return project_; }
  /// Lets camera moves finish, then draws by the frame loop, as the window does (on a software
  /// rasteriser in parts, with the same resolve of the samples, which the grid's thin lines show).
  Image draw() {
    std::this_thread::sleep_for(CameraRig::kAnimation + 40ms);
    viewport_->wake(std::chrono::milliseconds(200), true);
    for (int i = 0; i < 2000 && viewport_->wantsFrames(); ++i) {
      viewport_->pass(true);
      loop_.runPending();
    }
    return viewport_->renderer().read();
  }

 private:
  std::unique_ptr<OffscreenContext> context_;
  SystemClock clock_;
  EditorLoop loop_{clock_};
  Project project_{clock_, &loop_};
  std::unique_ptr<Viewport> viewport_;
};

// Whether `done` holds within `tries` looks 50 ms apart.
bool waitFor(const std::function<bool()>& done, int tries = 100) {
  for (int i = 0; i < tries && !done(); ++i) std::this_thread::sleep_for(50ms);
  return done();
}

bool xdotool(const std::string& display, const std::string& arguments) {
  return std::system(("DISPLAY=" + display + " xdotool " + arguments + " >/dev/null 2>&1").c_str()) == 0;
}

// Waits until the window's picture stops changing (when `unlike` is given, first until it
// differs from that one: a busy machine may take its time over a key); answers it.
Image stillPicture(Display* display, Window window, const Image* unlike = nullptr) {
  Image shown = grabWindow(display, window);
  for (int attempt = 0; unlike && shown.rgba == unlike->rgba && attempt < 100; ++attempt) {
    std::this_thread::sleep_for(100ms);
    shown = grabWindow(display, window);
  }
  for (int still = 0, attempt = 0; still < 5 && attempt < 80; ++attempt) {
    std::this_thread::sleep_for(200ms);
    Image next = grabWindow(display, window);
    still = next.rgba == shown.rgba ? still + 1 : 0;
    shown = std::move(next);
  }
  return shown;
}

// A still picture that the next still picture confirms (up to five tries).
Image settledPicture(Display* display, Window window) {
  Image shown = stillPicture(display, window);
  for (int attempt = 0; attempt < 5; ++attempt) {
    Image again = stillPicture(display, window);
    if (again.rgba == shown.rgba) break;
    shown = std::move(again);
  }
  return shown;
}

// Whether the window comes to show `expected` within ten seconds.
bool pictureBecomes(Display* display, Window window, const Image& expected) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    if (grabWindow(display, window).rgba == expected.rgba) return true;
    std::this_thread::sleep_for(100ms);
  }
  return false;
}

// How one area of the window's scene compares with an offscreen picture.
struct Likeness {
  double meanDifference = 0;  // of each pixel's largest channel difference
  long long far = 0;          // pixels that differ by more than 24 in some channel
  long long pixels = 0;
  std::size_t colours = 0;    // the window's distinct colours there
};

// `area` in scene pixels (sceneArea() places them in the window), leaving out the `masked`
// rectangles.
Likeness likeness(const Image& shown, const Image& offscreen, const PaneRect& area, const std::vector<PaneRect>& masked) {
  const PaneRect scene = sceneArea(shown);
  Likeness l;
  long long difference = 0;
  std::set<std::uint32_t> colours;
  for (int y = std::max(0, area.y); y < std::min({offscreen.height, scene.h, area.y + area.h}); ++y) {
    for (int x = std::max(0, area.x); x < std::min({offscreen.width, scene.w, area.x + area.w}); ++x) {
      if (std::any_of(masked.begin(), masked.end(), [&](const PaneRect& m) { return m.contains(x, y); })) continue;
      const auto a = shown.at(x + scene.x, y + scene.y);
      const auto b = offscreen.at(x, y);
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      difference += worst;
      l.far += worst > 24;
      ++l.pixels;
      colours.insert((a[0] << 16) | (a[1] << 8) | a[2]);
    }
  }
  l.meanDifference = l.pixels ? static_cast<double>(difference) / static_cast<double>(l.pixels) : 0;
  l.colours = colours.size();
  return l;
}

// How the window's scene differs from the offscreen picture in each of `areas` (scene pixels),
// leaving out `masked`: one line per area that does not show what the offscreen picture shows
// there, "" when they all do.
std::string differences(const Image& shown, const Image& offscreen, const std::vector<PaneRect>& areas,
                        const std::vector<PaneRect>& masked) {
  if (sceneArea(shown).w != offscreen.width || sceneArea(shown).h != offscreen.height) return "the sizes differ\n";
  std::string said;
  for (std::size_t i = 0; i < areas.size(); ++i) {
    const Likeness l = likeness(shown, offscreen, areas[i], masked);
    const PaneRect& r = areas[i];
    const std::string where = "area " + std::to_string(i) + " (" + std::to_string(r.x) + ", " + std::to_string(r.y) +
                              ", " + std::to_string(r.w) + " x " + std::to_string(r.h) + "): ";
    if (l.pixels < 10000) {
      said += where + "too little of it is compared\n";
    } else if (l.colours <= 50) {
      said += where + "no model\n";
    } else if (l.meanDifference >= 1.0 || l.far >= l.pixels / 500) {
      said += where + "mean difference " + std::to_string(l.meanDifference) + ", " + std::to_string(l.far) + " of " +
              std::to_string(l.pixels) + " pixels differ clearly\n";
    }
  }
  return said;
}

// The window's picture once its scene shows what `offscreen` shows in `areas` (see
// differences()), or the last one after about twenty seconds. On a busy machine the software
// rasteriser draws a picture in parts over many frames, and the window keeps showing the last
// complete one meanwhile: a picture that stands still for a second is not yet the new one.
Image pictureShowing(Display* display, Window window, const Image& offscreen, const std::vector<PaneRect>& areas,
                     const std::vector<PaneRect>& masked) {
  Image shown = grabWindow(display, window);
  for (int attempt = 0; attempt < 100 && !differences(shown, offscreen, areas, masked).empty(); ++attempt) {
    std::this_thread::sleep_for(200ms);
    shown = grabWindow(display, window);
  }
  return shown;
}

// What the window draws over its scene picture, in scene pixels: the panes' outlines (a band
// along every edge), their label buttons when there are several panes, the navigation buttons
// under the gizmo's square and the bottom rows, where toasts appear.
std::vector<PaneRect> drawnOver(const std::vector<PaneRect>& panes, const PaneRect& gizmoSquare, int width, int height) {
  std::vector<PaneRect> masked;
  for (const PaneRect& r : panes) {
    masked.push_back({r.x, r.y, r.w, 3});
    masked.push_back({r.x, r.y + r.h - 3, r.w, 3});
    masked.push_back({r.x, r.y, 3, r.h});
    masked.push_back({r.x + r.w - 3, r.y, 3, r.h});
    if (panes.size() > 1) masked.push_back({r.x, r.y, 190, 40});
  }
  for (const NavButton& button : navButtons(gizmoSquare)) {
    const int r = static_cast<int>(button.radius) + 3;
    masked.push_back({static_cast<int>(button.centreX) - r, static_cast<int>(button.centreY) - r, 2 * r + 1, 2 * r + 1});
  }
  masked.push_back({0, height - 100, width, 100});
  return masked;
}

// The window's scene area (above the toast line) against an offscreen drawing of the scene.
void expectAlike(const Image& window, const Image& offscreen) {
  const Image shown = sceneOf(window);
  ASSERT_EQ(shown.width, offscreen.width);
  ASSERT_EQ(shown.height, offscreen.height);
  long long difference = 0, pixels = 0, far = 0;
  std::set<std::uint32_t> colours;
  // The window draws the navigation buttons over the picture.
  const std::vector<NavButton> buttons = navButtons(gizmoRect({0, 0, shown.width, shown.height}));
  // The columns' edge lines border the scene: the outermost pixels are theirs to share.
  for (int y = 2; y < shown.height - 100; ++y) {
    for (int x = 2; x < shown.width - 2; ++x) {
      const auto onButton = [&](const NavButton& b) {
        return std::hypot(x + 0.5 - b.centreX, y + 0.5 - b.centreY) <= b.radius + 2;
      };
      if (std::any_of(buttons.begin(), buttons.end(), onButton)) continue;
      const auto a = shown.at(x, y);
      const auto b = offscreen.at(x, y);
      int worst = 0;
      for (int c = 0; c < 3; ++c) worst = std::max(worst, std::abs(a[c] - b[c]));
      difference += worst;
      far += worst > 24;
      ++pixels;
      colours.insert((a[0] << 16) | (a[1] << 8) | a[2]);
    }
  }
  EXPECT_GT(colours.size(), 50u) << "the window shows no model";
  EXPECT_LT(static_cast<double>(difference) / static_cast<double>(pixels), 1.0);
  EXPECT_LT(far, pixels / 500) << "pixels that differ clearly";
}

TEST_F(WindowTest, AVoxFileNamedAtLaunchIsImportedAndDrawnAsOffscreen) {
  const std::filesystem::path robo = std::filesystem::path(MORL_FIXTURES_DIR) / "vox" / "robo.vox";
  if (!std::filesystem::exists(robo)) GTEST_SKIP() << "no fixtures";
  ASSERT_NO_FATAL_FAILURE(start({robo.string()}));
  // An import is a new project with unsaved changes, named after the file.
  const Window window = waitForTitle(display, "* robo - Morl");
  ASSERT_NE(window, 0u) << readText(tmp / "err.txt");

  // Wait until the picture stands still (meshing done, the last wake drawn).
  const Image still = settledPicture(display, window);
  OffscreenScene offscreen;
  const int width = sceneArea(still).w, height = sceneArea(still).h;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  const Image drawn = offscreen.draw();
  // On a busy machine a drawing may take a second: the window gets some time to catch up.
  const std::vector<PaneRect> whole = {{0, 0, width, height}};
  const Image shown = pictureShowing(display, window, drawn, whole, drawnOver(whole, gizmoRect(whole[0]), width, height));
  if (const char* file = std::getenv("MORL_SCREENSHOT")) {
    std::ofstream out(file, std::ios::binary);
    out << "P6\n" << shown.width << " " << shown.height << "\n255\n";
    for (std::size_t i = 0; i < shown.rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&shown.rgba[i]), 3);
  }
  if (const char* file = std::getenv("MORL_SCREENSHOT")) {
    std::ofstream out(std::string(file) + ".offscreen.ppm", std::ios::binary);
    out << "P6\n" << drawn.width << " " << drawn.height << "\n255\n";
    for (std::size_t i = 0; i < drawn.rgba.size(); i += 4) out.write(reinterpret_cast<const char*>(&drawn.rgba[i]), 3);
  }
  expectAlike(shown, drawn);

  // The import is unsaved: the close button asks first instead of closing.
  askToClose(display, window);
  EXPECT_FALSE(morl->wait(1500ms).has_value()) << "closed without asking about the unsaved import";
  expectCleanExit(SIGTERM);
}

// Runs xdotool on the test's display, as a person's keyboard: the keys go to the focused window.
// The editor with its AI connection on, in a home of its own, driven from the keyboard.
class KeyboardTest : public WindowTest {
 protected:
  void SetUp() override {
    ASSERT_EQ(std::system("command -v xdotool >/dev/null 2>&1"), 0) << "xdotool is missing: run scripts/setup";
    ASSERT_NO_FATAL_FAILURE(start(launch, home.env));
    window = waitForTitle(display, title);
    ASSERT_NE(window, 0u) << readText(tmp / "err.txt");
    ASSERT_EQ(home.waitUntilReady(), "") << readText(tmp / "err.txt");
    ASSERT_TRUE(xdotool(server.name(), "windowfocus --sync " + std::to_string(window)));
  }

  AiHome home{tmp.path()};
  std::vector<std::string> launch;  // files named at launch
  std::string title = "Untitled - Morl";
  Window window = 0;
};

// The same with robo.vox opened at launch.
class RoboTest : public KeyboardTest {
 protected:
  RoboTest() {
    launch = {robo.string()};
    title = "* robo - Morl";
  }
  void SetUp() override {
    if (!std::filesystem::exists(robo)) GTEST_SKIP() << "no fixtures";
    KeyboardTest::SetUp();
  }
  // The picture once the scene has stopped changing, and the size of its scene area.
  Image settled() { return stillPicture(display, window); }

  const std::filesystem::path robo = std::filesystem::path(MORL_FIXTURES_DIR) / "vox" / "robo.vox";
};

TEST_F(KeyboardTest, ThePaletteRunsCommandsTypedIntoItAndF1ListsTheShortcuts) {
  const auto objects = [&] { return home.callTool("get_scene")["objects"]; };
  ASSERT_EQ(objects().size(), 1u);

  // Ctrl+K, "new obj", Enter: New Object.
  // Each step waits for the window to show the palette, or its next state, before typing on.
  const auto palette = [&](const std::string& query) {
    const Image closed = stillPicture(display, window);
    ASSERT_TRUE(xdotool(server.name(), "key ctrl+k"));
    const Image open = stillPicture(display, window, &closed);
    ASSERT_TRUE(xdotool(server.name(), "type --delay 40 '" + query + "'"));
    (void)stillPicture(display, window, &open);
    ASSERT_TRUE(xdotool(server.name(), "key Return"));
  };
  ASSERT_NO_FATAL_FAILURE(palette("new obj"));
  ASSERT_TRUE(waitFor([&] { return objects().size() == 2; }, 200)) << objects().dump();

  // Ctrl+K, "add box", Enter opens the form; Enter applies the default 8 × 8 × 8 box to the new
  // object, which is the active one.
  ASSERT_NO_FATAL_FAILURE(palette("add box"));
  (void)stillPicture(display, window);
  ASSERT_TRUE(xdotool(server.name(), "key Return"));
  EXPECT_TRUE(waitFor([&] {
    const auto now = objects();
    return now.size() == 2 && now[1].value("voxels", 0) == 512;
  }, 200)) << objects().dump();

  // F1 shows the shortcut list over the editor; Escape takes it away again. The box first shows
  // in the window: on a busy machine a drawing takes about a second and the one that starts
  // next may still be without it, so one still second is not enough.
  const Image before = settledPicture(display, window);
  ASSERT_TRUE(xdotool(server.name(), "key F1"));
  EXPECT_TRUE(stillPicture(display, window, &before).rgba != before.rgba) << "F1 showed nothing";
  ASSERT_TRUE(xdotool(server.name(), "key Escape"));
  EXPECT_TRUE(pictureBecomes(display, window, before)) << "Escape left something behind";

  askToClose(display, window);
  expectCleanExit(SIGTERM);
}

// Pixels that differ between two pictures of one size, and how much brighter they were before.
struct Difference {
  long long pixels = 0;
  long long brighterBefore = 0;  // summed over the differing pixels
};
Difference compare(const Image& before, const Image& after) {
  Difference d;
  for (std::size_t i = 0; i + 3 < before.rgba.size() && i + 3 < after.rgba.size(); i += 4) {
    const int a = before.rgba[i] + before.rgba[i + 1] + before.rgba[i + 2];
    const int b = after.rgba[i] + after.rgba[i + 1] + after.rgba[i + 2];
    if (a == b && before.rgba[i] == after.rgba[i]) continue;
    ++d.pixels;
    d.brighterBefore += a - b;
  }
  return d;
}

TEST_F(KeyboardTest, GridKeyAndTheSectionCutFromTheKeyboardAndAnAiClient) {

  // The new project's light plate in the middle of the picture: the scene is drawn.
  for (int i = 0; i < 100; ++i) {
    const Image shown = grabWindow(display, window);
    const PaneRect scene = sceneArea(shown);
    if (!shown.rgba.empty() && shown.at(scene.x + scene.w / 2, scene.y + scene.h / 2)[0] > 150) break;
    std::this_thread::sleep_for(100ms);
  }
  // G hides the floor grid: the lines' pixels turn the darker floor colour.
  const Image withGrid = stillPicture(display, window);
  ASSERT_TRUE(xdotool(server.name(), "key g"));
  const Image withoutGrid = stillPicture(display, window, &withGrid);
  const Difference grid = compare(withGrid, withoutGrid);
  EXPECT_GT(grid.pixels, 500) << "G changed nothing";
  EXPECT_GT(grid.brighterBefore, 0) << "what went was not lighter than the floor";

  // Alt+B shows the section bar over the top left of the scene; the AI client's view.clip takes
  // it away again.
  ASSERT_TRUE(xdotool(server.name(), "key alt+b"));
  const Image cut = stillPicture(display, window, &withoutGrid);
  long long inBar = 0;
  const PaneRect scene = sceneArea(cut);
  for (int y = scene.y + 10; y < scene.y + 52; ++y) {
    for (int x = scene.x + 12; x < scene.x + 300; ++x) inBar += cut.at(x, y) != withoutGrid.at(x, y);
  }
  EXPECT_GT(inBar, 1000) << "no section bar";
  const std::string printed = home.officialClient(tmp.path().filename().string(), "call:cmd_view_clip");
  ASSERT_FALSE(printed.empty()) << "the MCP client from npm is missing: run scripts/setup";
  const auto answer = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << printed;
  EXPECT_FALSE(answer.value("isError", true)) << printed;
  // The scene comes back as it was (the strip's undo button may now be lit by the client's call).
  bool gone = false;
  for (int attempt = 0; attempt < 100 && !gone; ++attempt) {
    gone = sceneOf(grabWindow(display, window)).rgba == sceneOf(withoutGrid).rgba;
    if (!gone) std::this_thread::sleep_for(100ms);
  }
  EXPECT_TRUE(gone) << "the section bar stayed";

  askToClose(display, window);
  expectCleanExit();
}

TEST_F(KeyboardTest, ARightDragTurnsTheScene) {
  const Image before = stillPicture(display, window);
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 700 450 mousedown 3"));
  for (int step = 1; step <= 10; ++step) {
    ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(700 + step * 15) + " 460"));
    std::this_thread::sleep_for(30ms);
  }
  ASSERT_TRUE(xdotool(server.name(), "mouseup 3"));
  EXPECT_TRUE(stillPicture(display, window, &before).rgba != before.rgba) << "the drag did not turn the camera";
}

TEST_F(RoboTest, SetViewLooksFromTheFrontAsAnOffscreenViewportDoes) {
  const Image before = settled();
  const std::string printed =
      home.officialClient(tmp.path().filename().string(), R"(call:set_view:{"view":"front"})");
  ASSERT_FALSE(printed.empty()) << "the MCP client from npm is missing: run scripts/setup";
  const auto answer = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << printed;
  EXPECT_EQ(answer.value("text", ""), "View: front") << printed;
  OffscreenScene offscreen;
  const int width = sceneArea(before).w, height = sceneArea(before).h;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  offscreen.viewport().rig().setView("front", frameBounds(offscreen.project(), nullptr, false), width, height);
  const Image drawn = offscreen.draw();
  // The camera turns over a few drawings, each of which may take a second on a busy machine.
  const std::vector<PaneRect> whole = {{0, 0, width, height}};
  const Image shown = pictureShowing(display, window, drawn, whole, drawnOver(whole, gizmoRect(whole[0]), width, height));
  EXPECT_TRUE(shown.rgba != before.rgba);
  expectAlike(shown, drawn);
}

TEST_F(RoboTest, TabThenADoubleClickOnAnObjectMakesItActive) {
  const Image shown = settled();
  ASSERT_TRUE(xdotool(server.name(), "key Tab"));
  // Where the window's camera goes: the same document framed for world view offscreen. The
  // first object, other than the active one, that a pick at its middle finds.
  OffscreenScene offscreen;
  const PaneRect area = sceneArea(shown);
  const int width = area.w, height = area.h;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  Viewport& view = offscreen.viewport();
  ViewMode world;
  world.worldView = true;
  view.setMode(world);
  view.rig().frameBox(worldBounds(offscreen.project(), world), width, height);
  (void)offscreen.draw();  // lets the move finish
  std::optional<std::pair<std::string, glm::ivec2>> chosen;
  for (const SceneObject* object : offscreen.project().objects()) {
    if (object->id == offscreen.project().activeId() || object->volume->voxelCount() == 0) continue;
    const auto bounds = object->volume->bounds();
    if (!bounds) continue;
    const glm::dvec3 middle = glm::dvec3(object->position.x, object->position.y, object->position.z) +
                              (glm::dvec3(bounds->min[0], bounds->min[1], bounds->min[2]) +
                               glm::dvec3(bounds->max[0], bounds->max[1], bounds->max[2]) + 1.0) / 2.0;
    const CameraView camera = view.cameraView();
    const glm::dvec4 clip = camera.projection * camera.view * glm::dvec4(middle, 1.0);
    const glm::dvec2 ndc = glm::dvec2(clip) / clip.w;
    const glm::ivec2 pixel(static_cast<int>((ndc.x * 0.5 + 0.5) * width), static_cast<int>((0.5 - ndc.y * 0.5) * height));
    const auto hit = view.pickAt(pixel.x + 0.5, pixel.y + 0.5);
    if (hit && hit->objId) {
      const SceneObject* found = offscreen.project().object(*hit->objId);
      if (found && found->name == object->name) {
        chosen = std::pair{object->name, pixel};
        break;
      }
    }
  }
  ASSERT_TRUE(chosen) << "no object can be picked at its middle";
  std::this_thread::sleep_for(CameraRig::kAnimation + 200ms);
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(chosen->second.x + area.x) + " " +
                                         std::to_string(chosen->second.y + area.y) + " click --repeat 2 --delay 80 1"));
  // The window's document has the same objects under the same names (ids differ).
  bool active = false;
  for (int i = 0; i < 100 && !active; ++i) {
    const auto scene = home.callTool("get_scene");
    for (const auto& object : scene["objects"]) {
      if (object.value("id", "") == scene.value("activeObject", "x") && object.value("name", "") == chosen->first) active = true;
    }
    if (!active) std::this_thread::sleep_for(50ms);
  }
  EXPECT_TRUE(active) << chosen->first << " did not become active";
}

// --- Panes and the view gizmo ----------------------------------------------------------------------

// Expects a label button at the top left of every pane: its text stands out clearly from the
// scene the offscreen picture shows there.
void expectLabels(const Image& shown, const Image& offscreen, const std::vector<PaneRect>& panes) {
  for (std::size_t i = 0; i < panes.size(); ++i) {
    const PaneRect box{panes[i].x + 8, panes[i].y + 8, 44, 22};
    EXPECT_GT(likeness(shown, offscreen, box, {}).far, 40) << "no label on pane " << i;
  }
}

// The answer of a tool called through the official MCP client: expects it to have succeeded.
void expectToolRan(const std::string& printed) {
  ASSERT_FALSE(printed.empty()) << "the MCP client from npm is missing: run scripts/setup";
  const auto answer = nlohmann::json::parse(printed, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << printed;
  EXPECT_FALSE(answer.value("isError", true)) << printed;
}

// The pointer on the header: over no pane, so it makes none active and lights up nothing.
constexpr const char* kRestOnHeader = " 1000 10";

TEST_F(RoboTest, FourViewsFromAnMcpClientShowEachPaneLabelledAndDrawnAsOffscreen) {
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + kRestOnHeader));
  const Image before = settled();

  // Main (still active, with the gizmo), top, front and right, each in its quarter.
  OffscreenScene offscreen;
  const PaneRect scene = sceneArea(before);
  const int width = scene.w, height = scene.h;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  Viewport& view = offscreen.viewport();
  view.setLayout(PaneSplit::Quad);
  const Image drawn = offscreen.draw();
  ASSERT_EQ(view.activePane(), 0u);
  const std::vector<PaneRect> quad = layoutRects(PaneSplit::Quad, width, height);
  ASSERT_EQ(quad.size(), 4u);
  const std::vector<PaneRect> masked = drawnOver(quad, view.gizmoSquare(), width, height);

  ASSERT_NO_FATAL_FAILURE(expectToolRan(home.officialClient(tmp.path().filename().string(), "call:cmd_layout_quad")));
  const Image shown = pictureShowing(display, window, drawn, quad, masked);
  EXPECT_EQ(differences(shown, drawn, quad, masked), "");
  expectLabels(shown, drawn, quad);
}

TEST_F(RoboTest, AClickOnTheGizmosPlusXFaceLooksFromThePlusXSide) {
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + kRestOnHeader));
  const Image before = settled();
  OffscreenScene offscreen;
  const PaneRect scene = sceneArea(before);
  const int width = scene.w, height = scene.h;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  Viewport& view = offscreen.viewport();
  (void)offscreen.draw();

  // The point of the square deepest inside the region that answers "x" for the camera the
  // window starts with: the most pixels around it answer "x" too.
  const PaneRect square = view.gizmoSquare();
  const CameraBasis basis = view.gizmoBasis();
  std::vector<bool> isX(static_cast<std::size_t>(square.w * square.h));
  for (int y = 0; y < square.h; ++y) {
    for (int x = 0; x < square.w; ++x) {
      isX[static_cast<std::size_t>(y * square.w + x)] = gizmoHit(GizmoStyle::Cube, basis, x + 0.5, y + 0.5) == "x";
    }
  }
  const auto inside = [&](int x, int y) {
    int depth = 0;
    for (bool all = true; all && depth < 48; depth += all) {
      const int d = depth + 1;
      for (int v = y - d; all && v <= y + d; ++v) {
        for (int u = x - d; all && u <= x + d; ++u) {
          all = u >= 0 && v >= 0 && u < square.w && v < square.h && isX[static_cast<std::size_t>(v * square.w + u)];
        }
      }
    }
    return depth;
  };
  int best = -1, bestX = 0, bestY = 0;
  for (int y = 0; y < square.h; ++y) {
    for (int x = 0; x < square.w; ++x) {
      if (!isX[static_cast<std::size_t>(y * square.w + x)]) continue;
      if (const int depth = inside(x, y); depth > best) best = depth, bestX = x, bestY = y;
    }
  }
  ASSERT_GE(best, 4) << "the +X face shows no room to click in";

  // Where the click should take the window's camera.
  view.setView("x", frameBounds(offscreen.project(), nullptr, false));
  const Image fromX = offscreen.draw();
  const std::vector<PaneRect> whole = {{0, 0, width, height}};
  std::vector<PaneRect> masked = drawnOver(whole, view.gizmoSquare(), width, height);
  const Likeness start = likeness(before, fromX, whole[0], masked);
  EXPECT_GT(start.far, start.pixels / 50) << "the window looked from +X before the click";

  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(scene.x + square.x + bestX) + " " +
                                         std::to_string(scene.y + square.y + bestY) + " click 1"));
  // The scene turns first; the gizmo under the pointer shows a lit face until the pointer
  // leaves it, which it may only do once the click has been taken.
  std::vector<PaneRect> withoutGizmo = masked;
  withoutGizmo.push_back(square);
  (void)pictureShowing(display, window, fromX, whole, withoutGizmo);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + kRestOnHeader));
  const Image shown = pictureShowing(display, window, fromX, whole, masked);
  EXPECT_EQ(differences(shown, fromX, whole, masked), "");
}

TEST_F(RoboTest, ClosingAPaneFromItsMenuLeavesThreeViewsDrawnAsOffscreen) {
  const std::string id = std::to_string(window);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + kRestOnHeader));
  const Image single = settled();
  const PaneRect scene = sceneArea(single);
  const int width = scene.w, height = scene.h;

  // The same close offscreen: big main on the left, front and right stacked on the right, top
  // gone to the end of the pane views.
  OffscreenScene offscreen;
  ASSERT_TRUE(offscreen.open(robo, width, height));
  Viewport& view = offscreen.viewport();
  view.setLayout(PaneSplit::Quad);
  const Image four = offscreen.draw();
  view.changePanes([&](PaneLayout& panes) {
    panes.close(1, worldBounds(offscreen.project(), view.mode()), view.activeRig().target());
  });
  const Image drawn = offscreen.draw();
  ASSERT_EQ(view.panes().layout(), PaneSplit::TLeft);
  ASSERT_EQ(view.panes().pane(1).view, PaneView::Front);
  ASSERT_EQ(view.panes().pane(2).view, PaneView::Right);
  EXPECT_EQ(view.panes().paneViews(), (std::array{PaneView::Front, PaneView::Right, PaneView::Top}));
  ASSERT_EQ(view.activePane(), 0u);
  const std::vector<PaneRect> quad = layoutRects(PaneSplit::Quad, width, height);
  const std::vector<PaneRect> three = layoutRects(PaneSplit::TLeft, width, height);
  ASSERT_EQ(three.size(), 3u);

  ASSERT_NO_FATAL_FAILURE(expectToolRan(home.officialClient(tmp.path().filename().string(), "call:cmd_layout_quad")));
  const Image shownFour =
      pictureShowing(display, window, four, quad, drawnOver(quad, view.gizmoSquare(), width, height));

  // The top right pane's label ("Top ▾") opens its menu under it.
  const PaneRect top = quad[1];
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(scene.x + top.x + 20) + " " +
                                         std::to_string(scene.y + top.y + 20) + " click 1"));
  const Image menu = stillPicture(display, window, &shownFour);
  // The menu: what changed below the label. Its lines of text are the runs of rows with light
  // pixels near its left edge; the last one is "Close this view".
  int left = menu.width, right = -1, low = menu.height, high = -1;
  for (int y = scene.y + top.y + 40; y < menu.height; ++y) {
    for (int x = scene.x + top.x; x < scene.x + top.x + top.w; ++x) {
      if (menu.at(x, y) == shownFour.at(x, y)) continue;
      left = std::min(left, x), right = std::max(right, x), low = std::min(low, y), high = std::max(high, y);
    }
  }
  ASSERT_GT(right - left, 100) << "no menu under the label";
  ASSERT_GT(high - low, 200) << "no menu under the label";
  std::vector<std::pair<int, int>> lines;  // first and last row of each line of text
  for (int y = low; y <= high; ++y) {
    bool text = false;
    for (int x = left + 4; x < std::min(right, left + 160) && !text; ++x) {
      const auto c = menu.at(x, y);
      text = std::max({c[0], c[1], c[2]}) > 90;  // the menu is dark; its separators barely lighter
    }
    if (!text) continue;
    if (!lines.empty() && lines.back().second == y - 1) {
      lines.back().second = y;
    } else {
      lines.emplace_back(y, y);
    }
  }
  // The heading, "Make this the main view", "Show:", eight views, "Frame this view", "Reset to
  // its default view" and "Close this view".
  ASSERT_EQ(lines.size(), 14u) << "the menu does not show the pane's items";
  const int closeRow = (lines.back().first + lines.back().second) / 2;
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(left + 60) + " " +
                                         std::to_string(closeRow) + " click 1"));
  // The menu goes once the click is taken; only then may the pointer leave for the header.
  (void)stillPicture(display, window, &menu);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + kRestOnHeader));
  const std::vector<PaneRect> masked = drawnOver(three, view.gizmoSquare(), width, height);
  const Image shown = pictureShowing(display, window, drawn, three, masked);
  EXPECT_EQ(differences(shown, drawn, three, masked), "");
  expectLabels(shown, drawn, three);
}

// --- The window's frame ------------------------------------------------------------------------------

// The editor's frame, driven from the keyboard and the mouse, restarted in the same home.
class FrameTest : public KeyboardTest {
 protected:
  // Sets the window's size and waits for the picture to settle at it.
  void sizeWindow(int width, int height) {
    // Wholly on the screen, or it cannot be grabbed.
    ASSERT_TRUE(xdotool(server.name(), "windowmove --sync " + std::to_string(window) + " 0 0"));
    ASSERT_TRUE(xdotool(server.name(), "windowsize --sync " + std::to_string(window) + " " + std::to_string(width) + " " +
                                           std::to_string(height)));
    for (int i = 0; i < 100 && grabWindow(display, window).width != width; ++i) std::this_thread::sleep_for(50ms);
    (void)stillPicture(display, window);
  }
  // Closes the editor (nothing is unsaved) and starts it again in the same home.
  void restart() {
    askToClose(display, window);
    ASSERT_NO_FATAL_FAILURE(expectCleanExit());
    ASSERT_NO_FATAL_FAILURE(start(launch, home.env));
    window = waitForTitle(display, title);
    ASSERT_NE(window, 0u) << readText(tmp / "err.txt");
    ASSERT_EQ(home.waitUntilReady(), "") << readText(tmp / "err.txt");
    ASSERT_TRUE(xdotool(server.name(), "windowfocus --sync " + std::to_string(window)));
  }
  // The `ui` record as the settings store holds it.
  nlohmann::json storedRecord() {
    auto store = SqliteSettingsStore::open(std::filesystem::path(home.env.at("XDG_DATA_HOME")) / "com.morl.app" / kSettingsFileName);
    if (!store) return nlohmann::json::object();
    const nlohmann::json record = nlohmann::json::parse((*store)->get("morl.ui").value_or("{}"), nullptr, false);
    return record.is_object() ? record : nlohmann::json::object();
  }
  // Whether row `y` shows the line between two side columns within two pixels of `x`.
  static bool lineAt(const Image& shown, int x, int y) {
    if (!panel(shown, x - 4, y) || !panel(shown, x + 4, y)) return false;
    for (int at = x - 2; at <= x + 2; ++at) {
      if (!panel(shown, at, y)) return true;
    }
    return false;
  }
  // Whether the pixel shows a side panel's plain colour.
  static bool panel(const Image& shown, int x, int y) {
    if (x < 0 || y < 0 || x >= shown.width || y >= shown.height) return false;
    const auto c = shown.at(x, y);
    return std::abs(c[0] - 0x25) <= 2 && std::abs(c[1] - 0x26) <= 2 && std::abs(c[2] - 0x22) <= 2;
  }
};

TEST_F(FrameTest, ColumnsMakeRoomForTheViewportAtAThousandPixels) {
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1000, 700));
  const Image shown = stillPicture(display, window);
  // Low in the columns, under the palette's swatches and its scroll bar's grip.
  const int y = 660;
  // The palette ends at 150, the tools column at 340, where the viewport begins; the right
  // panel begins at 770.
  EXPECT_TRUE(lineAt(shown, 150, y));
  EXPECT_TRUE(panel(shown, 336, y));
  EXPECT_FALSE(panel(shown, 344, y));
  EXPECT_FALSE(panel(shown, 766, y));
  EXPECT_TRUE(panel(shown, 774, y));
  // What the window shows there is the record's too: the widths it gave up are stored.
  nlohmann::json record = nlohmann::json::object();
  for (int i = 0; i < 40 && record.value("rightW", 0) != 230; ++i) {
    std::this_thread::sleep_for(100ms);
    record = storedRecord();
  }
  EXPECT_EQ(record.value("paletteW", 0), 150);
  EXPECT_EQ(record.value("toolsW", 0), 190);
  EXPECT_EQ(record.value("rightW", 0), 230);
}

TEST_F(FrameTest, AResizedColumnAndHiddenSidebarsComeBackAfterARestart) {
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1600, 900));
  const int y = 860;  // under the palette's swatches and its scroll bar's grip
  Image shown = stillPicture(display, window);
  ASSERT_TRUE(lineAt(shown, 188, y)) << "the palette column does not end at 188";
  // The palette's resizer dragged 300 pixels to the right stops at the column's widest, 360.
  const std::string id = std::to_string(window);
  // Each step waits a few frames: the window takes the pointer's place once a frame, so a press
  // needs a frame at the press point.
  const std::string row = " " + std::to_string(y);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 188" + row + " sleep 0.3 mousedown 1 sleep 0.3" +
                                         " mousemove --window " + id + " 260" + row + " sleep 0.2 mousemove --window " + id +
                                         " 400" + row + " sleep 0.2 mousemove --window " + id + " 488" + row +
                                         " sleep 0.3 mouseup 1"));
  shown = stillPicture(display, window, &shown);
  EXPECT_TRUE(lineAt(shown, 360, y)) << "the palette column does not end at 360";
  // Ctrl+B hides both sides: the viewport reaches both edges.
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 800 10 key ctrl+b"));
  shown = stillPicture(display, window, &shown);
  EXPECT_FALSE(panel(shown, 100, y));
  EXPECT_FALSE(panel(shown, 1500, y));

  ASSERT_NO_FATAL_FAILURE(restart());
  const nlohmann::json record = storedRecord();
  EXPECT_EQ(record.value("paletteW", 0), 360) << record.dump();
  EXPECT_EQ(record.value("showLeft", true), false) << record.dump();
  EXPECT_EQ(record.value("showRight", true), false) << record.dump();
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1600, 900));
  shown = stillPicture(display, window);
  EXPECT_FALSE(panel(shown, 100, y)) << "the sides came back after the restart";
  EXPECT_FALSE(panel(shown, 1500, y));
  // Ctrl+B brings them back, the palette as wide as it was left.
  ASSERT_TRUE(xdotool(server.name(), "key ctrl+b"));
  shown = stillPicture(display, window, &shown);
  EXPECT_TRUE(lineAt(shown, 360, y)) << "the palette column does not end at 360 after the restart";
}

TEST_F(FrameTest, TheDisplaysXftDpiScalesTheInterface) {
  // Xft.dpi 120 is a display scale of 1.25: the header grows from 38 to 48 pixels, the status
  // bar from 26 to 33.
  const std::string resources = "Xft.dpi:\t120\n";
  XChangeProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(resources.data()), static_cast<int>(resources.size()));
  XSync(display, False);
  ASSERT_NO_FATAL_FAILURE(restart());
  XDeleteProperty(display, DefaultRootWindow(display), XA_RESOURCE_MANAGER);
  XFlush(display);
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1200, 800));
  const Image shown = stillPicture(display, window);
  const auto near = [&shown](int x, int y, std::uint32_t rgb) {
    const auto c = shown.at(x, y);
    return std::abs(c[0] - static_cast<int>(rgb >> 16)) <= 2 && std::abs(c[1] - static_cast<int>((rgb >> 8) & 0xff)) <= 2 &&
           std::abs(c[2] - static_cast<int>(rgb & 0xff)) <= 2;
  };
  const std::uint32_t bg = ui::darkTheme().bg;
  // Empty stretches of the header (right of the project's name) and of the status bar (right of
  // the tip). The edge lines are drawn smoothed: they show as a row unlike the bar's colour.
  const int x = 850, statusX = 700;
  for (const int y : {30, 40, 46}) EXPECT_TRUE(near(x, y, bg)) << "the header ends before row " << y;
  EXPECT_FALSE(near(x, 47, bg)) << "no bottom line at 47";
  EXPECT_FALSE(near(statusX, 800 - 33, bg)) << "no status bar line at 767";
  for (const int y : {800 - 30, 800 - 20, 800 - 5}) EXPECT_TRUE(near(statusX, y, bg)) << "the status bar at row " << y;
}

TEST_F(FrameTest, ASwatchClickColoursTheNextBoxAndThePaletteMenuSwitchesPalettes) {
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1600, 900));
  const std::string id = std::to_string(window);
  // Where the window shows a colour exactly, within a region; none when it does not.
  const auto find = [](const Image& shown, std::uint32_t rgb, int x0, int y0, int x1,
                       int y1) -> std::optional<std::pair<int, int>> {
    for (int y = y0; y < std::min(y1, shown.height); ++y) {
      for (int x = x0; x < std::min(x1, shown.width); ++x) {
        const auto c = shown.at(x, y);
        if (c[0] == (rgb >> 16) && c[1] == ((rgb >> 8) & 0xff) && c[2] == (rgb & 0xff)) return std::pair(x + 3, y + 3);
      }
    }
    return std::nullopt;
  };
  Image shown = stillPicture(display, window);
  // Slot 5 of the default colours, in the palette column.
  const auto red = find(shown, 0xD94B4B, 0, 40, 188, 900);
  ASSERT_TRUE(red) << "no swatch of slot 5 in the palette column";
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(red->first) + " " +
                                         std::to_string(red->second) + " sleep 0.2 click 1 sleep 0.2"));
  shown = stillPicture(display, window, &shown);

  // A box with no colour named takes the current one.
  (void)home.callTool("cmd_shape_box");
  const nlohmann::json voxels = home.callTool("get_voxels");
  int five = 0;
  for (const auto& voxel : voxels.value("voxels", nlohmann::json::array())) five += voxel[3] == 5;
  EXPECT_EQ(five, 512) << voxels.dump().substr(0, 400);

  // The palette button sits over the grid; its menu's "Vivid" row shows Vivid's colours.
  int gridTop = red->second;
  while (gridTop > 40 && find(shown, 0xE8E8E8, 0, gridTop - 1, 188, gridTop)) --gridTop;
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 40 " + std::to_string(gridTop - 16) +
                                         " sleep 0.2 click 1 sleep 0.2"));
  shown = stillPicture(display, window, &shown);
  const auto vivid = find(shown, 0xFFE11F, 0, 40, 1600, 900);
  ASSERT_TRUE(vivid) << "the palette menu did not open with Vivid in it";
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(vivid->first) + " " +
                                         std::to_string(vivid->second) + " sleep 0.2 click 1"));
  const auto paletteName = [&] { return home.callTool("get_scene")["palette"].value("name", ""); };
  EXPECT_TRUE(waitFor([&] { return paletteName() == "Vivid"; })) << paletteName();
  const nlohmann::json colours = home.callTool("get_scene")["palette"]["colors"];
  ASSERT_TRUE(colours.is_array() && colours.size() > 7) << colours.dump();
  EXPECT_EQ(colours[7], "#ffe11f") << "Vivid's own colours";
  // Ctrl+Z over the viewport brings the default palette back.
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 800 450 key ctrl+z"));
  EXPECT_TRUE(waitFor([&] { return paletteName() == "Default"; })) << paletteName();
}

TEST_F(FrameTest, ARowDraggedOntoAGroupMovesIntoItAndF2RenamesInTheList) {
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1600, 900));
  const std::string id = std::to_string(window);
  // Model, then a group holding a new object: the group is active.
  (void)home.callTool("cmd_obj_new");
  (void)home.callTool("cmd_obj_group");
  nlohmann::json scene = home.callTool("get_scene");
  std::string model, group;
  for (const auto& o : scene["objects"]) {
    if (o["name"] == "Model") model = o["id"];
    if (o.value("group", false)) group = o["id"];
  }
  ASSERT_FALSE(model.empty());
  ASSERT_FALSE(group.empty()) << scene.dump().substr(0, 600);
  ASSERT_EQ(scene.value("activeObject", ""), group) << "the new group is active";

  // The rows as the right panel shows them: bands of the highlight colour, the section's title
  // first, then the active row (the group's); the model's row is the one above it.
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 800 450"));
  const Image shown = stillPicture(display, window);
  const int x = 1600 - 268 + 150;
  std::vector<std::pair<int, int>> bands;
  for (int y = 40; y < 880; ++y) {
    const auto c = shown.at(x, y);
    const bool highlight = std::abs(c[0] - 0x42) <= 3 && std::abs(c[1] - 0x39) <= 3 && std::abs(c[2] - 0x26) <= 3;
    if (highlight && (bands.empty() || bands.back().second != y)) bands.emplace_back(y, y + 1);
    else if (highlight) bands.back().second = y + 1;
  }
  ASSERT_GE(bands.size(), 2u) << "no highlighted rows in the right panel";
  const int top = bands[1].first, height = bands[1].second - bands[1].first;
  const std::string from = std::to_string(top - height / 2), to = std::to_string(top + height / 2);
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 1400 " + from + " sleep 0.3 mousedown 1 sleep 0.3" +
                                         " mousemove --window " + id + " 1405 " + std::to_string(top) +
                                         " sleep 0.2 mousemove --window " + id + " 1410 " + to + " sleep 0.3 mouseup 1"));
  const auto parentOf = [&](const std::string& object) {
    const nlohmann::json now = home.callTool("get_scene");
    for (const auto& o : now["objects"]) {
      if (o["id"] == object) return o["parent"].is_string() ? o["parent"].get<std::string>() : std::string();
    }
    return std::string();
  };
  EXPECT_TRUE(waitFor([&] { return parentOf(model) == group; })) << home.callTool("get_scene").dump().substr(0, 600);

  // F2 opens the active object's name in the list; typing and Enter renames it in one step.
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 800 450 key F2 sleep 0.3 key ctrl+a type --delay 40 Tower"));
  ASSERT_TRUE(xdotool(server.name(), "key Return"));
  const auto activeName = [&] {
    const nlohmann::json now = home.callTool("get_scene");
    for (const auto& o : now["objects"]) {
      if (o["id"] == now["activeObject"]) return o.value("name", "");
    }
    return std::string();
  };
  EXPECT_TRUE(waitFor([&] { return activeName() == "Tower"; })) << activeName();
  EXPECT_EQ(home.callTool("get_scene").value("undo", ""), "Rename object");
}

TEST_F(FrameTest, CheckSceneListsAFloatingCellAndShowMakesItsObjectActive) {
  ASSERT_NO_FATAL_FAILURE(sizeWindow(1600, 900));
  const std::string id = std::to_string(window);
  // A new object is active; a cell floats high over the model's plate.
  (void)home.callTool("cmd_obj_new");
  const nlohmann::json scene = home.callTool("get_scene");
  std::string model;
  for (const auto& o : scene["objects"]) {
    if (o["name"] == "Model") model = o["id"];
  }
  ASSERT_FALSE(model.empty());
  ASSERT_NE(scene.value("activeObject", ""), model);
  (void)home.callTool("set_voxels", {{"object", model}, {"voxels", {{0, 12, 0, 5}}}});

  // Ctrl+K, "check scene", Enter opens the dialog with the clump listed.
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " 800 700"));
  Image shown = stillPicture(display, window);
  ASSERT_TRUE(xdotool(server.name(), "key ctrl+k"));
  shown = stillPicture(display, window, &shown);
  ASSERT_TRUE(xdotool(server.name(), "type --delay 40 'check scene'"));
  shown = stillPicture(display, window, &shown);
  ASSERT_TRUE(xdotool(server.name(), "key Return"));
  shown = stillPicture(display, window, &shown);
  // The dialog sits in the middle; its first row's "Show" is the first button right of the middle.
  std::optional<std::pair<int, int>> button;
  for (int y = 260; y < 560 && !button; ++y) {
    for (int x = 820; x < 1080 && !button; ++x) {
      const auto c = shown.at(x, y);
      if (c[0] == 0x2e && c[1] == 0x2f && c[2] == 0x2a) button = std::pair(x + 10, y + 8);
    }
  }
  ASSERT_TRUE(button) << "no Show button in the dialog";
  ASSERT_TRUE(xdotool(server.name(), "mousemove --window " + id + " " + std::to_string(button->first) + " " +
                                         std::to_string(button->second) + " sleep 0.3 click 1"));
  EXPECT_TRUE(waitFor([&] { return home.callTool("get_scene").value("activeObject", "") == model; }))
      << "Show did not make the model active";
}

}  // namespace
}  // namespace morl
