// A source of host input, such as the keyboard or a gamepad, with its named inputs and outputs.
// A device's controls are fixed once it has been added to the controller interface.

#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Common/CommonTypes.h"

namespace ciface::Core
{
enum class RefreshStatus
{
  // The device is to be removed.
  Error,
  Success,
};

// Whether an input may be picked by waiting for the player to press something. Positions and
// sensors never rest, so they may not.
enum class Detectable : bool
{
  No,
  Yes,
};

class Device
{
public:
  class Input;
  class Output;

  class Control
  {
  public:
    explicit Control(std::string name) : m_name(std::move(name)) {}
    virtual ~Control() = default;

    const std::string& GetName() const { return m_name; }
    virtual Input* AsInput() { return nullptr; }
    virtual Output* AsOutput() { return nullptr; }
    virtual bool MatchesName(std::string_view name) const { return name == m_name; }
    // Can be bound, but is not offered in lists.
    virtual bool IsUnlisted() const { return false; }

  private:
    std::string m_name;
  };

  // An axis is two inputs, its low and its high half.
  class Input : public Control
  {
  public:
    explicit Input(std::string name, Detectable detectable = Detectable::Yes)
        : Control(std::move(name)), m_detectable(detectable)
    {
    }

    Input* AsInput() final { return this; }
    bool CanBeDetected() const { return m_detectable == Detectable::Yes; }
    virtual double GetState() const = 0;
    virtual bool IncludesInput(const Input*) const { return false; }

  private:
    Detectable m_detectable;
  };

  class Output : public Control
  {
  public:
    using Control::Control;

    Output* AsOutput() final { return this; }
    virtual void SetState(double state) = 0;
  };

  Device() = default;
  Device(const Device&) = delete;
  Device& operator=(const Device&) = delete;
  virtual ~Device();

  virtual std::string GetName() const = 0;
  virtual std::string GetSource() const = 0;
  virtual RefreshStatus UpdateInput() { return RefreshStatus::Success; }
  // False once the physical device is gone.
  virtual bool IsValid() const { return true; }
  // Not tied to one physical device.
  virtual bool IsVirtual() const { return false; }
  virtual std::optional<s32> GetPreferredId() const { return std::nullopt; }
  // Higher priorities are listed first. A device below 0 never becomes the default device.
  virtual s32 GetSortPriority() const { return 0; }

  // Tells apart the devices of one source and name.
  s32 GetId() const { return m_id; }
  void SetId(s32 id) { m_id = id; }
  std::string GetFullName() const;

  const std::vector<std::unique_ptr<Input>>& GetInputs() const { return m_inputs; }
  const std::vector<std::unique_ptr<Output>>& GetOutputs() const { return m_outputs; }
  bool HasControls() const { return !m_inputs.empty() || !m_outputs.empty(); }
  Input* LookUpInput(std::string_view name) const;
  Output* LookUpOutput(std::string_view name) const;

protected:
  void AddInput(std::unique_ptr<Input> input) { m_inputs.push_back(std::move(input)); }
  void AddOutput(std::unique_ptr<Output> output) { m_outputs.push_back(std::move(output)); }
  // One name for a key that the keyboard has twice.
  void AddMergedInput(std::string name, std::string_view first, std::string_view second);
  // Adds the two halves, and the whole axis in either direction.
  void AddAxisInputs(std::unique_ptr<Input> low, std::unique_ptr<Input> high);

private:
  s32 m_id = 0;
  std::vector<std::unique_ptr<Input>> m_inputs;
  std::vector<std::unique_ptr<Output>> m_outputs;
};

// An input whose state is whatever `read` returns.
template <typename Reader>
std::unique_ptr<Device::Input> MakeInput(std::string name, Reader read,
                                         Detectable detectable = Detectable::Yes)
{
  struct ReaderInput final : Device::Input
  {
    ReaderInput(std::string name, Reader read, Detectable detectable)
        : Input(std::move(name), detectable), m_read(std::move(read))
    {
    }
    double GetState() const override { return m_read(); }

    Reader m_read;
  };
  return std::make_unique<ReaderInput>(std::move(name), std::move(read), detectable);
}

// An output that hands its states to `write`.
template <typename Writer>
std::unique_ptr<Device::Output> MakeOutput(std::string name, Writer write)
{
  struct WriterOutput final : Device::Output
  {
    WriterOutput(std::string name, Writer write)
        : Output(std::move(name)), m_write(std::move(write))
    {
    }
    void SetState(double state) override { m_write(state); }

    Writer m_write;
  };
  return std::make_unique<WriterOutput>(std::move(name), std::move(write));
}

// The last character in the name of an axis's half.
constexpr char AxisSign(double direction)
{
  return direction < 0 ? '-' : '+';
}

// The last characters in the names of a hat's four inputs.
constexpr std::string_view HAT_DIRECTIONS = "NESW";
}  // namespace ciface::Core
