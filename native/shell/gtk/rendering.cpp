// The facts behind the web view's drawing: the environment, the DRM render nodes and, only where
// a render node exists, the renderer of a throw-away EGL context on it.
#include <epoxy/egl.h>
#include <epoxy/gl.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "internal.hpp"
#include "shell/rendering.hpp"

namespace shell::gtk {

namespace {

// True if any entry in /dev/dri has a name beginning "renderD"; a missing or unreadable directory
// sets ec and yields false, with no exception.
bool has_render_node() {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) return true;
  return false;
}

// Owns a surfaceless EGL display and at most one context; the destructor releases whatever the
// constructor and renderer() obtained.
class EglProbe {
 public:
  EglProbe() {
    // A client extension, asked with EGL_NO_DISPLAY; without it the display stays unset and
    // renderer() answers nullopt.
    if (!epoxy_has_egl_extension(EGL_NO_DISPLAY, "EGL_MESA_platform_surfaceless")) return;
    display_ = eglGetPlatformDisplayEXT(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // A display that fails to initialise is dropped, so the destructor does not terminate it.
    if (display_ != EGL_NO_DISPLAY && !eglInitialize(display_, &major, &minor)) display_ = EGL_NO_DISPLAY;
  }
  ~EglProbe() {
    if (display_ == EGL_NO_DISPLAY) return;
    if (context_ != EGL_NO_CONTEXT) {
      eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
      eglDestroyContext(display_, context_);
    }
    eglTerminate(display_);
  }
  EglProbe(const EglProbe&) = delete;
  EglProbe& operator=(const EglProbe&) = delete;

  // Makes a GLES 2 context with no config and no surface current, then reads GL_RENDERER; on any
  // failure it answers nullopt.
  std::optional<std::string> renderer() {
    if (display_ == EGL_NO_DISPLAY || !epoxy_has_egl_extension(display_, "EGL_KHR_surfaceless_context") ||
        !epoxy_has_egl_extension(display_, "EGL_KHR_no_config_context") || !eglBindAPI(EGL_OPENGL_ES_API))
      return std::nullopt;
    const EGLint attributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    // Stored in the member so that the destructor frees it even when a later step fails.
    context_ = eglCreateContext(display_, EGL_NO_CONFIG_KHR, EGL_NO_CONTEXT, attributes);
    if (context_ == EGL_NO_CONTEXT || !eglMakeCurrent(display_, EGL_NO_SURFACE, EGL_NO_SURFACE, context_))
      return std::nullopt;
    const GLubyte* name = glGetString(GL_RENDERER);
    if (!name) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(name));
  }

 private:
  EGLDisplay display_ = EGL_NO_DISPLAY;
  EGLContext context_ = EGL_NO_CONTEXT;
};

}  // namespace

// The temporary probe is torn down after the name has been copied into the string.
std::optional<std::string> probe_gl_renderer() { return EglProbe().renderer(); }

MachineDrawing machine_drawing() {
  GlFacts facts;
  // The variable's text is recorded; an empty value still lets the probe run.
  if (const char* forced = std::getenv("LIBGL_ALWAYS_SOFTWARE")) facts.forced_software = forced;
  facts.render_node = has_render_node();
  // Without a render node the answer is known; a context costs tens of milliseconds.
  if (facts.render_node && facts.forced_software.empty()) facts.gl_renderer = probe_gl_renderer();
  // The notice is written only for CPU drawing.
  MachineDrawing out{choose_drawing(facts), {}};
  if (out.drawing == Drawing::cpu)
    out.notice = "norvelsuite: rendu OpenGL logiciel (" +
                 (facts.gl_renderer ? *facts.gl_renderer : std::string("aucun pilote graphique")) +
                 "), la page est dessinée sans le GPU";
  return out;
}

}  // namespace shell::gtk
