/*
 * AN21xx (AN2131) registers for SDCC firmware: xdata registers and endpoint
 * buffers, SFRs and SFR bits, and bit masks named REGISTER_BIT
 * (e.g. `EP0CS = EP0CS_HSNAK;`). Everything is expanded from an21xx_regs.def,
 * the table the controller model reads too.
 *
 * The register and SFR declarations need SDCC's mcs51 port; the bit masks are
 * plain C and available everywhere.
 */
#ifndef AN21XX_H
#define AN21XX_H

#if defined(__SDCC_mcs51)

#define AN21XX_XREG(name, addr, access, reset) __xdata __at(addr) volatile unsigned char name;
#define AN21XX_XBUF(name, addr, size)          __xdata __at(addr) volatile unsigned char name[size];
#define AN21XX_SFR(name, addr, reset, fixed)   __sfr __at(addr) name;
#define AN21XX_SBIT(name, addr)                __sbit __at(addr) name;
#include "protocol/an21xx_regs.def"
#undef AN21XX_XREG
#undef AN21XX_XBUF
#undef AN21XX_SFR
#undef AN21XX_SBIT

#endif

#define AN21XX_MASK(name, value) name = value,
enum an21xx_mask {
#include "protocol/an21xx_regs.def"
    AN21XX_MASK_END = 0
};
#undef AN21XX_MASK

#endif
