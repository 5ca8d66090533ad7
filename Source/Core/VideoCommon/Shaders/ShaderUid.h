// The key from which a shader program is generated and under which it is cached. Keys are compared
// and stored as raw bytes, so whoever fills one leaves every bit zero that the text does not need.

#pragma once

#include <compare>
#include <cstring>
#include <type_traits>

template <typename Data>
class ShaderUid
{
public:
  static_assert(std::has_unique_object_representations_v<Data>, "A uid has no padding");

  constexpr ShaderUid() = default;
  constexpr explicit ShaderUid(const Data& data) : m_data(data) {}

  constexpr Data& operator*() { return m_data; }
  constexpr const Data& operator*() const { return m_data; }
  constexpr Data* operator->() { return &m_data; }
  constexpr const Data* operator->() const { return &m_data; }

  bool operator==(const ShaderUid& other) const { return Compare(other) == 0; }
  std::strong_ordering operator<=>(const ShaderUid& other) const { return Compare(other) <=> 0; }

private:
  int Compare(const ShaderUid& other) const
  {
    return std::memcmp(&m_data, &other.m_data, sizeof(Data));
  }

  Data m_data{};
};
