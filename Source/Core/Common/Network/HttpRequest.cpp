#include "Common/Network/HttpRequest.h"

#include <algorithm>
#include <array>
#include <mutex>

#include <curl/curl.h>

#include "Common/Logging/Log.h"
#include "Common/Text/StringUtil.h"

namespace
{
template <auto release>
struct Releaser
{
  void operator()(auto* object) const { release(object); }
};

template <typename T, auto release>
using Owned = std::unique_ptr<T, Releaser<release>>;

// URLs may come from the guest, which must not reach files or other services through them.
constexpr char ALLOWED_PROTOCOLS[] = "http,https";
constexpr long STATUS_OK = 200;

// Queries and user information may hold secrets.
std::string UrlForLog(const std::string& url)
{
  const Owned<CURLU, curl_url_cleanup> parsed(curl_url());
  const unsigned flags = CURLU_GUESS_SCHEME | CURLU_NON_SUPPORT_SCHEME;
  char* text = nullptr;
  if (parsed && curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), flags) == CURLUE_OK)
  {
    for (const CURLUPart part : {CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_OPTIONS,
                                 CURLUPART_QUERY, CURLUPART_FRAGMENT})
      curl_url_set(parsed.get(), part, nullptr, 0);
    curl_url_get(parsed.get(), CURLUPART_URL, &text, 0);
  }
  const Owned<char, curl_free> owned_text(text);
  return text ? text : "a malformed URL";
}

bool HasLineBreak(const HttpRequest::Headers::value_type& header)
{
  return (header.first + header.second.value_or("")).find_first_of("\r\n") != std::string::npos;
}

// The library sends "Name;" as an empty header, and takes "Name:" as one to leave out.
curl_slist* MakeHeaderList(const HttpRequest::Headers& headers)
{
  curl_slist* list = nullptr;
  for (const auto& [name, value] : headers)
  {
    const std::string line = name + (!value ? ":" : value->empty() ? ";" : ": " + *value);
    list = curl_slist_append(list, line.c_str());
  }
  return list;
}

// The library reads a null pointer as "no data given", even with a length of zero.
const char* DataOrEmpty(std::span<const u8> bytes)
{
  return bytes.empty() ? "" : reinterpret_cast<const char*>(bytes.data());
}
}  // namespace

struct HttpRequest::Impl
{
  Impl(std::chrono::milliseconds timeout, ProgressCallback progress_callback);
  ~Impl() { curl_easy_cleanup(handle); }

  template <typename T>
  void Set(CURLoption option, T value)
  {
    curl_easy_setopt(handle, option, value);
  }

  Response Fetch(const char* method, const std::string& url, const Headers& headers,
                 StatusPolicy policy);
  const char* Transfer(const std::string& url, const Headers& headers);

  static size_t ReceiveHeader(char* data, size_t size, size_t count, void* self);
  static size_t ReceiveBody(char* data, size_t size, size_t count, void* self);
  static int ReportProgress(void* self, curl_off_t download_total, curl_off_t downloaded,
                            curl_off_t upload_total, curl_off_t uploaded);

  CURL* handle = nullptr;
  ProgressCallback progress;
  std::array<char, CURL_ERROR_SIZE> error_text{};

  long status = 0;
  std::map<std::string, std::string, std::less<>> response_headers;
  std::vector<u8> body;
};

HttpRequest::Impl::Impl(std::chrono::milliseconds timeout, ProgressCallback progress_callback)
    : progress(std::move(progress_callback))
{
  static std::once_flag library_started;
  std::call_once(library_started, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });

  handle = curl_easy_init();
  if (!handle)
    return;

  Set(CURLOPT_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
  Set(CURLOPT_REDIR_PROTOCOLS_STR, ALLOWED_PROTOCOLS);
  // Later versions of the protocol lower-case the names of headers.
  Set(CURLOPT_HTTP_VERSION, long{CURL_HTTP_VERSION_1_1});

  Set(CURLOPT_NOSIGNAL, 1L);
  Set(CURLOPT_CONNECTTIMEOUT_MS, long(timeout.count()));
  Set(CURLOPT_LOW_SPEED_TIME, long(std::chrono::floor<std::chrono::seconds>(timeout).count()));
  Set(CURLOPT_LOW_SPEED_LIMIT, 1L);

  Set(CURLOPT_ERRORBUFFER, error_text.data());
  Set(CURLOPT_HEADERFUNCTION, &ReceiveHeader);
  Set(CURLOPT_HEADERDATA, this);
  Set(CURLOPT_WRITEFUNCTION, &ReceiveBody);
  Set(CURLOPT_WRITEDATA, this);
  Set(CURLOPT_XFERINFOFUNCTION, &ReportProgress);
  Set(CURLOPT_XFERINFODATA, this);
  Set(CURLOPT_NOPROGRESS, progress ? 0L : 1L);
}

HttpRequest::Response HttpRequest::Impl::Fetch(const char* method, const std::string& url,
                                               const Headers& headers, StatusPolicy policy)
{
  status = 0;
  response_headers.clear();
  body.clear();

  if (const char* error = Transfer(url, headers))
  {
    LOG_ERROR(COMMON, "Failed to {} {}: {}", method, UrlForLog(url), error);
    return std::nullopt;
  }
  if (policy == StatusPolicy::AnyStatus || status == STATUS_OK)
    return std::move(body);

  if (body.empty())
  {
    LOG_ERROR(COMMON, "Failed to {} {}: server replied with code {}", method, UrlForLog(url),
              status);
  }
  else
  {
    LOG_ERROR(COMMON, "Failed to {} {}: server replied with code {} and body\n\x1b[0m{}", method,
              UrlForLog(url), status, std::string_view(DataOrEmpty(body), body.size()));
  }
  return std::nullopt;
}

// Returns what went wrong, or null.
const char* HttpRequest::Impl::Transfer(const std::string& url, const Headers& headers)
{
  if (std::ranges::any_of(headers, HasLineBreak))
    return "a request header holds a line break";

  const Owned<curl_slist, curl_slist_free_all> header_list(MakeHeaderList(headers));
  Set(CURLOPT_URL, url.c_str());
  Set(CURLOPT_HTTPHEADER, header_list.get());
  const CURLcode result = curl_easy_perform(handle);
  Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
  curl_easy_getinfo(handle, CURLINFO_RESPONSE_CODE, &status);

  if (result == CURLE_OK)
    return nullptr;
  return error_text[0] != '\0' ? error_text.data() : curl_easy_strerror(result);
}

size_t HttpRequest::Impl::ReceiveHeader(char* data, size_t size, size_t count, void* self)
{
  const std::string_view line(data, size * count);
  if (const size_t colon = line.find(':'); colon != line.npos)
    static_cast<Impl*>(self)->response_headers.emplace(line.substr(0, colon),
                                                       StripWhitespace(line.substr(colon + 1)));
  return line.size();
}

size_t HttpRequest::Impl::ReceiveBody(char* data, size_t size, size_t count, void* self)
{
  std::vector<u8>& received = static_cast<Impl*>(self)->body;
  received.insert(received.end(), data, data + size * count);
  return size * count;
}

int HttpRequest::Impl::ReportProgress(void* self, curl_off_t download_total, curl_off_t downloaded,
                                      curl_off_t upload_total, curl_off_t uploaded)
{
  return static_cast<Impl*>(self)->progress(download_total, downloaded, upload_total, uploaded) ? 0
                                                                                                : 1;
}

HttpRequest::HttpRequest(std::chrono::milliseconds timeout, ProgressCallback progress)
    : m_impl(std::make_unique<Impl>(timeout, std::move(progress)))
{
}

HttpRequest::~HttpRequest() = default;

bool HttpRequest::IsValid() const
{
  return m_impl->handle != nullptr;
}

void HttpRequest::FollowRedirects(long most)
{
  m_impl->Set(CURLOPT_FOLLOWLOCATION, 1L);
  m_impl->Set(CURLOPT_MAXREDIRS, most);
}

void HttpRequest::RequireHttps()
{
  m_impl->Set(CURLOPT_PROTOCOLS_STR, "https");
  m_impl->Set(CURLOPT_REDIR_PROTOCOLS_STR, "https");
  m_impl->Set(CURLOPT_SSL_VERIFYPEER, 1L);
  m_impl->Set(CURLOPT_SSL_VERIFYHOST, 2L);
}

void HttpRequest::UseIPv4()
{
  m_impl->Set(CURLOPT_IPRESOLVE, long{CURL_IPRESOLVE_V4});
}

std::string HttpRequest::EscapeComponent(std::string_view text) const
{
  // A length of zero would make the library look for a terminator.
  if (text.empty())
    return {};
  const Owned<char, curl_free> escaped(
      curl_easy_escape(m_impl->handle, text.data(), int(text.size())));
  return escaped ? escaped.get() : "";
}

HttpRequest::Response HttpRequest::Get(const std::string& url, const Headers& headers,
                                       StatusPolicy policy)
{
  m_impl->Set(CURLOPT_HTTPGET, 1L);
  return m_impl->Fetch("GET", url, headers, policy);
}

HttpRequest::Response HttpRequest::Post(const std::string& url, std::span<const u8> payload,
                                        const Headers& headers, StatusPolicy policy)
{
  m_impl->Set(CURLOPT_POST, 1L);
  m_impl->Set(CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(payload.size()));
  m_impl->Set(CURLOPT_POSTFIELDS, DataOrEmpty(payload));
  return m_impl->Fetch("POST", url, headers, policy);
}

HttpRequest::Response HttpRequest::PostForm(const std::string& url, std::span<const FormPart> parts,
                                            const Headers& headers, StatusPolicy policy)
{
  if (parts.empty())
    return Post(url, {}, headers, policy);

  const Owned<curl_mime, curl_mime_free> form(curl_mime_init(m_impl->handle));
  for (const FormPart& part : parts)
  {
    curl_mimepart* field = curl_mime_addpart(form.get());
    curl_mime_name(field, part.name.c_str());
    curl_mime_data(field, DataOrEmpty(part.data), part.data.size());
  }
  m_impl->Set(CURLOPT_MIMEPOST, form.get());
  Response response = m_impl->Fetch("POST", url, headers, policy);
  m_impl->Set(CURLOPT_MIMEPOST, static_cast<curl_mime*>(nullptr));
  return response;
}

int HttpRequest::GetLastResponseCode() const
{
  return int(m_impl->status);
}

std::string HttpRequest::GetHeaderValue(std::string_view name) const
{
  const auto header = m_impl->response_headers.find(name);
  return header == m_impl->response_headers.end() ? "" : header->second;
}
