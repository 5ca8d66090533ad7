/*
 * Opens the launcher's window, runs its frame loop and then hands over to Launch, unless the user
 * just quit. Each pass of the loop handles events, lets LauncherUiState collect the results of
 * background work, and draws one frame. The loop ends when state.leave is set, and
 * state.launch_mode then tells what happens next. SDL, the window, the renderer, the Dear ImGui
 * context and the background texture are local objects built in that order, since each needs the
 * earlier ones and must be destroyed before them.
 */
#include "launcher/UI/Window.h"

#include <algorithm>

#include <SDL3/SDL.h>

#include "Common/ScopeGuard.h"
#include "launcher/Launch.h"
#include "launcher/UI/Backdrop.h"
#include "launcher/UI/Screens.h"
#include "launcher/UI/Style.h"

#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

namespace Launcher
{
namespace
{
constexpr float WINDOW_WIDTH = 1180;
constexpr float WINDOW_HEIGHT = 780;

// Dear ImGui needs a few frames to settle after an event.
constexpr int FRAMES_AFTER_EVENT = 4;

// The backdrop moves slowly. While nothing happens, it is drawn just often enough for that, and
// seldom enough to leave the processor mostly idle, however slow the renderer is.
constexpr u64 SHORTEST_REST_MS = 80;
// The rest is 15 times the last frame's work, so drawing takes about a sixteenth of the time. A
// frame of 10 ms is followed by 150 ms of rest, while one of 4 ms would give 60 and is raised to
// the minimum of 80.
constexpr u64 REST_PER_WORK = 15;

using Window = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using Renderer = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;

// The software renderer works on every machine, whatever state its graphics driver is in.
Renderer CreateRenderer(SDL_Window* window)
{
  Renderer renderer(SDL_CreateRenderer(window, SDL_SOFTWARE_RENDERER), SDL_DestroyRenderer);
  // With no name given, SDL picks a renderer itself.
  if (!renderer)
    renderer.reset(SDL_CreateRenderer(window, nullptr));
  // Frames that follow each other without a rest are then paced by the display rather than drawn
  // as fast as possible.
  if (renderer)
    SDL_SetRenderVSync(renderer.get(), 1);
  return renderer;
}

// Owns the Dear ImGui context and its two backends. The context has to exist before the style and
// the backends are set up, and the destructor takes everything down in reverse. The window and the
// renderer must outlive it.
class InterfaceContext
{
public:
  InterfaceContext(SDL_Window* window, SDL_Renderer* renderer, const LauncherTheme& theme,
                   float scale)
  {
    IMGUI_CHECKVERSION();
    ImGui::CreateContext();
    ImGui::GetIO().ConfigFlags |= ImGuiConfigFlags_NavEnableKeyboard;
    // Keeps Dear ImGui from reading or writing a layout file.
    ImGui::GetIO().IniFilename = nullptr;
    ApplyLook(theme, scale);
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
  }
  InterfaceContext(const InterfaceContext&) = delete;
  InterfaceContext& operator=(const InterfaceContext&) = delete;

  ~InterfaceContext()
  {
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
  }
};

// A null texture is a valid result, and the launcher runs without a background then. Only a
// background that the theme names but that fails to load is logged.
Texture LoadThemeBackground(SDL_Renderer* renderer, const LauncherUiState& state)
{
  if (state.theme.background.empty())
    return {nullptr, SDL_DestroyTexture};
  const std::string path = FindThemeFile(state.folders, state.theme.background);
  Texture texture = LoadBackgroundTexture(renderer, path);
  if (!texture)
    SDL_Log("Theme background not loaded: %s", path.c_str());
  return texture;
}

// Waits for the first event. False when none came.
bool HandleEvents(LauncherUiState& state, u64 timeout_ms)
{
  SDL_Event event;
  if (!SDL_WaitEventTimeout(&event, s32(timeout_ms)))
    return false;

  // Device changes often come in bursts, so they are only noted here, and the list is refreshed
  // once after the queue is empty.
  bool devices_stale = false;
  do
  {
    ImGui_ImplSDL3_ProcessEvent(&event);
    state.leave |= event.type == SDL_EVENT_QUIT || event.type == SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    devices_stale |= event.type == SDL_EVENT_JOYSTICK_ADDED ||
                     event.type == SDL_EVENT_JOYSTICK_REMOVED ||
                     event.type == SDL_EVENT_GAMEPAD_REMAPPED;
  } while (SDL_PollEvent(&event));

  if (devices_stale)
    state.RefreshControllerDevices();
  return true;
}

void RenderFrame(View& view, SDL_Renderer* renderer)
{
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  DrawFrame(view);
  ImGui::Render();

  // Dear ImGui lays out in window coordinates, while the renderer works in pixels. On a display
  // with two pixels per coordinate, the scale of 2 makes a window 1180 wide fill 2360 pixels.
  const ImVec2 scale = ImGui::GetIO().DisplayFramebufferScale;
  SDL_SetRenderScale(renderer, scale.x, scale.y);
  SDL_SetRenderDrawColor(renderer, 18, 20, 28, 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
  SDL_RenderPresent(renderer);
}

void RunFrameLoop(View view, SDL_Renderer* renderer)
{
  int eager_frames = FRAMES_AFTER_EVENT;
  u64 rest_ms = 0;
  while (!view.state.leave)
  {
    // Eager frames poll with a timeout of 0. After an event the count is 4, so four more passes
    // without events run at once, and the fifth waits up to rest_ms. A new event ends that wait
    // early.
    if (HandleEvents(view.state, eager_frames > 0 ? 0 : rest_ms))
      eager_frames = FRAMES_AFTER_EVENT;
    else if (eager_frames > 0)
      --eager_frames;
    // Collecting before drawing lets the frame show the new results. This may also set leave, in
    // which case one last frame is drawn.
    view.state.CollectResults();

    const u64 start = SDL_GetTicks();
    RenderFrame(view, renderer);
    // During an import the frame time is counted as 0, so the rest stays at 80 ms however long the
    // frame took.
    const u64 work_ms = view.state.extraction.busy ? 0 : SDL_GetTicks() - start;
    rest_ms = std::max(SHORTEST_REST_MS, work_ms * REST_PER_WORK);
  }
}

int FailWithSDLError(const char* function)
{
  SDL_Log("%s failed: %s", function, SDL_GetError());
  return EXIT_FAILURE;
}
}  // namespace

int RunWindow(const Folders& folders, FrontendSettings settings, const WindowOptions& options)
{
  const HostInfo host = PrepareHost(folders);
  AllowSteamVirtualGamepads();
  KeepXInputLoaded();
  // Declared before SDL_Init so that SDL_Quit also runs when that fails, and before the window and
  // renderer so that it runs after they are destroyed.
  const Common::ScopeGuard quit(SDL_Quit);
  if (!SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMEPAD))
    return EXIT_FAILURE;

  const float reported_scale = SDL_GetDisplayContentScale(SDL_GetPrimaryDisplay());
  // SDL reports 0 when it cannot tell the scale.
  const float scale = reported_scale > 0 ? reported_scale : 1;
  const Window window(SDL_CreateWindow("Brassvale Recomp", int(WINDOW_WIDTH * scale),
                                       int(WINDOW_HEIGHT * scale),
                                       SDL_WINDOW_RESIZABLE | SDL_WINDOW_HIGH_PIXEL_DENSITY),
                      SDL_DestroyWindow);
  if (!window)
    return FailWithSDLError("SDL_CreateWindow");
  const Renderer renderer = CreateRenderer(window.get());
  if (!renderer)
    return FailWithSDLError("SDL_CreateRenderer");

  // A dialog that is still open when the window closes may yet write to its mailbox.
  static LauncherUiState state(folders, std::move(settings));
  state.host = host;
  const InterfaceContext context(window.get(), renderer.get(), state.theme, scale);
  const Texture background = LoadThemeBackground(renderer.get(), state);

  // When the launch is accepted, leave is already set and the frame loop ends before its first
  // frame. Otherwise the window opens as usual.
  if (options.play && state.game_info)
    state.RequestLaunch(LauncherMode::Solo);
  RunFrameLoop({state, window.get(), background.get()}, renderer.get());

  // The loop can end while an import is still running. This waits for it and adopts its folder
  // before Launch reads the state.
  state.FinishImport();
  if (state.launch_mode == LauncherMode::Quit)
    return EXIT_SUCCESS;
  return Launch(state, options.wayland, window.get());
}
}  // namespace Launcher
