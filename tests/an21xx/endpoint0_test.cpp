// Endpoint 0 at the register level: who answers a SETUP, SUDPTR transfers,
// HSNAK and stall, the OUT data stage, SET_ADDRESS, the 0xA0 memory request
// and the default device. The 8051 is held; the test writes the registers as
// the firmware would.
#include <numeric>

#include "controller_fixture.h"

namespace {

using namespace an21xx;
using an21xx_test::Bytes;
using an21xx_test::ControllerTest;

// Standard request codes passed as bRequest to setup(); GET_STATUS (0x00), the 0xA0 memory request
// and the vendor codes appear as bare numbers in the tests.
constexpr uint8_t kGetDescriptor = USB_REQUEST_GET_DESCRIPTOR,
                  kSetConfiguration = USB_REQUEST_SET_CONFIGURATION,
                  kSetAddress = USB_REQUEST_SET_ADDRESS;

// This fixture's SetUp runs renumerate_and_reset() before every test, so each Endpoint0 test
// starts on a fresh controller. MemoryRequest below does not inherit it and resets the bus itself.
struct Endpoint0 : ControllerTest {
  void SetUp() override { renumerate_and_reset(); }

  // A descriptor of `length` bytes (type `type`) at `addr` in RAM.
  void put_descriptor(uint16_t addr, uint8_t type, uint16_t length) {
    Bytes d(length);
    // Filling with 0, 1, 2, … gives every byte past the header its own offset as its value, so a
    // packet that repeats or skips data no longer matches RAM.
    std::iota(d.begin(), d.end(), uint8_t(0));
    // A configuration descriptor (type 2) gets bLength 9 and carries the whole length in bytes
    // 2-3, low byte first; any other type puts the length in byte 0. Example: type 2, length 91
    // gives {9, 2, 91, 0, 4, 5, …}.
    d[0] = type == 2 ? 9 : uint8_t(length);
    d[1] = type;
    if (type == 2) {
      d[2] = uint8_t(length);
      d[3] = uint8_t(length >> 8);
    }
    load(addr, d);
  }
};

TEST_F(Endpoint0, SetupGoesToTheFirmwareWithSudavSutokAndHsnak) {
  ASSERT_EQ(setup(0x80, kGetDescriptor, 0x0100, 0, 64), Handshake::ack);
  EXPECT_EQ(xr(reg::USBIRQ) & 0x05, bits::USBIRQ_SUDAV | bits::USBIRQ_SUTOK);
  EXPECT_TRUE(xr(reg::EP0CS) & bits::EP0CS_HSNAK);
  // SETUPDAT holds the eight setup bytes as they came: bmRequestType, bRequest, then wValue,
  // wIndex and wLength, each low byte first.
  const uint8_t expected[8] = {0x80, 6, 0x00, 0x01, 0, 0, 64, 0};
  for (int i = 0; i < 8; ++i) EXPECT_EQ(xr(uint16_t(reg::SETUPDAT + i)), expected[i]) << i;
}

// Writing SUDPTRL sends min(wLength, descriptor length) in 64-byte packets and
// completes the status stage without the firmware.
TEST_F(Endpoint0, SudptrSendsTheDescriptorInPackets) {
  struct Case {
    const char* name;
    uint8_t type;
    uint16_t length, wlength;
    std::vector<size_t> packets;
  };
  // The packet sizes follow min(wLength, length), cut into 64-byte pieces. For type 2 the length
  // is the total in bytes 2-3, not bLength 9. Configuration 91 with wLength 255 sends 91 bytes as
  // 64 + 27. With length 128 and wLength 255, the last packet is full but short of wLength, so a
  // zero-length packet follows. With wLength 128 exactly, none does.
  const Case cases[] = {
      {"device, wLength 64", 1, 18, 64, {18}},
      {"configuration 91, wLength 255", 2, 91, 255, {64, 27}},
      {"device, wLength 9", 1, 18, 9, {9}},
      {"configuration 128, wLength 255: ends with a zero-length packet", 2, 128, 255, {64, 64, 0}},
      {"configuration 128, wLength 128", 2, 128, 128, {64, 64}},
  };
  // All cases share one controller and the same RAM at 0x0300. Each case rewrites the descriptor
  // and clears IN07IRQ at the end, so no case sees the previous one's request bit.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    put_descriptor(0x0300, k.type, k.length);
    ASSERT_EQ(setup(0x80, kGetDescriptor, uint16_t(k.type << 8), 0, k.wlength), Handshake::ack);
    // The high byte is written first because the write to SUDPTRL starts the transfer from the
    // address both bytes form.
    xw(reg::SUDPTRH, 0x03);
    xw(reg::SUDPTRL, 0x00);
    size_t offset = 0;
    for (size_t expected : k.packets) {
      Bytes got;
      ASSERT_EQ(in(0, got), Handshake::ack);
      ASSERT_EQ(got.size(), expected);
      // Each byte is compared with controller RAM at the running offset, so the packets must be
      // consecutive slices of the descriptor.
      for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], c.peek(uint16_t(0x0300 + offset + i)));
      offset += got.size();
    }
    Bytes more;
    EXPECT_EQ(in(0, more), Handshake::nak);  // the data stage is over
    EXPECT_TRUE(xr(reg::EP0CS) & bits::EP0CS_HSNAK);
    EXPECT_EQ(out(0, {}), Handshake::ack);  // status, though HSNAK is still set
    // Bit 0 of IN07IRQ is endpoint 0. Writing 0xFF clears every set bit, because a written 1
    // clears a request bit.
    EXPECT_TRUE(xr(reg::IN07IRQ) & 0x01);
    xw(reg::IN07IRQ, 0xFF);
  }
}

// SET_CONFIGURATION has no data stage, so the status stage is a zero-length IN. Fifty NAKs show it
// waits for the firmware, not for a count.
TEST_F(Endpoint0, HsnakHoldsTheStatusStageUntilTheFirmwareClearsIt) {
  ASSERT_EQ(setup(0x00, kSetConfiguration, 1, 0, 0), Handshake::ack);
  Bytes status;
  for (int i = 0; i < 50; ++i) ASSERT_EQ(in(0, status), Handshake::nak);
  // Writing the HSNAK bit clears it, as the final check shows, and the next status IN is then
  // acknowledged.
  xw(reg::EP0CS, bits::EP0CS_HSNAK);
  EXPECT_EQ(in(0, status), Handshake::ack);
  EXPECT_TRUE(status.empty());
  EXPECT_FALSE(xr(reg::EP0CS) & bits::EP0CS_HSNAK);
}

// Unlike the SUDPTR path, an IN data stage the firmware fills itself stays NAKed until IN0BC is
// written. That write sets IN0BSY, which clears once the host takes the packet.
TEST_F(Endpoint0, InDataFromIn0BufThenStatus) {
  ASSERT_EQ(setup(0x80, 0x00, 0, 0, 2), Handshake::ack);  // GET_STATUS
  Bytes got;
  EXPECT_EQ(in(0, got), Handshake::nak);
  xw(reg::IN0BUF, 0x02);
  xw(reg::IN0BUF + 1, 0x00);
  xw(reg::IN0BC, 2);
  EXPECT_TRUE(xr(reg::EP0CS) & bits::EP0CS_IN0BSY);
  ASSERT_EQ(in(0, got), Handshake::ack);
  EXPECT_EQ(got, (Bytes{0x02, 0x00}));
  EXPECT_FALSE(xr(reg::EP0CS) & bits::EP0CS_IN0BSY);
  // Here the status stage waits on HSNAK, whereas after a SUDPTR transfer it was acknowledged with
  // HSNAK still set.
  EXPECT_EQ(out(0, {}), Handshake::nak);  // HSNAK still set
  xw(reg::EP0CS, bits::EP0CS_HSNAK);
  EXPECT_EQ(out(0, {}), Handshake::ack);
}

// A host-to-device request with wLength 70 needs two OUT packets, 64 + 6. Each packet must be
// armed by writing OUT0BC before it is accepted.
TEST_F(Endpoint0, OutDataStageNeedsOut0BcAndAllBytesBeforeStatus) {
  ASSERT_EQ(setup(0x40, 0x33, 0, 0, 70), Handshake::ack);
  Bytes first(64, 0x11), second(6, 0x22), status;
  EXPECT_EQ(out(0, first), Handshake::nak);  // not armed
  // Writing OUT0BC, here with 0, arms the buffer for one packet. Afterwards OUT0BC reads the byte
  // count received (64, then 6).
  xw(reg::OUT0BC, 0);
  ASSERT_EQ(out(0, first), Handshake::ack);
  EXPECT_EQ(xr(reg::OUT0BC), 64);
  EXPECT_EQ(xr(reg::OUT0BUF + 63), 0x11);
  EXPECT_TRUE(xr(reg::OUT07IRQ) & 0x01);
  xw(reg::EP0CS, bits::EP0CS_HSNAK);  // cleared too early: 6 bytes still due
  // The status stage waits for all 70 bytes even though HSNAK is clear, and the second packet is
  // refused until OUT0BC is written again.
  EXPECT_EQ(in(0, status), Handshake::nak);
  EXPECT_EQ(out(0, second), Handshake::nak);
  xw(reg::OUT0BC, 0);
  ASSERT_EQ(out(0, second), Handshake::ack);
  EXPECT_EQ(xr(reg::OUT0BC), 6);
  // Once the sixth byte arrives, the status IN succeeds at once, because HSNAK was already
  // cleared.
  EXPECT_EQ(in(0, status), Handshake::ack);
}

TEST_F(Endpoint0, StallLastsUntilTheNextSetup) {
  ASSERT_EQ(setup(0x80, kGetDescriptor, 0x0300 | 7, 0, 255), Handshake::ack);
  // One write sets EP0STALL and clears HSNAK together. From then on, both directions answer STALL.
  xw(reg::EP0CS, bits::EP0CS_EP0STALL | bits::EP0CS_HSNAK);
  Bytes got;
  EXPECT_EQ(in(0, got), Handshake::stall);
  EXPECT_EQ(out(0, {}), Handshake::stall);
  // Only a new SETUP clears EP0STALL; afterwards IN0BC alone is enough to send two bytes, whatever
  // IN0BUF holds.
  ASSERT_EQ(setup(0x80, 0x00, 0, 0, 2), Handshake::ack);
  EXPECT_FALSE(xr(reg::EP0CS) & bits::EP0CS_EP0STALL);
  xw(reg::IN0BC, 2);
  EXPECT_EQ(in(0, got), Handshake::ack);
  EXPECT_EQ(got.size(), 2u);
}

// Arming both buffers sets IN0BSY and OUT0BSY (mask 0x0C). A new SETUP must drop both, or the
// zero-length IN armed for the old request would answer the new one.
TEST_F(Endpoint0, SetupClearsStaleBusyBits) {
  ASSERT_EQ(setup(0x80, 0x00, 0, 0, 2), Handshake::ack);
  xw(reg::IN0BC, 0);
  xw(reg::OUT0BC, 0);
  EXPECT_EQ(xr(reg::EP0CS) & 0x0C, bits::EP0CS_IN0BSY | bits::EP0CS_OUT0BSY);
  ASSERT_EQ(setup(0x80, 0x00, 0, 0, 2), Handshake::ack);
  EXPECT_EQ(xr(reg::EP0CS) & 0x0C, 0);
  Bytes got;
  EXPECT_EQ(in(0, got), Handshake::nak);  // the stale zero-length packet is gone
}

// USBIRQ is cleared first so that only this SETUP could set SUDAV or SUTOK. The core answers
// SET_ADDRESS itself, so neither bit appears. The new address holds only after the status IN
// completes at the old address 0; after that, address 0 gets no answer (Handshake::none), and a
// bus reset brings the address back to 0.
TEST_F(Endpoint0, SetAddressIsAnsweredByTheCoreAndTakesEffectAfterStatus) {
  xw(reg::USBIRQ, 0xFF);
  ASSERT_EQ(setup(0x00, kSetAddress, 5, 0, 0), Handshake::ack);
  EXPECT_EQ(xr(reg::USBIRQ) & (bits::USBIRQ_SUDAV | bits::USBIRQ_SUTOK), 0);
  EXPECT_EQ(c.address(), 0);
  Bytes status;
  uint8_t buf[64];
  size_t n = 0;
  ASSERT_EQ(c.in_transaction(0, 0, buf, n), Handshake::ack);  // status at the old address
  EXPECT_EQ(c.address(), 5);
  EXPECT_EQ(xr(reg::FNADDR), 5);
  EXPECT_EQ(c.in_transaction(0, 0, buf, n), Handshake::none);
  c.bus_reset();
  EXPECT_EQ(c.address(), 0);
}

// ---- 0xA0: the core's memory request, in every state
struct MemoryRequest : ControllerTest {
  // Cycle budget given to each control_transfer: 50 ms worth of controller cycles.
  static constexpr uint64_t kBound = 50 * kCyclesPerMs;
  // 0xA0 host-to-device: wValue is the target address and wLength the byte count, sent to whatever
  // address the controller has now.
  TransferResult write_memory(uint16_t addr, Bytes data) {
    const usb_setup_packet s = usb_setup(0x40, 0xA0, addr, 0, uint16_t(data.size()));
    return c.control_transfer(c.address(), s, data.data(), kBound);
  }
  // 0xA0 device-to-host: the buffer is trimmed to the length actually returned, so a short reply
  // makes the comparison fail.
  Bytes read_memory(uint16_t addr, uint16_t length) {
    Bytes data(length);
    const usb_setup_packet s = usb_setup(0xC0, 0xA0, addr, 0, length);
    TransferResult r = c.control_transfer(c.address(), s, data.data(), kBound);
    EXPECT_EQ(r.handshake, Handshake::ack);
    data.resize(r.length);
    return data;
  }
};

TEST_F(MemoryRequest, DownloadThenUploadInEveryState) {
  struct Case {
    const char* name;
    bool renum, running;
  };
  const Case cases[] = {{"RENUM=0, held", false, false},
                        {"RENUM=1, held", true, false},
                        {"RENUM=1, 8051 running", true, true}};
  // The states follow each other on one controller, as on a board.
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    // RENUM is set together with DISCOE, and a bus reset follows, as in every case.
    if (k.renum) xw(reg::USBCS, bits::USBCS_RENUM | bits::USBCS_DISCOE);
    c.bus_reset();
    if (k.running) {
      // The running case parks the 8051 on SJMP $ at 0x0000, so it runs without touching the
      // 0x0400 range.
      load(0, an21xx_test::op::sjmp_self());
      c.hold_cpu(false);
    }
    Bytes image(200);
    // The start values differ per case (0, 3, 4), so an image left over from the previous case
    // does not match.
    std::iota(image.begin(), image.end(), uint8_t(k.renum * 3 + k.running));
    ASSERT_EQ(write_memory(0x0400, image).handshake, Handshake::ack);
    EXPECT_EQ(read_memory(0x0400, 200), image);
    EXPECT_EQ(xr(reg::USBIRQ) & bits::USBIRQ_SUDAV, 0);  // the 8051 never sees it
  }
}

// CPUCS through 0xA0: 1 stops instruction fetches, 0 restarts at 0x0000.
TEST_F(MemoryRequest, CpucsHoldsAndRestartsThe8051) {
  c.bus_reset();
  // INC 30h; SJMP $: counts starts in internal RAM, which a restart keeps.
  load(0, an21xx_test::op::cat({an21xx_test::op::inc_direct(0x30), an21xx_test::op::sjmp_self()}));
  ASSERT_EQ(write_memory(reg::CPUCS, {0x00}).handshake, Handshake::ack);
  c.run_cycles(1000);
  // INC 30h runs once before SJMP $ spins, so the counter is 1.
  EXPECT_EQ(c.cpu().read_iram(0x30), 1);
  ASSERT_EQ(write_memory(reg::CPUCS, {0x01}).handshake, Handshake::ack);
  EXPECT_TRUE(c.cpu_held());
  EXPECT_EQ(read_memory(reg::CPUCS, 1)[0] & bits::CPUCS_8051RES, 1);
  uint64_t executed = c.cpu().instructions();
  c.run_cycles(10000);
  // The instruction count does not move over 10000 cycles, so holding the 8051 stops execution,
  // not just output.
  EXPECT_EQ(c.cpu().instructions(), executed);
  ASSERT_EQ(write_memory(reg::CPUCS, {0x00}).handshake, Handshake::ack);
  c.run_cycles(1000);
  // The restart runs INC 30h again from 0x0000 on the kept internal RAM, so the counter is 2. The
  // program counter then rests at 2, the SJMP after the two-byte INC.
  EXPECT_EQ(c.cpu().read_iram(0x30), 2);
  EXPECT_EQ(c.cpu().pc(), 2);
}

TEST_F(MemoryRequest, WritesToOtherRegistersAreIgnored) {
  c.bus_reset();
  uint8_t usbcs = c.peek(reg::USBCS);
  ASSERT_EQ(write_memory(reg::USBCS, {0x0A}).handshake, Handshake::ack);
  // The write is acknowledged, but USBCS keeps its value and the device stays attached.
  EXPECT_EQ(c.peek(reg::USBCS), usbcs);
  EXPECT_TRUE(c.attached());
}

// Before RENUM, the core's own device answers at address 0: an 18-byte device descriptor with
// bMaxPacketSize0 64 and the IDs read low byte first at 8-11, and a configuration whose total
// length (bytes 2-3) matches the 218 bytes sent. A string request and vendor request 0xB0 both
// stall.
TEST_F(MemoryRequest, DefaultDeviceAnswersUntilRenum) {
  c.bus_reset();
  Bytes device(64);
  const usb_setup_packet get_device = usb_setup(0x80, kGetDescriptor, 0x0100, 0, 64);
  TransferResult r = c.control_transfer(0, get_device, device.data(), kBound);
  ASSERT_EQ(r.handshake, Handshake::ack);
  ASSERT_EQ(r.length, 18u);
  EXPECT_EQ(device[8] | device[9] << 8, 0x0547);
  EXPECT_EQ(device[10] | device[11] << 8, 0x2131);
  EXPECT_EQ(device[7], 64);

  Bytes config(255);
  const usb_setup_packet get_config = usb_setup(0x80, kGetDescriptor, 0x0200, 0, 255);
  r = c.control_transfer(0, get_config, config.data(), kBound);
  ASSERT_EQ(r.handshake, Handshake::ack);
  EXPECT_EQ(r.length, 218u);
  EXPECT_EQ(config[2] | config[3] << 8, 218);

  Bytes text(255);
  const usb_setup_packet get_string = usb_setup(0x80, kGetDescriptor, 0x0301, 0x0409, 255);
  EXPECT_EQ(c.control_transfer(0, get_string, text.data(), kBound).handshake, Handshake::stall);
  const usb_setup_packet vendor = usb_setup(0xC0, 0xB0, 0, 0, 4);
  EXPECT_EQ(c.control_transfer(0, vendor, text.data(), kBound).handshake, Handshake::stall);
  // The stall ends with the next SETUP.
  EXPECT_EQ(c.control_transfer(0, get_device, device.data(), kBound).handshake, Handshake::ack);
}

}  // namespace
