// The Wii's Bluetooth stack in miniature, through the IPC registers: it resets the controller,
// enables page scan, accepts the remote of slot 0 that asks to connect, answers its two HID
// channels, sets data report mode 0x37 and then checks that reports come at 200 a second, each
// with the next step of the host's scripted buttons. It prints each packet of the exchange as an
// "hci" line: "cmd" or "acl-out" for what it sends, "event" or "acl-in" for what comes, and the
// bytes in hexadecimal; once reports flow it prints no more, so that the host can watch the pump
// run on its own.

#include "runtime/console.h"
#include "runtime/ios.h"
#include "runtime/string.h"

// Four IPC requests carry the traffic: two reads that stay pending, for events and for ACL data,
// and one command and one data packet that are sent and waited for. Replies may arrive in a
// different order from the sends, so the waiting loops hand them to dispatch, which queues
// received packets, posts the read again or marks a send as done. wait_event and wait_frame take
// packets from their own queues in order of arrival. main opens the device and posts both reads,
// then goes through set-up, connection, channels and reports, where an unexpected packet fails a
// check.
#define USBV0_CTRLMSG 0
#define USBV0_BLKMSG 1
#define USBV0_INTRMSG 2
#define ENDPOINT_EVENTS 0x81
#define ENDPOINT_ACL_IN 0x82
#define ENDPOINT_ACL_OUT 0x02

#define EVENT_CONNECTION_COMPLETE 0x03
#define EVENT_CONNECTION_REQUEST 0x04
#define EVENT_COMMAND_COMPLETE 0x0E
#define EVENT_COMMAND_STATUS 0x0F
#define EVENT_ROLE_CHANGE 0x12

#define L2CAP_CONNECT_REQ 0x02
#define L2CAP_CONNECT_RSP 0x03
#define L2CAP_CONFIG_REQ 0x04
#define L2CAP_CONFIG_RSP 0x05
#define PSM_HID_CONTROL 0x11
#define PSM_HID_INTERRUPT 0x13

// The time base ticks at a quarter of the Wii's 243 MHz bus clock.
#define WII_TIME_BASE_HZ 60750000u
#define REPORTS 100
#define BUTTON_A 0x0800

static s32 s_fd;

// One pending read of each kind, one command and one packet out at a time.
static IOSRequest s_event_request, s_acl_request, s_command_request, s_out_request;
static u8 s_event_buffer[1024] DMA_ALIGNED;
static u8 s_acl_buffer[512] DMA_ALIGNED;
static u8 s_command_buffer[64] DMA_ALIGNED;
static u8 s_out_buffer[64] DMA_ALIGNED;
static IOSVector s_event_vectors[3], s_acl_vectors[3], s_command_vectors[7], s_out_vectors[3];

// The scalars of the requests' in vectors, each in a line of its own.
typedef struct
{
  u8 value;
} __attribute__((aligned(32))) Byte;
typedef struct
{
  u16 value;
} __attribute__((aligned(32))) Half;
static Byte s_event_endpoint, s_acl_endpoint, s_out_endpoint;
static Half s_event_length, s_acl_length, s_out_length;
static Byte s_request_type, s_request, s_unused;
static Half s_value, s_index, s_setup_length;

// What has come in and is not yet looked at.
#define QUEUED 32
typedef struct
{
  u8 bytes[260];
  u32 size;
} Received;
// Events and frames queue apart, so waiting for one kind keeps what arrives of the other.
static Received s_events[QUEUED], s_frames[QUEUED];
static u32 s_event_first, s_event_count, s_frame_first, s_frame_count;
static volatile int s_command_done, s_out_done;

static u16 swap16(u16 value)
{
  return (u16)(value << 8 | value >> 8);
}

// HCI and L2CAP fields are little-endian and the CPU is big-endian, so they are assembled byte by
// byte.
static u16 le16(const u8* bytes)
{
  return (u16)(bytes[0] | bytes[1] << 8);
}

static void put16(u8* bytes, u16 value)
{
  bytes[0] = (u8)value;
  bytes[1] = (u8)(value >> 8);
}

static void set_vector(IOSVector* vector, void* address, u32 size)
{
  vector->address = (u32)address;
  vector->size = size;
}

// The request refers to the vectors, scalars and buffer until its reply comes, so they must be
// static and belong to this request alone while it is pending.
static void post_read(IOSRequest* request, IOSVector* vectors, u32 code, Byte* endpoint, u8 number,
                      Half* length, void* buffer, u32 size)
{
  endpoint->value = number;
  length->value = (u16)size;
  set_vector(&vectors[0], &endpoint->value, 1);
  set_vector(&vectors[1], &length->value, 2);
  set_vector(&vectors[2], buffer, size);
  ios_prepare_ioctlv(request, s_fd, code, 2, 1, vectors);
  ios_send(request);
}

static void post_event_read(void)
{
  post_read(&s_event_request, s_event_vectors, USBV0_INTRMSG, &s_event_endpoint, ENDPOINT_EVENTS,
            &s_event_length, s_event_buffer, sizeof(s_event_buffer));
}

static void post_acl_read(void)
{
  post_read(&s_acl_request, s_acl_vectors, USBV0_BLKMSG, &s_acl_endpoint, ENDPOINT_ACL_IN,
            &s_acl_length, s_acl_buffer, sizeof(s_acl_buffer));
}

static int s_tracing = 1;

static void trace(const char* kind, const u8* bytes, u32 size)
{
  if (!s_tracing)
    return;
  print("hci %s", kind);
  for (u32 i = 0; i < size; ++i)
    print(" %02x", bytes[i]);
  print("\n");
}

// An error or empty result, an oversized packet or a 33rd unread one fails here instead of
// overwriting. With first at 30 and 3 waiting, the packet goes to slot 33 % 32 = 1.
static void keep(Received* queue, u32 first, u32* count, const u8* bytes, s32 size)
{
  CHECK(size > 0 && size <= (s32)sizeof(queue[0].bytes));
  CHECK(*count < QUEUED);
  Received* slot = &queue[(first + *count) % QUEUED];
  memcpy(slot->bytes, bytes, (u32)size);
  slot->size = (u32)size;
  ++*count;
}

static void dispatch(IOSRequest* reply)
{
  if (reply == &s_event_request)
  {
    invalidate_data_cache(s_event_buffer, sizeof(s_event_buffer));
    // The packet is copied and traced before the read is posted again, because the next one lands
    // in the same buffer.
    keep(s_events, s_event_first, &s_event_count, s_event_buffer, reply->result);
    trace("event", s_event_buffer, (u32)reply->result);
    post_event_read();
  }
  else if (reply == &s_acl_request)
  {
    invalidate_data_cache(s_acl_buffer, sizeof(s_acl_buffer));
    keep(s_frames, s_frame_first, &s_frame_count, s_acl_buffer, reply->result);
    trace("acl-in", s_acl_buffer, (u32)reply->result);
    post_acl_read();
  }
  else if (reply == &s_command_request)
  {
    s_command_done = 1;
  }
  else if (reply == &s_out_request)
  {
    CHECK_EQUAL(reply->result, 0);
    s_out_done = 1;
  }
  else
  {
    check_failed("a reply to no request", __LINE__);
  }
}

// Sends the opcode, the parameter count and up to 61 bytes of parameters, and returns once the IPC
// request is answered. The controller's own answer is an event, which the caller must wait for
// separately.
static void hci_command(u16 opcode, const u8* parameters, u8 size)
{
  put16(s_command_buffer, opcode);
  s_command_buffer[2] = size;
  memcpy(s_command_buffer + 3, parameters, size);
  s_request_type.value = 0x20;
  s_request.value = 0;
  s_value.value = 0;
  s_index.value = 0;
  // The USB setup packet is little-endian, unlike the lengths given with the reads: 3 becomes
  // 0x0300.
  s_setup_length.value = swap16((u16)(3 + size));
  set_vector(&s_command_vectors[0], &s_request_type.value, 1);
  set_vector(&s_command_vectors[1], &s_request.value, 1);
  set_vector(&s_command_vectors[2], &s_value.value, 2);
  set_vector(&s_command_vectors[3], &s_index.value, 2);
  set_vector(&s_command_vectors[4], &s_setup_length.value, 2);
  set_vector(&s_command_vectors[5], &s_unused.value, 1);
  set_vector(&s_command_vectors[6], s_command_buffer, 3u + size);
  ios_prepare_ioctlv(&s_command_request, s_fd, USBV0_CTRLMSG, 6, 1, s_command_vectors);
  trace("cmd", s_command_buffer, 3u + size);
  // Cleared first, or the 1 left by the previous command would end the wait at once. Events that
  // overtake the reply are queued meanwhile.
  s_command_done = 0;
  ios_send(&s_command_request);
  while (!s_command_done)
    dispatch(ios_wait_reply());
  CHECK_EQUAL(s_command_request.result, 3u + size);
}

// The next event of that code; the controller's packet counts between are passed over.
static const Received* wait_event(u8 code)
{
  for (;;)
  {
    while (s_event_count == 0)
      dispatch(ios_wait_reply());
    // The slot is given back before the caller reads it. Its bytes last until keep comes round the
    // ring to it, so they must not be relied on across long waits.
    const Received* event = &s_events[s_event_first];
    s_event_first = (s_event_first + 1) % QUEUED;
    --s_event_count;
    if (event->bytes[0] == code)
      return event;
    // Callers must therefore ask for events in the order in which the controller sends them.
    CHECK_EQUAL(event->bytes[0], 0x13);
  }
}

static const Received* wait_frame(void)
{
  while (s_frame_count == 0)
    dispatch(ios_wait_reply());
  const Received* frame = &s_frames[s_frame_first];
  s_frame_first = (s_frame_first + 1) % QUEUED;
  --s_frame_count;
  return frame;
}

static void send_l2cap(u16 handle, u16 channel, const u8* payload, u16 size)
{
  // The four bits above the handle are packet flags, left 0 here and masked off in the frames that
  // arrive.
  put16(s_out_buffer, handle);
  // The ACL length counts the L2CAP header too: a payload of 4 gives 8 here, 4 in the next field
  // and 12 bytes in all. The buffer has room for a payload of 56.
  put16(s_out_buffer + 2, (u16)(size + 4));
  put16(s_out_buffer + 4, size);
  put16(s_out_buffer + 6, channel);
  memcpy(s_out_buffer + 8, payload, size);
  s_out_endpoint.value = ENDPOINT_ACL_OUT;
  s_out_length.value = (u16)(size + 8);
  set_vector(&s_out_vectors[0], &s_out_endpoint.value, 1);
  set_vector(&s_out_vectors[1], &s_out_length.value, 2);
  set_vector(&s_out_vectors[2], s_out_buffer, size + 8u);
  ios_prepare_ioctlv(&s_out_request, s_fd, USBV0_BLKMSG, 2, 1, s_out_vectors);
  trace("acl-out", s_out_buffer, size + 8u);
  s_out_done = 0;
  ios_send(&s_out_request);
  while (!s_out_done)
    dispatch(ios_wait_reply());
}

// Channel 1 is L2CAP's signalling channel. At most 28 bytes of data fit, and the local buffer may
// go at return because send_l2cap copies it.
static void send_signal(u16 handle, u8 code, u8 identifier, const u8* data, u16 size)
{
  u8 signal[32];
  signal[0] = code;
  signal[1] = identifier;
  put16(signal + 2, size);
  memcpy(signal + 4, data, size);
  send_l2cap(handle, 1, signal, (u16)(size + 4));
}

static void check_command_complete(u16 opcode)
{
  const Received* event = wait_event(EVENT_COMMAND_COMPLETE);
  // The opcode follows the event code, the length and the number of commands that the controller
  // will take.
  CHECK_EQUAL(le16(event->bytes + 3), opcode);
}

// The two ends number the same channel differently; theirs is 0 until the remote's connection
// request supplies it.
typedef struct
{
  u16 psm;
  u16 ours;
  u16 theirs;
  int configured_by_them;
  int configured_by_us;
} Channel;

static Channel s_channels[2] = {{PSM_HID_CONTROL, 0x80, 0, 0, 0},
                                {PSM_HID_INTERRUPT, 0x81, 0, 0, 0}};

static Channel* channel_by_ours(u16 ours)
{
  for (int i = 0; i < 2; ++i)
  {
    if (s_channels[i].ours == ours)
      return &s_channels[i];
  }
  check_failed("a channel that was never opened", __LINE__);
}

// The remote opens both channels; each side configures the other's end.
static void answer_channels(u16 handle)
{
  while (!(s_channels[0].configured_by_them && s_channels[0].configured_by_us &&
           s_channels[1].configured_by_them && s_channels[1].configured_by_us))
  {
    const Received* frame = wait_frame();
    CHECK_EQUAL(le16(frame->bytes) & 0xFFF, handle);
    // Four bytes of ACL header, four of L2CAP header, then the signal's own four: code, identifier
    // and length.
    const u8* l2cap = frame->bytes + 4;
    CHECK_EQUAL(le16(l2cap + 2), 1);
    const u8* signal = l2cap + 4;
    const u8* data = signal + 4;
    u8 answer[16];
    switch (signal[0])
    {
    case L2CAP_CONNECT_REQ:
    {
      Channel* channel = le16(data) == PSM_HID_CONTROL ? &s_channels[0] : &s_channels[1];
      CHECK_EQUAL(le16(data), channel->psm);
      // The remote must have accepted our configuration of the control channel before it asks for
      // the interrupt channel.
      CHECK(channel != &s_channels[1] || s_channels[0].configured_by_us);
      channel->theirs = le16(data + 2);
      put16(answer, channel->ours);
      put16(answer + 2, channel->theirs);
      put16(answer + 4, 0);
      put16(answer + 6, 0);
      send_signal(handle, L2CAP_CONNECT_RSP, signal[1], answer, 8);
      // Our configuration request follows without waiting for theirs. Option 1, two bytes long,
      // states an MTU of 672; the identifier 7 must come back in the response.
      put16(answer, channel->theirs);
      put16(answer + 2, 0);
      answer[4] = 1;
      answer[5] = 2;
      put16(answer + 6, 672);
      send_signal(handle, L2CAP_CONFIG_REQ, 7, answer, 8);
      break;
    }
    case L2CAP_CONFIG_REQ:
    {
      Channel* channel = channel_by_ours(le16(data));
      put16(answer, channel->theirs);
      put16(answer + 2, 0);
      put16(answer + 4, 0);
      // Echoing the remote's identifier lets it match the answer to its request.
      send_signal(handle, L2CAP_CONFIG_RSP, signal[1], answer, 6);
      channel->configured_by_them = 1;
      break;
    }
    case L2CAP_CONFIG_RSP:
      CHECK_EQUAL(signal[1], 7);
      channel_by_ours(le16(data))->configured_by_us = 1;
      break;
    default:
      check_failed("an unexpected signal", __LINE__);
    }
  }
}

static void check_reports(u16 handle)
{
  u64 first_time = 0;
  u32 first_step = 0;
  for (u32 i = 0; i < REPORTS; ++i)
  {
    const Received* frame = wait_frame();
    CHECK_EQUAL(le16(frame->bytes) & 0xFFF, handle);
    const u8* l2cap = frame->bytes + 4;
    // 0xA1, the report number and 21 bytes of report make 23.
    CHECK_EQUAL(le16(l2cap), 23);
    CHECK_EQUAL(le16(l2cap + 2), s_channels[1].ours);
    const u8* report = l2cap + 4;
    CHECK_EQUAL(report[0], 0xA1);
    CHECK_EQUAL(report[1], 0x37);
    // The host's script: its step in the last extension bytes, and A on every odd step.
    const u32 step = (u32)(report[21] | report[22] << 8);
    const u16 buttons = le16(report + 2);
    CHECK_EQUAL(buttons, (step & 1) ? BUTTON_A : 0);
    if (i == 0)
    {
      first_time = time_base();
      first_step = step;
    }
    // Consecutive steps show that no report was lost or repeated since the first.
    CHECK_EQUAL(step, first_step + i);
    if (i == 20)
    {
      print("reports flowing\n");
      s_tracing = 0;
    }
  }
  // 99 intervals of an emulated 5 ms, with the time that their delivery takes.
  const u64 elapsed = time_base() - first_time;
  // 60750000 * 99 / 200 = 30071250 ticks, with a product too large for 32 bits. The 1% allowed
  // either way is 300712 ticks, just under one interval of 303750, so a whole interval too many or
  // too few fails.
  const u64 expected = (u64)WII_TIME_BASE_HZ * (REPORTS - 1) / 200;
  CHECK(elapsed > expected - expected / 100 && elapsed < expected + expected / 100);
}

int main(void)
{
  ios_init();
  s_fd = ios_open("/dev/usb/oh1/57e/305", 0);
  CHECK(s_fd >= 0);
  // Both reads are posted before the first command, since events and data arrive as replies to a
  // pending read.
  post_event_read();
  post_acl_read();

  hci_command(0x0C03, 0, 0);
  check_command_complete(0x0C03);
  hci_command(0x1009, 0, 0);
  const Received* address = wait_event(EVENT_COMMAND_COMPLETE);
  CHECK_EQUAL(address->bytes[6], 0x11);
  CHECK_EQUAL(address->bytes[11], 0xFF);
  const u8 page_scan = 0x02;
  hci_command(0x0C1A, &page_scan, 1);
  check_command_complete(0x0C1A);

  const Received* request = wait_event(EVENT_CONNECTION_REQUEST);
  u8 accept[7];
  // Copied out now, because sending the next command can bring new events into the ring.
  memcpy(accept, request->bytes + 2, 6);
  CHECK_EQUAL(accept[5], 0);
  // 0 asks to become master of the link, which is why a role change is awaited below.
  accept[6] = 0;
  hci_command(0x0409, accept, 7);
  // Accepting is acknowledged by a status event, not a completion; the events of the connection
  // itself follow.
  wait_event(EVENT_COMMAND_STATUS);
  wait_event(EVENT_ROLE_CHANGE);
  const Received* complete = wait_event(EVENT_CONNECTION_COMPLETE);
  CHECK_EQUAL(complete->bytes[2], 0);
  // The handle follows the status byte and addresses the later data packets in both directions.
  const u16 handle = le16(complete->bytes + 3);
  CHECK_EQUAL(handle, 0x100);
  print("connected\n");

  answer_channels(handle);
  print("channels open\n");
  const u8 set_mode[] = {0xA2, 0x12, 0x00, 0x37};
  send_l2cap(handle, s_channels[1].theirs, set_mode, sizeof(set_mode));
  check_reports(handle);
  CHECK_EQUAL(ios_close(s_fd), 0);
  return 0;
}
