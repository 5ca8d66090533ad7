#include "Common/Crypto/Random.h"

#include <mutex>

#include <mbedtls/entropy.h>
#include <mbedtls/hmac_drbg.h>

#include "Common/Assert.h"

namespace Random
{
namespace
{
class EntropySeededPRNG
{
public:
  EntropySeededPRNG()
  {
    mbedtls_entropy_init(&m_entropy);
    mbedtls_hmac_drbg_init(&m_generator);
    const int ret =
        mbedtls_hmac_drbg_seed(&m_generator, mbedtls_md_info_from_type(MBEDTLS_MD_SHA256),
                               mbedtls_entropy_func, &m_entropy, nullptr, 0);
    ASSERT(ret == 0);
  }

  ~EntropySeededPRNG()
  {
    mbedtls_hmac_drbg_free(&m_generator);
    mbedtls_entropy_free(&m_entropy);
  }

  EntropySeededPRNG(const EntropySeededPRNG&) = delete;
  EntropySeededPRNG& operator=(const EntropySeededPRNG&) = delete;

  void Generate(void* buffer, size_t length)
  {
    const int ret = mbedtls_hmac_drbg_random(&m_generator, static_cast<u8*>(buffer), length);
    ASSERT(ret == 0);
  }

private:
  mbedtls_entropy_context m_entropy;
  mbedtls_hmac_drbg_context m_generator;
};
}  // namespace

// Not one for each thread: MinGW frees a thread's variables before it runs their destructors.
void Generate(void* buffer, size_t length)
{
  static std::mutex mutex;
  static EntropySeededPRNG generator;
  const std::lock_guard lock(mutex);
  generator.Generate(buffer, length);
}
}  // namespace Random
