// The GROM port: address writes, the prefetch latch, counter reads, the start-up count of 0.
#include <gtest/gtest.h>

#include "core/machine.h"
#include "cpu_rig.h"

namespace {
class GromPort : public ::testing::Test {
 protected:
  void SetUp() override {
    fresh_machine();
    // Power-on leaves the counter and the latch alone; a new process starts them at 0.
    m.grom.grom_addr = 0;
    m.grom.grom_latch = 0;
    for (unsigned a = 0; a < GROM_SIZE; a++) m.grom.grom_mem[a] = static_cast<uint8_t>(a ^ (a >> 8));
  }
  static uint8_t at(unsigned a) { return m.grom.grom_mem[a & 0xFFFF]; }
};

TEST_F(GromPort, AddressThenDataReadsInOrder) {
  m.grom.grom_write_count = 2;
  write_cpu_byte(m, 0x9C02, 0x60);
  write_cpu_byte(m, 0x9C02, 0x00);
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0x6000));
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0x6001));
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0x6002));
  EXPECT_EQ(m.grom.grom_latch, at(0x6003));
  EXPECT_EQ(m.grom.grom_addr, 0x6004);
  // Reading the counter: high byte, then low byte; the counter then holds the low byte twice.
  EXPECT_EQ(read_cpu_byte(m, 0x9802), 0x60);
  EXPECT_EQ(read_cpu_byte(m, 0x9802), 0x04);
  EXPECT_EQ(m.grom.grom_addr, 0x0404);
}

TEST_F(GromPort, WordAccessesAreTwoByteAccessesHighFirst) {
  m.grom.grom_write_count = 2;
  write_cpu_word(m, 0x9C02, 0x6000);
  EXPECT_EQ(m.grom.grom_addr, 0x6001);
  EXPECT_EQ(read_cpu_word(m, 0x9800), (at(0x6000) << 8) | at(0x6001));
  EXPECT_EQ(m.grom.grom_addr, 0x6003);
}

TEST_F(GromPort, PortsRepeatEveryFourBytesAndWrongDirectionsDoNothing) {
  m.grom.grom_write_count = 2;
  write_cpu_byte(m, 0x9FFE, 0x12);  // an address port alias
  write_cpu_byte(m, 0x9C06, 0x34);
  EXPECT_EQ(m.grom.grom_addr, 0x1235);
  EXPECT_EQ(read_cpu_byte(m, 0x9BFC), at(0x1234));  // a data port alias
  uint16_t addr = m.grom.grom_addr;
  uint8_t latch = m.grom.grom_latch, count = m.grom.grom_write_count;
  EXPECT_EQ(read_cpu_byte(m, 0x9C00), 0);  // write ports read as 0
  EXPECT_EQ(read_cpu_byte(m, 0x9C02), 0);
  write_cpu_byte(m, 0x9800, 0x55);  // read ports ignore writes
  write_cpu_byte(m, 0x9802, 0x55);
  EXPECT_EQ(m.grom.grom_addr, addr);
  EXPECT_EQ(m.grom.grom_latch, latch);
  EXPECT_EQ(m.grom.grom_write_count, count);
}

TEST_F(GromPort, FromPowerOnTheFirstAddressPairOnlyShifts) {
  // Count 0 after power-on: the pair neither refreshes the latch nor advances.
  EXPECT_EQ(m.grom.grom_write_count, 0);
  write_cpu_byte(m, 0x9C02, 0x60);
  write_cpu_byte(m, 0x9C02, 0x10);
  EXPECT_EQ(m.grom.grom_write_count, 254);
  EXPECT_EQ(m.grom.grom_addr, 0x6010);
  EXPECT_EQ(read_cpu_byte(m, 0x9800), 0);  // the initial latch
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0x6010));
  EXPECT_EQ(m.grom.grom_write_count, 2);
  // From then on pairs complete normally.
  write_cpu_byte(m, 0x9C02, 0x12);
  write_cpu_byte(m, 0x9C02, 0x34);
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0x1234));
}

TEST_F(GromPort, CounterWrapsAtTheTop) {
  m.grom.grom_write_count = 2;
  write_cpu_byte(m, 0x9C02, 0xFF);
  write_cpu_byte(m, 0x9C02, 0xFE);
  EXPECT_EQ(m.grom.grom_addr, 0xFFFF);
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0xFFFE));
  EXPECT_EQ(m.grom.grom_addr, 0x0000);
  EXPECT_EQ(read_cpu_byte(m, 0x9800), at(0xFFFF));
  EXPECT_EQ(m.grom.grom_addr, 0x0001);
}

TEST_F(GromPort, WritingDataEndsTheRun) {
  for (uint16_t a : {0x9C00, 0x9C04, 0x9FFC}) {
    EXPECT_EQ(expect_fatal([a] { write_cpu_byte(m, a, 0); }), "Writing to GROM!!") << a;
  }
  // A program's MOVB to the data port ends the run the same way.
  rig::start({0xD800, 0x9C00});  // MOVB R0,@>9C00
  EXPECT_EQ(expect_fatal([] { rig::steps(1); }), "Writing to GROM!!");
}
}  // namespace
