#pragma once

namespace lv::seekpane {

// Settings the browser engine needs before the application object exists: the X11 platform
// where a display is present (the question window is watched through X11), shared OpenGL
// contexts, and, only when running as root, the engine's sandbox switched off (Chromium refuses
// to start sandboxed as root).
void PrepareWebEngine();

} // namespace lv::seekpane
