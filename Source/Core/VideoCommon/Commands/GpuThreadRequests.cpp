/*
 * Passes work from the CPU thread to the video thread through a linked list without a lock. The
 * producer fills the empty tail, links a new one and only then raises the count; the consumer
 * touches the head only while the count is nonzero. In immediate mode the list is bypassed.
 */
#include "VideoCommon/Commands/GpuThreadRequests.h"

#include "Core/System.h"
#include "VideoCommon/Commands/Fifo.h"
#include "VideoCommon/Vertices/VertexManagerBase.h"

namespace
{
thread_local bool t_running_request = false;
}  // namespace

GpuThreadRequests& GpuThreadRequests::GetInstance()
{
  static GpuThreadRequests instance;
  return instance;
}

GpuThreadRequests::GpuThreadRequests() : m_tail(new Node), m_head(m_tail) {}

GpuThreadRequests::~GpuThreadRequests()
{
  Clear();
  delete m_head;
}

void GpuThreadRequests::PushRequest(Request request)
{
  if (IsImmediateMode())
  {
    request();
    return;
  }

  m_tail->request = std::move(request);
  m_tail->next = new Node;
  m_tail = m_tail->next;
  m_count.Increment();
  Core::System::GetInstance().GetFifo().WakeForRequest();
}

void GpuThreadRequests::WaitUntilEmpty()
{
  m_count.WaitForZero();
}

// A request may look at the framebuffer, so what has been batched is drawn first.
void GpuThreadRequests::FlushAndRunAll()
{
  g_vertex_manager->Flush();
  while (m_count.Get() != 0)
  {
    t_running_request = true;
    m_head->request();
    t_running_request = false;
    // The count drops only after the request has returned, so WaitUntilEmpty also waits for the
    // one being run.
    PopHead();
  }
}

bool GpuThreadRequests::IsRunningRequest()
{
  return t_running_request;
}

void GpuThreadRequests::Clear()
{
  while (m_count.Get() != 0)
    PopHead();
}

void GpuThreadRequests::PopHead()
{
  delete std::exchange(m_head, m_head->next);
  m_count.Decrement();
}
