#pragma once
// The daemon's Clipboard: CLIPBOARD served and released through the X11
// engine.
#include "clip/src/ipc_server/shared.hpp"
#include "clip/src/x11clip/engine.hpp"

namespace quor::clip {

class EngineClipboard : public Clipboard {
 public:
  explicit EngineClipboard(ClipboardEngine& engine) : engine_(engine) {}
  Result<> serve(TargetData targets) override { return serve_targets(engine_, std::move(targets)); }
  Result<> release() override { return release_clipboard(engine_); }

 private:
  ClipboardEngine& engine_;
};

}  // namespace quor::clip
