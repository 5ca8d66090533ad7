// The Windows Runtime's game controller classes, as far as the back end calls on them: their binary
// interfaces, the runtime strings and activation, and a base for COM objects of our own. The
// compiler's headers have none of these interfaces, so they are declared here; an interface whose
// later members are never called is declared only up to the last one that is.

#pragma once

#include <atomic>
#include <initializer_list>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

#include <windows.h>

#include <eventtoken.h>
#include <inspectable.h>
#include <objidl.h>
#include <wrl/client.h>

#include "Common/CommonTypes.h"

namespace ciface::WGInput
{
using Microsoft::WRL::ComPtr;

// An owned runtime string. Empty where the runtime is missing.
class RuntimeString
{
public:
  RuntimeString() = default;
  explicit RuntimeString(std::wstring_view text);
  RuntimeString(RuntimeString&& other) noexcept : m_string(std::exchange(other.m_string, nullptr))
  {
  }
  RuntimeString& operator=(RuntimeString&& other) noexcept
  {
    std::swap(m_string, other.m_string);
    return *this;
  }
  ~RuntimeString();

  HSTRING Get() const { return m_string; }
  // For a call that hands out a string; what was held before is released.
  HSTRING* Put();
  // For handing the string out through such a call.
  HSTRING Detach() { return std::exchange(m_string, nullptr); }

  std::wstring_view View() const;
  std::string ToUTF8() const;

private:
  HSTRING m_string = nullptr;
};

// The statics of a runtime class, from the runtime's activation.
HRESULT GetActivationFactory(std::wstring_view class_name, const GUID& interface_id,
                             void** factory);

// "{7cad6d91-a7e1-4f71-9a78-33e9c5dfea62}", as signatures write identifiers.
std::string GuidSignature(const GUID& id);

// The identifier of a parameterised interface over the given type arguments: the name-based UUID
// (version 5) of the signature "pinterface({...};argument;...)" in the runtime's own namespace.
GUID ParameterisedInterfaceId(const GUID& parameterised_id,
                              std::initializer_list<std::string> argument_signatures);

// The identifier of a parameterised interface over one type, worked out once.
template <const GUID& PARAMETERISED_ID, typename Type>
const GUID& InstanceId()
{
  static const GUID id = ParameterisedInterfaceId(PARAMETERISED_ID, {Type::Signature()});
  return id;
}

template <typename Interface>
const GUID& InterfaceId()
{
  if constexpr (requires { Interface::ID; })
    return Interface::ID;
  else if constexpr (requires { Interface::Id(); })
    return Interface::Id();
  else
    return __uuidof(Interface);
}

template <typename Interface>
ComPtr<Interface> Query(IUnknown* object)
{
  ComPtr<Interface> result;
  if (object)
    object->QueryInterface(InterfaceId<Interface>(),
                           reinterpret_cast<void**>(result.GetAddressOf()));
  return result;
}

template <typename Statics>
HRESULT Activate(std::wstring_view class_name, ComPtr<Statics>& statics)
{
  return GetActivationFactory(class_name, InterfaceId<Statics>(),
                              reinterpret_cast<void**>(statics.ReleaseAndGetAddressOf()));
}

// Type arguments of parameterised interfaces: how the binary interface passes them, and their
// signature.
struct Int32Type
{
  using Abi = s32;
  static std::string Signature() { return "i4"; }
};

// A runtime class is passed as its default interface.
template <typename DefaultInterface>
struct RuntimeClass
{
  using Abi = DefaultInterface*;
  static std::string Signature()
  {
    return "rc(" + std::string(DefaultInterface::CLASS_NAME) + ';' +
           GuidSignature(DefaultInterface::ID) + ')';
  }
};

template <typename Type>
struct IReference : IInspectable
{
  static constexpr GUID PARAMETERISED_ID = {
      0x61C17706, 0x2D65, 0x11E0, {0x9A, 0xE8, 0xD4, 0x85, 0x64, 0x01, 0x54, 0x72}};
  static const GUID& Id() { return InstanceId<PARAMETERISED_ID, Type>(); }

  virtual HRESULT get_Value(typename Type::Abi* value) = 0;
};

template <typename Type>
struct IVectorView : IInspectable
{
  static constexpr GUID PARAMETERISED_ID = {
      0xBBE1FA4C, 0xB0E3, 0x4583, {0xBA, 0xEF, 0x1F, 0x1B, 0x2E, 0x48, 0x3E, 0x56}};
  static const GUID& Id() { return InstanceId<PARAMETERISED_ID, Type>(); }

  virtual HRESULT GetAt(u32 index, typename Type::Abi* item) = 0;
  virtual HRESULT get_Size(u32* size) = 0;
  virtual HRESULT IndexOf(typename Type::Abi item, u32* index, boolean* found) = 0;
  virtual HRESULT GetMany(u32 start, u32 capacity, typename Type::Abi* items, u32* count) = 0;
};

// A delegate, so no inspectable.
template <typename Type>
struct IEventHandler : IUnknown
{
  static constexpr GUID PARAMETERISED_ID = {
      0x9DE1C535, 0x6AE1, 0x11E0, {0x84, 0xE1, 0x18, 0xA9, 0x05, 0xBC, 0xC5, 0x3F}};
  static const GUID& Id() { return InstanceId<PARAMETERISED_ID, Type>(); }

  virtual HRESULT Invoke(IInspectable* sender, typename Type::Abi arguments) = 0;
};

enum class BatteryStatus : s32
{
  NotPresent,
  Discharging,
  Idle,
  Charging,
};

struct IBatteryReport : IInspectable
{
  static constexpr GUID ID = {
      0xC9858C3A, 0x4E13, 0x420A, {0xA8, 0xD0, 0x24, 0xF1, 0x8F, 0x39, 0x54, 0x01}};

  virtual HRESULT get_ChargeRateInMilliwatts(IReference<Int32Type>** value) = 0;
  virtual HRESULT get_DesignCapacityInMilliwattHours(IReference<Int32Type>** value) = 0;
  virtual HRESULT get_FullChargeCapacityInMilliwattHours(IReference<Int32Type>** value) = 0;
  virtual HRESULT get_RemainingCapacityInMilliwattHours(IReference<Int32Type>** value) = 0;
  virtual HRESULT get_Status(BatteryStatus* value) = 0;
};

struct IGameControllerBatteryInfo : IInspectable
{
  static constexpr GUID ID = {
      0xDCECC681, 0x3963, 0x4DA6, {0x95, 0x5D, 0x55, 0x3F, 0x3B, 0x6F, 0x61, 0x61}};

  virtual HRESULT TryGetBatteryReport(IBatteryReport** report) = 0;
};

// Only its identity is used here: a controller is handed on as one.
struct IGameController : IInspectable
{
  static constexpr GUID ID = {
      0x1BAF6522, 0x5F64, 0x42C5, {0x82, 0x67, 0xB9, 0xFE, 0x22, 0x15, 0xBF, 0xBD}};
};

struct ISimpleHapticsControllerFeedback : IInspectable
{
  static constexpr GUID ID = {
      0x3D577EF8, 0x3CEE, 0x11E6, {0xB5, 0x35, 0x00, 0x1B, 0xDC, 0x06, 0xAB, 0x3B}};
  static constexpr std::string_view CLASS_NAME =
      "Windows.Devices.Haptics.SimpleHapticsControllerFeedback";

  virtual HRESULT get_Waveform(u16* waveform) = 0;
};

struct ISimpleHapticsController : IInspectable
{
  static constexpr GUID ID = {
      0x3D577EF9, 0x3CEE, 0x11E6, {0xB5, 0x35, 0x00, 0x1B, 0xDC, 0x06, 0xAB, 0x3B}};
  static constexpr std::string_view CLASS_NAME = "Windows.Devices.Haptics.SimpleHapticsController";
  using FeedbackList = IVectorView<RuntimeClass<ISimpleHapticsControllerFeedback>>;

  virtual HRESULT get_Id(HSTRING* id) = 0;
  virtual HRESULT get_SupportedFeedback(FeedbackList** feedback) = 0;
  virtual HRESULT get_IsIntensitySupported(boolean* supported) = 0;
  virtual HRESULT get_IsPlayCountSupported(boolean* supported) = 0;
  virtual HRESULT get_IsPlayDurationSupported(boolean* supported) = 0;
  virtual HRESULT get_IsReplayPauseIntervalSupported(boolean* supported) = 0;
  virtual HRESULT StopFeedback() = 0;
  virtual HRESULT SendHapticFeedback(ISimpleHapticsControllerFeedback* feedback) = 0;
  virtual HRESULT SendHapticFeedbackWithIntensity(ISimpleHapticsControllerFeedback* feedback,
                                                  double intensity) = 0;
};

struct IKnownSimpleHapticsControllerWaveformsStatics : IInspectable
{
  static constexpr GUID ID = {
      0x3D577EF7, 0x3CEE, 0x11E6, {0xB5, 0x35, 0x00, 0x1B, 0xDC, 0x06, 0xAB, 0x3B}};
  static constexpr std::wstring_view CLASS_NAME =
      L"Windows.Devices.Haptics.KnownSimpleHapticsControllerWaveforms";

  virtual HRESULT get_Click(u16* waveform) = 0;
  virtual HRESULT get_BuzzContinuous(u16* waveform) = 0;
  virtual HRESULT get_RumbleContinuous(u16* waveform) = 0;
};

enum class SwitchKind : s32
{
  TwoWay,
  FourWay,
  EightWay,
};

// Centre, then clockwise from up: 1 up, 2 up-right, ... 8 up-left.
using SwitchPosition = s32;

struct IRawGameController : IInspectable
{
  static constexpr GUID ID = {
      0x7CAD6D91, 0xA7E1, 0x4F71, {0x9A, 0x78, 0x33, 0xE9, 0xC5, 0xDF, 0xEA, 0x62}};
  static constexpr std::string_view CLASS_NAME = "Windows.Gaming.Input.RawGameController";

  virtual HRESULT get_AxisCount(s32* count) = 0;
  virtual HRESULT get_ButtonCount(s32* count) = 0;
  virtual HRESULT get_ForceFeedbackMotors(IInspectable** motors) = 0;
  virtual HRESULT get_HardwareProductId(u16* id) = 0;
  virtual HRESULT get_HardwareVendorId(u16* id) = 0;
  virtual HRESULT get_SwitchCount(s32* count) = 0;
  virtual HRESULT GetButtonLabel(s32 button, s32* label) = 0;
  virtual HRESULT GetCurrentReading(u32 button_count, boolean* buttons, u32 switch_count,
                                    SwitchPosition* switches, u32 axis_count, double* axes,
                                    u64* timestamp) = 0;
  virtual HRESULT GetSwitchKind(s32 switch_index, SwitchKind* kind) = 0;
};

struct IRawGameController2 : IInspectable
{
  static constexpr GUID ID = {
      0x43C0C035, 0xBB73, 0x4756, {0xA7, 0x87, 0x3E, 0xD6, 0xBE, 0xA6, 0x17, 0xBD}};
  using HapticsList = IVectorView<RuntimeClass<ISimpleHapticsController>>;

  virtual HRESULT get_SimpleHapticsControllers(HapticsList** controllers) = 0;
  virtual HRESULT get_NonRoamableId(HSTRING* id) = 0;
  virtual HRESULT get_DisplayName(HSTRING* name) = 0;
};

using RawGameControllerList = IVectorView<RuntimeClass<IRawGameController>>;
using RawGameControllerHandler = IEventHandler<RuntimeClass<IRawGameController>>;

struct IRawGameControllerStatics : IInspectable
{
  static constexpr GUID ID = {
      0xEB8D0792, 0xE95A, 0x4B19, {0xAF, 0xC7, 0x0A, 0x59, 0xF8, 0xBF, 0x75, 0x9E}};
  static constexpr std::wstring_view CLASS_NAME = L"Windows.Gaming.Input.RawGameController";

  virtual HRESULT add_RawGameControllerAdded(RawGameControllerHandler* handler,
                                             EventRegistrationToken* token) = 0;
  virtual HRESULT remove_RawGameControllerAdded(EventRegistrationToken token) = 0;
  virtual HRESULT add_RawGameControllerRemoved(RawGameControllerHandler* handler,
                                               EventRegistrationToken* token) = 0;
  virtual HRESULT remove_RawGameControllerRemoved(EventRegistrationToken token) = 0;
  virtual HRESULT get_RawGameControllers(RawGameControllerList** controllers) = 0;
  virtual HRESULT FromGameController(IGameController* controller,
                                     IRawGameController** raw_controller) = 0;
};

struct GamepadReading
{
  u64 timestamp;
  u32 buttons;
  double left_trigger;
  double right_trigger;
  double left_thumbstick_x;
  double left_thumbstick_y;
  double right_thumbstick_x;
  double right_thumbstick_y;
};
static_assert(sizeof(GamepadReading) == 64 && offsetof(GamepadReading, left_trigger) == 16);

struct GamepadVibration
{
  double left_motor;
  double right_motor;
  double left_trigger;
  double right_trigger;
};
static_assert(sizeof(GamepadVibration) == 32);

struct IGamepad : IInspectable
{
  static constexpr GUID ID = {
      0xBC7BB43C, 0x0A69, 0x3903, {0x9E, 0x9D, 0xA5, 0x0F, 0x86, 0xA4, 0x5D, 0xE5}};

  virtual HRESULT get_Vibration(GamepadVibration* vibration) = 0;
  virtual HRESULT put_Vibration(GamepadVibration vibration) = 0;
  virtual HRESULT GetCurrentReading(GamepadReading* reading) = 0;
};

struct IGamepadStatics2 : IInspectable
{
  static constexpr GUID ID = {
      0x42676DC5, 0x0856, 0x47C4, {0x92, 0x13, 0xB3, 0x95, 0x50, 0x4C, 0x3A, 0x3C}};
  static constexpr std::wstring_view CLASS_NAME = L"Windows.Gaming.Input.Gamepad";

  // Null for a controller that is no gamepad.
  virtual HRESULT FromGameController(IGameController* controller, IGamepad** gamepad) = 0;
};

// A COM object of ours with the given interfaces. Its count may change on any thread, and it may be
// called on any, so it is agile.
template <typename... Interfaces>
class ComObject : public Interfaces...
{
public:
  ComObject() = default;
  ComObject(const ComObject&) = delete;
  ComObject& operator=(const ComObject&) = delete;
  virtual ~ComObject() = default;

  HRESULT QueryInterface(REFIID id, void** object) override
  {
    if (!object)
      return E_POINTER;
    *object = nullptr;
    if (id == __uuidof(IUnknown) || id == __uuidof(IAgileObject) ||
        (id == __uuidof(IInspectable) && std::is_base_of_v<IInspectable, First>))
    {
      *object = static_cast<First*>(this);
    }
    else
    {
      ((id == InterfaceId<Interfaces>() && (*object = static_cast<Interfaces*>(this))) || ...);
    }
    if (!*object)
      return E_NOINTERFACE;
    AddRef();
    return S_OK;
  }

  ULONG AddRef() override { return ++m_references; }

  ULONG Release() override
  {
    const ULONG left = --m_references;
    if (left == 0)
      delete this;
    return left;
  }

  // IInspectable's, for the interfaces that have it.
  HRESULT GetIids(ULONG* count, IID** ids)
  {
    *count = 0;
    *ids = nullptr;
    return S_OK;
  }
  HRESULT GetRuntimeClassName(HSTRING* name)
  {
    *name = nullptr;
    return S_OK;
  }
  HRESULT GetTrustLevel(TrustLevel* level)
  {
    *level = BaseTrust;
    return S_OK;
  }

private:
  using First = std::tuple_element_t<0, std::tuple<Interfaces...>>;

  std::atomic<ULONG> m_references = 0;
};

// Takes the first reference of a new object.
template <typename Object, typename... Arguments>
ComPtr<Object> MakeComObject(Arguments&&... arguments)
{
  return ComPtr<Object>(new Object(std::forward<Arguments>(arguments)...));
}

// The same object, by the identity that COM gives it. Two nulls are the same; a null and an object
// are not.
bool IsSameObject(IUnknown* first, IUnknown* second);
}  // namespace ciface::WGInput
