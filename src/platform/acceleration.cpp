// The choice of the web views' acceleration and the GL renderer probe behind it.
//
// Implements: the software-renderer rule, the troubleshooting setting, and the renderer query
// through EGL on the X display (a connection of its own, a 1x1 pixel buffer, glGetString).
// Leaves out: Wayland displays (the program runs on X11).
#include "platform/acceleration.hpp"

#include <EGL/egl.h>
#include <EGL/eglext.h>

#include <algorithm>
#include <array>
#include <cctype>

namespace platform {

namespace {

std::string lower(std::string_view s) {
  std::string out(s);
  std::transform(out.begin(), out.end(), out.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

}  // namespace

bool software_renderer(std::string_view renderer) {
  const std::string r = lower(renderer);
  // Mesa's CPU drivers (llvmpipe, softpipe, the old swrast and its "Software Rasterizer" name)
  // and the ones that stand in for a GPU driver under virtual machines without 3D.
  static constexpr std::array<std::string_view, 6> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "software rasterizer", "lavapipe", "swiftshader"};
  return std::any_of(kSoftware.begin(), kSoftware.end(), [&](std::string_view s) { return r.find(s) != r.npos; });
}

std::optional<Acceleration> forced_acceleration(std::string_view setting) {
  const std::string s = lower(setting);
  if (s == "never") return Acceleration::Never;
  if (s == "always") return Acceleration::Always;
  return std::nullopt;
}

AccelerationChoice choose_acceleration(std::string_view setting, const std::optional<std::string>& renderer) {
  if (auto forced = forced_acceleration(setting)) return {*forced, "ORVANE_GL_POLICY=" + std::string(setting)};
  // An unknown value is a typo of a troubleshooting setting: the machine decides, as with auto.
  const std::string note = setting.empty() || lower(setting) == "auto"
                               ? std::string()
                               : ", ORVANE_GL_POLICY=" + std::string(setting) + " is not never, always or auto";
  if (!renderer || renderer->empty()) return {Acceleration::Never, "no GL display" + note};
  if (software_renderer(*renderer)) return {Acceleration::Never, "software GL renderer " + *renderer + note};
  return {Acceleration::Always, "GL renderer " + *renderer + note};
}

namespace {

bool has_extension(const char* list, std::string_view name) {
  std::string_view rest = list ? list : "";
  while (!rest.empty()) {
    const auto end = rest.find(' ');
    if (rest.substr(0, end) == name) return true;
    if (end == rest.npos) break;
    rest.remove_prefix(end + 1);
  }
  return false;
}

// The display to ask: the X server's through XCB, with a connection of its own (Xlib's would race
// GTK's, which opens its own at the same time, and Xlib without XInitThreads is not thread-safe);
// else the first GL device, for drivers without the XCB platform.
EGLDisplay probe_display() {
  const char* client = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
  auto get_platform_display =
      reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
  if (!get_platform_display) return EGL_NO_DISPLAY;
  if (has_extension(client, "EGL_EXT_platform_xcb"))
    return get_platform_display(EGL_PLATFORM_XCB_EXT, EGL_DEFAULT_DISPLAY, nullptr);
  auto query_devices = reinterpret_cast<PFNEGLQUERYDEVICESEXTPROC>(eglGetProcAddress("eglQueryDevicesEXT"));
  if (!has_extension(client, "EGL_EXT_platform_device") || !query_devices) return EGL_NO_DISPLAY;
  EGLDeviceEXT device = nullptr;
  EGLint n = 0;
  if (!query_devices(1, &device, &n) || n < 1) return EGL_NO_DISPLAY;
  return get_platform_display(EGL_PLATFORM_DEVICE_EXT, device, nullptr);
}

}  // namespace

std::optional<std::string> probe_gl_renderer() {
  EGLDisplay dpy = probe_display();
  if (dpy == EGL_NO_DISPLAY) return std::nullopt;
  EGLint major = 0, minor = 0;
  if (!eglInitialize(dpy, &major, &minor)) return std::nullopt;
  std::optional<std::string> out;
  const EGLint config_attrs[] = {EGL_SURFACE_TYPE, EGL_PBUFFER_BIT, EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT, EGL_NONE};
  EGLConfig config = nullptr;
  EGLint n = 0;
  if (eglBindAPI(EGL_OPENGL_ES_API) && eglChooseConfig(dpy, config_attrs, &config, 1, &n) && n == 1) {
    const EGLint ctx_attrs[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext ctx = eglCreateContext(dpy, config, EGL_NO_CONTEXT, ctx_attrs);
    const EGLint pb_attrs[] = {EGL_WIDTH, 1, EGL_HEIGHT, 1, EGL_NONE};
    EGLSurface surface = ctx != EGL_NO_CONTEXT ? eglCreatePbufferSurface(dpy, config, pb_attrs) : EGL_NO_SURFACE;
    if (surface != EGL_NO_SURFACE && eglMakeCurrent(dpy, surface, surface, ctx)) {
      // glGetString through EGL, so the program links no GL library of its own.
      using GetString = const unsigned char* (*)(unsigned int);
      constexpr unsigned int kGlRenderer = 0x1F01;
      if (auto get = reinterpret_cast<GetString>(eglGetProcAddress("glGetString")))
        if (const unsigned char* r = get(kGlRenderer)) out = std::string(reinterpret_cast<const char*>(r));
      eglMakeCurrent(dpy, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    }
    if (surface != EGL_NO_SURFACE) eglDestroySurface(dpy, surface);
    if (ctx != EGL_NO_CONTEXT) eglDestroyContext(dpy, ctx);
  }
  eglTerminate(dpy);
  eglReleaseThread();
  return out;
}

}  // namespace platform
