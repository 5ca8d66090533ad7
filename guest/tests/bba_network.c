// A network driver of its own for the broadband adapter in slot B, and a small IPv4 stack on it:
// it asks DHCP for an address, finds the router by ARP, sends a UDP datagram to the host's echo
// server and streams 48,000 bytes through its TCP echo server, checking every checksum that
// arrives. The host writes the two servers' ports at PARAMETERS before the program starts.

#include "runtime/console.h"
#include "runtime/exi.h"
#include "runtime/string.h"

// Polls the adapter over EXI, without interrupts, and keeps one buffer for each direction: frames
// are built in `outgoing` and sent by transmit(), while receive() copies the next one from the
// adapter's ring into `frame`. await() repeats receive() until a predicate accepts the frame, and
// the predicates also store what they learn, such as `address`, `router` and the TCP counters. The
// order in main() matters, because ARP and IPv4 send the address that DHCP gave, and both echo
// tests send to the MAC address that ARP found.
#define PARAMETERS 0x80002F00
#define PARAMETERS_MAGIC 0x4E455431

enum
{
  CHANNEL = 1,
  // Registers of the adapter's MX space.
  NCRA = 0x00,
  NCRB = 0x01,
  IMR = 0x08,
  IR = 0x09,
  BP = 0x0A,
  RWP = 0x16,
  RRP = 0x18,
  RHBP = 0x1A,
  PAR = 0x20,
  WRTXFIFOD = 0x48,
  NCRA_RESET = 0x01,
  NCRA_SEND = 0x04,
  NCRA_RECEIVE = 0x08,
  NCRB_BROADCAST = 0x10,
  IR_TRANSMITTED = 0x04,
  // The ring covers pages 1 to 15, both included, so it spans bytes 0x100 to 0xFFF of the MX
  // space.
  RING_START = 1,
  RING_END = 15,
  PAGE = 256,
};

enum
{
  ETHERTYPE_IPV4 = 0x0800,
  ETHERTYPE_ARP = 0x0806,
  PROTOCOL_TCP = 6,
  PROTOCOL_UDP = 17,
  TCP_FIN = 0x01,
  TCP_SYN = 0x02,
  TCP_RST = 0x04,
  TCP_PSH = 0x08,
  TCP_ACK = 0x10,
  ECHO_BYTES = 48000,
  SEGMENT = 1000,
  GUEST_UDP_PORT = 40001,
  GUEST_TCP_PORT = 40002,
  // This counts polls, not time.
  PATIENCE = 50000000,
};

static const u8 BROADCAST[6] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
static const u8 ROUTER_IP[4] = {127, 0, 0, 1};

static u8 station[6];
static u8 router[6];
static u8 address[4];
// Holds the last frame received until the next receive(), so callers may still read it after
// await() returns.
static u8 frame[2048];
static u32 frame_size;
static u8 outgoing[1518];
static u32 bad_checksums;

// The adapter's two register spaces.

static void mx_write(u16 reg, u32 value, int bytes)
{
  exi_select(CHANNEL, 0);
  exi_write(CHANNEL, 0xC0000000 | (u32)reg << 8, 4);
  exi_write(CHANNEL, value, bytes);
  exi_deselect(CHANNEL);
}

static u32 mx_read(u16 reg, int bytes)
{
  exi_select(CHANNEL, 0);
  exi_write(CHANNEL, 0x80000000 | (u32)reg << 8, 4);
  const u32 value = exi_read(CHANNEL, bytes);
  exi_deselect(CHANNEL);
  return value;
}

// The low byte goes to the lower register number: 0x0123 at 0x16 writes 0x23 to 0x16 and 0x01 to
// 0x17.
static void mx_write16(u16 reg, u16 value)
{
  mx_write(reg, value & 0xFF, 1);
  mx_write(reg + 1, value >> 8, 1);
}

static u16 mx_read16(u16 reg)
{
  return (u16)(mx_read(reg, 1) | mx_read(reg + 1, 1) << 8);
}

static void exi_register_write(u8 reg, u8 value)
{
  exi_select(CHANNEL, 0);
  exi_write(CHANNEL, 0x4000 | (u32)reg << 8, 4);
  exi_write(CHANNEL, value, 1);
  exi_deselect(CHANNEL);
}

static void adapter_start(void)
{
  mx_write(NCRA, NCRA_RESET, 1);
  mx_write16(BP, RING_START);
  mx_write16(RHBP, RING_END);
  // Equal write and read pages mean an empty ring, so both are set before reception is enabled at
  // the end.
  mx_write16(RWP, RING_START);
  mx_write16(RRP, RING_START);
  mx_write(NCRB, NCRB_BROADCAST, 1);
  mx_write(IMR, 0x86, 1);
  exi_register_write(2, 0x80);
  mx_write(NCRA, NCRA_RECEIVE, 1);
  for (int i = 0; i < 6; ++i)
    station[i] = (u8)mx_read(PAR + i, 1);
}

// Through the transmit FIFO, four bytes at a time; the frame is out once the cause bit says so.
static void transmit(u32 size)
{
  // Clears the cause bit of the previous frame, which would otherwise end the wait below too
  // early.
  mx_write(IR, IR_TRANSMITTED, 1);
  exi_select(CHANNEL, 0);
  exi_write(CHANNEL, 0xC0000000 | (u32)WRTXFIFOD << 8, 4);
  for (u32 i = 0; i < size; i += 4)
  {
    // The last write may be shorter: a frame of 1054 bytes ends with 2 bytes, right-aligned in
    // `word`.
    const u32 bytes = size - i < 4 ? size - i : 4;
    u32 word = 0;
    for (u32 j = 0; j < bytes; ++j)
      word = word << 8 | outgoing[i + j];
    exi_write(CHANNEL, word, (int)bytes);
  }
  exi_deselect(CHANNEL);
  // NCRA is written whole, so the receive bit is repeated to keep reception on while sending.
  mx_write(NCRA, NCRA_RECEIVE | NCRA_SEND, 1);
  for (int wait = 0; !(mx_read(IR, 1) & IR_TRANSMITTED); ++wait)
    CHECK(wait < PATIENCE);
}

static void put32(u8* bytes, u32 value);

// The next frame of the ring into `frame`, or false when none has come.
static bool receive(void)
{
  const u16 page = mx_read16(RRP);
  if (mx_read16(RWP) == page)
    return false;
  // The descriptor is stored low byte first. Its low 12 bits give the page of the next frame and
  // the 12 above them a length that is 4 more than the frame's: 0x00040002 means page 2 and 0x40 -
  // 4 = 60 bytes.
  u32 descriptor = 0;
  for (int i = 0; i < 4; ++i)
    descriptor |= mx_read((u16)(page * PAGE + i), 1) << 8 * i;
  frame_size = ((descriptor >> 12) & 0xFFF) - 4;
  // A length below 4 wraps round to a huge value and fails here too.
  CHECK(frame_size <= sizeof(frame));
  u32 taken = 0;
  u32 at = page * PAGE + 4;
  while (taken < frame_size)
  {
    // A frame can run past the last page and continue at the first, so `at` goes from 0x1000 back
    // to 0x100.
    if (at == (RING_END + 1) * PAGE)
      at = RING_START * PAGE;
    if (frame_size - taken >= 4 && (RING_END + 1) * PAGE - at >= 4)
    {
      put32(frame + taken, mx_read((u16)at, 4));
      taken += 4;
      at += 4;
    }
    else
    {
      frame[taken++] = (u8)mx_read((u16)at++, 1);
    }
  }
  // Moving the read page on releases the frame's pages to the adapter, so it comes after the copy.
  mx_write16(RRP, (u16)(descriptor & 0xFFF));
  return true;
}

// Big-endian fields, as the network and this processor have them.

static u16 get16(const u8* bytes)
{
  return (u16)(bytes[0] << 8 | bytes[1]);
}

static u32 get32(const u8* bytes)
{
  return (u32)get16(bytes) << 16 | get16(bytes + 2);
}

static void put16(u8* bytes, u16 value)
{
  bytes[0] = (u8)(value >> 8);
  bytes[1] = (u8)value;
}

static void put32(u8* bytes, u32 value)
{
  put16(bytes, (u16)(value >> 16));
  put16(bytes + 2, (u16)value);
}

// The Internet checksum's ones' complement sum, started from `total` and not yet inverted. An odd
// last byte counts as the high half of a word: 12 34 56 gives 0x1234 + 0x5600 = 0x6834. Folding
// repeats because it can carry again: 0x1FFFF becomes 0x10000, then 1.
static u32 sum(const u8* bytes, u32 size, u32 total)
{
  for (u32 i = 0; i + 1 < size; i += 2)
    total += get16(bytes + i);
  if (size & 1)
    total += (u32)bytes[size - 1] << 8;
  while (total >> 16)
    total = (total & 0xFFFF) + (total >> 16);
  return total;
}

// The 8 bytes at offset 12 are the source and destination addresses; protocol and length are added
// as plain 16-bit words.
static u32 pseudo_header(const u8* ip, u8 protocol, u32 length)
{
  return sum(ip + 12, 8, protocol + length);
}

// Frames that leave.

static u8* ethernet(const u8* destination, u16 type)
{
  memcpy(outgoing, destination, 6);
  memcpy(outgoing + 6, station, 6);
  put16(outgoing + 12, type);
  return outgoing + 14;
}

// Expects the transport header and its data to be in `outgoing` already, since it computes their
// checksum too. Returns the length to transmit, at least 60 bytes; clearing the padding is left to
// the caller.
static u32 ipv4(const u8* destination_mac, const u8* destination, u8 protocol, u32 payload)
{
  static u16 identification;
  u8* const ip = ethernet(destination_mac, ETHERTYPE_IPV4);
  // Also zeroes the checksum field, which must count as 0 while the header is summed.
  memset(ip, 0, 20);
  ip[0] = 0x45;
  put16(ip + 2, (u16)(20 + payload));
  put16(ip + 4, ++identification);
  ip[8] = 64;
  ip[9] = protocol;
  memcpy(ip + 12, address, 4);
  memcpy(ip + 16, destination, 4);
  put16(ip + 10, (u16)~sum(ip, 20, 0));
  u8* const transport = ip + 20;
  const u16 offset = protocol == PROTOCOL_UDP ? 6 : 16;
  put16(transport + offset, 0);
  u16 checksum = (u16)~sum(transport, payload, pseudo_header(ip, protocol, payload));
  // In UDP a checksum of 0 means that none was computed, so its ones' complement equal 0xFFFF is
  // sent.
  if (protocol == PROTOCOL_UDP && checksum == 0)
    checksum = 0xFFFF;
  put16(transport + offset, checksum);
  const u32 size = 14 + 20 + payload;
  return size < 60 ? 60 : size;
}

static u8* udp_payload(void)
{
  return outgoing + 14 + 20 + 8;
}

static void send_udp(const u8* mac, const u8* destination, u16 from, u16 to, u32 size)
{
  u8* const udp = outgoing + 14 + 20;
  put16(udp, from);
  put16(udp + 2, to);
  put16(udp + 4, (u16)(8 + size));
  const u32 frame_length = ipv4(mac, destination, PROTOCOL_UDP, 8 + size);
  memset(outgoing + 14 + 20 + 8 + size, 0, frame_length - (14 + 20 + 8 + size));
  transmit(frame_length);
}

// Frames that arrive: the IPv4 header and the transport's checksum are checked before use.

static const u8* ip_header(void)
{
  return frame + 14;
}

// Only after this returns true may transport() and transport_length() be used on the frame.
// Packets of another protocol are refused before their checksums are looked at, so they do not
// count as bad.
static bool is_ipv4(u8 protocol)
{
  if (frame_size < 34 || get16(frame + 12) != ETHERTYPE_IPV4)
    return false;
  const u8* const ip = ip_header();
  const u32 header = (ip[0] & 0xF) * 4u;
  const u32 total = get16(ip + 2);
  // The frame may be longer than the packet, because short ones are padded; it may not be shorter.
  if (ip[9] != protocol || total < header || 14 + total > frame_size)
    return false;
  const u32 length = total - header;
  // Summed together with its stored checksum, intact data gives 0xFFFF.
  if (sum(ip, header, 0) != 0xFFFF ||
      sum(ip + header, length, pseudo_header(ip, protocol, length)) != 0xFFFF)
  {
    ++bad_checksums;
    return false;
  }
  return true;
}

static const u8* transport(void)
{
  return ip_header() + (ip_header()[0] & 0xF) * 4u;
}

static u32 transport_length(void)
{
  return get16(ip_header() + 2) - (ip_header()[0] & 0xF) * 4u;
}

// Waits for a frame that `accept` takes.
static void await(bool (*accept)(void), const char* what)
{
  // Frames that `accept` refuses are dropped. It runs once for each frame received, so it may have
  // side effects, as the TCP predicates do.
  for (int wait = 0; wait < PATIENCE; ++wait)
  {
    if (receive() && accept())
      return;
  }
  print("no %s came\n", what);
  exit(1);
}

// DHCP: a discover and a request, each answered from port 67.

static u32 dhcp_expected_type;

static bool is_dhcp_answer(void)
{
  if (!is_ipv4(PROTOCOL_UDP) || get16(transport() + 2) != 68)
    return false;
  // Skips the 8-byte UDP header. The options start after the 236 fixed bytes and the 4-byte
  // cookie, and the message type must be the first of them.
  const u8* const dhcp = transport() + 8;
  const u8* const options = dhcp + 240;
  if (get32(dhcp + 4) != 0x12345678 || get32(dhcp + 236) != 0x63825363 || options[0] != 53 ||
      options[2] != dhcp_expected_type)
  {
    return false;
  }
  memcpy(address, dhcp + 16, 4);
  return true;
}

static void dhcp(u8 type)
{
  u8* const dhcp = udp_payload();
  memset(dhcp, 0, 244);
  dhcp[0] = 1;
  dhcp[1] = 1;
  dhcp[2] = 6;
  put32(dhcp + 4, 0x12345678);
  memcpy(dhcp + 28, station, 6);
  put32(dhcp + 236, 0x63825363);
  u8* const options = dhcp + 240;
  options[0] = 53;
  options[1] = 1;
  options[2] = type;
  options[3] = 255;
  // The guest has no address until the acknowledgement.
  static const u8 everyone[4] = {255, 255, 255, 255};
  // The offer has already filled `address`, which ipv4() copies as the source, so it is cleared
  // again for the request.
  memset(address, 0, 4);
  send_udp(BROADCAST, everyone, 68, 67, 244);
}

// ARP: who has the router's address?

static bool is_arp_reply(void)
{
  // Operation 2 is a reply; the sender's MAC address is at offset 8 and its IP address at 14.
  const u8* const arp = frame + 14;
  if (frame_size < 42 || get16(frame + 12) != ETHERTYPE_ARP || get16(arp + 6) != 2 ||
      memcmp(arp + 14, ROUTER_IP, 4) != 0)
  {
    return false;
  }
  memcpy(router, arp + 8, 6);
  return true;
}

static void arp_request(void)
{
  u8* const arp = ethernet(BROADCAST, ETHERTYPE_ARP);
  put16(arp, 1);
  put16(arp + 2, ETHERTYPE_IPV4);
  arp[4] = 6;
  arp[5] = 4;
  put16(arp + 6, 1);
  memcpy(arp + 8, station, 6);
  memcpy(arp + 14, address, 4);
  memset(arp + 18, 0, 6);
  memcpy(arp + 24, ROUTER_IP, 4);
  // The ARP packet has 28 bytes, so 18 zeros fill the frame up to 60.
  memset(arp + 28, 0, 60 - 14 - 28);
  transmit(60);
}

// UDP: a datagram to the echo server and its answer.

static u16 udp_port;

static bool is_udp_echo(void)
{
  return is_ipv4(PROTOCOL_UDP) && get16(transport()) == udp_port &&
         get16(transport() + 2) == GUEST_UDP_PORT;
}

static void udp_echo(void)
{
  static const char text[] = "datagram from the guest";
  memcpy(udp_payload(), text, sizeof(text) - 1);
  send_udp(router, ROUTER_IP, GUEST_UDP_PORT, udp_port, sizeof(text) - 1);
  await(is_udp_echo, "UDP answer");
  CHECK_EQUAL(get16(transport() + 4), 8 + sizeof(text) - 1);
  CHECK(memcmp(transport() + 8, text, sizeof(text) - 1) == 0);
  print("udp echoed %u bytes\n", (u32)(sizeof(text) - 1));
}

// TCP: a connection that sends one segment at a time and takes what comes back in order.

static u16 tcp_port;
static u32 send_next;
static u32 receive_next;
static u32 echoed;
static u32 echo_sum;

// The second term tells apart offsets that differ by a multiple of 256 but lie in different
// thousands: offset 0 gives 0 and offset 1024 gives 1.
static u8 pattern(u32 offset)
{
  return (u8)(offset * 31 + offset / 1000);
}

// Leaves `send_next` alone; the caller advances it by the data sent, or by one for SYN and FIN.
static void send_tcp(u8 flags, u32 offset, u32 size)
{
  u8* const tcp = outgoing + 14 + 20;
  put16(tcp, GUEST_TCP_PORT);
  put16(tcp + 2, tcp_port);
  put32(tcp + 4, send_next);
  put32(tcp + 8, receive_next);
  tcp[12] = 5 << 4;
  tcp[13] = flags;
  put16(tcp + 14, 0xFFFF);
  put16(tcp + 18, 0);
  for (u32 i = 0; i < size; ++i)
    tcp[20 + i] = pattern(offset + i);
  const u32 frame_length = ipv4(router, ROUTER_IP, PROTOCOL_TCP, 20 + size);
  memset(outgoing + 14 + 20 + 20 + size, 0, frame_length - (14 + 20 + 20 + size));
  transmit(frame_length);
}

static u8 tcp_flags(void)
{
  return transport()[13] & 0x3F;
}

static bool is_ours(void)
{
  return is_ipv4(PROTOCOL_TCP) && get16(transport()) == tcp_port &&
         get16(transport() + 2) == GUEST_TCP_PORT;
}

static bool is_syn_ack(void)
{
  return is_ours() && tcp_flags() == (TCP_SYN | TCP_ACK) && get32(transport() + 8) == send_next;
}

// Data at exactly the next number is taken and checked against what was sent.
static void take_echo(void)
{
  const u8* const tcp = transport();
  const u32 header = (tcp[12] >> 4) * 4u;
  // Taken from the IP length, so that Ethernet padding is not mistaken for data.
  const u32 size = transport_length() - header;
  // A bare acknowledgement gets no answer, or the two sides could acknowledge each other without
  // end.
  if (size == 0)
    return;
  if (get32(tcp + 4) == receive_next)
  {
    for (u32 i = 0; i < size; ++i)
    {
      CHECK_EQUAL(tcp[header + i], pattern(echoed + i));
      echo_sum = echo_sum * 33 + tcp[header + i];
    }
    echoed += size;
    receive_next += size;
  }
  // Data at another number is dropped but still answered, which repeats the number that is
  // expected.
  send_tcp(TCP_ACK, 0, 0);
}

static bool is_segment(void)
{
  if (!is_ours())
    return false;
  take_echo();
  return true;
}

static bool is_closing(void)
{
  if (!is_ours())
    return false;
  take_echo();
  // The flags are still those of the received segment, since take_echo() replies through
  // `outgoing`, not `frame`.
  return (tcp_flags() & TCP_FIN) != 0;
}

static void tcp_echo(void)
{
  send_next = 1000;
  send_tcp(TCP_SYN, 0, 0);
  ++send_next;
  await(is_syn_ack, "SYN and ACK");
  // The server's SYN takes up one sequence number, so its data starts one later.
  receive_next = get32(transport() + 4) + 1;
  send_tcp(TCP_ACK, 0, 0);

  for (u32 offset = 0; offset < ECHO_BYTES; offset += SEGMENT)
  {
    send_tcp(TCP_PSH | TCP_ACK, offset, SEGMENT);
    // Advanced before waiting, so that acknowledgements sent by take_echo() carry the number after
    // this segment.
    send_next += SEGMENT;
    // The echo may come back in several pieces; the next segment waits until all of this one has
    // returned.
    while (echoed < offset + SEGMENT)
      await(is_segment, "echo");
  }
  send_tcp(TCP_FIN | TCP_ACK, 0, 0);
  ++send_next;
  await(is_closing, "FIN");
  print("tcp echoed %u bytes, sum %08x\n", echoed, echo_sum);
}

int main(void)
{
  const volatile u32* const parameters = (const volatile u32*)PARAMETERS;
  CHECK_EQUAL(parameters[0], PARAMETERS_MAGIC);
  // One word holds both ports: 0x1F901F91 means UDP 8080 and TCP 8081.
  udp_port = (u16)(parameters[1] >> 16);
  tcp_port = (u16)parameters[1];

  adapter_start();
  dhcp_expected_type = 2;
  dhcp(1);
  await(is_dhcp_answer, "DHCP offer");
  dhcp_expected_type = 5;
  dhcp(3);
  await(is_dhcp_answer, "DHCP acknowledgement");
  print("dhcp address %u.%u.%u.%u\n", address[0], address[1], address[2], address[3]);

  arp_request();
  await(is_arp_reply, "ARP reply");
  print("arp router %02x:%02x:%02x:%02x:%02x:%02x\n", router[0], router[1], router[2], router[3],
        router[4], router[5]);

  udp_echo();
  tcp_echo();
  print("bad checksums %u\n", bad_checksums);
  return 0;
}
