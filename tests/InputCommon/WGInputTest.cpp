// Windows.Gaming.Input's controllers, read through stand-ins of the test's own for the runtime's
// classes; and the system's runtime itself, as far as one without controllers goes.

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <map>
#include <optional>
#include <thread>
#include <vector>

#include "InputCommon/ControllerInterface/WGInput/WGInput.h"
#include "InputFixture.h"
#include "Support/LogCapture.h"

namespace
{
using namespace ciface::WGInput;

constexpr HRESULT FAILURE = E_FAIL;
constexpr HRESULT OUT_OF_BOUNDS = HRESULT(0x8000000B);

// Hands out a reference as the one interface that the call asks for.
template <typename Object, typename Interface>
HRESULT HandOut(const ComPtr<Object>& object, Interface** out)
{
  *out = object.Get();
  // The reference added here belongs to the caller. Several callers pass a temporary, such as the
  // list made in get_SupportedFeedback, whose own reference ends with the statement; without
  // AddRef the caller would be left with a dead object. A null object gives a null result, still
  // with S_OK.
  if (*out)
    (*out)->AddRef();
  return S_OK;
}

// Item is the interface behind the pointer that Type::Abi names. The list keeps references of its
// own to its elements, so changing the vector it was made from alters neither its size nor its
// contents; a caller has to ask for a new list to see the change.
template <typename Type>
class FakeList final : public ComObject<IVectorView<Type>>
{
public:
  using Item = std::remove_pointer_t<typename Type::Abi>;

  explicit FakeList(std::vector<ComPtr<Item>> items) : m_items(std::move(items)) {}

  HRESULT GetAt(u32 index, Item** item) override
  {
    // The last valid index is one below the size, so an empty list refuses index 0 as well. The
    // out parameter is left unwritten on this path.
    if (index >= m_items.size())
      return OUT_OF_BOUNDS;
    return HandOut(m_items[index], item);
  }
  HRESULT get_Size(u32* size) override
  {
    *size = u32(m_items.size());
    return S_OK;
  }
  // Answered with a failure code rather than invented data, so code that starts to rely on one of
  // these calls meets an error. The other E_NOTIMPL methods of these fakes work the same way.
  HRESULT IndexOf(Item*, u32*, boolean*) override { return E_NOTIMPL; }
  HRESULT GetMany(u32, u32, Item**, u32*) override { return E_NOTIMPL; }

private:
  std::vector<ComPtr<Item>> m_items;
};

// Type has to be named by the caller, while Item is deduced from the vector. Item must be exactly
// the interface that Type stands for, because a vector of pointers to a fake does not convert to a
// vector of pointers to its interface.
template <typename Type, typename Item>
ComPtr<FakeList<Type>> MakeList(std::vector<ComPtr<Item>> items)
{
  return MakeComObject<FakeList<Type>>(std::move(items));
}

class FakeFeedback final : public ComObject<ISimpleHapticsControllerFeedback>
{
public:
  explicit FakeFeedback(u16 waveform) : m_waveform(waveform) {}
  HRESULT get_Waveform(u16* waveform) override
  {
    *waveform = m_waveform;
    return S_OK;
  }

private:
  u16 m_waveform;
};

class FakeHaptics final : public ComObject<ISimpleHapticsController>
{
public:
  // The feedback objects are made once and kept, so each list from get_SupportedFeedback holds the
  // same pointers. That lets a test tell by address which feedback was sent.
  explicit FakeHaptics(std::vector<u16> waveforms)
  {
    for (const u16 waveform : waveforms)
      feedback.push_back(MakeComObject<FakeFeedback>(waveform));
  }

  HRESULT get_Id(HSTRING*) override { return E_NOTIMPL; }
  HRESULT get_SupportedFeedback(FeedbackList** list) override
  {
    return HandOut(MakeList<RuntimeClass<ISimpleHapticsControllerFeedback>>(feedback), list);
  }
  HRESULT get_IsIntensitySupported(boolean*) override { return E_NOTIMPL; }
  HRESULT get_IsPlayCountSupported(boolean*) override { return E_NOTIMPL; }
  HRESULT get_IsPlayDurationSupported(boolean*) override { return E_NOTIMPL; }
  HRESULT get_IsReplayPauseIntervalSupported(boolean*) override { return E_NOTIMPL; }
  HRESULT StopFeedback() override
  {
    ++stops;
    return S_OK;
  }
  HRESULT SendHapticFeedback(ISimpleHapticsControllerFeedback*) override { return E_NOTIMPL; }
  HRESULT SendHapticFeedbackWithIntensity(ISimpleHapticsControllerFeedback* sent_feedback,
                                          double intensity) override
  {
    // Only the address is kept, with no reference taken. It stays valid for feedback of this
    // controller because the feedback vector owns those objects for as long as the fake lives.
    sent.emplace_back(sent_feedback, intensity);
    return S_OK;
  }

  std::vector<ComPtr<ISimpleHapticsControllerFeedback>> feedback;
  std::vector<std::pair<ISimpleHapticsControllerFeedback*, double>> sent;
  int stops = 0;
};

class FakeCapacity final : public ComObject<IReference<Int32Type>>
{
public:
  explicit FakeCapacity(s32 value) : m_value(value) {}
  HRESULT get_Value(s32* value) override
  {
    *value = m_value;
    return S_OK;
  }

private:
  s32 m_value;
};

// The capacities are in milliwatt-hours. Battery{BatteryStatus::Charging} leaves both empty, which
// stands for a report that knows the status but not the amounts.
struct Battery
{
  BatteryStatus status;
  std::optional<s32> full;
  std::optional<s32> remaining;
};

class FakeBatteryReport final : public ComObject<IBatteryReport>
{
public:
  explicit FakeBatteryReport(Battery battery) : m_battery(battery) {}

  HRESULT get_ChargeRateInMilliwatts(IReference<Int32Type>**) override { return E_NOTIMPL; }
  HRESULT get_DesignCapacityInMilliwattHours(IReference<Int32Type>**) override { return E_NOTIMPL; }
  HRESULT get_FullChargeCapacityInMilliwattHours(IReference<Int32Type>** value) override
  {
    return Capacity(m_battery.full, value);
  }
  HRESULT get_RemainingCapacityInMilliwattHours(IReference<Int32Type>** value) override
  {
    return Capacity(m_battery.remaining, value);
  }
  HRESULT get_Status(BatteryStatus* status) override
  {
    *status = m_battery.status;
    return S_OK;
  }

private:
  static HRESULT Capacity(std::optional<s32> capacity, IReference<Int32Type>** value)
  {
    *value = nullptr;
    // An unknown capacity is a success with a null reference, not a failure. Code that reads the
    // report therefore has to test the pointer as well as the HRESULT.
    return capacity ? HandOut(MakeComObject<FakeCapacity>(*capacity), value) : S_OK;
  }

  Battery m_battery;
};

// What a controller is made of, and what it reports now.
struct Controller
{
  // Without one, reading it fails.
  std::optional<std::wstring> display_name = L"Pad";
  // Decides whether QueryInterface gives out IRawGameController2, the interface through which both
  // the display name and the haptics are reached.
  bool has_second_version = true;
  // A label below 0 cannot be read.
  std::vector<s32> button_labels = {9};
  // Set apart from the axes vector below: this is the number the controller announces, while axes
  // is what a reading delivers. Buttons and switches are split likewise, their counts coming from
  // button_labels and switch_kinds.
  s32 axis_count = 0;
  std::vector<SwitchKind> switch_kinds;
  std::vector<ComPtr<FakeHaptics>> haptics;
  // Without a value the controller does not offer IGameControllerBatteryInfo at all.
  std::optional<Battery> battery;

  // These may be shorter than the announced counts, and are empty by default. A reading then fills
  // only the leading entries and leaves the rest of the caller's buffer as it was.
  std::vector<boolean> buttons;
  std::vector<SwitchPosition> switches;
  std::vector<double> axes;
  HRESULT reading_result = S_OK;
};

// The script is public and consulted at each call, so a test can plug the controller in, let the
// back end make its device, and then change what the next poll reads.
class FakeController final : public ComObject<IRawGameController, IRawGameController2,
                                              IGameController, IGameControllerBatteryInfo>
{
public:
  explicit FakeController(Controller script) : script(std::move(script)) {}

  HRESULT QueryInterface(REFIID id, void** object) override
  {
    // The class implements both interfaces, so the base class would hand them out whatever the
    // script says. The refusal has to come before that call, and it clears the out pointer as COM
    // requires of a failed query.
    if ((id == IRawGameController2::ID && !script.has_second_version) ||
        (id == IGameControllerBatteryInfo::ID && !script.battery))
    {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    return ComObject::QueryInterface(id, object);
  }

  HRESULT get_AxisCount(s32* count) override
  {
    *count = script.axis_count;
    return S_OK;
  }
  HRESULT get_ButtonCount(s32* count) override
  {
    *count = s32(script.button_labels.size());
    return S_OK;
  }
  HRESULT get_ForceFeedbackMotors(IInspectable**) override { return E_NOTIMPL; }
  HRESULT get_HardwareProductId(u16* id) override
  {
    *id = 0x00AB;
    return S_OK;
  }
  HRESULT get_HardwareVendorId(u16* id) override
  {
    *id = 0x1234;
    return S_OK;
  }
  HRESULT get_SwitchCount(s32* count) override
  {
    *count = s32(script.switch_kinds.size());
    return S_OK;
  }
  HRESULT GetButtonLabel(s32 button, s32* label) override
  {
    *label = script.button_labels.at(button);
    // The negative label is written out before the failure is returned, so a caller that ignores
    // the result would go on with a bad label. An index past the labels makes at() throw instead.
    return *label < 0 ? FAILURE : S_OK;
  }
  HRESULT GetCurrentReading(u32 button_count, boolean* buttons, u32 switch_count,
                            SwitchPosition* switches, u32 axis_count, double* axes,
                            u64* timestamp) override
  {
    // Returns before any buffer is touched, so a failed reading cannot disturb values that the
    // caller still holds from the previous one.
    if (FAILED(script.reading_result))
      return script.reading_result;
    // The smaller of the two sizes bounds each copy, which keeps it inside both the script's
    // vector and the caller's buffer. With five buttons asked for and an empty script, nothing is
    // written.
    std::copy_n(script.buttons.begin(), std::min<u32>(button_count, script.buttons.size()),
                buttons);
    std::copy_n(script.switches.begin(), std::min<u32>(switch_count, script.switches.size()),
                switches);
    std::copy_n(script.axes.begin(), std::min<u32>(axis_count, script.axes.size()), axes);
    *timestamp = 1;
    return S_OK;
  }
  HRESULT GetSwitchKind(s32 index, SwitchKind* kind) override
  {
    *kind = script.switch_kinds.at(index);
    return S_OK;
  }

  HRESULT get_SimpleHapticsControllers(HapticsList** list) override
  {
    // The pointers are first copied into a vector of the interface type, since MakeList needs the
    // exact element type and script.haptics holds pointers to the fake class.
    return HandOut(MakeList<RuntimeClass<ISimpleHapticsController>>(
                       std::vector<ComPtr<ISimpleHapticsController>>(script.haptics.begin(),
                                                                     script.haptics.end())),
                   list);
  }
  HRESULT get_NonRoamableId(HSTRING*) override { return E_NOTIMPL; }
  HRESULT get_DisplayName(HSTRING* name) override
  {
    if (!script.display_name)
      return FAILURE;
    *name = RuntimeString(*script.display_name).Detach();
    return S_OK;
  }

  HRESULT TryGetBatteryReport(IBatteryReport** report) override
  {
    // Relies on script.battery having a value. QueryInterface ensures that when the interface is
    // handed out; afterwards a test may replace the battery, but must not empty it while the back
    // end can still ask for a report.
    return HandOut(MakeComObject<FakeBatteryReport>(*script.battery), report);
  }

  Controller script;
};

class FakeGamepad final : public ComObject<IGamepad>
{
public:
  HRESULT get_Vibration(GamepadVibration*) override { return E_NOTIMPL; }
  HRESULT put_Vibration(GamepadVibration vibration) override
  {
    // Records are appended in order of arrival, so a test can check how many were sent as well as
    // what each one held.
    vibrations.push_back(vibration);
    return S_OK;
  }
  HRESULT GetCurrentReading(GamepadReading* current) override
  {
    if (FAILED(reading_result))
      return reading_result;
    *current = reading;
    return S_OK;
  }

  GamepadReading reading{};
  HRESULT reading_result = S_OK;
  std::vector<GamepadVibration> vibrations;
};

class FakeGamepads final : public ComObject<IGamepadStatics2>
{
public:
  HRESULT FromGameController(IGameController* controller, IGamepad** gamepad) override
  {
    *gamepad = nullptr;
    // Keeps two answers apart: a failure means the question could not be settled, while S_OK with
    // a null gamepad means that the controller is not a gamepad. A controller made by Plug alone
    // gets the second answer.
    if (fails)
      return FAILURE;
    for (const auto& [pad_controller, pad] : pads)
    {
      // The two pointers are to different interfaces of what may be one object, so their addresses
      // can differ even when the object is the same. Hence the comparison by identity and not by
      // pointer value.
      if (IsSameObject(pad_controller.Get(), controller))
        return HandOut(pad, gamepad);
    }
    return S_OK;
  }

  std::vector<std::pair<ComPtr<IRawGameController>, ComPtr<FakeGamepad>>> pads;
  bool fails = false;
};

class FakeWaveforms final : public ComObject<IKnownSimpleHapticsControllerWaveformsStatics>
{
public:
  HRESULT get_Click(u16* waveform) override { return Give(CLICK, waveform); }
  HRESULT get_BuzzContinuous(u16* waveform) override { return Give(BUZZ, waveform); }
  HRESULT get_RumbleContinuous(u16* waveform) override { return Give(RUMBLE, waveform); }

  // Tests build their haptics from these same constants. What matters is that the three differ
  // from each other and from 0x1234, which the haptics test uses as a waveform that is not known.
  static constexpr u16 CLICK = 0x1003;
  static constexpr u16 BUZZ = 0x1004;
  static constexpr u16 RUMBLE = 0x1005;

private:
  static HRESULT Give(u16 value, u16* waveform)
  {
    *waveform = value;
    return S_OK;
  }
};

class FakeRawControllers final : public ComObject<IRawGameControllerStatics>
{
public:
  HRESULT add_RawGameControllerAdded(RawGameControllerHandler* handler,
                                     EventRegistrationToken* token) override
  {
    return Register(added, handler, token);
  }
  HRESULT remove_RawGameControllerAdded(EventRegistrationToken token) override
  {
    return Unregister(added, token);
  }
  HRESULT add_RawGameControllerRemoved(RawGameControllerHandler* handler,
                                       EventRegistrationToken* token) override
  {
    return Register(removed, handler, token);
  }
  HRESULT remove_RawGameControllerRemoved(EventRegistrationToken token) override
  {
    return Unregister(removed, token);
  }
  HRESULT get_RawGameControllers(RawGameControllerList** list) override
  {
    if (listing_fails)
      return FAILURE;
    // The list is built from the controllers as they are at this moment. Pushing to the vector
    // later raises no event and does not reach a list already given out.
    return HandOut(MakeList<RuntimeClass<IRawGameController>>(controllers), list);
  }
  HRESULT FromGameController(IGameController*, IRawGameController**) override { return E_NOTIMPL; }

  // As the system does, on a thread of its own.
  static void Raise(const std::map<s64, ComPtr<RawGameControllerHandler>>& handlers,
                    IRawGameController* controller)
  {
    // The thread is joined, so each Invoke has returned by the time Raise does, and capturing by
    // reference is sound. That says nothing about whether the device list has changed yet, which
    // is why the tests poll for the result.
    std::thread([&] {
      for (const auto& [token, handler] : handlers)
        handler->Invoke(nullptr, controller);
    }).join();
  }

  std::vector<ComPtr<IRawGameController>> controllers;
  std::map<s64, ComPtr<RawGameControllerHandler>> added;
  std::map<s64, ComPtr<RawGameControllerHandler>> removed;
  bool listing_fails = false;
  bool registration_fails = false;

private:
  HRESULT Register(std::map<s64, ComPtr<RawGameControllerHandler>>& handlers,
                   RawGameControllerHandler* handler, EventRegistrationToken* token)
  {
    if (registration_fails)
      return FAILURE;
    // One counter serves both events, and it is raised before use: the first token is 1, the next
    // 2. No token is valid for both maps, so giving back an arrival token as a removal token finds
    // nothing.
    token->value = ++m_last_token;
    handlers.emplace(token->value, handler);
    return S_OK;
  }

  static HRESULT Unregister(std::map<s64, ComPtr<RawGameControllerHandler>>& handlers,
                            EventRegistrationToken token)
  {
    // Erasing reports how many entries went. A token that is unknown, or already given back,
    // yields 0 and so E_INVALIDARG.
    return handlers.erase(token.value) == 1 ? S_OK : E_INVALIDARG;
  }

  s64 m_last_token = 0;
};

class WGInputDevices : public InputFixture
{
protected:
  // Ends the back end before the fakes are released and before the destructor of InputFixture
  // runs.
  ~WGInputDevices() override { m_controllers.reset(); }

  // Only puts the controller in the list, without raising an event, so the back end learns of it
  // at the next population. The returned pointer and the list share one object, through which the
  // script can be changed later.
  ComPtr<FakeController> Plug(Controller script = {})
  {
    auto controller = MakeComObject<FakeController>(std::move(script));
    m_raw->controllers.push_back(controller);
    return controller;
  }

  // The pad is paired with the very controller that was put in the list. That pairing is what
  // makes FromGameController recognise it.
  ComPtr<FakeGamepad> PlugGamepad(Controller script = {})
  {
    auto gamepad = MakeComObject<FakeGamepad>();
    m_gamepads->pads.emplace_back(Plug(std::move(script)), gamepad);
    return gamepad;
  }

  void Start()
  {
    // The back end gets the same fakes that the fixture holds, so flags such as listing_fails
    // still take effect after the start. Event handlers are registered during construction, so
    // registration_fails has to be set before this call.
    m_controllers = std::make_unique<GameControllers>(
        g_controller_interface, RuntimeStatics{m_raw, m_gamepads, m_waveforms});
  }

  // Stops the back end and lets go of its devices.
  void Stop()
  {
    // Ending the back end does not take its devices out of the interface, so they are removed
    // separately. It goes first so that it is no longer there to add one behind the removal.
    m_controllers.reset();
    g_controller_interface.RemoveDevice(
        [](const auto& device) { return device.GetSource() == "WGInput"; });
  }

  void Populate()
  {
    g_controller_interface.PopulateUnderLock([this] { m_controllers->PopulateDevices(); });
  }

  // Starts the back end on the controllers plugged in, and gives the device of the first.
  std::shared_ptr<ciface::Core::Device> StartWithDevice(const std::string& name = "Pad")
  {
    Start();
    Populate();
    // Looks for the first device of that name, so a controller with another display name needs its
    // name passed in. Tests assert the pointer before using it.
    return g_controller_interface.LookUpDevice({"WGInput", 0, name});
  }

  static std::vector<std::string> DeviceNames()
  {
    std::vector<std::string> names;
    for (const auto& device : g_controller_interface.GetDevices())
    {
      if (device->GetSource() == "WGInput")
        names.push_back(device->GetName());
    }
    return names;
  }

  static std::vector<std::string> InputNames(const ciface::Core::Device& device)
  {
    std::vector<std::string> names;
    for (const auto& input : device.GetInputs())
      names.push_back(input->GetName());
    return names;
  }

  static double Read(const ciface::Core::Device& device, std::string_view input)
  {
    // A missing input is reported here, and NaN is returned in its place. As NaN equals nothing,
    // the caller's comparison fails too, instead of the test crashing on a null pointer.
    const auto* found = device.LookUpInput(input);
    EXPECT_TRUE(found) << input;
    return found ? found->GetState() : std::numeric_limits<double>::quiet_NaN();
  }

  ComPtr<FakeRawControllers> m_raw = MakeComObject<FakeRawControllers>();
  ComPtr<FakeGamepads> m_gamepads = MakeComObject<FakeGamepads>();
  ComPtr<FakeWaveforms> m_waveforms = MakeComObject<FakeWaveforms>();
  std::unique_ptr<GameControllers> m_controllers;
};

class IgnoringHandler final : public ComObject<RawGameControllerHandler>
{
public:
  HRESULT Invoke(IInspectable*, IRawGameController*) override { return S_OK; }
};

// Puts the four motors into one comparable value, in the order left, right, left trigger, right
// trigger. A record with NaN in it cannot be compared this way and has to be checked by member.
std::array<double, 4> Motors(const GamepadVibration& vibration)
{
  return {vibration.left_motor, vibration.right_motor, vibration.left_trigger,
          vibration.right_trigger};
}
}  // namespace

TEST(WGInputRuntime, ParameterisedInterfaceIdsFollowFromTheirSignatures)
{
  // The identifier of a parameterised interface is not declared anywhere but hashed from the
  // generic's identifier and the signatures of its arguments. One wrong character in a class name
  // or GUID would give an identifier that the runtime does not answer to, so the text is checked
  // before the hashes.
  EXPECT_EQ(RuntimeClass<IRawGameController>::Signature(),
            "rc(Windows.Gaming.Input.RawGameController;{7cad6d91-a7e1-4f71-9a78-33e9c5dfea62})");

  // Identifiers that the platform publishes for these instances.
  const struct
  {
    const char* name;
    GUID derived;
    GUID published;
  } cases[] = {
      {"vector view of strings",
       ParameterisedInterfaceId(IVectorView<Int32Type>::PARAMETERISED_ID, {"string"}),
       {0x2F13C006, 0xA03A, 0x5F69, {0xB0, 0x90, 0x75, 0xA4, 0x3E, 0x33, 0x42, 0x3E}}},
      {"reference to a 32-bit integer",
       IReference<Int32Type>::Id(),
       {0x548CEFBD, 0xBC8A, 0x5FA0, {0x8D, 0xF2, 0x95, 0x74, 0x40, 0xFC, 0x8B, 0xF4}}},
      {"handler of raw game controllers",
       RawGameControllerHandler::Id(),
       {0x00621C22, 0x42E8, 0x529F, {0x92, 0x70, 0x83, 0x6B, 0x32, 0x93, 0x1D, 0x72}}},
  };
  // Both sides are turned into text, so a mismatch prints two readable identifiers. GUID itself
  // has no printer for the test framework.
  for (const auto& test : cases)
    EXPECT_EQ(GuidSignature(test.derived), GuidSignature(test.published)) << test.name;
}

TEST(WGInputRuntime, TheSystemsRuntimeTakesTheInterfacesAsDeclared)
{
  // The inner scope releases the statics, list and handler before CoUninitialize, after which COM
  // objects must no longer be used.
  ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  {
    const RuntimeStatics statics = ActivateRuntimeStatics();
    ASSERT_TRUE(statics.raw_game_controllers);
    ASSERT_TRUE(statics.gamepads);

    // The list answers to the identifier derived for it, and not to a neighbour of it.
    ComPtr<RawGameControllerList> controllers;
    ASSERT_EQ(statics.raw_game_controllers->get_RawGameControllers(controllers.GetAddressOf()),
              S_OK);
    EXPECT_TRUE(Query<RawGameControllerList>(controllers.Get()));
    GUID neighbour = RawGameControllerList::Id();
    // Flips the lowest bit of the last byte, giving an identifier that differs in one bit. Its
    // refusal shows that the query above succeeded because of the exact identifier.
    neighbour.Data4[7] ^= 1;
    ComPtr<IUnknown> other;
    EXPECT_EQ(
        controllers->QueryInterface(neighbour, reinterpret_cast<void**>(other.GetAddressOf())),
        E_NOINTERFACE);

    // The handlers are taken and given back.
    EventRegistrationToken added, removed;
    // One handler serves both events; the two registrations are told apart by their tokens alone.
    const auto handler = MakeComObject<IgnoringHandler>();
    EXPECT_EQ(statics.raw_game_controllers->add_RawGameControllerAdded(handler.Get(), &added),
              S_OK);
    EXPECT_EQ(statics.raw_game_controllers->add_RawGameControllerRemoved(handler.Get(), &removed),
              S_OK);
    EXPECT_EQ(statics.raw_game_controllers->remove_RawGameControllerAdded(added), S_OK);
    EXPECT_EQ(statics.raw_game_controllers->remove_RawGameControllerRemoved(removed), S_OK);
  }
  CoUninitialize();
}

TEST_F(WGInputDevices, TheBackEndStartsAndPopulatesOnTheSystemsRuntime)
{
  const Support::LogCapture log(Common::Log::LogType::CI);
  {
    // Constructed without the fakes. The scope ends before the counts below, so messages logged
    // while stopping are included in them.
    GameControllers system(g_controller_interface);
    g_controller_interface.PopulateUnderLock([&] { system.PopulateDevices(); });
  }
  EXPECT_EQ(log.Count("Failed"), 0u);
  EXPECT_EQ(log.Count("PopulateDevices failed"), 0u);
}

TEST_F(WGInputDevices, NamesComeFromTheDisplayNameOrTheHardwareIds)
{
  // Covers three outcomes: a name is trimmed of spaces and tabs; a name that is blank after
  // trimming gives way to vendor and product id, each as four lower-case hex digits, so 0x00AB
  // becomes 00ab; and a name that cannot be read, by failure or for want of the second interface,
  // becomes plain Device.
  const struct
  {
    std::optional<std::wstring> display_name;
    bool has_second_version;
    const char* name;
    const char* message;
  } cases[] = {
      {L"  Arcade Pad \t", true, "Arcade Pad", nullptr},
      {L" ", true, "Device_1234:00ab", "WGInput: Empty device name, using Device_1234:00ab"},
      {std::nullopt, true, "Device", "WGInput: Failed to get device name, using Device"},
      {L"Pad", false, "Device", "WGInput: Failed to get device name, using Device"},
  };
  for (const auto& test : cases)
  {
    // A capture for each round, so that the count of 1 below refers to this case alone. Clearing
    // the controllers here and calling Stop at the end likewise keep one case's device out of the
    // next.
    const Support::LogCapture log(Common::Log::LogType::CI);
    m_raw->controllers.clear();
    Plug({.display_name = test.display_name, .has_second_version = test.has_second_version});
    Start();
    Populate();
    EXPECT_EQ(DeviceNames(), std::vector<std::string>{test.name}) << test.name;
    if (test.message)
    {
      EXPECT_EQ(log.Count(test.message), 1u) << test.name;
    }
    Stop();
  }
}

TEST_F(WGInputDevices, ARawControllerOffersItsLabelledButtonsItsAxesAndItsSwitches)
{
  // The reference outlives the temporary pointer that Plug returns because the list in m_raw also
  // owns the controller. It would dangle once that list is cleared.
  Controller& script = Plug({.button_labels = {9, 0, 69, -1, 44},
                             .axis_count = 1,
                             .switch_kinds = {SwitchKind::FourWay, SwitchKind::TwoWay}})
                           ->script;
  const auto device = StartWithDevice();
  ASSERT_TRUE(device);
  // Labels 9 and 44 give Button A and Circle. Those without a usable name, 0, 69 and the
  // unreadable -1, fall back to their index: 1, 2 and 3. The two-way switch offers only north and
  // south.
  EXPECT_EQ(InputNames(*device),
            (std::vector<std::string>{"Button A", "Button 1", "Button 2", "Button 3", "Circle",
                                      "Axis 0+", "Axis 0-", "Full Axis 0-", "Full Axis 0+",
                                      "Switch 0 N", "Switch 0 S", "Switch 0 W", "Switch 0 E",
                                      "Switch 1 N", "Switch 1 S"}));
  EXPECT_TRUE(device->GetOutputs().empty());
  EXPECT_EQ(device->GetSortPriority(), -1);

  // The axis value 0.75 runs on a scale from 0 to 1 and is spread to -1 to 1: 0.75 * 2 - 1 = 0.5.
  // The negative direction is the same number with its sign turned, not one clamped at 0.
  script.buttons = {1, 0, 0, 0, 1};
  script.axes = {0.75};
  device->UpdateInput();
  EXPECT_EQ(Read(*device, "Button A"), 1.0);
  EXPECT_EQ(Read(*device, "Button 1"), 0.0);
  EXPECT_EQ(Read(*device, "Circle"), 1.0);
  EXPECT_EQ(Read(*device, "Axis 0+"), 0.5);
  EXPECT_EQ(Read(*device, "Axis 0-"), -0.5);

  // By position, the directions that are pressed.
  const char* pressed[] = {"", "N", "NE", "E", "SE", "S", "SW", "W", "NW"};
  for (SwitchPosition position = 0; position <= 8; ++position)
  {
    // Both switches take the same position, so one pass checks both kinds. Position 2 is NE: N and
    // E read 1 on the four-way switch, while the two-way one shows N alone. Position 0 presses
    // nothing.
    script.switches = {position, position};
    device->UpdateInput();
    for (const char direction : std::string_view("NESW"))
    {
      const bool expected = std::string_view(pressed[position]).contains(direction);
      EXPECT_EQ(Read(*device, fmt::format("Switch 0 {}", direction)), expected ? 1.0 : 0.0)
          << position << direction;
      if (direction == 'N' || direction == 'S')
      {
        EXPECT_EQ(Read(*device, fmt::format("Switch 1 {}", direction)), expected ? 1.0 : 0.0)
            << position << direction << " of the two-way switch";
      }
    }
  }

  const Support::LogCapture log(Common::Log::LogType::CI);
  // The script's buttons are cleared along with the failure. Button A can then read 1 only if the
  // device kept its old state; had the buttons stayed pressed, the check would pass either way.
  script.reading_result = FAILURE;
  script.buttons = {0, 0, 0, 0, 0};
  device->UpdateInput();
  EXPECT_EQ(Read(*device, "Button A"), 1.0) << "the last reading stands";
  EXPECT_EQ(log.Count("WGInput: IRawGameController::GetCurrentReading failed: "), 1u);
  EXPECT_EQ(log.Count("(0x80004005)"), 1u);
}

TEST_F(WGInputDevices, AGamepadIsReadThroughItsReadingAndDrivesItsMotors)
{
  // The six raw axes are announced on purpose: none of them shows up as Axis inputs below, since
  // the gamepad reading supplies sticks and triggers. Button A still comes from the raw
  // controller's default label.
  const ComPtr<FakeGamepad> gamepad = PlugGamepad({.axis_count = 6});
  const auto device = StartWithDevice();
  ASSERT_TRUE(device);
  EXPECT_EQ(
      InputNames(*device),
      (std::vector<std::string>{"Button A", "Left X-", "Left X+", "Left Y-", "Left Y+", "Right X-",
                                "Right X+", "Right Y-", "Right Y+", "Trigger L", "Trigger R"}));
  std::vector<std::string> outputs;
  for (const auto& output : device->GetOutputs())
    outputs.push_back(output->GetName());
  EXPECT_EQ(outputs, (std::vector<std::string>{"Motor L", "Motor R", "Trigger L", "Trigger R"}));

  gamepad->reading = {.left_trigger = 0.125,
                      .right_trigger = 0.25,
                      .left_thumbstick_x = -0.5,
                      .right_thumbstick_y = 0.75};
  device->UpdateInput();
  // Each stick direction is signed: x at -0.5 gives 0.5 for Left X- and -0.5 for Left X+.
  EXPECT_EQ(Read(*device, "Left X-"), 0.5);
  EXPECT_EQ(Read(*device, "Left X+"), -0.5);
  EXPECT_EQ(Read(*device, "Right Y+"), 0.75);
  EXPECT_EQ(Read(*device, "Trigger L"), 0.125);
  EXPECT_EQ(Read(*device, "Trigger R"), 0.25);

  const Support::LogCapture log(Common::Log::LogType::CI);
  gamepad->reading_result = FAILURE;
  gamepad->reading.right_trigger = 0;
  device->UpdateInput();
  EXPECT_EQ(Read(*device, "Trigger R"), 0.25) << "the last reading stands";
  EXPECT_EQ(log.Count("WGInput: IGamepad::GetCurrentReading failed: "), 1u);

  // Each change sends the whole record; a state that is already there sends nothing, and NaN is
  // never already there.
  device->LookUpOutput("Motor R")->SetState(0.5);
  device->LookUpOutput("Motor R")->SetState(0.5);
  device->LookUpOutput("Trigger L")->SetState(1.0);
  const double nan = std::numeric_limits<double>::quiet_NaN();
  device->LookUpOutput("Motor L")->SetState(nan);
  device->LookUpOutput("Motor L")->SetState(nan);
  // Five calls leave four records. The second 0.5 equals the stored state and is dropped; both
  // NaNs go out, as NaN is unequal even to itself. The second record still carries 0.5 for the
  // right motor, which shows that earlier values are kept when another motor changes.
  ASSERT_EQ(gamepad->vibrations.size(), 4u);
  EXPECT_EQ(Motors(gamepad->vibrations[0]), (std::array{0.0, 0.5, 0.0, 0.0}));
  EXPECT_EQ(Motors(gamepad->vibrations[1]), (std::array{0.0, 0.5, 1.0, 0.0}));
  EXPECT_TRUE(std::isnan(gamepad->vibrations[3].left_motor));
  EXPECT_EQ(gamepad->vibrations[3].left_trigger, 1.0);
}

TEST_F(WGInputDevices, HapticFeedbackBecomesOutputsNamedAfterItsWaveform)
{
  const auto first = MakeComObject<FakeHaptics>(std::vector<u16>{FakeWaveforms::RUMBLE, 0x1234});
  const auto second =
      MakeComObject<FakeHaptics>(std::vector<u16>{FakeWaveforms::BUZZ, FakeWaveforms::CLICK});
  Plug({.haptics = {first, second}});
  // Starts before the device is made, because the unknown waveform is reported while its outputs
  // are being set up.
  const Support::LogCapture log(Common::Log::LogType::CI);
  const auto device = StartWithDevice();
  ASSERT_TRUE(device);
  std::vector<std::string> outputs;
  for (const auto& output : device->GetOutputs())
    outputs.push_back(output->GetName());
  // The number is the index of the haptics controller, not of the feedback in it, so Buzz and
  // Click share the 1. The unknown waveform gets no output but does not keep the others from being
  // added.
  EXPECT_EQ(outputs, (std::vector<std::string>{"Rumble 0", "Buzz 1", "Click 1"}));
  EXPECT_EQ(log.Count("WGInput: Unhandled haptics feedback waveform: 0x1234."), 1u);

  ciface::Core::Device::Output& rumble = *device->LookUpOutput("Rumble 0");
  rumble.SetState(0.3);
  rumble.SetState(0.3);
  ASSERT_EQ(first->sent.size(), 1u);
  EXPECT_EQ(first->sent[0].first, first->feedback[0].Get());
  EXPECT_EQ(first->sent[0].second, 0.3);
  EXPECT_EQ(first->stops, 0);
  // Zero goes out as StopFeedback and not as a feedback of intensity 0, so the sent list stays at
  // one entry.
  rumble.SetState(0);
  EXPECT_EQ(first->stops, 1);
  EXPECT_EQ(first->sent.size(), 1u);

  device->LookUpOutput("Click 1")->SetState(1.0);
  ASSERT_EQ(second->sent.size(), 1u);
  // Click is the second entry of the second controller. Checking the address shows that the output
  // holds on to its own feedback and not merely the first one in the list.
  EXPECT_EQ(second->sent[0].first, second->feedback[1].Get());
}

// Charging and idle count as 100 without any capacity. An absent battery is 0 even though 300 of
// 600 would make 50. Discharging is remaining over full: 150 / 600 * 100 = 25. With the full
// capacity unknown or 0 there is no ratio to form, and then the Battery input is left out
// altogether.
TEST_F(WGInputDevices, TheBatteryLevelFollowsTheReport)
{
  const struct
  {
    const char* name;
    std::optional<Battery> battery;
    std::optional<double> level;
  } cases[] = {
      {"charging", Battery{BatteryStatus::Charging}, 100},
      {"idle", Battery{BatteryStatus::Idle}, 100},
      {"no battery in it", Battery{BatteryStatus::NotPresent, 600, 300}, 0},
      {"discharging", Battery{BatteryStatus::Discharging, 600, 150}, 25},
      {"discharging without a full capacity", Battery{BatteryStatus::Discharging, {}, 150}, {}},
      {"discharging with a full capacity of 0", Battery{BatteryStatus::Discharging, 0, 150}, {}},
      {"no battery information", std::nullopt, {}},
  };
  for (const auto& test : cases)
  {
    m_raw->controllers.clear();
    Plug({.battery = test.battery});
    const auto device = StartWithDevice();
    ASSERT_TRUE(device) << test.name;
    const auto* battery = device->LookUpInput("Battery");
    EXPECT_EQ(battery != nullptr, test.level.has_value()) << test.name;
    if (battery && test.level)
    {
      EXPECT_EQ(battery->GetState(), *test.level) << test.name;
      EXPECT_FALSE(battery->CanBeDetected()) << test.name;
    }
    Stop();
  }

  // The level is read again at every poll.
  m_raw->controllers.clear();
  Controller& script = Plug({.battery = Battery{BatteryStatus::Charging}})->script;
  const auto device = StartWithDevice();
  ASSERT_TRUE(device);
  // Replaces the report behind an existing device: 200 / 800 * 100 = 25, down from the 100 it had
  // while charging.
  script.battery = Battery{BatteryStatus::Discharging, 800, 200};
  device->UpdateInput();
  EXPECT_EQ(Read(*device, "Battery"), 25);
}

TEST_F(WGInputDevices, AControllerWithoutControlsIsNotAdded)
{
  // With no labels, and no axes, switches, haptics or battery by default, nothing is left to
  // offer. The second controller has its default button, and shows that the empty one does not
  // stop the population.
  Plug({.button_labels = {}});
  Plug({.display_name = L"Other"});
  Start();
  Populate();
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"Other"});
}

TEST_F(WGInputDevices, ArrivalsAndRemovalsReachTheListWithoutAPopulation)
{
  // Made directly and not through Plug, so the list of the runtime stays empty and the events are
  // the only way these two can become known.
  const ComPtr<FakeController> pad = MakeComObject<FakeController>(Controller{});
  const ComPtr<FakeController> stick =
      MakeComObject<FakeController>(Controller{.display_name = L"Stick"});
  Start();
  ASSERT_EQ(m_raw->added.size(), 1u);
  ASSERT_EQ(m_raw->removed.size(), 1u);

  FakeRawControllers::Raise(m_raw->added, pad.Get());
  ASSERT_TRUE(PollUntil([] { return DeviceNames() == std::vector<std::string>{"Pad"}; }));

  // Events are handled in order, so once the stick is there the second arrival of the pad is done.
  FakeRawControllers::Raise(m_raw->added, pad.Get());
  FakeRawControllers::Raise(m_raw->added, stick.Get());
  ASSERT_TRUE(PollUntil([] { return DeviceNames().size() == 2; }));
  EXPECT_EQ(std::ranges::count(DeviceNames(), "Pad"), 1);

  FakeRawControllers::Raise(m_raw->removed, pad.Get());
  ASSERT_TRUE(PollUntil([] { return DeviceNames() == std::vector<std::string>{"Stick"}; }));

  // A population re-creates the devices of the listed controllers, and leaves the others.
  m_raw->controllers = {stick, pad};
  Populate();
  Populate();
  EXPECT_EQ(DeviceNames().size(), 2u);

  // What is queued when the back end stops is handled first; then the handlers are given back.
  FakeRawControllers::Raise(m_raw->removed, stick.Get());
  // Ending the back end waits for the queued removal, so the names can be checked at once without
  // polling. Pad remains because devices outlive the back end.
  m_controllers.reset();
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"Pad"});
  EXPECT_TRUE(m_raw->added.empty());
  EXPECT_TRUE(m_raw->removed.empty());
}

TEST_F(WGInputDevices, FailuresOfTheRuntimeAreLoggedAndLoseNothing)
{
  const ComPtr<FakeController> pad = Plug();
  m_raw->registration_fails = true;
  {
    const Support::LogCapture log(Common::Log::LogType::CI);
    Start();
    EXPECT_EQ(log.Count("WGInput: Failed to register event handlers"), 1u);
  }
  Populate();
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"Pad"}) << "population works without events";

  // From here the log covers the rest of the test, so each message below is expected exactly once
  // over all the remaining steps.
  const Support::LogCapture log(Common::Log::LogType::CI);
  m_raw->listing_fails = true;
  Populate();
  EXPECT_EQ(log.Count("WGInput: PopulateDevices failed"), 1u);
  // A failed listing must leave the existing devices in place, so the list has to be fetched
  // before old devices are dropped.
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"Pad"});

  // Called directly and not through a raised event, so the outcome can be checked right after the
  // call. 7 is neither an arrival nor a removal; it is logged and changes nothing.
  m_controllers->HandleAddRemoveEvent({7, pad});
  EXPECT_EQ(log.Count("WGInput: Invalid add/remove controller event: 7"), 1u);
  EXPECT_EQ(DeviceNames(), std::vector<std::string>{"Pad"});

  // Makes FromGameController fail outright, unlike its null answer for a controller that is not a
  // gamepad. The arrival of a known controller first removes its device and then builds a new one,
  // so a failure in between leaves none.
  m_gamepads->fails = true;
  m_controllers->HandleAddRemoveEvent({AddRemoveEvent::Added, pad});
  EXPECT_EQ(log.Count("WGInput: Failed to add device Pad"), 1u);
  EXPECT_TRUE(DeviceNames().empty()) << "the old device went, and no new one came";
}
