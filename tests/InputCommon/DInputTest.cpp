// DirectInput's joysticks, read through a DirectInput of the test's own.

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cwchar>
#include <memory>

#include "InputCommon/ControllerInterface/DInput/DInput.h"
#include "InputFixture.h"

namespace
{
// What the joystick reports; the test changes it between polls.
struct StickState
{
  // Enumeration, Acquire and GetDeviceState all consult this flag, so clearing it unplugs the
  // joystick everywhere at once.
  std::atomic<bool> acquirable = true;
  DIJOYSTATE report{};
};

// Every enumeration reports this same GUID, so a later population meets the joystick it already
// knows and not a new one.
constexpr GUID INSTANCE = {0x1234'5678, 0x9ABC, 0xDEF0, {1, 2, 3, 4, 5, 6, 7, 8}};
// DirectInput addresses an axis by its byte offset in the data format, here that of DIJOYSTATE.
constexpr DWORD X_OFFSET = offsetof(DIJOYSTATE, lX);
constexpr DWORD Y_OFFSET = offsetof(DIJOYSTATE, lY);

// Supplies the IUnknown part of a fake COM object. The count starts at 1 for whoever created the
// object, and the Release that brings it to 0 deletes it.
template <typename Interface>
class Counted : public Interface
{
public:
  // Release deletes through this class, and the COM interfaces declare no virtual destructor;
  // without this one, the derived class's members would not be destroyed.
  virtual ~Counted() = default;

  STDMETHOD(QueryInterface)(REFIID, void**) override { return E_NOINTERFACE; }
  STDMETHOD_(ULONG, AddRef)() override { return ++m_references; }
  STDMETHOD_(ULONG, Release)() override
  {
    // The new count is kept in a local, as the member must not be read once the object is deleted.
    const ULONG left = --m_references;
    if (left == 0)
      delete this;
    return left;
  }

private:
  std::atomic<ULONG> m_references = 1;
};

// 40 buttons and 6 hats, of which DirectInput's record holds 32 and 4. Its X axis takes the range
// that it is given, its Y axis keeps 0 to 65535, and it has no other axis. Its instance record
// cannot be read, as that of a joystick that has been unplugged.
class FakeJoystick final : public Counted<IDirectInputDevice8W>
{
public:
  explicit FakeJoystick(std::shared_ptr<StickState> state) : m_state(std::move(state)) {}

  STDMETHOD(GetCapabilities)(LPDIDEVCAPS capabilities) override
  {
    capabilities->dwButtons = 40;
    capabilities->dwPOVs = 6;
    return DI_OK;
  }
  // Succeeds without calling back, which tells the caller that there are no objects to list.
  STDMETHOD(EnumObjects)(LPDIENUMDEVICEOBJECTSCALLBACKW, LPVOID, DWORD) override { return DI_OK; }
  STDMETHOD(GetProperty)(REFGUID property, LPDIPROPHEADER header) override
  {
    // The DIPROP constants are small integers cast to GUID references, so only their addresses may
    // be compared; comparing the GUIDs by value would read memory that is not there.
    if (&property == &DIPROP_PRODUCTNAME)
    {
      // The spaces around the name are there to be trimmed: Populate looks for "Stick".
      std::wcscpy(reinterpret_cast<DIPROPSTRING*>(header)->wsz, L" Stick ");
      return DI_OK;
    }
    if (&property != &DIPROP_RANGE || header->dwHow != DIPH_BYOFFSET)
      return DIERR_UNSUPPORTED;
    auto& range = *reinterpret_cast<DIPROPRANGE*>(header);
    // Until a range is set, X reports 0 to 0; afterwards it returns what SetProperty stored.
    if (header->dwObj == X_OFFSET)
      std::tie(range.lMin, range.lMax) = m_x_range;
    else if (header->dwObj == Y_OFFSET)
      std::tie(range.lMin, range.lMax) = std::pair(0, 65535);
    else
      return DIERR_OBJECTNOTFOUND;
    return DI_OK;
  }
  STDMETHOD(SetProperty)(REFGUID property, LPCDIPROPHEADER header) override
  {
    // Setting the range of Y or any other axis is refused, so a caller has to work with the range
    // that GetProperty reports.
    if (&property != &DIPROP_RANGE || header->dwObj != X_OFFSET)
      return DIERR_UNSUPPORTED;
    const auto& range = *reinterpret_cast<const DIPROPRANGE*>(header);
    m_x_range = {range.lMin, range.lMax};
    return DI_OK;
  }
  STDMETHOD(Acquire)() override { return m_state->acquirable ? DI_OK : DIERR_UNPLUGGED; }
  STDMETHOD(Unacquire)() override { return DI_OK; }
  STDMETHOD(GetDeviceState)(DWORD size, LPVOID data) override
  {
    if (!m_state->acquirable)
      return DIERR_INPUTLOST;
    // The smaller of the two sizes is copied: a short buffer is not overrun, and the rest of a
    // longer one stays as the caller left it.
    std::memcpy(data, &m_state->report, std::min<DWORD>(size, sizeof(m_state->report)));
    return DI_OK;
  }
  STDMETHOD(GetDeviceData)(DWORD, LPDIDEVICEOBJECTDATA, LPDWORD, DWORD) override
  {
    // No event buffer exists, so the state can only be had through GetDeviceState.
    return DIERR_NOTBUFFERED;
  }
  STDMETHOD(SetDataFormat)(LPCDIDATAFORMAT) override { return DI_OK; }
  STDMETHOD(SetEventNotification)(HANDLE) override { return E_NOTIMPL; }
  STDMETHOD(SetCooperativeLevel)(HWND, DWORD) override { return DI_OK; }
  STDMETHOD(GetObjectInfo)(LPDIDEVICEOBJECTINSTANCEW, DWORD, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetDeviceInfo)(LPDIDEVICEINSTANCEW) override { return E_NOTIMPL; }
  STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(HINSTANCE, DWORD, REFGUID) override { return E_NOTIMPL; }
  STDMETHOD(CreateEffect)(REFGUID, LPCDIEFFECT, LPDIRECTINPUTEFFECT*, LPUNKNOWN) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(EnumEffects)(LPDIENUMEFFECTSCALLBACKW, LPVOID, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetEffectInfo)(LPDIEFFECTINFOW, REFGUID) override { return E_NOTIMPL; }
  STDMETHOD(GetForceFeedbackState)(LPDWORD) override { return E_NOTIMPL; }
  STDMETHOD(SendForceFeedbackCommand)(DWORD) override { return E_NOTIMPL; }
  STDMETHOD(EnumCreatedEffectObjects)(LPDIENUMCREATEDEFFECTOBJECTSCALLBACK, LPVOID, DWORD) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(Escape)(LPDIEFFESCAPE) override { return E_NOTIMPL; }
  // DI_NOEFFECT is a success code, with which DirectInput says that a device needs no polling.
  STDMETHOD(Poll)() override { return DI_NOEFFECT; }
  STDMETHOD(SendDeviceData)(DWORD, LPCDIDEVICEOBJECTDATA, LPDWORD, DWORD) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(EnumEffectsInFile)(LPCWSTR, LPDIENUMEFFECTSINFILECALLBACK, LPVOID, DWORD) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(WriteEffectToFile)(LPCWSTR, DWORD, LPDIFILEEFFECT, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(BuildActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(SetActionMap)(LPDIACTIONFORMATW, LPCWSTR, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(GetImageInfo)(LPDIDEVICEIMAGEINFOHEADERW) override { return E_NOTIMPL; }

private:
  std::shared_ptr<StickState> m_state;
  std::pair<LONG, LONG> m_x_range{};
};

// Reports the one joystick while it is attached.
class FakeDirectInput final : public Counted<IDirectInput8W>
{
public:
  explicit FakeDirectInput(std::shared_ptr<StickState> state) : m_state(std::move(state)) {}

  // The caller receives the joystick's first reference and has to release it. Each joystick shares
  // the one state, so the test's changes reach those already open.
  STDMETHOD(CreateDevice)(REFGUID, LPDIRECTINPUTDEVICE8W* device, LPUNKNOWN) override
  {
    *device = new FakeJoystick(m_state);
    return DI_OK;
  }
  STDMETHOD(EnumDevices)(DWORD, LPDIENUMDEVICESCALLBACKW visit, LPVOID context, DWORD) override
  {
    // An unplugged joystick is not visited, but the enumeration itself still succeeds.
    if (m_state->acquirable)
    {
      const DIDEVICEINSTANCEW instance{.dwSize = sizeof(DIDEVICEINSTANCEW),
                                       .guidInstance = INSTANCE,
                                       .guidProduct = {0xBEEF'F00D}};
      // The callback's answer, whether to go on or stop, makes no difference with a single device.
      visit(&instance, context);
    }
    return DI_OK;
  }
  STDMETHOD(GetDeviceStatus)(REFGUID) override { return E_NOTIMPL; }
  STDMETHOD(RunControlPanel)(HWND, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(Initialize)(HINSTANCE, DWORD) override { return E_NOTIMPL; }
  STDMETHOD(FindDevice)(REFGUID, LPCWSTR, LPGUID) override { return E_NOTIMPL; }
  STDMETHOD(EnumDevicesBySemantics)
  (LPCWSTR, LPDIACTIONFORMATW, LPDIENUMDEVICESBYSEMANTICSCBW, LPVOID, DWORD) override
  {
    return E_NOTIMPL;
  }
  STDMETHOD(ConfigureDevices)
  (LPDICONFIGUREDEVICESCALLBACK, LPDICONFIGUREDEVICESPARAMSW, DWORD, LPVOID) override
  {
    return E_NOTIMPL;
  }

private:
  std::shared_ptr<StickState> m_state;
};

class DirectInputJoysticks : public InputFixture
{
protected:
  // Populates as DirectInput's own population does, and returns the fake's joysticks: the host's
  // may be listed beside them. The fake's name is trimmed.
  std::vector<std::shared_ptr<ciface::Core::Device>> Populate()
  {
    // Joysticks that are no longer valid are removed before InitJoystick looks for new ones, so
    // that one which was unplugged can be opened again.
    g_controller_interface.PopulateUnderLock([this] {
      g_controller_interface.RemoveDevice(
          [](const auto& device) { return device.GetSource() == "DInput" && !device.IsValid(); });
      ciface::DInput::InitJoystick(g_controller_interface, m_direct_input);
    });
    std::vector<std::shared_ptr<ciface::Core::Device>> joysticks;
    for (const auto& device : g_controller_interface.GetDevices())
    {
      if (device->GetSource() == "DInput" && device->GetName() == "Stick")
        joysticks.push_back(device);
    }
    return joysticks;
  }

  // Declared ahead of the fake DirectInput, whose initializer copies this pointer; members are
  // initialized in the order of their declaration.
  std::shared_ptr<StickState> m_state = std::make_shared<StickState>();
  // A plain member and not a heap object: the first reference is the fixture's own and is not
  // given up, so balanced AddRef and Release calls leave the count at 1 and never reach the
  // delete.
  FakeDirectInput m_direct_input{m_state};
};
}  // namespace

TEST_F(DirectInputJoysticks, AJoystickIsListedOnceAndComesBackAfterItWasUnplugged)
{
  // The second population finds the joystick already open and must not list it twice.
  for (int population = 0; population < 2; ++population)
    ASSERT_EQ(Populate().size(), 1u);
  m_state->acquirable = false;
  // This population must run while the joystick is away, since it is the one that removes the
  // device; the next can then add it afresh.
  EXPECT_TRUE(Populate().empty());
  m_state->acquirable = true;
  const auto joysticks = Populate();
  ASSERT_EQ(joysticks.size(), 1u) << "a joystick that is gone no longer counts as open";
}

TEST_F(DirectInputJoysticks, ButtonsHatsAndAxesFollowTheRecord)
{
  const auto joysticks = Populate();
  ASSERT_EQ(joysticks.size(), 1u);
  ciface::Core::Device& joystick = *joysticks[0];
  // Of the 40 buttons and 6 hats reported, 32 and 4 fit the record: 32 buttons, 4 directions for
  // each of 4 hats and 4 inputs for each of 2 axes make 56.
  EXPECT_EQ(joystick.GetInputs().size(), 32u + 4 * 4 + 2 * 4);
  const auto read = [&](const char* name) { return joystick.LookUpInput(name)->GetState(); };
  EXPECT_EQ(read("Hat 3 W"), 0) << "before the first report, every hat is centred";

  // Hats are given in hundredths of a degree clockwise from north, so 4500 is north-east and sets
  // both N and E. A low word of 0xFFFF means centred, and the high bit of a button's byte means
  // pressed.
  m_state->report = {.lX = 32767, .lY = 0, .rgdwPOV = {4500, 0xFFFF}, .rgbButtons = {0x80}};
  joystick.UpdateInput();
  EXPECT_EQ((std::vector{read("Hat 0 N"), read("Hat 0 E"), read("Hat 0 S"), read("Hat 1 N")}),
            (std::vector<double>{1, 1, 0, 0}));
  EXPECT_EQ(read("Button 0"), 1);
  EXPECT_EQ(read("Axis X+"), 1);
  EXPECT_EQ(read("Axis Y-"), 1) << "its own range, 0 to 65535, is centred on 32767";
  // The range has no exact middle: 0 lies 32767 below the centre and 65535 lies 32768 above it,
  // yet both ends must read exactly 1.
  m_state->report.lY = 65535;
  joystick.UpdateInput();
  EXPECT_EQ(read("Axis Y+"), 1);
  // GetProperty finds no range for any axis but X and Y, so no Z input is made.
  EXPECT_FALSE(joystick.LookUpInput("Axis Z+"));
}
