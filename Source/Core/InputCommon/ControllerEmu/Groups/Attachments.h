// The things that can be plugged into a controller, and the choice among them. Each has groups of
// its own, stored under its name.

#pragma once

#include "InputCommon/ControllerEmu/EmulatedController.h"

namespace ControllerEmu
{
class Attachments final : public ControlGroup
{
public:
  using List = std::vector<std::unique_ptr<ControlGroupContainer>>;

  explicit Attachments(const std::string& name) : ControlGroup(name, GroupType::Attachments) {}

  // The first one is used whenever no other is selected.
  void AddAttachment(std::unique_ptr<ControlGroupContainer> attachment);
  const List& GetAttachmentList() const { return m_attachments; }

  u32 GetSelectedAttachment() const;
  void SetSelectedAttachment(u32 index) { m_selection.SetValue(int(index)); }
  SubscribableSettingValue& GetSelection() { return m_selection; }
  NumericSetting<int>& GetSelectionSetting() { return m_selection_setting; }

  // The selection is stored as an attachment's name, or as an expression that gives an index.
  void LoadConfig(const IniDocument::Section& section, const std::string& prefix) override;
  void SaveConfig(IniDocument::Section& section, const std::string& prefix) const override;
  void UpdateReferences(const BindingEnvironment& environment) override;

private:
  SubscribableSettingValue m_selection;
  NumericSetting<int> m_selection_setting{m_selection, {}, 0, 0, 0};
  List m_attachments;
};
}  // namespace ControllerEmu
