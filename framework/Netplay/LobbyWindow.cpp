/*
 * Shows the netplay lobby in an SDL window drawn with Dear ImGui, and blocks until the game starts
 * or the lobby ends. Each pass of the loop checks the reasons to leave, takes the window's events
 * from the shared queue, draws one frame and sleeps. The view keeps no copy of the session: it
 * asks the client, the server and the session's UI again for each frame, and sends the player's
 * clicks straight back to them. A null server means that this player joined, which hides the
 * addresses and the start button.
 */
#include "framework/Netplay/LobbyWindow.h"

#include <array>
#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>

#include <SDL3/SDL.h>
#include <fmt/format.h>
#include <imgui.h>

#include "Core/NetPlay/NetPlayClient.h"
#include "Core/NetPlay/NetPlayServer.h"
#include "framework/Netplay/SessionUI.h"

#include <imgui_impl_sdl3.h>
#include <imgui_impl_sdlrenderer3.h>

namespace lumenforge
{
namespace
{
using namespace std::chrono_literals;

constexpr int WINDOW_WIDTH = 720;
constexpr int WINDOW_HEIGHT = 520;
// Caps the lobby at about 30 frames a second, since 1000 / 33 is just over 30.
constexpr auto FRAME_INTERVAL = 33ms;

using Window = std::unique_ptr<SDL_Window, decltype(&SDL_DestroyWindow)>;
using Renderer = std::unique_ptr<SDL_Renderer, decltype(&SDL_DestroyRenderer)>;

// The lobby's own events: quitting, its window, the keyboard and the mouse. Controllers' events
// stay in the queue for the input back end.
constexpr std::array LOBBY_EVENTS = {
    std::pair{SDL_EVENT_QUIT, SDL_EVENT_QUIT},
    std::pair{SDL_EVENT_WINDOW_FIRST, SDL_EVENT_WINDOW_LAST},
    std::pair{SDL_EVENT_KEY_DOWN, SDL_EVENT_TEXT_EDITING_CANDIDATES},
    std::pair{SDL_EVENT_MOUSE_MOTION, SDL_EVENT_MOUSE_REMOVED},
};

// SDL's video, which only the lobby uses, for as long as the window is open.
class VideoSubsystem
{
public:
  // SDL counts the initialisations of a subsystem, so the destructor may only give back one that
  // succeeded. A copy would give it back twice, which is why copying is deleted.
  VideoSubsystem() : m_ready(SDL_InitSubSystem(SDL_INIT_VIDEO)) {}
  ~VideoSubsystem()
  {
    if (m_ready)
      SDL_QuitSubSystem(SDL_INIT_VIDEO);
  }
  VideoSubsystem(const VideoSubsystem&) = delete;
  VideoSubsystem& operator=(const VideoSubsystem&) = delete;

  bool IsReady() const { return m_ready; }

private:
  bool m_ready;
};

// Ties Dear ImGui's context and its two back ends to one scope. The back ends attach to the
// current context, so it is created first and destroyed last.
class InterfaceContext
{
public:
  InterfaceContext(SDL_Window* window, SDL_Renderer* renderer)
  {
    ImGui::CreateContext();
    // Without a file name, Dear ImGui doesn't write its window layout to the working directory.
    ImGui::GetIO().IniFilename = nullptr;
    ImGui::StyleColorsDark();
    ImGui_ImplSDL3_InitForSDLRenderer(window, renderer);
    ImGui_ImplSDLRenderer3_Init(renderer);
  }
  ~InterfaceContext()
  {
    ImGui_ImplSDLRenderer3_Shutdown();
    ImGui_ImplSDL3_Shutdown();
    ImGui::DestroyContext();
  }
  InterfaceContext(const InterfaceContext&) = delete;
  InterfaceContext& operator=(const InterfaceContext&) = delete;
};

// False when the player closed the window.
bool TakeLobbyEvents()
{
  // SDL_PeepEvents only looks at what is already queued, so the system's events have to be pumped
  // in first.
  SDL_PumpEvents();
  bool open = true;
  for (const auto& [first, last] : LOBBY_EVENTS)
  {
    SDL_Event event;
    while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, first, last) > 0)
    {
      ImGui_ImplSDL3_ProcessEvent(&event);
      // Once false, this stays false, yet the queue is still drained, so no lobby events are left
      // behind for others.
      open &= event.type != SDL_EVENT_QUIT && event.type != SDL_EVENT_WINDOW_CLOSE_REQUESTED;
    }
  }
  return open;
}

// A status other than these two counts as lacking the game.
const char* StatusText(u8 status)
{
  return status == NetPlay::GAME_STATUS_SAME_GAME ? "has the game"
         : status == NetPlay::GAME_STATUS_UNKNOWN ? "..."
                                                  : "lacks the game";
}

struct LobbyView
{
  NetPlay::NetPlayClient& client;
  NetPlay::NetPlayServer* server;
  SessionUI& ui;
  bool ready = false;
  bool leave = false;

  // Uses the server without a check, so only the host may call it; Draw sees to that.
  void DrawHostAddresses()
  {
    ImGui::TextUnformatted("Players join this machine at:");
    for (const std::string& name : server->ListInterfaces())
      ImGui::BulletText("%s  (%s)", server->FormatHostAddress(name).c_str(), name.c_str());
  }

  void DrawPlayers()
  {
    const NetPlay::PadMapping slots = client.GetWiimoteMapping();
    if (!ImGui::BeginTable("players", 5, ImGuiTableFlags_Borders | ImGuiTableFlags_RowBg))
      return;
    for (const char* heading : {"Player", "Ping", "Game", "Controllers", "Ready"})
      ImGui::TableSetupColumn(heading);
    ImGui::TableHeadersRow();
    for (const NetPlay::PlayerInfo& player : client.GetPlayers())
    {
      std::string ports;
      // The mapping goes from slot to player, so each player's slots are collected by a scan. If
      // slots 0 and 1 both hold this player's id, the column reads "1, 2".
      for (size_t slot = 0; slot < slots.size(); ++slot)
      {
        if (slots[slot] == player.pid)
          ports += fmt::format("{}{}", ports.empty() ? "" : ", ", slot + 1);
      }
      ImGui::TableNextRow();
      ImGui::TableNextColumn();
      ImGui::Text("%s%s", player.name.c_str(), client.IsLocalPlayer(player.pid) ? " (you)" : "");
      ImGui::TableNextColumn();
      ImGui::Text("%u ms", player.ping);
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(StatusText(player.game_status));
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(ports.empty() ? "none" : ports.c_str());
      ImGui::TableNextColumn();
      ImGui::TextUnformatted(player.ready ? "ready" : "");
    }
    ImGui::EndTable();
  }

  void DrawControls()
  {
    // Read afresh in each frame, so the slider shows the count the client holds. A request goes
    // out only in a frame where the player moves it.
    int pads = client.GetLocalPlayerPadCount();
    ImGui::SetNextItemWidth(120);
    if (ImGui::SliderInt("Controllers", &pads, 1, 4))
      client.RequestPadCount(u8(pads));
    ImGui::SameLine();
    if (ImGui::Checkbox("Ready", &ready))
      client.SetReady(ready);
    if (server)
    {
      ImGui::SameLine();
      // Greyed out while a start is under way, so that a second click can't request another.
      ImGui::BeginDisabled(server->IsStartPending() || !server->CanStartGame());
      if (ImGui::Button("Start"))
        server->RequestStartGame();
      ImGui::EndDisabled();
    }
    ImGui::SameLine();
    // The flag has to outlast this frame, because the loop acts on it at its next pass.
    leave |= ImGui::Button("Leave");
  }

  void DrawLines()
  {
    // A size of zero takes up the space that is left, so this pane has to be drawn last.
    ImGui::BeginChild("lines", ImVec2(0, 0), ImGuiChildFlags_Borders);
    // The line is passed as an argument and not as the format, so a percent sign in chat is shown
    // as typed.
    for (const std::string& line : ui.SessionLines())
      ImGui::TextWrapped("%s", line.c_str());
    // Follows new lines only while the view is already at the bottom; a player who has scrolled up
    // to read stays there.
    if (ImGui::GetScrollY() >= ImGui::GetScrollMaxY())
      ImGui::SetScrollHereY(1.0f);
    ImGui::EndChild();
  }

  void Draw()
  {
    const ImGuiViewport* viewport = ImGui::GetMainViewport();
    // Set again in each frame, so that the lobby keeps filling the window when it is resized.
    ImGui::SetNextWindowPos(viewport->WorkPos);
    ImGui::SetNextWindowSize(viewport->WorkSize);
    ImGui::Begin("Netplay lobby", nullptr,
                 ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoMove |
                     ImGuiWindowFlags_NoSavedSettings);
    if (server)
      DrawHostAddresses();
    DrawPlayers();
    DrawControls();
    DrawLines();
    ImGui::End();
  }
};

void RenderFrame(LobbyView& view, SDL_Renderer* renderer)
{
  // Both back ends must begin their frame before ImGui::NewFrame, and ImGui::Render must finish
  // the draw data before it is handed to the renderer. The clear comes in between so that it
  // doesn't wipe the interface.
  ImGui_ImplSDLRenderer3_NewFrame();
  ImGui_ImplSDL3_NewFrame();
  ImGui::NewFrame();
  view.Draw();
  ImGui::Render();
  SDL_SetRenderDrawColor(renderer, 18, 20, 28, 255);
  SDL_RenderClear(renderer);
  ImGui_ImplSDLRenderer3_RenderDrawData(ImGui::GetDrawData(), renderer);
  SDL_RenderPresent(renderer);
}
}  // namespace

bool RunNetplayLobby(NetPlay::NetPlayClient& client, NetPlay::NetPlayServer* server, SessionUI& ui,
                     const std::atomic<bool>& stop)
{
  // The declarations from here on are destroyed in reverse: interface, renderer, window, then
  // SDL's video. Each depends on the one before it, so their order must stay.
  const VideoSubsystem video;
  if (!video.IsReady())
    return false;
  const Window window(SDL_CreateWindow(server ? "Netplay lobby (host)" : "Netplay lobby",
                                       WINDOW_WIDTH, WINDOW_HEIGHT, SDL_WINDOW_RESIZABLE),
                      SDL_DestroyWindow);
  if (!window)
    return false;
  // The software renderer works whatever state the graphics driver is in.
  Renderer renderer(SDL_CreateRenderer(window.get(), SDL_SOFTWARE_RENDERER), SDL_DestroyRenderer);
  if (!renderer)
    return false;
  const InterfaceContext context(window.get(), renderer.get());

  LobbyView view{client, server, ui};
  // The start is tested before the reasons to leave, so a game that has begun wins over a window
  // closed in the same pass.
  while (!ui.HasGameStarted())
  {
    if (stop || !client.IsConnected() || ui.WasStopped() || view.leave || !TakeLobbyEvents())
      return false;
    RenderFrame(view, renderer.get());
    std::this_thread::sleep_for(FRAME_INTERVAL);
  }
  return true;
}
}  // namespace lumenforge
