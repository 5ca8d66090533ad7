/*
 * Keeps the pluggable containers and the selected index, and extends loading, saving and binding
 * to each container, selected or not.
 */
#include "InputCommon/ControllerEmu/Groups/Attachments.h"

namespace ControllerEmu
{
void Attachments::AddAttachment(std::unique_ptr<ControlGroupContainer> attachment)
{
  m_attachments.push_back(std::move(attachment));
}

u32 Attachments::GetSelectedAttachment() const
{
  const u32 index = u32(m_selection.GetValue());
  // A negative selection wraps to a large unsigned number, so -1 falls back to index 0 just as an
  // index past the end does.
  return index < m_attachments.size() ? index : 0;
}

void Attachments::LoadConfig(const IniDocument::Section& section, const std::string& prefix)
{
  ControlGroup::LoadConfig(section, prefix);

  std::string selection;
  section.Get(prefix + GetName(), &selection);
  // Resetting first means that text matching no attachment name does not leave the previous index
  // behind.
  m_selection.SetValue(0);
  m_selection.GetInputReference().SetExpression(selection);

  for (u32 index = 0; index < m_attachments.size(); ++index)
  {
    const std::string name = m_attachments[index]->GetName();
    m_attachments[index]->LoadGroupsConfig(section, prefix + name + '/');
    // The text was set as an expression above; a match with a name selects by index instead.
    if (name == selection)
      SetSelectedAttachment(index);
  }
}

void Attachments::SaveConfig(IniDocument::Section& section, const std::string& prefix) const
{
  ControlGroup::SaveConfig(section, prefix);

  // Index 0 is returned even for an empty list, in which case at() throws, so an attachment must
  // exist before saving without an expression.
  StoreUnlessDefault(section, prefix + GetName(),
                     m_selection.HasNoExpression()
                         ? m_attachments.at(GetSelectedAttachment())->GetName()
                         : m_selection.GetInputReference().GetExpression(),
                     "None");
  for (const auto& attachment : m_attachments)
    attachment->SaveGroupsConfig(section, prefix + attachment->GetName() + '/');
}

void Attachments::UpdateReferences(const BindingEnvironment& environment)
{
  ControlGroup::UpdateReferences(environment);
  m_selection.GetInputReference().UpdateReference(environment);
  // Each container takes the state lock again, which works because the mutex is recursive.
  for (const auto& attachment : m_attachments)
    attachment->UpdateReferences(environment);
}
}  // namespace ControllerEmu
