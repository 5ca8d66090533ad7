// A synchronous client for HTTP and HTTPS, for use by one thread at a time. A request that fails
// logs why and gives no response.

#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

class HttpRequest
{
public:
  // Returns false to abort the transfer.
  using ProgressCallback =
      std::function<bool(s64 download_total, s64 downloaded, s64 upload_total, s64 uploaded)>;
  // A header without a value is one that must not be sent.
  using Headers = std::map<std::string, std::optional<std::string>>;
  using Response = std::optional<std::vector<u8>>;

  struct FormPart
  {
    std::string name;
    std::vector<u8> data;
  };

  enum class StatusPolicy
  {
    OkOnly,
    AnyStatus,
  };

  // The timeout limits connecting and, in whole seconds, a stall of the transfer.
  explicit HttpRequest(std::chrono::milliseconds timeout, ProgressCallback progress = {});
  ~HttpRequest();

  bool IsValid() const;
  void FollowRedirects(long most);
  // Refuses plain HTTP, for the first address and every redirect; certificates are verified.
  void RequireHttps();
  void UseIPv4();
  std::string EscapeComponent(std::string_view text) const;

  Response Get(const std::string& url, const Headers& headers = {},
               StatusPolicy policy = StatusPolicy::OkOnly);
  Response Post(const std::string& url, std::span<const u8> payload, const Headers& headers = {},
                StatusPolicy policy = StatusPolicy::OkOnly);
  Response PostForm(const std::string& url, std::span<const FormPart> parts,
                    const Headers& headers = {}, StatusPolicy policy = StatusPolicy::OkOnly);

  int GetLastResponseCode() const;
  // The name is case-sensitive. A repeated header has its first value, a missing one is empty.
  std::string GetHeaderValue(std::string_view name) const;

private:
  struct Impl;
  std::unique_ptr<Impl> m_impl;
};
