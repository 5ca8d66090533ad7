/*
 * Drives each resource through its tasks in order: reset, primary data, dependency data,
 * processing, done. A request runs as many steps as it can and leaves the current task in place
 * when one is pending, so the next request resumes there. Notices from assets send the task back
 * to the reset step and spread to the dependents, which are thereby rebuilt too.
 */
#include "VideoCommon/Resources/Resource.h"

#include "Common/Logging/Log.h"

namespace VideoCommon
{
Resource::Resource(ResourceContext context) : m_context(std::move(context)) {}

template <typename Notice>
void Resource::PassOn(Notice notice)
{
  // Resources that use each other in a loop hear each notice once.
  if (m_notifying)
    return;
  m_notifying = true;
  for (Resource* dependent : m_dependents)
    (dependent->*notice)();
  m_notifying = false;
}

void Resource::NotifyAssetChanged()
{
  if (m_notifying)
    return;
  m_state = State::Pending;
  m_task = Task::ResetData;
  PassOn(&Resource::NotifyAssetChanged);
}

void Resource::NotifyAssetFailed()
{
  if (m_notifying)
    return;
  // A failed resource ignores requests until a change notice or a restart makes it pending again.
  m_state = State::Failed;
  m_task = Task::ResetData;
  PassOn(&Resource::NotifyAssetFailed);
}

void Resource::NotifyUnloadRequested()
{
  if (m_notifying)
    return;
  OnUnloadRequested();
  PassOn(&Resource::NotifyUnloadRequested);
}

void Resource::Restart()
{
  m_state = State::Pending;
  m_task = Task::ResetData;
}

void Resource::MarkActiveAndProcess()
{
  if (m_processing)
  {
    // Reached again from its own tasks: the resources ask for each other in a loop.
    m_state = State::Failed;
    return;
  }
  MarkAsActive();
  if (m_state == State::Failed)
    return;
  // Stays set across Process, so a dependency that requests this resource again takes the branch
  // above. The failed state set there is seen by the outer Process after its current step.
  m_processing = true;
  Process();
  m_processing = false;
}

void Resource::Process()
{
  while (true)
  {
    TaskResult result;
    Task next;
    switch (m_task)
    {
    case Task::ResetData:
      ResetData();
      m_task = Task::CollectPrimaryData;
      continue;
    case Task::CollectPrimaryData:
      result = CollectPrimaryData();
      if (result == TaskResult::Pending)
      {
        // Only this step waits for the resource's own asset, so only here is the asset marked as
        // pending.
        MarkAsPending();
        return;
      }
      next = Task::CollectDependencyData;
      break;
    case Task::CollectDependencyData:
      result = CollectDependencyData();
      next = Task::ProcessData;
      break;
    case Task::ProcessData:
      result = ProcessData();
      next = Task::Done;
      break;
    case Task::Done:
      return;
    default:
      LOG_ERROR(Video, "Unknown task '{}' for resource '{}'", u32(m_task),
                m_context.primary_asset_id);
      return;
    }

    // The state is checked as well as the result, because a nested request may have failed this
    // resource while the step itself reported success.
    if (result == TaskResult::Error || m_state == State::Failed)
    {
      m_state = State::Failed;
      return;
    }
    // The task is not advanced, so the same step runs again at the next request and must tolerate
    // being repeated.
    if (result == TaskResult::Pending)
      return;
    m_task = next;
    if (m_task == Task::Done)
    {
      m_state = State::Ready;
      return;
    }
  }
}
}  // namespace VideoCommon
