// The EZ-USB AN21xx (AN2131) controller chip: the 8051 core, its 8 KB RAM, the
// register window 0x7B40-0x7FFF with its side effects, the USB engine, and the
// host's side of the USB bus.
//
// Modelled: CPUCS (8051RES holds the core in reset; release restarts it at
// 0x0000), ports A-C as latches with output enables (port C goes to the board
// through PortCPins), the USB interrupt requests with INT2 and autovectoring,
// EP0 control transfers (SETUPDAT, HSNAK, EP0STALL, IN0BC/OUT0BC arming, the
// SUDPTR descriptor transfer), bulk/interrupt endpoints 1-7 (byte-count
// arming, busy bits, stall bits, valid bits, pairing through USBPAIR, data
// toggles and TOGCTL), AUTOPTR/AUTODATA, SOF with USBFRAME, bus reset, suspend
// and resume, attach state from DISCON/DISCOE, RENUM, and the requests the
// core answers itself: 0xA0 RAM writes and reads (CPUCS is the only register
// 0xA0 writes reach), SET_ADDRESS, and while RENUM=0 the default device
// BOARD_VENDOR_ID:BOARD_BARE_PRODUCT_ID (string requests stall).
//
// Not modelled, and a fault when the firmware touches them: isochronous
// endpoints 8-15 and their registers, I2C, the breakpoint unit (BPEN=1), port
// alternate functions (a nonzero PORTxCFG), fast transfers (nonzero FASTXFR),
// any address the register map does not hold, RAM above 0x1B3F (on an 8 KB chip
// that space holds the endpoint buffers), an SFR the core does not own, the
// firmware setting CPUCS.8051RES, writing a byte count above 64 or into an
// IN endpoint that is still busy, and an AUTODATA access while AUTOPTR holds
// AUTODATA's own address.
//
// Model choices where the controller's manual is silent:
// - IN07VAL/OUT07VAL reset to 0x01 (only endpoint 0 valid); a token to an
//   endpoint whose valid bit is clear gets no answer.
// - A byte-count write to INnBC takes a copy of INnBUF; the copy is what goes out.
// - Pairing: the even endpoint's registers serve both buffers. A write to OUTnBC
//   while no packet is held arms every empty buffer of the endpoint; while
//   packets are held it releases the oldest and shows the next in OUTnBUF.
//   OUTnBSY reads 1 while no packet is held and a buffer is armed. INnBSY
//   reads 1 while every buffer is queued. The odd endpoint of an active pair
//   NAKs the host, and firmware writes to its byte count are ignored.
// - Requests the core answers (0xA0, SET_ADDRESS, RENUM=0) are not shown to
//   the 8051: no SUTOK/SUDAV, SETUPDAT and HSNAK unchanged.
// - A SETUP clears IN0BSY, OUT0BSY, EP0STALL and a running SUDPTR transfer.
// - Data toggles are kept for endpoints 1-7 (flipped per ACKed data packet,
//   DATA0 after a bus reset); endpoint 0's are not tracked.
// - The SUDPTR transfer sends min(wLength, length) where length is the
//   descriptor's bLength, or wTotalLength for a configuration descriptor, ends
//   with a zero-length packet when that is a multiple of 64 below wLength, and
//   ACKs the status stage by itself.
// - USB INT2: EXIF.4 is raised whenever an enabled request bit goes 0->1 and
//   whenever firmware clears a request bit while another enabled one stays set
//   (update_usb_interrupt(), the only place that raises INT2).
// - The autovector byte is the IVEC value of the highest pending enabled request
//   (0x00 when none), computed at the fetch of 0x0045.
// - The default device's configuration (218 bytes): alternate setting 0 without
//   endpoints, setting 1 with EP1 IN/OUT (interrupt) and EP2-7 IN/OUT (bulk),
//   setting 2 with EP2-7 IN/OUT (bulk), all of 64 bytes; bcdDevice 0x0000.
// - Transactions need the port enabled: after an attach the host must reset the
//   bus before the device answers. SOF comes every frame while the port is
//   enabled and the bus not suspended. Suspend is requested by the host
//   (suspend_bus), not timed from bus idle.
//
// Bus time (one clock for the board: 8051 machine cycles, 6 MHz):
// - Every transaction occupies the bus for (13 + payload bytes) x 4 cycles
//   (12 Mbit/s: one byte is 2/3 us = 4 cycles; 13 bytes of token, PID, CRC,
//   handshake and gaps). SETUP and OUT take effect after their bus time has
//   run; an IN packet leaves the endpoint at its token, then the time runs.
//   A NAKed or STALLed transaction costs the same with no payload.
// - A transfer call (control_transfer, bulk_out, bulk_in) is a synchronous
//   driver call: it resumes a suspended bus first (20 ms), starts at the next
//   1 ms frame boundary, runs its transactions back to back and retries a
//   NAKed one at once, until the transfer completes, stalls, or `max_cycles`
//   of device time have passed.
// - bus_reset lasts 10 ms (URES at its start; it also wakes a suspended 8051),
//   resume_bus 20 ms (the resume interrupt at its start), suspend_bus 3 ms
//   (SUSP at its end).
#ifndef KODRIK_SIM_AN21XX_AN21XX_H
#define KODRIK_SIM_AN21XX_AN21XX_H

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "mcs51.h"
#include "protocol/usb_ch9.h"

namespace an21xx {

constexpr uint64_t kCyclesPerSecond = 6'000'000;
constexpr uint64_t kCyclesPerMs = 6'000;
constexpr uint64_t kCyclesPerFrame = kCyclesPerMs;
constexpr uint32_t kRamSize = 0x2000;
// RAM at and above this address holds the endpoint buffers on an 8 KB chip.
constexpr uint16_t kUsableRamTop = 0x1B40;
constexpr int kMaxPacket = 64;

enum class Handshake : uint8_t {
  ack,    // the transaction or transfer completed
  nak,    // the endpoint was not ready (for a transfer: the bound passed)
  stall,  // the endpoint is halted or the request was refused
  none,   // no answer: detached, port not enabled, wrong address, invalid endpoint
};
const char* to_string(Handshake h);

struct TransferResult {
  Handshake handshake = Handshake::none;
  uint32_t length = 0;  // bytes moved in the data stage
};

// The board's side of port C.
class PortCPins {
 public:
  virtual ~PortCPins() = default;
  // Called on every 8051 write that changes OUTC or OEC; `cycle` is board time.
  virtual void port_c_changed(uint8_t outc, uint8_t oec, uint64_t cycle) = 0;
  // Levels driven onto the pins from outside (only bits with OEC=0 are used).
  virtual uint8_t port_c_inputs(uint64_t cycle) = 0;
};

struct Counters {
  uint64_t out_packets = 0;  // data packets accepted on endpoints 1-7
  uint64_t in_packets = 0;   // data packets returned on endpoints 1-7
  uint64_t setups = 0;       // SETUP transactions answered
  uint64_t naks = 0;         // transactions NAKed, all endpoints
};

class Controller : private mcs51::Bus {
 public:
  // `ram_size`: 0x2000 (AN2131) or 0x1000 for the 4 KB family members.
  explicit Controller(uint32_t ram_size = kRamSize);
  Controller(const Controller&) = delete;
  Controller& operator=(const Controller&) = delete;
  ~Controller() override;

  // ---- Board clock
  uint64_t now() const;
  // Runs the board (8051, SOF timer) for `cycles` machine cycles.
  void run_cycles(uint64_t cycles);
  // Runs until `done()` holds (checked every `step` cycles) or `max_cycles`
  // pass; returns whether `done()` held.
  bool run_until(const std::function<bool()>& done, uint64_t max_cycles, uint64_t step = 16);

  // ---- CPU and memory
  // Copies bytes into RAM as a loader would (no time passes).
  void load(uint16_t addr, const uint8_t* data, size_t size);
  // Power-up as after an EEPROM boot record: load at 0, RENUM=1, release the 8051.
  void boot(const uint8_t* image, size_t size);
  // CPUCS.8051RES as the host sets it; a release restarts the 8051 at 0x0000.
  void hold_cpu(bool hold);
  bool cpu_held() const;
  mcs51::Cpu& cpu() { return cpu_; }
  const mcs51::Cpu& cpu() const { return cpu_; }
  const std::optional<mcs51::Fault>& fault() const { return cpu_.fault(); }
  // xdata as the host's 0xA0 upload sees it: no side effects.
  uint8_t peek(uint16_t addr) const;
  // xdata as the 8051 accesses it (side effects included), for tests.
  uint8_t xdata_read(uint16_t addr) { return read_xdata(addr); }
  void xdata_write(uint16_t addr, uint8_t value) { write_xdata(addr, value); }

  // ---- Port C
  void connect_port_c(PortCPins* pins) { pins_ = pins; }

  // ---- USB, the host's side
  bool attached() const { return attached_; }
  // Number of times the device appeared on the bus (power-up attach counts).
  uint32_t connections() const { return connections_; }
  uint8_t address() const;   // FNADDR
  bool renumerated() const;  // RENUM: the firmware answers endpoint 0
  void bus_reset();
  void suspend_bus();
  void resume_bus();
  // A falling edge on WAKEUP#: wakes a suspended 8051 and sets WAKESRC.
  void wakeup_pin();

  // One transaction each (ep is the endpoint number, 0-7).
  Handshake setup_transaction(uint8_t address, const usb_setup_packet& setup);
  Handshake out_transaction(uint8_t address, int ep, const uint8_t* data, size_t length);
  // `data` must hold 64 bytes; `length` receives the packet's size.
  Handshake in_transaction(uint8_t address, int ep, uint8_t* data, size_t& length);

  // Whole transfers as a synchronous driver call (see "Bus time" above).
  // `data`: the OUT data stage, or room for wLength bytes of IN data.
  TransferResult control_transfer(uint8_t address, const usb_setup_packet& setup, uint8_t* data,
                                  uint64_t max_cycles);
  TransferResult bulk_out(uint8_t address, int ep, const uint8_t* data, size_t length,
                          uint64_t max_cycles);
  // Reads packets until `length` bytes or a short packet arrive.
  TransferResult bulk_in(uint8_t address, int ep, uint8_t* data, size_t length,
                         uint64_t max_cycles);

  const Counters& counters() const { return counters_; }
  // Data toggle of an endpoint as the engine keeps it (true = DATA1).
  bool toggle(int ep, bool in) const { return toggles_[in ? 1 : 0][ep & 7]; }

 private:
  struct Packet {
    std::array<uint8_t, kMaxPacket> data{};
    uint8_t length = 0;
  };
  struct InEndpoint {
    std::array<Packet, 2> queue{};
    int queued = 0;
  };
  struct OutEndpoint {
    std::array<Packet, 2> held{};
    int held_count = 0;
    int armed = 0;  // empty buffers the host may fill
  };
  enum class Ep0Owner : uint8_t { none, core, firmware };
  struct Ep0 {
    Ep0Owner owner = Ep0Owner::none;
    usb_setup_packet setup{};
    bool core_stall = false;
    std::vector<uint8_t> reply;  // IN data the core sends (its own or via SUDPTR)
    bool reply_active = false;
    bool reply_from_sudptr = false;
    uint32_t reply_sent = 0;
    bool reply_done = false;
    uint32_t received = 0;  // OUT data-stage bytes accepted
  };

  // mcs51::Bus
  uint8_t read_xdata(uint16_t addr) override;
  void write_xdata(uint16_t addr, uint8_t value) override;
  bool read_sfr(uint8_t addr, uint8_t& value) override;
  bool write_sfr(uint8_t addr, uint8_t value) override;
  uint8_t fetch_autovector(uint8_t stored) override;

  // Registers (registers.cpp)
  uint8_t& r(uint16_t addr) { return window_[addr - 0x7B40]; }
  uint8_t rv(uint16_t addr) const { return window_[addr - 0x7B40]; }
  void reset_registers();
  uint8_t read_register(uint16_t addr);
  // What a read of a register shows, without a read's side effects.
  uint8_t register_value(uint16_t addr) const;
  // Whether the model implements reads of the register at addr.
  static bool register_is_modelled(uint16_t addr);
  void write_register(uint16_t addr, uint8_t value);
  bool write_endpoint_register(uint16_t addr, uint8_t value);
  uint8_t pins(uint16_t out, uint16_t oe, uint8_t inputs) const;
  uint8_t togctl_value() const;
  void write_togctl(uint8_t value);
  uint16_t autoptr() const;
  void set_autoptr(uint16_t ptr);
  bool autoptr_usable(uint16_t ptr);
  void write_usbcs(uint8_t value);
  void write_clk24oe(uint8_t value);
  void write_cpucs_from_host(uint8_t value);
  void unmodelled(uint16_t addr, const char* why);
  void no_memory(uint16_t addr, const char* access);

  // Interrupts (registers.cpp)
  uint32_t usb_pending() const;
  int ivec_index() const;
  void set_irq(uint16_t irq_reg, uint8_t mask);
  void update_usb_interrupt(uint32_t before, bool firmware_cleared);

  // Endpoints 1-7 (endpoints.cpp)
  int capacity(int ep, bool in) const;
  bool is_pair_follower(int ep, bool in) const;
  bool endpoint_valid(int ep, bool in) const;
  void arm_in(int ep, uint8_t count);
  void disarm_in(int ep);
  void arm_out(int ep);
  void show_held_out(int ep);
  void refresh_in_busy(int ep);
  void refresh_out_busy(int ep);
  Handshake host_out_bulk(int ep, const uint8_t* data, size_t length);
  Handshake host_in_bulk(int ep, uint8_t* data, size_t& length);

  // Endpoint 0 (ep0.cpp)
  void accept_setup(const usb_setup_packet& s);
  void clear_ep0_for_setup();
  void begin_core_request(const usb_setup_packet& s);
  void begin_firmware_request(const usb_setup_packet& s);
  void start_sudptr_transfer();
  void write_host_memory(uint16_t addr, uint8_t value);
  void default_device_reply(const usb_setup_packet& s);
  Handshake ep0_in(uint8_t* data, size_t& length);
  Handshake ep0_out(const uint8_t* data, size_t length);
  Handshake send_reply(uint8_t* data, size_t& length);
  Handshake status_stage_done();
  bool status_stage_is_in() const;

  // Bus (bus.cpp)
  void update_attach();
  bool answers(uint8_t address) const;
  void spend_wire_time(size_t payload);
  void sof();
  void start_of_next_frame();
  Handshake retry(uint64_t deadline, const std::function<Handshake()>& attempt);

  void release_cpu();

  // RAM the 8051 and the host reach: the chip's RAM below the endpoint buffers.
  uint32_t usable_ram_top() const { return ram_size_ < kUsableRamTop ? ram_size_ : kUsableRamTop; }
  // A store into RAM; the byte then counts as loaded program memory.
  void write_ram(uint16_t addr, uint8_t value) {
    ram_[addr] = value;
    loaded_[addr] = 1;
  }

  uint32_t ram_size_;
  std::vector<uint8_t> ram_;
  std::vector<uint8_t> loaded_;
  std::array<uint8_t, 0x8000 - 0x7B40> window_{};
  mcs51::Cpu cpu_;
  PortCPins* pins_ = nullptr;

  // Board time is base_now_ + (cpu cycles - base_cpu_) while the 8051 runs.
  uint64_t base_now_ = 0;
  uint64_t base_cpu_ = 0;
  bool held_ = true;
  uint64_t next_sof_ = kCyclesPerFrame;

  std::array<InEndpoint, 8> in_{};
  std::array<OutEndpoint, 8> out_{};
  std::array<std::array<bool, 8>, 2> toggles_{};  // [0] OUT, [1] IN
  uint8_t togctl_select_ = 0;
  Ep0 ep0_;

  bool attached_ = false;
  bool port_enabled_ = false;
  bool suspended_ = false;
  uint32_t connections_ = 0;
  uint8_t pending_address_ = 0;
  bool address_pending_ = false;
  uint16_t frame_ = 0;
  uint8_t configuration_ = 0;  // default device's SET_CONFIGURATION value
  uint8_t alt_setting_ = 0;
  Counters counters_;
};

}  // namespace an21xx

#endif
