#include "app/app.h"

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <thread>

#include <fmt/format.h>

#include "ai/ai_connection.h"
#include "ai/ai_tools.h"
#include "ai/command_tools.h"
#include "core/clock.h"
#include "core/dialogs.h"
#include "core/editor_loop.h"
#include "core/editor_state.h"
#include "core/error_report.h"
#include "core/event_bus.h"
#include "core/file_access.h"
#include "core/memory_budget.h"
#include "core/paths.h"
#include "core/toasts.h"
#include "core/worker_pool.h"
#include "host/ai_config.h"
#include "host/crash_hooks.h"
#include "host/http_message.h"
#include "host/host.h"
#include "host/legacy_migration.h"
#include "host/logging.h"
#include "host/native_dialogs.h"
#include "host/platform/platform.h"
#include "host/process_mode.h"
#include "host/sqlite_store.h"
#include "host/stdio_relay.h"
#include "model/project.h"
#include "model/project_session.h"
#include "formats/voxel_files.h"
#include "render_gl/gl_context.h"
#include "render_gl/viewport.h"
#include "ui/command_palette.h"
#include "ui/file_browser.h"
#include "ui/main_frame.h"
#include "ui/history_panel.h"
#include "ui/object_list.h"
#include "ui/object_panel.h"
#include "ui/palette_panel.h"
#include "ui/references_panel.h"
#include "ui/scene_check_dialog.h"
#include "ui/main_window.h"
#include "ui/report_window.h"
#include "ui/shell.h"
#include "ui/shortcuts_window.h"
#include "ui/viewport_panel.h"
#include "workspace/editor_commands.h"
#include "workspace/menu_rows.h"
#include "workspace/registry.h"
#include "workspace/shortcuts.h"

namespace morl {
namespace {

void complainOnStderr(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

void warnInLog(const std::string& line) { logTarget(kLogMain)->warn("{}", line); }

void noteInLog(const std::string& line) { logTarget(kLogMain)->info("{}", line); }

// Logging to the console and morl.log, the crash hooks, and the start message.
void startHostServices(const Environment& env, Os os, LogConsole console) {
  auto folder = logFolder(env, os);
  LogOptions options;
  options.console = console;
  if (folder) options.folder = *folder;
  if (auto started = startLogging(options); !started) {
    complainOnStderr("Morl: the log file cannot be written: " + started.error());
  } else if (!folder) {
    complainOnStderr("Morl: the log folder is not known: " + folder.error());
  }
  installCrashHooks(folder ? *folder / kLogFileName : std::filesystem::path());
  logTarget(kLogMain)->info("{} {} started", kProductName, kAppVersion);
  // What readers may plan to build from one file: half the machine's memory, at most 16 GiB,
  // or MORL_MEMORY_BUDGET_MB.
  std::optional<std::uint64_t> overrideMegabytes;
  if (const auto it = env.vars.find("MORL_MEMORY_BUDGET_MB"); it != env.vars.end()) overrideMegabytes = parseDecimal(it->second);
  setMemoryBudget(memoryBudgetFor(platform::physicalMemory(), overrideMegabytes));
  logTarget(kLogMain)->info("memory budget for opening files: {} MiB", memoryBudget() >> 20);
}

// The editor's boot: settings keys and local databases of the earlier product, error capture.
// Answers the settings store (none when it cannot be opened), and sets `file` to its file.
std::unique_ptr<SettingsStore> bootEditor(const Environment& env, Os os, ErrorReporter& errors,
                                          std::optional<std::filesystem::path>& file) {
  std::unique_ptr<SettingsStore> store;
  if (auto dataFolder = localDataFolder(env, os)) {
    if (auto settings = SqliteSettingsStore::open(*dataFolder / kSettingsFileName)) {
      migrateSettingsKeys(**settings);
      store = std::move(*settings);
      file = *dataFolder / kSettingsFileName;
    } else {
      logTarget(kLogMain)->warn("settings store unavailable: {}", settings.error());
    }
    SqliteDatabases databases(*dataFolder);
    migrateLocalDatabases(databases, [](const std::string& why) { logTarget(kLogMain)->warn("{}", why); });
  }
  errors.installErrorCapture();
  return store;
}

// The AI tools follow the registry: every bound command is a tool, registered again whenever the
// commands change.
void followCommands(CommandRegistry& registry, const ToastWatch& toasts, AiTools& tools, AiConnection& connection,
                    const std::function<int()>& currentColour) {
  const auto update = [&registry, &toasts, &tools, &connection, currentColour] {
    tools.setCommandTools(commandTools(registry, toasts, currentColour));
    connection.refresh();  // nothing until the connection starts
  };
  update();
  registry.onChanged(update);
}

// What the running editor works on.
struct Editor {
  EditorLoop& loop;
  WorkerPool& pool;
  HostCommands& host;
  HostEvents& hostEvents;
  const Clock& clock;
  Project& project;
  SettingsStore* settings;
  std::optional<std::filesystem::path> settingsFile;  // where `settings` lives
  ErrorReporter& errors;
  std::vector<std::filesystem::path> launchFiles;  // files named on the command line
};

// The window and what it shows, until the window closes or the process is asked to stop.
int runWindow(Editor& editor, const Environment& env, Os os) {
  EditorLoop& loop = editor.loop;
  WorkerPool& pool = editor.pool;
  HostCommands& host = editor.host;
  // On Windows the header is the title bar, with the window buttons of its own; elsewhere the
  // window manager's frame stays (and its title bar with it).
  ui::WindowOptions options;
  options.borderless = os == Os::Windows;
  auto window = ui::MainWindow::open(options);
  if (!window) {
    logTarget(kLogMain)->error("the window could not open: {}", window.error());
    complainOnStderr("Morl: the window could not open: " + window.error() + " (try --headless)");
    return 1;
  }
  const auto home = homeFolder(env, os);
  const std::filesystem::path startFolder = home ? *home : std::filesystem::path();
  DialogQueue dialogs;
  ToastLine toastLine(loop);
  ToastWatch toasts(toastLine);  // the AI tools of commands report what a command toasted
  ui::FileBrowser fileBrowser(startFolder);
  // The system's pickers when there are any, else the window's own browser.
  std::unique_ptr<FileDialogs> systemPickers = systemFileDialogs(loop, pool, startFolder);
  FileDialogs& pickers = systemPickers ? *systemPickers : static_cast<FileDialogs&>(fileBrowser);
  FileAccess files(host, pickers);
  ProjectSession session({editor.project, files, dialogs, toasts, editor.settings, pool, loop, editor.clock,
                          [](const std::string& line) { logTarget(kLogMain)->warn("{}", line); }});
  // Closing with unsaved changes asks first.
  (*window)->setCloseHook([&session](std::function<void(bool)> allow) { session.okToDiscard(std::move(allow)); });
  ui::Shell shell(dialogs, toastLine, fileBrowser);
  ui::MainWindow& frame = **window;
  // The interface settings: one record, written whole on a connection of its own.
  ThreadedRecordWriter uiWriter([file = editor.settingsFile]() -> std::unique_ptr<SettingsStore> {
    if (!file) return nullptr;
    auto store = SqliteSettingsStore::open(*file);
    if (!store) return nullptr;
    return std::move(*store);
  });
  EditorState uiState(loop, editor.settings ? &uiWriter : nullptr);
  uiState.load(editor.settings ? editor.settings->get(EditorState::kKey) : std::nullopt);
  // The current colour, which new voxels get: the palette panel's, in the editor state.
  ui::PalettePanel::registerFields(uiState);
  const std::function<int()> currentColour = [&uiState] { return ui::PalettePanel::currentColour(uiState); };

  // A task that fails is recorded, and shown while there is a window to show it.
  editor.errors.showUncaughtErrors(&toasts);

  // The commands, and the keys that run them.
  EventBus bus;
  CommandRegistry registry({bus, toasts, [&editor](std::string_view context, std::exception_ptr error) {
                              editor.errors.recordError(context, error);
                            }});
  VoxelFiles voxelFiles({editor.project, session, files, dialogs, toasts, pool, loop, bus});
  EditorCommands commands({editor.project, session, toasts, bus, [&frame] { return frame.toggleFullScreen(); },
                           [&frame] { return frame.fullScreen(); }, currentColour, &voxelFiles, &files});
  commands.bindTo(registry);
  registry.setCurrentColour(currentColour);
  // Keys the camera took while flying run no shortcut (the viewport panel is made below).
  std::unique_ptr<ui::ViewportPanel> viewportPanel;
  frame.setKeyHandler([&registry, &shell, &viewportPanel](const KeyPress& press) {
    if (viewportPanel && viewportPanel->tookKey(press)) return;
    handleGlobalKey(registry, press, shell.keyContext());
  });
  // Voxel files dropped on the window are imported; files named on the command line open once
  // the window runs.
  frame.setDropHandler([&voxelFiles](std::vector<std::filesystem::path> paths) { voxelFiles.importDropped(paths); });
  if (!editor.launchFiles.empty()) {
    loop.post([&voxelFiles, paths = editor.launchFiles] { voxelFiles.openLaunchFiles(paths); });
  }

  // The menu bar, the command palette with its parameter form, and the shortcut list.
  std::vector<ui::Shell::BarMenu> barMenus;
  for (Menu& menu : menuBar(true)) {
    barMenus.push_back({menu.title, [&registry, &project = editor.project, entries = std::move(menu.items)] {
                          return menuRows(registry, entries,
                                          {project.history().undoMenuLabel(), project.history().redoMenuLabel()});
                        }});
  }
  shell.setMenuBar(std::move(barMenus));
  ui::CommandPalette palette({registry, bus, [&project = editor.project](int slot) {
                                return project.activePalette().colors[static_cast<std::size_t>(slot)];
                              },
                              currentColour});
  palette.addTo(shell);
  ui::ShortcutsWindow shortcuts(registry, bus);
  shortcuts.addTo(shell);

  // The editor's own windows.
  ui::ReportWindow report(editor.errors, &host, toasts);
  shell.addOverlay({"report", [&report] { return report.isOpen(); }, [&report] { report.close(); },
                    [&report] { report.draw(); }});
  bus.on("morl:report", [&report](const BusEvent&) { report.open(); });
  bus.on("morl:about", [&dialogs](const BusEvent&) {
    ChooseRequest about;
    about.title = "About Morl";
    about.message = kProductName;
    about.detail = std::string("Version ") + kAppVersion + "\nBuilt " + kBuildDate;
    about.buttons = {{"close", "Close", ButtonKind::Primary}};
    dialogs.choose(std::move(about), [](std::optional<std::string>) {});
  });

  // The 3-D view under the header. Without it (a driver that refuses its shaders) the rest of the
  // editor still works.
  std::unique_ptr<Viewport> viewport;
  if (auto made = Viewport::create({editor.project, loop, editor.clock, warnInLog, true, noteInLog, &pool})) {
    viewport = std::move(*made);
    viewportPanel = std::make_unique<ui::ViewportPanel>(*viewport, &uiState, &shell.tooltips(), &toasts, &shell);
    viewportPanel->bindCommands(registry);
    frame.setEventHook([&viewportPanel](const SDL_Event& event) { viewportPanel->onEvent(event); });
    frame.setFrameDemand([&viewport] { return viewport->wantsFrames(); });
    bus.onEvery([&viewport](const BusEvent& event) {
      if (event.name != "morl:cameraInfo") viewport->wake(std::chrono::milliseconds(400), true);
    });
    bus.on("morl:refs", [&viewport](const BusEvent&) { viewport->refreshReferences(); });
    bus.on("morl:themeApplied", [&viewport](const BusEvent& event) {
      if (const std::string* theme = event.text()) viewport->setTheme(overlayTheme(*theme));
    });
    logTarget(kLogMain)->info("viewport drawing with {}", glRendererName());
  } else {
    logTarget(kLogMain)->error("the viewport could not start: {}", made.error());
    toasts.toast("The 3-D view could not start: " + made.error());
  }

  // The scene check: "Show" leaves World view and frames what it found.
  ui::SceneCheckDialog sceneCheck({editor.project, commands.transforms(),
                                   [&viewport, &viewportPanel] {
                                     if (viewport && viewportPanel && viewport->mode().worldView) viewportPanel->toggleWorldView();
                                   },
                                   [&viewport](const Bounds3& box) {
                                     if (viewport) viewport->frame(box, std::nullopt, false);
                                   }});
  sceneCheck.bindTo(registry);
  sceneCheck.addTo(shell);

  // The AI connection's tools, run against this document (once every command is bound).
  AiTools aiTools({editor.project, currentColour, [&session] { return session.name(); }});
  AiConnection ai(aiTools, host, editor.hostEvents, editor.clock, warnInLog);

  // The columns, the toolbar strip and the status bar around the viewport.
  ui::MainFrame mainFrame({&uiState, editor.settings, registry, editor.project, shell, shell.tooltips(),
                           [&viewport] { return viewport ? viewport->mode() : ViewMode{}; },
                           [&ai] { return ai.connected() ? ui::AiChip{ai.client(), ai.runningTool()} : ui::AiChip{}; }});
  mainFrame.bindCommands();
  bus.on("morl:openObjectPanel", [&mainFrame](const BusEvent&) { mainFrame.openSection("Object"); });
  ui::PalettePanel palettePanel({editor.project, commands.palettes(), uiState, shell, shell.tooltips(),
                                 [&viewport] { return viewport ? viewport->selection() : nullptr; }});
  mainFrame.addSection(ui::MainFrame::Column::Palette, "Palette", [&palettePanel] { palettePanel.draw(); });
  ui::ObjectList objectList({editor.project, commands.objects(), registry, shell, shell.tooltips()});
  mainFrame.addSection(ui::MainFrame::Column::Right, "Layers", [&objectList] { objectList.draw(); });
  ui::ObjectPanel objectPanel({editor.project, commands.objects(), shell.tooltips(), currentColour});
  mainFrame.addSection(ui::MainFrame::Column::Right, "Object", [&objectPanel] { objectPanel.draw(); });
  ui::HistoryPanel historyPanel(editor.project.history());
  mainFrame.addSection(ui::MainFrame::Column::Right, "History", [&historyPanel] { historyPanel.draw(); }, true);
  ui::ReferencesPanel referencesPanel(
      {editor.project, registry, [&viewport] { return viewport ? viewport->mode() : ViewMode{}; }});
  mainFrame.addSection(ui::MainFrame::Column::Right, "References", [&referencesPanel] { referencesPanel.draw(); }, false,
                       [&referencesPanel] { return referencesPanel.shown(); });
  // Renaming happens in the list: the right panel shows, and the active row takes the keyboard.
  registry.bind("obj.rename", [&mainFrame, &bus](const Args&) {
    ui::FrameSettings shown = mainFrame.settings();
    shown.showRight = true;
    mainFrame.setSettings(shown);
    bus.raise("morl:rename");
    return Completion::done();
  });
  bus.on("morl:rename", [&objectList](const BusEvent&) { objectList.startRename(); });
  if (viewport) {
    aiTools.addSetView({[&viewport] { return viewport->rig().ortho(); },
                        [&viewport](bool on) { viewport->rig().setOrtho(on); },
                        [&bus](const std::string& event, std::string detail) {
                          if (detail.empty()) {
                            bus.raise(event);
                          } else {
                            bus.raise(event, std::move(detail));
                          }
                        },
                        [&loop](std::chrono::milliseconds delay, std::function<void()> then) {
                          loop.callAfter(delay, std::move(then));
                        }});
  }
  followCommands(registry, toasts, aiTools, ai, currentColour);
  ai.start();

  // The display's own scale: the window's DPI on Windows (it follows the window from display to
  // display), on X the "Xft.dpi" resource, over 96.
  const std::optional<double> xftDpi = ui::xftDpi(platform::xResources(frame.native().display));
  if (frame.borderless()) {
    shell.setWindowButtons({[&frame] { frame.minimise(); }, [&frame] { frame.toggleMaximised(); },
                            [&frame] { return frame.maximised(); }, [&frame] { frame.requestClose(); }});
  }
  frame.run(loop, [&] {
    frame.setTitle(session.windowTitle());
    if (const std::optional<int> dpi = platform::windowDpi(frame.native().window)) {
      mainFrame.setDisplayScale(*dpi / 96.0);
    } else {
      mainFrame.setDisplayScale(xftDpi ? *xftDpi / 96.0 : 1.0);
    }
    shell.setScale(static_cast<float>(mainFrame.scale()));
    if (viewport) viewport->setInterfaceScale(mainFrame.scale());
    shell.setDocument(session.name(), editor.project.hasUnsavedChanges(),
                      session.path() ? pathText(*session.path()) : std::string("Not saved yet"));
    // The frame first: the shell's menus, dialogs and overlays open over it.
    const ui::MainFrame::Area area = mainFrame.draw(shell.headerHeight(), shell.windowButtonsWidth());
    // The header between the menus and its actions (the project's name) moves the window.
    frame.setDragArea({shell.menuBarEnd(), 0, mainFrame.headerActionsLeft(), shell.headerHeight()});
    shell.draw();
    if (viewportPanel) viewportPanel->draw(frame.active(), area.low, area.high);
  });
  uiState.flush();
  return 0;
}

// Without a window nobody answers questions or pickers (they count as dismissed) and messages go
// to the log.
class HeadlessToasts final : public Toasts {
 public:
  void toast(std::string text) override { logTarget(kLogMain)->info("message: {}", text); }
};

class DismissedDialogs final : public Dialogs, public FileDialogs {
 public:
  void choose(ChooseRequest, Dialogs::Answer answer) override { answer(std::nullopt); }
  void openFile(std::vector<FileFilter>, FileDialogs::Answer answer) override { answer(std::nullopt); }
  void saveFile(std::string, std::vector<FileFilter>, FileDialogs::Answer answer) override { answer(std::nullopt); }
  void chooseFolder(FileDialogs::Answer answer) override { answer(std::nullopt); }
};

// The size of the pictures headless mode draws.
constexpr int kHeadlessPictureWidth = 1280;
constexpr int kHeadlessPictureHeight = 720;

// The editor core with no window, until the process is asked to stop.
void runHeadless(Editor& editor) {
  HeadlessToasts logged;
  ToastWatch toasts(logged);
  DismissedDialogs nobody;
  FileAccess files(editor.host, nobody);
  ProjectSession session({editor.project, files, nobody, toasts, editor.settings, editor.pool, editor.loop,
                          editor.clock, [](const std::string& line) { logTarget(kLogMain)->warn("{}", line); }});
  EventBus bus;
  VoxelFiles voxelFiles({editor.project, session, files, nobody, toasts, editor.pool, editor.loop, bus});
  // Viewport pictures come from an offscreen context when the machine can make one.
  std::unique_ptr<OffscreenContext> offscreen;
  std::unique_ptr<Viewport> viewport;
  if (auto context = OffscreenContext::create()) {
    offscreen = std::move(*context);
    if (auto made = Viewport::create({editor.project, editor.loop, editor.clock, warnInLog, true, noteInLog})) {
      viewport = std::move(*made);
      (void)viewport->resize(kHeadlessPictureWidth, kHeadlessPictureHeight);
      logTarget(kLogMain)->info("offscreen viewport drawing with {}", glRendererName());
    } else {
      logTarget(kLogMain)->warn("viewport pictures are unavailable: {}", made.error());
    }
  } else {
    logTarget(kLogMain)->info("viewport pictures are unavailable: {}", context.error());
  }
  // The same commands as in the window, for the AI connection; there is no window to switch.
  CommandRegistry registry({bus, toasts, [&editor](std::string_view context, std::exception_ptr error) {
                              editor.errors.recordError(context, error);
                            }});
  EditorCommands commands({editor.project, session, toasts, bus,
                           [] { return Result<void>(fail("there is no window in headless mode")); },
                           [] { return false; }, {}, &voxelFiles});
  commands.bindTo(registry);
  AiTools aiTools({editor.project, [] { return 1; }, [&session] { return session.name(); }});
  AiConnection ai(aiTools, editor.host, editor.hostEvents, editor.clock, warnInLog);
  followCommands(registry, toasts, aiTools, ai, [] { return 1; });
  ai.start();
  if (!editor.launchFiles.empty()) {
    editor.loop.post([&voxelFiles, paths = editor.launchFiles] { voxelFiles.openLaunchFiles(paths); });
  }
  editor.loop.run();
}

int runEditor(const LaunchRequest& request, const Environment& env, Os os) {
  platform::tuneAllocator();
  SystemClock clock;
  EditorLoop loop(clock);
  // The first request stops the loop after its current task; a second one, while the first is
  // still being honoured, ends the process at once.
  int requests = 0;
  platform::TerminationWatcher watcher([&loop, &requests] {
    if (++requests == 1) {
      loop.requestStop();
      return;
    }
    logTarget(kLogMain)->warn("second stop request: ending at once");
    flushLog();
    std::_Exit(130);
  });

  migrateLegacyFolders(env, os, complainOnStderr);
  startHostServices(env, os, LogConsole::Stdout);
  int status = 0;
  {
    WorkerPool pool(std::max(2u, std::thread::hardware_concurrency()));
    Host host(loop, pool, platform::readEnvironment, os, platform::osName());
    ErrorReporter errors(loop, clock, &host);
    std::optional<std::filesystem::path> settingsFile;
    std::unique_ptr<SettingsStore> settings = bootEditor(env, os, errors, settingsFile);
    Project project(clock, &loop);
    project.setErrorSink([&errors](std::string_view context, std::exception_ptr error) { errors.recordError(context, error); });
    project.loadNewProject();  // until unsaved work can be restored from the autosave
    host.startAiBridge();
    host.startAiClientRefresh();
    Editor editor{loop, pool, host, host, clock, project, settings.get(), settingsFile, errors, launchFiles(request)};
    if (request.mode == ProcessMode::Headless) {
      runHeadless(editor);
    } else {
      status = runWindow(editor, env, os);
    }
    errors.showUncaughtErrors(nullptr);
    host.stopPrograms();  // a claude still running would hold the pool's shutdown
    pool.shutdown();      // before the objects its jobs answer to go
    logTarget(kLogMain)->info("{} stopped", kProductName);
  }
  stopLogging();
  return status;
}

// Standard output carries only the relayed JSON-RPC lines: the log goes to its file and to
// standard error.
int runStdioRelay(const Environment& env, Os os) {
  migrateLegacyFolders(env, os, complainOnStderr);
  startHostServices(env, os, LogConsole::Stderr);
  platform::useBinaryStandardOutput();
  std::filesystem::path configFile;
  if (auto folder = appSettingsFolder(env, os)) configFile = *folder / kAiConfigFileName;
  const RelaySettings settings = relaySettings(env, configFile);
  logTarget(kLogAiBridge)->info("relaying standard input to 127.0.0.1:{}", settings.port);
  relayLines(std::cin, std::cout, settings);
  logTarget(kLogMain)->info("{} relay stopped: end of input", kProductName);
  stopLogging();
  return 0;
}

}  // namespace

int runMorl(const std::vector<std::string>& arguments) {
  const LaunchRequest request = parseCommandLine(arguments);
  const Environment env = platform::readEnvironment();
  const Os os = platform::currentOs();
  switch (request.mode) {
    case ProcessMode::McpStdio:
      return runStdioRelay(env, os);
    case ProcessMode::Headless:
    case ProcessMode::Gui:
      return runEditor(request, env, os);
  }
  return 1;
}

}  // namespace morl
