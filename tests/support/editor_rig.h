// editor_rig.h - A document with the editor's commands bound to a registry whose recorded errors
// are kept, over DocumentRig's in-memory services. Test fixtures derive from it.
#pragma once

#include <string>
#include <vector>

#include "model/project_session.h"
#include "support/document_rig.h"
#include "workspace/editor_commands.h"
#include "workspace/registry.h"

namespace morl::testing {

class EditorRig : public DocumentRig {
 protected:
  EditorRig() { commands.bindTo(registry); }

  ProjectSession session{{project, files, dialogs, toasts, nullptr, pool, loop, clock, {}}};
  EventBus bus;
  std::vector<std::string> recorded;  // the contexts of errors the registry recorded
  CommandRegistry registry{{bus, toasts, [this](std::string_view context, std::exception_ptr) {
                              recorded.emplace_back(context);
                            }}};
  EditorCommands commands{{project, session, toasts, bus, {}, {}, {}}};
};

}  // namespace morl::testing
