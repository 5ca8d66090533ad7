/*
 * Registers a hosted session with the lobby index over HTTP, keeps it listed and takes it off
 * again. Add sends the session, stores the token from the answer and starts the updater thread,
 * which reports player count, game and running state at each refresh interval until StopUpdater
 * signals it or the index refuses. The setters just change fields under m_mutex, so a change
 * reaches the index with the next refresh. Requests run outside that mutex, and the updater is
 * joined outside it too, since the thread takes the mutex itself.
 */
#include "Core/NetPlay/NetPlayLobbyClient.h"

#include <algorithm>
#include <chrono>

#include <fmt/format.h>

#include "Common/JsonUtil.h"
#include "Common/Network/HttpRequest.h"
#include "Common/Text/StringUtil.h"
#include "Common/Version.h"
#include "Core/Config/NetworkSettings.h"

namespace NetPlay
{
namespace
{
constexpr std::chrono::milliseconds REQUEST_TIMEOUT{3000};
constexpr std::chrono::seconds REFRESH_INTERVAL{5};
// Below the index's address: the answer is this machine's address as the index sees it.
constexpr std::string_view ADDRESS_LOOKUP_PATH = "/v0/address";

const HttpRequest::Headers& IndexHeaders()
{
  static const HttpRequest::Headers headers = {{"X-Is-Corvane", "1"}};
  return headers;
}

// Asks for AnyStatus because callers judge an answer by the "status" field in its body, through
// RefusalOf.
HttpRequest::Response GetFromIndex(std::string_view path_and_query)
{
  HttpRequest request(REQUEST_TIMEOUT);
  return request.Get(Config::NetPlay::IndexServer.Get() + std::string(path_and_query),
                     IndexHeaders(), HttpRequest::StatusPolicy::AnyStatus);
}

std::string Escape(std::string_view text)
{
  return HttpRequest(REQUEST_TIMEOUT).EscapeComponent(text);
}

// The error of an answer that does not say "OK": its status, or "BAD_JSON" for anything that is
// not a JSON object.
std::optional<std::string> RefusalOf(const std::vector<u8>& body, picojson::object& reply)
{
  picojson::value value;
  std::string error;
  if (!ParseJson(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()), &value,
                 &error) ||
      !value.is<picojson::object>())
  {
    return "BAD_JSON";
  }
  reply = value.get<picojson::object>();
  // An object without "status" yields the text "null" and so counts as a refusal. `reply` is
  // filled either way.
  const auto status = reply.find("status");
  const std::string text = status == reply.end() ? "null" : status->second.to_str();
  if (text != "OK")
    return text;
  return std::nullopt;
}

bool IsIPv4Address(std::string_view text)
{
  const std::vector<std::string> parts = SplitString(text, '.');
  return parts.size() == 4 && std::ranges::all_of(parts, [](const std::string& part) {
           return !part.empty() && part.size() <= 3 &&
                  part.find_first_not_of("0123456789") == std::string::npos &&
                  std::stoi(part) <= 255;
         });
}
}  // namespace

bool NetPlaySession::EncryptID(std::string_view password)
{
  if (password.empty())
    return false;
  std::string bytes = server_id;
  // The sum of the id's bytes, modulo 256, is appended as a check byte before scrambling.
  u8 sum = 0;
  for (const char c : bytes)
    sum += u8(c);
  bytes.push_back(char(sum));

  std::string scrambled;
  for (size_t i = 0; i < bytes.size(); ++i)
  {
    // Each byte is XORed with the repeating password, has its position added modulo 256, and
    // becomes two letters from 'A' to 'P', high half first. Id "AB" with password "x": the bytes
    // 41 42 and the sum 83 (hex) turn into 39 3B FD, written "DJDLPN".
    const u8 position = u8(i);
    const u8 c = u8((u8(bytes[i]) ^ u8(password[i % password.size()])) + position);
    scrambled.push_back(char('A' + c / 16));
    scrambled.push_back(char('A' + c % 16));
  }
  server_id = std::move(scrambled);
  return true;
}

NetPlayLobbyClient::~NetPlayLobbyClient()
{
  Remove();
  // An updater may run without a token, when the index gave none, or be ending on a refusal.
  StopUpdater();
}

std::optional<std::string> NetPlayLobbyClient::LookUpExternalAddress()
{
  HttpRequest request(REQUEST_TIMEOUT);
  request.UseIPv4();
  const HttpRequest::Response reply = request.Get(
      Config::NetPlay::IndexServer.Get() + std::string(ADDRESS_LOOKUP_PATH), IndexHeaders());
  if (!reply)
    return std::nullopt;
  const std::string address(StripWhitespace(
      std::string_view(reinterpret_cast<const char*>(reply->data()), reply->size())));
  // Any other text, such as an error page, is turned down here instead of being shown as an
  // address.
  if (!IsIPv4Address(address))
    return std::nullopt;
  return address;
}

bool NetPlayLobbyClient::Add(const NetPlaySession& session)
{
  const std::string query = fmt::format(
      "/v0/session/add?name={}&region={}&game={}&password={}&method={}&server_id={}&in_game={}"
      "&port={}&player_count={}&version={}",
      Escape(session.name), Escape(session.region), Escape(session.game), int(session.has_password),
      session.method, Escape(session.server_id), int(session.in_game), session.port,
      session.player_count, GetVersionNumber());
  const HttpRequest::Response body = GetFromIndex(query);
  if (!body)
  {
    const std::lock_guard lock(m_mutex);
    m_last_error = "NO_RESPONSE";
    return false;
  }
  picojson::object reply;
  if (std::optional<std::string> refusal = RefusalOf(*body, reply))
  {
    const std::lock_guard lock(m_mutex);
    m_last_error = std::move(*refusal);
    return false;
  }

  // A refused or unanswered Add returns before this point and leaves an earlier updater running.
  // Here the old thread must end first, because assigning to a joinable std::thread terminates the
  // program.
  StopUpdater();
  {
    const std::lock_guard lock(m_mutex);
    const auto secret = reply.find("secret");
    m_token = secret == reply.end() ? "" : secret->second.to_str();
    m_in_game = session.in_game;
    m_player_count = session.player_count;
    m_game = session.game;
  }
  m_updater = std::thread(&NetPlayLobbyClient::UpdateThread, this);
  return true;
}

void NetPlayLobbyClient::StopUpdater()
{
  // The event cuts the updater's wait short, though a request in progress is still waited for. The
  // reset after the join keeps the next updater from ending at its first wait.
  m_exit_event.Set();
  if (m_updater.joinable())
    m_updater.join();
  m_exit_event.Reset();
}

void NetPlayLobbyClient::Remove()
{
  std::string token;
  {
    const std::lock_guard lock(m_mutex);
    token = m_token;
  }
  if (token.empty())
    return;
  // The refresh thread stops before the removal is sent, so no refresh can follow it.
  StopUpdater();
  GetFromIndex("/v0/session/remove?secret=" + Escape(token));
  const std::lock_guard lock(m_mutex);
  m_token.clear();
}

void NetPlayLobbyClient::UpdateThread()
{
  while (!m_exit_event.WaitFor(REFRESH_INTERVAL))
  {
    std::string query;
    {
      const std::lock_guard lock(m_mutex);
      query = fmt::format("/v0/session/active?secret={}&player_count={}&game={}&in_game={}",
                          Escape(m_token), m_player_count, Escape(m_game), int(m_in_game));
    }
    const HttpRequest::Response body = GetFromIndex(query);
    // No answer is treated as a passing failure and tried again after the next interval; a refusal
    // ends the thread.
    if (!body)
      continue;
    picojson::object reply;
    if (std::optional<std::string> refusal = RefusalOf(*body, reply))
    {
      FailRefresh(std::move(*refusal));
      return;
    }
  }
}

void NetPlayLobbyClient::FailRefresh(std::string error)
{
  std::function<void()> callback;
  {
    const std::lock_guard lock(m_mutex);
    m_last_error = std::move(error);
    // With the token gone, a callback that calls Remove returns early instead of joining its own
    // thread. Add must not be called from the callback, as it does join.
    m_token.clear();
    callback = m_error_callback;
  }
  // Called without the mutex, so the callback may use GetLastError or the setters without
  // deadlock.
  if (callback)
    callback();
}

void NetPlayLobbyClient::SetGame(std::string game)
{
  const std::lock_guard lock(m_mutex);
  m_game = std::move(game);
}

void NetPlayLobbyClient::SetPlayerCount(s32 count)
{
  const std::lock_guard lock(m_mutex);
  m_player_count = count;
}

void NetPlayLobbyClient::SetInGame(bool in_game)
{
  const std::lock_guard lock(m_mutex);
  m_in_game = in_game;
}

std::string NetPlayLobbyClient::GetLastError() const
{
  const std::lock_guard lock(m_mutex);
  return m_last_error;
}

void NetPlayLobbyClient::SetErrorCallback(std::function<void()> callback)
{
  const std::lock_guard lock(m_mutex);
  m_error_callback = std::move(callback);
}
}  // namespace NetPlay
